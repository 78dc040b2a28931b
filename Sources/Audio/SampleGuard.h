#pragma once
// Guards of the samples that cross the plug-in's edge (audio thread; the
// only state is the vector level, chosen once). The checks are one SSE2 or
// AVX2 pass over a block on the samples' bits (no floating-point compare, so
// no flag is raised); a block is rewritten only when the check finds
// something, so finite blocks cost a read. Limits are taken at the precision
// of a double's high word (2^-20 relative). Under the processor's
// denormals-are-zero mode a denormal counts as the zero arithmetic reads.
#include <cstdint>

namespace qor {

// Input: NaN, infinities and magnitudes above kInputLimit become silence,
// magnitudes below kInputFloor (denormals of float and double) become 0, so
// nothing of the kind reaches a recursive state. True when the block changed.
inline constexpr double kInputLimit = 1.0e18;   // +360 dBFS; squares stay finite
inline constexpr double kInputFloor = 1.0e-38;  // below float's smallest normal
bool cleanInputSamples(double* samples, std::int32_t n);
// The same on `n` samples of `from` copied (converted) into `out`, checked
// in the copying pass. True when `out` differs from `from`'s values.
bool copyInputSamples(const double* from, double* out, std::int32_t n);
bool copyInputSamples(const float* from, double* out, std::int32_t n);

// Output: true when a sample of `samples` is NaN or beyond ±limit (the
// largest value of the host's sample type; magnitudes within 2^-20 of it
// count as beyond, so the float conversion never rounds one to infinity).
bool outputNeedsCleaning(const double* samples, std::int32_t n, double limit);
// `samples` into `out` with those samples as silence.
void cleanOutputSamples(const double* samples, double* out, std::int32_t n, double limit);

// The vector levels this processor runs (1: SSE2, 2: AVX2 as well) and the
// one the checks use (the last by default), for tests and benchmarks to
// compare them; not while audio runs.
std::int32_t sampleGuardLevels();
void setSampleGuardLevel(std::int32_t level);

}  // namespace qor
