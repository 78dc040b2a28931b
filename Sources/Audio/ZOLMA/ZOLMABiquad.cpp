// Biquad kernels: direct form II, feedback coefficients stored negated. A
// coefficient change runs the old filter (old coefficients, its own copy of
// the state) beside the main filter (coefficients gliding to the new ones)
// and crossfades from the first to the second.
#include <emmintrin.h>

#include <cstdint>

#include "Audio/ZOLMA/ZOLMAFilterKernels.h"
#include "Audio/ZOLMA/ZOLMAGlide.h"

namespace {

using qor::zolma::Glide;

constexpr double kGlideSeconds = 0.025;

// What the four-sample steady step takes from the current set, worked out
// once per set in long double and rounded to the nearest double: the rows
// w(n+j) = p_j·w(n−1) + q_j·w(n−2) + inputs with what their rounding lost,
// and the first output row y(n) = cp0·w(n−1) + cq0·w(n−2) + b0·x(n). Also
// the state at the start of the last step taken, which the next one needs.
struct SteadyRows {
    double p1, p2, p3, q2, q3;
    double ep2, ep3, eq2, eq3;
    double cp0, cq0;
    double before1, before2;
};

struct BiquadState {
    Glide<5, SteadyRows> glide;  // b0, b1, b2, -a1, -a2
    double w1, w2;               // main filter
    double o1, o2;               // old filter, while crossfading
};
static_assert(sizeof(BiquadState) <= 224, "the kernel set reserves 224 bytes");

enum class Form { Common, LowPass, HighPass, BandPass, Notch };

inline BiquadState* stateOf(ZOLMAKernelCall* call) { return reinterpret_cast<BiquadState*>(call->args[0]); }

inline void negatedSet(const double* coefficients, double* out) {
    out[0] = coefficients[0];
    out[1] = coefficients[1];
    out[2] = coefficients[2];
    out[3] = -coefficients[3];
    out[4] = -coefficients[4];
}

// b1 and b2 as the form reads them.
template <Form F>
inline void numeratorOf(const double* c, long double& b1, long double& b2) {
    const long double b0 = c[0];
    if constexpr (F == Form::Common) b1 = c[1], b2 = c[2];
    if constexpr (F == Form::LowPass) b1 = 2 * b0, b2 = b0;
    if constexpr (F == Form::HighPass) b1 = -2 * b0, b2 = b0;
    if constexpr (F == Form::BandPass) b1 = 0, b2 = -b0;
    if constexpr (F == Form::Notch) b1 = c[1], b2 = b0;
}

template <Form F>
inline double numerator(const double* c, double w, double w1, double w2) {
    if constexpr (F == Form::Common) return c[0] * w + c[1] * w1 + c[2] * w2;
    if constexpr (F == Form::LowPass) return c[0] * (w + 2.0 * w1 + w2);
    if constexpr (F == Form::HighPass) return c[0] * (w - 2.0 * w1 + w2);
    if constexpr (F == Form::BandPass) return c[0] * (w - w2);
    if constexpr (F == Form::Notch) return c[0] * (w + w2) + c[1] * w1;
}

// The same on lanes: [main, old].
template <Form F>
inline __m128d numerator(const __m128d* b, __m128d w, __m128d w1, __m128d w2) {
    if constexpr (F == Form::Common)
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(b[0], w), _mm_mul_pd(b[1], w1)), _mm_mul_pd(b[2], w2));
    if constexpr (F == Form::LowPass) {
        const __m128d twice = _mm_add_pd(w1, w1);
        return _mm_mul_pd(b[0], _mm_add_pd(_mm_add_pd(w, twice), w2));
    }
    if constexpr (F == Form::HighPass) {
        const __m128d twice = _mm_add_pd(w1, w1);
        return _mm_mul_pd(b[0], _mm_add_pd(_mm_sub_pd(w, twice), w2));
    }
    if constexpr (F == Form::BandPass) return _mm_mul_pd(b[0], _mm_sub_pd(w, w2));
    if constexpr (F == Form::Notch) return _mm_add_pd(_mm_mul_pd(b[0], _mm_add_pd(w, w2)), _mm_mul_pd(b[1], w1));
}

