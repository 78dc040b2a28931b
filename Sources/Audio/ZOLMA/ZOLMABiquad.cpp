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

struct BiquadState {
    Glide<5> glide;  // b0, b1, b2, -a1, -a2
    double w1, w2;   // main filter
    double o1, o2;   // old filter, while crossfading
    // Look-ahead coefficients of the current set (see steady): p1 = c1² + c2,
    // p2 = c1·c2 rounded, and e1, e2 what the rounding lost.
    double p1, p2, e1, e2;
};
static_assert(sizeof(BiquadState) <= 224, "the kernel set reserves 224 bytes");

enum class Form { Common, LowPass, HighPass, BandPass, Notch };

inline BiquadState* stateOf(ZOLMAKernelCall* call) { return reinterpret_cast<BiquadState*>(call->args[0]); }

// Products of the current feedback coefficients, rounded once from their
// exact values; made whenever the current set changes.
inline void lookAhead(BiquadState& st) {
    const auto c1 = static_cast<long double>(st.glide.current[3]);
    const auto c2 = static_cast<long double>(st.glide.current[4]);
    const long double p1 = c1 * c1 + c2;
    const long double p2 = c1 * c2;
    st.p1 = static_cast<double>(p1);
    st.p2 = static_cast<double>(p2);
    st.e1 = static_cast<double>(p1 - st.p1);
    st.e2 = static_cast<double>(p2 - st.p2);
}

inline void negatedSet(const double* coefficients, double* out) {
    out[0] = coefficients[0];
    out[1] = coefficients[1];
    out[2] = coefficients[2];
    out[3] = -coefficients[3];
    out[4] = -coefficients[4];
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
    Glide<5>& g = st.glide;
    __m128d cur[5], step[5];
    for (int j = 0; j < 5; ++j) {
        cur[j] = _mm_set1_pd(g.current[j]);
        step[j] = _mm_set_pd(0.0, g.target[j] - g.current[j]);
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

// Steady state, two samples per iteration: w(n+1) is computed from w(n−1)
// and w(n−2) directly (one step of look-ahead), so the two recursions of a
// pair run side by side instead of one after the other, and the pair's
// outputs come out of one vector step. The look-ahead coefficients
// p1 = c1² + c2 and p2 = c1·c2 are rounded; their rounding errors e1, e2
// would shift the poles a little (badly for poles close to z = 1), so they
// are added back, applied to the state of the pair before, off the
// recursion's critical path.
template <Form F>
void steady(BiquadState& st, const double* in, double* out, std::int32_t n) {
    constexpr int kTerms = numeratorTerms<F>();
    const double* c = st.glide.current;
    const double c1 = c[3];
    const double c2 = c[4];
    const double p1 = st.p1, p2 = st.p2, e1 = st.e1, e2 = st.e2;
    __m128d b[3];
    for (int j = 0; j < kTerms; ++j) b[j] = _mm_set1_pd(c[j]);
    double w1 = st.w1;
    double w2 = st.w2;
    double s1 = w1;  // the state of the pair before, for the correction
    double s2 = w2;
    // [w(n−2), w(n−1)] as the previous pair left it; carried as a vector of
    // its own so the scalar recursion never waits for a lane extraction.
    __m128d previous = _mm_set_pd(w1, w2);
    std::int32_t i = 0;
    for (; i + 1 < n; i += 2) {
        const double x0 = in[i];
        const double x1 = in[i + 1];
        const double correction = e1 * s1 + e2 * s2;
        s1 = w1;
        s2 = w2;
        const double w = (x0 + c2 * w2) + c1 * w1;
        const double wn = (((x1 + c1 * x0) + correction) + p2 * w2) + p1 * w1;
        const __m128d pair = _mm_set_pd(wn, w);
        const __m128d y = numerator<F>(b, pair, _mm_shuffle_pd(previous, pair, 1), previous);
        _mm_storeu_pd(out + i, y);
        previous = pair;
        w2 = w;
        w1 = wn;
    }
    if (i < n) {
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
            lookAhead(st);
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
    lookAhead(*st);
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
