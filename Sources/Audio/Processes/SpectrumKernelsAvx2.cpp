// The spectrum kernels for processors with AVX2; this unit alone is built
// for it, and it runs only where the processor reports it. Built without
// FMA so that its products and sums round as the SSE2 kernels' do.
#include <immintrin.h>

#include <cmath>

#include "Audio/CAudioVizRepeatFilter.h"
#include "Audio/Processes/SpectrumKernels.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "This unit is built with AVX2 and without FMA."
#endif

namespace qor {

namespace {

void windowRun(const double* r, const double* w, double* f, std::int32_t n) {
    std::int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        _mm256_storeu_pd(f + k, _mm256_mul_pd(_mm256_loadu_pd(w + k), _mm256_loadu_pd(r + k)));
        _mm256_storeu_pd(f + k + 4, _mm256_mul_pd(_mm256_loadu_pd(w + k + 4), _mm256_loadu_pd(r + k + 4)));
    }
    for (; k < n; ++k) f[k] = w[k] * r[k];
}

}  // namespace

void spectrumWindowAvx2(const double* ring, std::int32_t start, const double* window, double* frame, std::int32_t n) {
    const std::int32_t head = n - start;
    windowRun(ring + start, window, frame, head);
    windowRun(ring, window + head, frame + head, n - head);
}

bool spectrumMagnitudesAvx2(const double* x, double* s, double* a, double c1, std::int32_t bins) {
    const __m256d step = _mm256_set1_pd(c1);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d floor = _mm256_set1_pd(CAudioVizRepeatFilter::kFloor);
    // The floored bits, as the repeat filter compares values.
    const auto floored = [&](__m256d v) {
        return _mm256_andnot_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, v), floor, _CMP_LT_OQ), v);
    };
    __m256d moved = _mm256_setzero_pd();
    std::int32_t bin = 1;
    // Four bins at a time; the unpacks leave them in lanes 0, 2, 1, 3, put
    // back in order before the root.
    for (; bin + 4 <= bins - 1; bin += 4) {
        const __m256d first = _mm256_loadu_pd(x + 2 * bin);
        const __m256d second = _mm256_loadu_pd(x + 2 * bin + 4);
        const __m256d re = _mm256_unpacklo_pd(first, second);
        const __m256d im = _mm256_unpackhi_pd(first, second);
        const __m256d power = _mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im));
        const __m256d magnitude = _mm256_sqrt_pd(_mm256_permute4x64_pd(power, 0xD8));
        if (s) _mm256_storeu_pd(s + bin, magnitude);
        if (a) {
            const __m256d was = _mm256_loadu_pd(a + bin);
            const __m256d now = _mm256_add_pd(was, _mm256_mul_pd(_mm256_sub_pd(magnitude, was), step));
            _mm256_storeu_pd(a + bin, now);
            moved = _mm256_or_pd(moved, _mm256_xor_pd(floored(was), floored(now)));
        }
    }
    bool tailMoved = false;
    for (; bin < bins - 1; ++bin) {
        const double re = x[2 * bin];
        const double im = x[2 * bin + 1];
        const double magnitude = std::sqrt(re * re + im * im);
        if (s) s[bin] = magnitude;
        if (a) {
            const double was = a[bin];
            a[bin] += (magnitude - was) * c1;
            tailMoved = tailMoved || spectrumValueMoved(was, a[bin]);
        }
    }
    const __m256i bits = _mm256_castpd_si256(moved);
    return tailMoved || !_mm256_testz_si256(bits, bits);
}

}  // namespace qor