// Which numerator coefficients a form reads (the feedback ones always).
template <Form F>
constexpr int numeratorTerms() {
    if constexpr (F == Form::Common) return 3;
    if constexpr (F == Form::Notch) return 2;
    return 1;
}

// Crossfade samples: the main filter on interpolated coefficients and the
// old one on the current ones run side by side in the two lanes. A
// coefficient moves as current + (0.5 − v)·(target − current), the same line
// as (0.5 + v)·current + (0.5 − v)·target in one product; the old lane's
// step is 0, so it keeps the current set exactly.
template <Form F>
void crossfade(BiquadState& st, const double* in, double* out, std::int32_t n) {
    constexpr int kTerms = numeratorTerms<F>();
    Glide<5, SteadyRows>& g = st.glide;
    __m128d cur[5], step[5];
    for (int j = 0; j < 5; ++j) {
        cur[j] = _mm_set1_pd(g.current[j]);
        step[j] = _mm_set_pd(0.0, g.fade.target[j] - g.current[j]);
    }
    __m128d w1 = _mm_set_pd(st.o1, st.w1);
    __m128d w2 = _mm_set_pd(st.o2, st.w2);
    for (std::int32_t i = 0; i < n; ++i) {
        const double v = g.step();
        const double s = 0.5 + v;
        const __m128d t = _mm_set1_pd(0.5 - v);
        __m128d b[3];
        for (int j = 0; j < kTerms; ++j) b[j] = _mm_add_pd(cur[j], _mm_mul_pd(t, step[j]));
        const __m128d na1 = _mm_add_pd(cur[3], _mm_mul_pd(t, step[3]));
        const __m128d na2 = _mm_add_pd(cur[4], _mm_mul_pd(t, step[4]));
        // w(n−2) enters first, so only one product and one sum wait for w(n−1).
        const __m128d w = _mm_add_pd(_mm_add_pd(_mm_set1_pd(in[i]), _mm_mul_pd(na2, w2)), _mm_mul_pd(na1, w1));
        const __m128d y = _mm_mul_pd(numerator<F>(b, w, w1, w2), _mm_unpacklo_pd(t, _mm_set_sd(s)));
        out[i] = _mm_cvtsd_f64(_mm_add_sd(y, _mm_unpackhi_pd(y, y)));
        w2 = w1;
        w1 = w;
    }
    st.w1 = _mm_cvtsd_f64(w1);
    st.w2 = _mm_cvtsd_f64(w2);
    st.o1 = _mm_cvtsd_f64(_mm_unpackhi_pd(w1, w1));
    st.o2 = _mm_cvtsd_f64(_mm_unpackhi_pd(w2, w2));
}

template <Form F>
void derive(BiquadState& st) {
    const double* c = st.glide.current;
    const long double b0 = c[0];
    long double b1, b2;
    numeratorOf<F>(c, b1, b2);
    const long double c1 = c[3], c2 = c[4];
    const long double p1 = c1 * c1 + c2;
    const long double p2 = c1 * p1 + c2 * c1;
    const long double p3 = c1 * p2 + c2 * p1;
    const long double q2 = c2 * p1;
    const long double q3 = c2 * p2;
    SteadyRows& r = st.glide.derived;
    r.p1 = static_cast<double>(p1);
    r.p2 = static_cast<double>(p2);
    r.p3 = static_cast<double>(p3);
    r.q2 = static_cast<double>(q2);
    r.q3 = static_cast<double>(q3);
    r.ep2 = static_cast<double>(p2 - r.p2);
    r.ep3 = static_cast<double>(p3 - r.p3);
    r.eq2 = static_cast<double>(q2 - r.q2);
    r.eq3 = static_cast<double>(q3 - r.q3);
    r.cp0 = static_cast<double>(b0 * c1 + b1);
    r.cq0 = static_cast<double>(b0 * c2 + b2);
    r.before1 = st.w1;
    r.before2 = st.w2;
    st.glide.derivedValid = 1;
}

