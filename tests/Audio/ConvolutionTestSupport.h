#pragma once
// Helpers of the convolution and analysis tests: the FFT engine's processor
// dispatch set up once, seeded random signals, a reference convolution (long
// double direct form, or one zero-padded FFTW convolution for long kernels)
// and the call-length patterns that cut a signal into uneven blocks.
#include <cstdint>
#include <vector>

namespace qor::test {

// Selects the engine's level for this processor (once per process).
void initFftDispatch();

// Uniform in [-1, 1), reproducible from the seed.
std::vector<double> randomSignal(std::size_t n, std::uint32_t seed);

// y[n] = Σ h[k]·x[n − k] for n < x.size(), the input zero before it: direct
// in long double up to 4096 taps, else one FFTW convolution.
std::vector<double> referenceConvolution(const std::vector<double>& h, const std::vector<double>& x);

// Call lengths 1..64, powers of two ± 1 up to 4097 and random runs up to
// 4096, shuffled by the seed; cycled by the caller.
std::vector<std::int32_t> callLengths(std::uint32_t seed);

// Sum of absolute values and largest absolute value.
double absSum(const std::vector<double>& v);
double absMax(const std::vector<double>& v);

}  // namespace qor::test
