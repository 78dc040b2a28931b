// Middle-order complex transform: iterative radix-4/8 decimation in time.
// The first stage gathers the input through the bit-reversal table; between
// stages the data stays in the split layout (units of VW points: VW real
// parts, then VW imaginary parts) so that the stages need no shuffles; the
// last stage writes the interleaved result.
#include "fft_complex.h"

using namespace FFT_NS;

extern "C" {

void FFT_FN(fftComplexFwd)(const double* src, double* dst, int64_t n, const double* twiddles,
                           const int32_t* bitRevTable, byte* work)
{
    complexTransform<false>(src, dst, n, twiddles, bitRevTable, reinterpret_cast<double*>(work));
}

void FFT_FN(fftComplexInv)(const double* src, double* dst, int64_t n, const double* twiddles,
                           const int32_t* bitRevTable, byte* work)
{
    complexTransform<true>(src, dst, n, twiddles, bitRevTable, reinterpret_cast<double*>(work));
}

} // extern "C"