// Steady state, four samples per iteration, as a state-space step: w(n+2)
// and w(n+3) come straight from w(n−1) and w(n−2), so the recursion waits
// for one product and two sums per four samples, and each output is a row
// applied to that same state plus a short FIR of the inputs. Taking the
// outputs from the state rather than from the w's keeps the w's independent
// rounding out of the output's differences of large values (near z = ±1 the
// w's are far larger than y). The rows' rounding errors would move poles
// near z = 1; they are added back, applied to the state of the group before,
// off the recursion's path. That state is kept across calls, so blocks split
// at multiples of four samples give the same output as one long block.
template <Form F>
void steady(BiquadState& st, const double* in, double* out, std::int32_t n) {
    if (!st.glide.derivedValid) derive<F>(st);
    const double* c = st.glide.current;
    const double c1 = c[3];
    const double c2 = c[4];
    SteadyRows& r = st.glide.derived;
    // Output rows: y(n+j) = cp_j·w(n−1) + cq_j·w(n−2) + Σ g_i·x(n+j−i), and
    // g_{j+1} = cp_j (an input at n−1 is a state of [1, 0]).
    const double cp0 = r.cp0, cq0 = r.cq0;
    const double cp1 = c1 * cp0 + cq0, cq1 = c2 * cp0;
    const double cp2 = c1 * cp1 + cq1, cq2 = c2 * cp1;
    const double cp3 = c1 * cp2 + cq2, cq3 = c2 * cp2;
    const __m128d zeroP2 = _mm_set_pd(r.p2, 0.0);
    const __m128d vc1 = _mm_set1_pd(c1);
    const __m128d vp1 = _mm_set1_pd(r.p1);
    const __m128d p23 = _mm_set_pd(r.p3, r.p2), q23 = _mm_set_pd(r.q3, r.q2);
    const __m128d ep23 = _mm_set_pd(r.ep3, r.ep2), eq23 = _mm_set_pd(r.eq3, r.eq2);
    const __m128d g0 = _mm_set1_pd(c[0]), g1 = _mm_set1_pd(cp0), g2 = _mm_set1_pd(cp1);
    const __m128d zeroG1 = _mm_set_pd(cp0, 0.0), zeroG3 = _mm_set_pd(cp2, 0.0);
    const __m128d cp01 = _mm_set_pd(cp1, cp0), cq01 = _mm_set_pd(cq1, cq0);
    const __m128d cp23 = _mm_set_pd(cp3, cp2), cq23 = _mm_set_pd(cq3, cq2);
    __m128d s1 = _mm_set1_pd(st.w1);  // w(n−1) in both lanes
    __m128d s2 = _mm_set1_pd(st.w2);  // w(n−2)
    __m128d before1 = _mm_set1_pd(r.before1);
    __m128d before2 = _mm_set1_pd(r.before2);
    std::int32_t i = 0;
    for (; i + 3 < n; i += 4) {
        const __m128d x01 = _mm_loadu_pd(in + i);
        const __m128d x12 = _mm_loadu_pd(in + i + 1);
        const __m128d x23 = _mm_loadu_pd(in + i + 2);
        const __m128d x0 = _mm_load1_pd(in + i);
        const __m128d correction = _mm_add_pd(_mm_mul_pd(ep23, before1), _mm_mul_pd(eq23, before2));
        before1 = s1;
        before2 = s2;
        // x(n+2) + c1·x(n+1) + p1·x(n), x(n+3) + c1·x(n+2) + p1·x(n+1) + p2·x(n)
        __m128d u = _mm_add_pd(x23, _mm_mul_pd(vc1, x12));
        u = _mm_add_pd(_mm_add_pd(u, _mm_mul_pd(vp1, x01)), _mm_mul_pd(zeroP2, x0));
        u = _mm_add_pd(u, correction);
        const __m128d w23 = _mm_add_pd(_mm_add_pd(u, _mm_mul_pd(q23, s2)), _mm_mul_pd(p23, s1));
        const __m128d v01 = _mm_add_pd(_mm_mul_pd(g0, x01), _mm_mul_pd(zeroG1, x0));
        __m128d v23 = _mm_add_pd(_mm_mul_pd(g0, x23), _mm_mul_pd(g1, x12));
        v23 = _mm_add_pd(_mm_add_pd(v23, _mm_mul_pd(g2, x01)), _mm_mul_pd(zeroG3, x0));
        const __m128d y01 = _mm_add_pd(_mm_add_pd(v01, _mm_mul_pd(cq01, s2)), _mm_mul_pd(cp01, s1));
        const __m128d y23 = _mm_add_pd(_mm_add_pd(v23, _mm_mul_pd(cq23, s2)), _mm_mul_pd(cp23, s1));
        _mm_storeu_pd(out + i, y01);
        _mm_storeu_pd(out + i + 2, y23);
        s1 = _mm_unpackhi_pd(w23, w23);
        s2 = _mm_unpacklo_pd(w23, w23);
    }
    r.before1 = _mm_cvtsd_f64(before1);
    r.before2 = _mm_cvtsd_f64(before2);
    double w1 = _mm_cvtsd_f64(s1);
    double w2 = _mm_cvtsd_f64(s2);
    for (; i < n; ++i) {
        const double w = (in[i] + c2 * w2) + c1 * w1;
        out[i] = numerator<F>(c, w, w1, w2);
        w2 = w1;
        w1 = w;
    }
    st.w1 = w1;
    st.w2 = w2;
}

