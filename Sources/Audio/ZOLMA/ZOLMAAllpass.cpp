// Six first-order allpass sections (c + z^-1)/(1 + c·z^-1) in series: one
// branch of a quadrature splitter.
#include <cstdint>

#include "Audio/ZOLMA/ZOLMAFilterKernels.h"

namespace {

constexpr int kSections = 6;

struct AllpassState {
    double xPrev[kSections];
    double yPrev[kSections];
    double c[kSections];
};
// Three arrays of six 8-byte doubles make 144, the size also given in the filter workspace's
// recipe for this kernel.
static_assert(sizeof(AllpassState) == 144, "the kernel set reserves 144 bytes");

}  // namespace

void ZOLMA_fltapf1_6i(ZOLMAKernelCall* call) {
    auto* st = reinterpret_cast<AllpassState*>(call->args[0]);
    for (int j = 0; j < kSections; ++j) {
        st->c[j] = call->args[1][j];
        st->xPrev[j] = 0.0;
        st->yPrev[j] = 0.0;
    }
}

// Works on local copies of the state and writes the history back after the block, so consecutive
// blocks continue seamlessly. Each input is read before its output is stored, so both may be the
// same buffer.
void ZOLMA_fltapf1_6(ZOLMAKernelCall* call) {
    const auto n = static_cast<std::int32_t>(call->count);
    double* out = call->args[0];
    auto& st = *reinterpret_cast<AllpassState*>(call->args[1]);
    const double* in = call->args[2];
    double xp[kSections], yp[kSections], c[kSections];
    for (int j = 0; j < kSections; ++j) {
        xp[j] = st.xPrev[j];
        yp[j] = st.yPrev[j];
        c[j] = st.c[j];
    }
    for (std::int32_t i = 0; i < n; ++i) {
        double x = in[i];
        for (int j = 0; j < kSections; ++j) {
            // One product per section: with c = 0.5 and cleared state, the input 1, 0, 0 gives
            // 0.5, 0.75, -0.375.
            const double y = c[j] * (x - yp[j]) + xp[j];
            xp[j] = x;
            yp[j] = y;
            // The output feeds the next section, so x must be saved in xp first.
            x = y;
        }
        out[i] = x;
    }
    for (int j = 0; j < kSections; ++j) {
        st.xPrev[j] = xp[j];
        st.yPrev[j] = yp[j];
    }
}
