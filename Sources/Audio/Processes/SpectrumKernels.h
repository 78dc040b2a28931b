#pragma once
// The spectrum analyser's per-frame kernels: the windowed frame read out of
// the input ring, and the magnitudes of a packed half spectrum with the
// exponential average taken along. SSE2 and, where the processor has it and
// QOR_VECTOR_LEVEL allows, AVX2; every product, sum and root rounds once,
// nothing is fused, so both give the same bits. No allocation; any thread
// (the kernels are chosen once).
#include <cstdint>

namespace qor {

// frame[k] = window[k]·ring[(start + k) mod n] for k < n, 0 ≤ start < n.
using SpectrumWindowKernel = void (*)(const double* ring, std::int32_t start, const double* window, double* frame,
                                      std::int32_t n);
// For bins k = 1 .. bins − 2 of a packed spectrum x (x[0] the DC term, x[1]
// the Nyquist term, then re, im of each bin): s[k] = √(re² + im²), and with
// an average a (not null) a[k] += (s[k] − a[k])·c1. Bins 0 and bins − 1 are
// the caller's. With an average, s may be null (the magnitudes then only
// feed it), and the result tells whether some a[k] changed as the repeat
// filter sees values (below its floor every value is 0); without one it is
// false.
using SpectrumMagnitudeKernel = bool (*)(const double* x, double* s, double* a, double c1, std::int32_t bins);

struct CSpectrumKernels {
    const char* name;
    SpectrumWindowKernel window;
    SpectrumMagnitudeKernel magnitudes;
};

// Level 0 is SSE2; the last one is the widest this processor runs.
std::int32_t spectrumKernelCount();
const CSpectrumKernels& spectrumKernelAt(std::int32_t level);
// The widest kernels QOR_VECTOR_LEVEL allows.
const CSpectrumKernels& bestSpectrumKernels();

// The AVX2 unit's kernels; call them only where the processor has AVX2.
void spectrumWindowAvx2(const double* ring, std::int32_t start, const double* window, double* frame, std::int32_t n);
bool spectrumMagnitudesAvx2(const double* x, double* s, double* a, double c1, std::int32_t bins);
// Whether a value moved from `was` to `now` as the repeat filter sees values.
bool spectrumValueMoved(double was, double now);

}  // namespace qor