template <Form F>
void process(ZOLMAKernelCall* call) {
    const auto n = static_cast<std::int32_t>(call->count);
    double* out = call->args[0];
    BiquadState& st = *reinterpret_cast<BiquadState*>(call->args[1]);
    const double* in = call->args[2];
    qor::zolma::runBlock(
        st.glide, n, [&](std::int32_t at, std::int32_t m) { crossfade<F>(st, in + at, out + at, m); },
        [&](bool restarted) {
            if (restarted) {
                st.o1 = st.w1;
                st.o2 = st.w2;
            }
        },
        [&](std::int32_t at, std::int32_t m) { steady<F>(st, in + at, out + at, m); });
}

}  // namespace

void ZOLMA_fltbiqi(ZOLMAKernelCall* call) {
    BiquadState* st = stateOf(call);
    double set[5];
    negatedSet(call->args[1], set);
    st->glide.init(set, call->sampleRate, kGlideSeconds);
    st->w1 = st->w2 = st->o1 = st->o2 = 0.0;
}

void ZOLMA_fltbiqu(ZOLMAKernelCall* call) {
    BiquadState* st = stateOf(call);
    double set[5];
    negatedSet(call->args[1], set);
    if (st->glide.update(set)) {
        st->o1 = st->w1;
        st->o2 = st->w2;
    }
}

void ZOLMA_fltbiqcommon(ZOLMAKernelCall* call) { process<Form::Common>(call); }
void ZOLMA_fltbiqlp(ZOLMAKernelCall* call) { process<Form::LowPass>(call); }
void ZOLMA_fltbiqhp(ZOLMAKernelCall* call) { process<Form::HighPass>(call); }
void ZOLMA_fltbiqbp(ZOLMAKernelCall* call) { process<Form::BandPass>(call); }
void ZOLMA_fltbiqnotch(ZOLMAKernelCall* call) { process<Form::Notch>(call); }
