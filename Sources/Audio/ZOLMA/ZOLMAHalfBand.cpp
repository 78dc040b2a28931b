// Polyphase half-band kernels: branch A and branch B, each K allpass sections
// in z² (y[n] = c·(x[n] − y[n−2]) + x[n−2]), see the same input; the output
// is 0.5·(A[n] + B[n−1]). The two branches run side by side in the two
// lanes; two-sample histories live in rings of four.
#include <emmintrin.h>

#include <cstdint>

#include "Audio/ZOLMA/ZOLMAFilterKernels.h"

namespace {

template <int K>
struct HalfBandState {
    double coefficients[K][2];  // [a_j, b_j]
    double previousB;
    std::int32_t position;  // ring slot of the next sample; moves down
    std::int32_t reserved;
    double input[4];
    double rings[K][4][2];  // each section's [A, B] outputs
};

template <int K>
void init(ZOLMAKernelCall* call) {
    static_assert(sizeof(HalfBandState<K>) <= 80 * K + 80, "the kernel set reserves 80·k + 80 bytes");
    auto* st = reinterpret_cast<HalfBandState<K>*>(call->args[0]);
    const double* c = call->args[1];
    for (int j = 0; j < K; ++j) {
        st->coefficients[j][0] = c[j];
        st->coefficients[j][1] = c[K + j];
    }
    st->previousB = 0.0;
    st->position = 3;
    st->reserved = 0;
    for (double& v : st->input) v = 0.0;
    for (auto& ring : st->rings) {
        for (auto& slot : ring) slot[0] = slot[1] = 0.0;
    }
}

template <int K>
void process(ZOLMAKernelCall* call) {
    const auto n = static_cast<std::int32_t>(call->count);
    double* out = call->args[0];
    auto& st = *reinterpret_cast<HalfBandState<K>*>(call->args[1]);
    const double* in = call->args[2];
    __m128d c[K];
    for (int j = 0; j < K; ++j) c[j] = _mm_loadu_pd(st.coefficients[j]);
    const __m128d half = _mm_set1_pd(0.5);
    double previousB = st.previousB;
    std::int32_t pos = st.position;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t old = (pos + 2) & 3;
        __m128d x = _mm_set1_pd(in[i]);
        __m128d xOld = _mm_set1_pd(st.input[old]);
        st.input[pos] = in[i];
        for (int j = 0; j < K; ++j) {
            const __m128d yOld = _mm_loadu_pd(st.rings[j][old]);
            const __m128d y = _mm_add_pd(_mm_mul_pd(c[j], _mm_sub_pd(x, yOld)), xOld);
            _mm_storeu_pd(st.rings[j][pos], y);
            xOld = yOld;
            x = y;
        }
        const __m128d a = _mm_mul_pd(half, _mm_add_sd(x, _mm_set_sd(previousB)));
        out[i] = _mm_cvtsd_f64(a);
        previousB = _mm_cvtsd_f64(_mm_unpackhi_pd(x, x));
        pos = (pos + 3) & 3;
    }
    st.previousB = previousB;
    st.position = pos;
}

}  // namespace

void ZOLMA_flthbf2i(ZOLMAKernelCall* call) { init<1>(call); }
void ZOLMA_flthbf2(ZOLMAKernelCall* call) { process<1>(call); }
void ZOLMA_flthbf4i(ZOLMAKernelCall* call) { init<2>(call); }
void ZOLMA_flthbf4(ZOLMAKernelCall* call) { process<2>(call); }
void ZOLMA_flthbf6i(ZOLMAKernelCall* call) { init<3>(call); }
void ZOLMA_flthbf6(ZOLMAKernelCall* call) { process<3>(call); }
void ZOLMA_flthbf8i(ZOLMAKernelCall* call) { init<4>(call); }
void ZOLMA_flthbf8(ZOLMAKernelCall* call) { process<4>(call); }
void ZOLMA_flthbf10i(ZOLMAKernelCall* call) { init<5>(call); }
void ZOLMA_flthbf10(ZOLMAKernelCall* call) { process<5>(call); }
void ZOLMA_flthbf12i(ZOLMAKernelCall* call) { init<6>(call); }
void ZOLMA_flthbf12(ZOLMAKernelCall* call) { process<6>(call); }
void ZOLMA_flthbf14i(ZOLMAKernelCall* call) { init<7>(call); }
void ZOLMA_flthbf14(ZOLMAKernelCall* call) { process<7>(call); }
void ZOLMA_flthbf16i(ZOLMAKernelCall* call) { init<8>(call); }
void ZOLMA_flthbf16(ZOLMAKernelCall* call) { process<8>(call); }
