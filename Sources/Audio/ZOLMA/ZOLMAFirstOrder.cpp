// First-order kernels: one smoother s ← s + k·(x − s), read as a low-pass,
// as input minus low-pass, or as that times a gain. A coefficient change
// glides k and the gain; there is no parallel old filter.
#include <cstdint>

#include "Audio/ZOLMA/ZOLMAFilterKernels.h"
#include "Audio/ZOLMA/ZOLMAGlide.h"

namespace {

using qor::zolma::Glide;

// At 48000 Hz this gives 48000 · 0.015 = 720 crossfade samples.
constexpr double kFirstOrderGlideSeconds = 0.015;

struct FirstOrderState {
    Glide<2> glide;  // k, g
    double s;
};
// The state lives in memory the caller passes as a kernel argument, so growth past the reservation
// must fail at compile time.
static_assert(sizeof(FirstOrderState) <= 128, "the kernel set reserves 128 bytes");

enum class FirstOrderForm { LowPass, HighPass, HighPassGain };

// k = 1 + a1 and g = b1/a1 from b0, b1, a1.
inline void setOf(const double* coefficients, double* out) {
    // b0 is not read. With a1 = -0.75, k is 0.25, and x - s has the numerator 0.75·(1 - z⁻¹);
    // multiplying by b1/a1 turns that into -b1·(1 - z⁻¹).
    out[0] = 1.0 + coefficients[2];
    out[1] = coefficients[1] / coefficients[2];
}

// Expects s already advanced by this sample: from s = 0 with k = 0.25 and x = 1, s becomes 0.25,
// so the low-pass gives 0.25 and the high-pass 0.75.
template <FirstOrderForm F>
inline double output(double x, double s, double g) {
    if constexpr (F == FirstOrderForm::LowPass) return s;
    if constexpr (F == FirstOrderForm::HighPass) return x - s;
    if constexpr (F == FirstOrderForm::HighPassGain) return g * (x - s);
}

template <FirstOrderForm F>
void crossfadeFirstOrder(FirstOrderState& st, const double* in, double* out, std::int32_t n) {
    Glide<2>& g = st.glide;
    double s = st.s;
    for (std::int32_t i = 0; i < n; ++i) {
        const double v = g.step();
        // The weights sum to 1. v starts at 0.5, so the first sample still uses the current set
        // alone; the exact target arrives when finish() copies it.
        const double a = 0.5 + v;
        const double b = 0.5 - v;
        const double k = a * g.current[0] + b * g.fade.target[0];
        const double x = in[i];
        s = s + k * (x - s);
        if constexpr (F == FirstOrderForm::HighPassGain)
            out[i] = output<F>(x, s, a * g.current[1] + b * g.fade.target[1]);
        else
            out[i] = output<F>(x, s, 0.0);
    }
    // Stored back because runBlock may follow with another run in the same block, which must
    // continue from this s.
    st.s = s;
}

template <FirstOrderForm F>
void steadyFirstOrder(FirstOrderState& st, const double* in, double* out, std::int32_t n) {
    const double k = st.glide.current[0];
    const double gain = st.glide.current[1];
    double s = st.s;
    for (std::int32_t i = 0; i < n; ++i) {
        const double x = in[i];
        s = s + k * (x - s);
        out[i] = output<F>(x, s, gain);
    }
    st.s = s;
}

template <FirstOrderForm F>
void processFirstOrder(ZOLMAKernelCall* call) {
    // Process calls pass output, state, input; init and update pass state, then coefficients.
    const auto n = static_cast<std::int32_t>(call->count);
    double* out = call->args[0];
    FirstOrderState& st = *reinterpret_cast<FirstOrderState*>(call->args[1]);
    const double* in = call->args[2];
    // The empty callback is enough because nothing here is derived from the current set.
    qor::zolma::runBlock(
        st.glide, n, [&](std::int32_t at, std::int32_t m) { crossfadeFirstOrder<F>(st, in + at, out + at, m); }, [](bool) {},
        [&](std::int32_t at, std::int32_t m) { steadyFirstOrder<F>(st, in + at, out + at, m); });
}

}  // namespace

void ZOLMA_fltlphp1i(ZOLMAKernelCall* call) {
    auto* st = reinterpret_cast<FirstOrderState*>(call->args[0]);
    double set[2];
    setOf(call->args[1], set);
    st->glide.init(set, call->sampleRate, kFirstOrderGlideSeconds);
    st->s = 0.0;
}

// Needs an earlier init, since the glide's length and remaining count are read. s is kept, so the
// signal continues; during a running glide the new set waits as pending.
void ZOLMA_fltlphp1u(ZOLMAKernelCall* call) {
    auto* st = reinterpret_cast<FirstOrderState*>(call->args[0]);
    double set[2];
    setOf(call->args[1], set);
    st->glide.update(set);
}

void ZOLMA_fltlp1(ZOLMAKernelCall* call) { processFirstOrder<FirstOrderForm::LowPass>(call); }
void ZOLMA_flthp1(ZOLMAKernelCall* call) { processFirstOrder<FirstOrderForm::HighPass>(call); }
void ZOLMA_flthp1g(ZOLMAKernelCall* call) { processFirstOrder<FirstOrderForm::HighPassGain>(call); }
