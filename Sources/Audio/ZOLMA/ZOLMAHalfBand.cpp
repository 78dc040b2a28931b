// Polyphase half-band kernels: branch A and branch B, each K allpass sections
// in z² (y[n] = c·(x[n] − y[n−2]) + x[n−2]), see the same input; the output
// is 0.5·(A[n] + B[n−1]). The two branches run side by side in the two
// lanes; two-sample histories live in rings of four. Where the processor has
// FMA each section runs as (c·x[n] + x[n−2]) − c·y[n−2] in two fused steps:
// the recursion through y is then one operation long instead of three.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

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

// One allpass section, y = c·(x − yOld) + xOld, in either arithmetic.
struct CPlain {
    static __m128d section(__m128d c, __m128d x, __m128d yOld, __m128d xOld) {
        return _mm_add_pd(_mm_mul_pd(c, _mm_sub_pd(x, yOld)), xOld);
    }
};

#define QOR_FMA __attribute__((target("fma")))

struct CFused {
    QOR_FMA static __m128d section(__m128d c, __m128d x, __m128d yOld, __m128d xOld) {
        return _mm_fnmadd_pd(c, yOld, _mm_fmadd_pd(c, x, xOld));
    }
};

template <int K, class O>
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
            const __m128d y = O::section(c[j], x, yOld, xOld);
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

// ---- Next to a rate changer ----
// The same arithmetic on the samples that matter only, at half the rate, with
// the branch histories in registers. Blocks have even lengths here. Sample i
// of a block that starts at ring position P sits in slot (P - i) & 3.

inline std::int32_t slotOf(std::int32_t start, std::int32_t i) { return (start - i) & 3; }

// The sections in turn over one sample pair, their states held in
// registers by the rate-changer kernels; gives the last section's output.
template <int K, class O>
inline __m128d cascade(const __m128d (&c)[K], __m128d (&y)[K], __m128d x, __m128d xOld) {
    for (int j = 0; j < K; ++j) {
        const __m128d yNew = O::section(c[j], x, y[j], xOld);
        xOld = y[j];
        y[j] = yNew;
        x = yNew;
    }
    return x;
}

// After a zero-stuffing interpolator: the odd inputs are 0, so the branches
// see only the even ones and every odd-sample history stays 0. Output 2m is
// branch A of input 2m, output 2m + 1 branch B of it.
template <int K, class O>
void processInterpolating(ZOLMAKernelCall* call) {
    const auto n = static_cast<std::int32_t>(call->count) & ~1;
    double* out = call->args[0];
    auto& st = *reinterpret_cast<HalfBandState<K>*>(call->args[1]);
    const double* in = call->args[2];
    const std::int32_t start = st.position;
    const std::int32_t before = slotOf(start, -2);
    __m128d c[K];
    __m128d y[K];
    for (int j = 0; j < K; ++j) {
        c[j] = _mm_loadu_pd(st.coefficients[j]);
        y[j] = _mm_loadu_pd(st.rings[j][before]);
    }
    const __m128d half = _mm_set1_pd(0.5);
    double previousB = st.previousB;
    __m128d xPrevious = _mm_set1_pd(st.input[before]);
    for (std::int32_t i = 0; i < n; i += 2) {
        __m128d x = _mm_set1_pd(in[i]);
        __m128d xOld = xPrevious;
        xPrevious = x;
        x = cascade<K, O>(c, y, x, xOld);
        out[i] = _mm_cvtsd_f64(_mm_mul_pd(half, _mm_add_sd(x, _mm_set_sd(previousB))));
        out[i + 1] = _mm_cvtsd_f64(_mm_mul_pd(half, _mm_add_sd(_mm_setzero_pd(), _mm_unpackhi_pd(x, x))));
        previousB = 0.0;
    }
    if (n == 0) return;
    const std::int32_t last = slotOf(start, n - 2);
    for (int j = 0; j < K; ++j) _mm_storeu_pd(st.rings[j][last], y[j]);
    st.input[last] = _mm_cvtsd_f64(xPrevious);
    st.input[slotOf(start, n - 1)] = 0.0;
    st.previousB = previousB;
    st.position = slotOf(start, n);
}

// Before a decimator that keeps the outputs of parity Odd: branch A runs on
// the inputs of that parity, branch B on the others, and the outputs the
// decimator drops are written as 0. The branch histories of the other two
// pairings go stale; a change of parity has to start from a fresh state.
template <int K, bool Odd, class O>
void processDecimating(ZOLMAKernelCall* call) {
    const auto n = static_cast<std::int32_t>(call->count) & ~1;
    double* out = call->args[0];
    auto& st = *reinterpret_cast<HalfBandState<K>*>(call->args[1]);
    const double* in = call->args[2];
    const std::int32_t start = st.position;
    // The slots of the last samples of branch A's and branch B's parities.
    const std::int32_t beforeA = slotOf(start, Odd ? -1 : -2);
    const std::int32_t beforeB = slotOf(start, Odd ? -2 : -1);
    __m128d c[K];
    __m128d y[K];
    for (int j = 0; j < K; ++j) {
        c[j] = _mm_loadu_pd(st.coefficients[j]);
        y[j] = _mm_set_pd(st.rings[j][beforeB][1], st.rings[j][beforeA][0]);
    }
    const __m128d half = _mm_set1_pd(0.5);
    double previousB = st.previousB;
    __m128d xPrevious = _mm_set_pd(st.input[beforeB], st.input[beforeA]);
    for (std::int32_t i = 0; i < n; i += 2) {
        const __m128d pair = _mm_loadu_pd(in + i);
        __m128d x = Odd ? _mm_shuffle_pd(pair, pair, 1) : pair;
        __m128d xOld = xPrevious;
        xPrevious = x;
        x = cascade<K, O>(c, y, x, xOld);
        const double b = _mm_cvtsd_f64(_mm_unpackhi_pd(x, x));
        if constexpr (Odd) {
            out[i] = 0.0;
            out[i + 1] = _mm_cvtsd_f64(_mm_mul_pd(half, _mm_add_sd(x, _mm_set_sd(b))));
        } else {
            out[i] = _mm_cvtsd_f64(_mm_mul_pd(half, _mm_add_sd(x, _mm_set_sd(previousB))));
            out[i + 1] = 0.0;
        }
        previousB = b;
    }
    if (n == 0) return;
    const std::int32_t lastA = slotOf(start, Odd ? n - 1 : n - 2);
    const std::int32_t lastB = slotOf(start, Odd ? n - 2 : n - 1);
    for (int j = 0; j < K; ++j) {
        _mm_storel_pd(&st.rings[j][lastA][0], y[j]);
        _mm_storeh_pd(&st.rings[j][lastB][1], y[j]);
    }
    st.input[lastA] = _mm_cvtsd_f64(xPrevious);
    st.input[lastB] = _mm_cvtsd_f64(_mm_unpackhi_pd(xPrevious, xPrevious));
    st.previousB = previousB;
    st.position = slotOf(start, n);
}

// Row K - 1 of each kind in one arithmetic; the fused rows inline everything
// into code built for FMA.
template <int K>
struct CPlainRow {
    static void full(ZOLMAKernelCall* call) { process<K, CPlain>(call); }
    static void up(ZOLMAKernelCall* call) { processInterpolating<K, CPlain>(call); }
    static void downEven(ZOLMAKernelCall* call) { processDecimating<K, false, CPlain>(call); }
    static void downOdd(ZOLMAKernelCall* call) { processDecimating<K, true, CPlain>(call); }
};

template <int K>
struct CFusedRow {
    QOR_FMA __attribute__((flatten)) static void full(ZOLMAKernelCall* call) { process<K, CFused>(call); }
    QOR_FMA __attribute__((flatten)) static void up(ZOLMAKernelCall* call) {
        processInterpolating<K, CFused>(call);
    }
    QOR_FMA __attribute__((flatten)) static void downEven(ZOLMAKernelCall* call) {
        processDecimating<K, false, CFused>(call);
    }
    QOR_FMA __attribute__((flatten)) static void downOdd(ZOLMAKernelCall* call) {
        processDecimating<K, true, CFused>(call);
    }
};

#undef QOR_FMA

// ---- Two channels at once ----
// Both branches of two channels in the four lanes of one AVX vector,
// [A0, B0, A1, B1], with the fused sections: per lane the very operations of
// the two-lane fused kernels, so the samples agree bit for bit.

#define QOR_AVX_FMA __attribute__((target("avx,fma")))

struct CFusedWide {
    QOR_AVX_FMA static __m256d section(__m256d c, __m256d x, __m256d yOld, __m256d xOld) {
        return _mm256_fnmadd_pd(c, yOld, _mm256_fmadd_pd(c, x, xOld));
    }
};

QOR_AVX_FMA inline __m256d join(__m128d low, __m128d high) { return _mm256_set_m128d(high, low); }

template <int K>
struct CPairStates {
    HalfBandState<K>* st[2];
    __m256d c[K];
    __m256d y[K];

    QOR_AVX_FMA explicit CPairStates(double* const states[2]) {
        st[0] = reinterpret_cast<HalfBandState<K>*>(states[0]);
        st[1] = reinterpret_cast<HalfBandState<K>*>(states[1]);
        for (int j = 0; j < K; ++j) {
            c[j] = join(_mm_loadu_pd(st[0]->coefficients[j]), _mm_loadu_pd(st[1]->coefficients[j]));
        }
    }
};

// The sections of both channels, skewed in time: step s runs section j on
// sample pair s - j, so no section waits for another in the same step and
// the steps overlap; each section still sees the very values the cascade
// above gives it, in the same operations. Section j's outputs sit in two
// slots by the parity of their pair, so nothing is copied from step to
// step; the input is "section -1". Sections run from the last down, so each
// reads its predecessor's older output before that slot is written again.
template <int K>
struct CSkewedCascade {
    __m256d c[K];
    __m256d y[2][K];  // [parity of the pair][section]
    __m256d x[2];     // input, by the parity of its pair

    // Section j's output for the last pair run, when that pair was `last`.
    QOR_AVX_FMA __m256d latest(int j, std::int32_t last) const { return y[last & 1][j]; }
    QOR_AVX_FMA __m256d latestInput(std::int32_t last) const { return x[last & 1]; }
    // The state before pair 0: section outputs and input of pair -1.
    QOR_AVX_FMA void setBefore(int j, __m256d value) { y[1][j] = value; }
    QOR_AVX_FMA void setInputBefore(__m256d value) { x[1] = value; }

    // Runs the sections whose pair s - j lies in [0, pairs) (all of them
    // when Guarded is false; S is s's parity), reading pair s of the input
    // through `input` and handing the last section's output for pair
    // s - K + 1 to `output`.
    template <bool Guarded, int S, class Input, class Output>
    QOR_AVX_FMA inline void step(std::int32_t s, std::int32_t pairs, Input& input, Output& output) {
        for (int j = K - 1; j >= 1; --j) {
            if (Guarded && (s - j < 0 || s - j >= pairs)) continue;
            const int q = (S - j) & 1;
            y[q][j] = CFusedWide::section(c[j], y[q][j - 1], y[q ^ 1][j], y[q ^ 1][j - 1]);
        }
        if (!Guarded || s < pairs) {
            x[S] = input(s);
            y[S][0] = CFusedWide::section(c[0], x[S], y[S ^ 1][0], x[S ^ 1]);
        }
        if (!Guarded || (s - (K - 1) >= 0 && s - (K - 1) < pairs)) output(s - (K - 1), y[(S - (K - 1)) & 1][K - 1]);
    }
    template <bool Guarded, class Input, class Output>
    QOR_AVX_FMA inline void step(std::int32_t s, std::int32_t pairs, Input& input, Output& output) {
        if (s & 1) {
            step<Guarded, 1>(s, pairs, input, output);
        } else {
            step<Guarded, 0>(s, pairs, input, output);
        }
    }

    // Steps through every pair: guarded where the skew reaches past either
    // end, two at a time in between so the slots are known when compiled.
    template <class Input, class Output>
    QOR_AVX_FMA inline void run(std::int32_t pairs, Input input, Output output) {
        const std::int32_t steps = pairs + K - 1;
        std::int32_t s = 0;
        for (; s < K - 1 && s < steps; ++s) step<true>(s, pairs, input, output);
        constexpr int first = (K - 1) & 1;
        for (; s + 1 < pairs; s += 2) {
            step<false, first>(s, pairs, input, output);
            step<false, first ^ 1>(s + 1, pairs, input, output);
        }
        for (; s < steps; ++s) step<true>(s, pairs, input, output);
    }
};

// FromBase reads the interpolator's own input (count / 2 samples) and
// doubles it as the interpolator would, instead of its zero-stuffed output.
template <int K, bool FromBase = false>
QOR_AVX_FMA void interpolatingPair(std::int32_t count, double* const out[2], double* const states[2],
                                   const double* const in[2]) {
    const std::int32_t n = count & ~1;
    CPairStates<K> p(states);
    std::int32_t start[2];
    double previous[2];
    for (int ch = 0; ch < 2; ++ch) {
        start[ch] = p.st[ch]->position;
        previous[ch] = p.st[ch]->input[slotOf(start[ch], -2)];
    }
    CSkewedCascade<K> cascade{};
    for (int j = 0; j < K; ++j) {
        cascade.c[j] = p.c[j];
        cascade.setBefore(j, join(_mm_loadu_pd(p.st[0]->rings[j][slotOf(start[0], -2)]),
                                  _mm_loadu_pd(p.st[1]->rings[j][slotOf(start[1], -2)])));
    }
    const __m256d half = _mm256_set1_pd(0.5);
    // Branch B of the sample before the block waits in lanes 0 and 2; every
    // later one follows a zero input.
    __m256d previousB = _mm256_set_pd(0.0, p.st[1]->previousB, 0.0, p.st[0]->previousB);
    cascade.setInputBefore(join(_mm_set1_pd(previous[0]), _mm_set1_pd(previous[1])));
    const double* in0 = in[0];
    const double* in1 = in[1];
    double* out0 = out[0];
    double* out1 = out[1];
    cascade.run(
        n / 2,
        [&](std::int32_t s) QOR_AVX_FMA {
            if constexpr (FromBase) return join(_mm_set1_pd(2.0 * in0[s]), _mm_set1_pd(2.0 * in1[s]));
            return join(_mm_set1_pd(in0[2 * s]), _mm_set1_pd(in1[2 * s]));
        },
        [&](std::int32_t t, __m256d x) QOR_AVX_FMA {
            const __m256d v = _mm256_mul_pd(half, _mm256_add_pd(x, previousB));
            _mm_storeu_pd(out0 + 2 * t, _mm256_castpd256_pd128(v));
            _mm_storeu_pd(out1 + 2 * t, _mm256_extractf128_pd(v, 1));
            previousB = _mm256_setzero_pd();
        });
    if (n == 0) return;
    for (int ch = 0; ch < 2; ++ch) {
        HalfBandState<K>& st = *p.st[ch];
        const std::int32_t last = slotOf(start[ch], n - 2);
        for (int j = 0; j < K; ++j) {
            const __m256d y = cascade.latest(j, n / 2 - 1);
            _mm_storeu_pd(st.rings[j][last], ch == 0 ? _mm256_castpd256_pd128(y) : _mm256_extractf128_pd(y, 1));
        }
        const double* input = ch == 0 ? in0 : in1;
        st.input[last] = FromBase ? 2.0 * input[n / 2 - 1] : input[n - 2];
        st.input[slotOf(start[ch], n - 1)] = 0.0;
        st.previousB = 0.0;
        st.position = slotOf(start[ch], n);
    }
}

// Kept writes only the kept samples, one per pair (count / 2 values), as
// the decimator after the filter would keep them from its full output.
template <int K, bool Odd, bool Kept = false>
QOR_AVX_FMA void decimatingPair(std::int32_t count, double* const out[2], double* const states[2],
                                const double* const in[2]) {
    const std::int32_t n = count & ~1;
    CPairStates<K> p(states);
    std::int32_t beforeA[2];
    std::int32_t beforeB[2];
    for (int ch = 0; ch < 2; ++ch) {
        beforeA[ch] = slotOf(p.st[ch]->position, Odd ? -1 : -2);
        beforeB[ch] = slotOf(p.st[ch]->position, Odd ? -2 : -1);
    }
    CSkewedCascade<K> cascade{};
    for (int j = 0; j < K; ++j) {
        cascade.c[j] = p.c[j];
        cascade.setBefore(j, _mm256_set_pd(p.st[1]->rings[j][beforeB[1]][1], p.st[1]->rings[j][beforeA[1]][0],
                                           p.st[0]->rings[j][beforeB[0]][1], p.st[0]->rings[j][beforeA[0]][0]));
    }
    const __m256d half = _mm256_set1_pd(0.5);
    __m256d previousB = _mm256_set_pd(0.0, p.st[1]->previousB, 0.0, p.st[0]->previousB);
    cascade.setInputBefore(_mm256_set_pd(p.st[1]->input[beforeB[1]], p.st[1]->input[beforeA[1]],
                                         p.st[0]->input[beforeB[0]], p.st[0]->input[beforeA[0]]));
    const double* in0 = in[0];
    const double* in1 = in[1];
    double* out0 = out[0];
    double* out1 = out[1];
    cascade.run(
        n / 2,
        [&](std::int32_t s) QOR_AVX_FMA {
            const __m256d pairs = join(_mm_loadu_pd(in0 + 2 * s), _mm_loadu_pd(in1 + 2 * s));
            return Odd ? _mm256_permute_pd(pairs, 0b0101) : pairs;
        },
        [&](std::int32_t t, __m256d x) QOR_AVX_FMA {
            // Branch B of each channel moved into that channel's A lane.
            const __m256d b = _mm256_permute_pd(x, 0b0101);
            const __m256d v = _mm256_mul_pd(half, _mm256_add_pd(x, Odd ? b : previousB));
            // The kept sample in its slot, the dropped one 0. Keeping odd
            // samples, the B lanes hold B + A, which is A + B exactly.
            if constexpr (Kept) {
                const __m128d lo = _mm256_castpd256_pd128(v);
                const __m128d hi = _mm256_extractf128_pd(v, 1);
                if constexpr (Odd) {
                    _mm_storeh_pd(out0 + t, lo);
                    _mm_storeh_pd(out1 + t, hi);
                } else {
                    _mm_storel_pd(out0 + t, lo);
                    _mm_storel_pd(out1 + t, hi);
                }
            } else {
                const __m256d kept = _mm256_blend_pd(_mm256_setzero_pd(), v, Odd ? 0b1010 : 0b0101);
                _mm_storeu_pd(out0 + 2 * t, _mm256_castpd256_pd128(kept));
                _mm_storeu_pd(out1 + 2 * t, _mm256_extractf128_pd(kept, 1));
            }
            previousB = b;
        });
    if (n == 0) return;
    for (int ch = 0; ch < 2; ++ch) {
        HalfBandState<K>& st = *p.st[ch];
        const std::int32_t lastA = slotOf(st.position, Odd ? n - 1 : n - 2);
        const std::int32_t lastB = slotOf(st.position, Odd ? n - 2 : n - 1);
        for (int j = 0; j < K; ++j) {
            const __m256d latest = cascade.latest(j, n / 2 - 1);
            const __m128d y = ch == 0 ? _mm256_castpd256_pd128(latest) : _mm256_extractf128_pd(latest, 1);
            _mm_storel_pd(&st.rings[j][lastA][0], y);
            _mm_storeh_pd(&st.rings[j][lastB][1], y);
        }
        const __m256d input = cascade.latestInput(n / 2 - 1);
        const __m128d x = ch == 0 ? _mm256_castpd256_pd128(input) : _mm256_extractf128_pd(input, 1);
        st.input[lastA] = _mm_cvtsd_f64(x);
        st.input[lastB] = _mm_cvtsd_f64(_mm_unpackhi_pd(x, x));
        const __m128d b = ch == 0 ? _mm256_castpd256_pd128(previousB) : _mm256_extractf128_pd(previousB, 1);
        st.previousB = _mm_cvtsd_f64(b);
        st.position = slotOf(st.position, n);
    }
}

#undef QOR_AVX_FMA

template <std::size_t... I>
constexpr ZOLMAHalfBandPairKernels makePairs(std::index_sequence<I...>) {
    return {{&interpolatingPair<I + 1>...},
            {&decimatingPair<I + 1, false>...},
            {&decimatingPair<I + 1, true>...},
            {&interpolatingPair<I + 1, true>...},
            {&decimatingPair<I + 1, false, true>...},
            {&decimatingPair<I + 1, true, true>...}};
}


bool hasFma() {
    // Static constructors may run before the run-time library's own.
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
}

bool hasAvxFma() { return hasFma() && __builtin_cpu_supports("avx"); }

// Full-rate and rate-changer kernels must agree bit for bit, so every kernel
// in use makes the same choice.
template <ZOLMAKernelFn Plain, ZOLMAKernelFn Fused>
void best(ZOLMAKernelCall* call) {
    static const bool fused = hasFma();
    (fused ? Fused : Plain)(call);
}

template <int K>
struct CBestRow {
    static void full(ZOLMAKernelCall* call) { best<&CPlainRow<K>::full, &CFusedRow<K>::full>(call); }
    static void up(ZOLMAKernelCall* call) { best<&CPlainRow<K>::up, &CFusedRow<K>::up>(call); }
    static void downEven(ZOLMAKernelCall* call) { best<&CPlainRow<K>::downEven, &CFusedRow<K>::downEven>(call); }
    static void downOdd(ZOLMAKernelCall* call) { best<&CPlainRow<K>::downOdd, &CFusedRow<K>::downOdd>(call); }
};

constexpr const char* kFullNames[8] = {"ZOLMA_flthbf2",  "ZOLMA_flthbf4",  "ZOLMA_flthbf6",  "ZOLMA_flthbf8",
                                       "ZOLMA_flthbf10", "ZOLMA_flthbf12", "ZOLMA_flthbf14", "ZOLMA_flthbf16"};
constexpr const char* kUpNames[8] = {"ZOLMA_flthbf2up",  "ZOLMA_flthbf4up",  "ZOLMA_flthbf6up",
                                     "ZOLMA_flthbf8up",  "ZOLMA_flthbf10up", "ZOLMA_flthbf12up",
                                     "ZOLMA_flthbf14up", "ZOLMA_flthbf16up"};
constexpr const char* kEvenNames[8] = {"ZOLMA_flthbf2dn0",  "ZOLMA_flthbf4dn0",  "ZOLMA_flthbf6dn0",
                                       "ZOLMA_flthbf8dn0",  "ZOLMA_flthbf10dn0", "ZOLMA_flthbf12dn0",
                                       "ZOLMA_flthbf14dn0", "ZOLMA_flthbf16dn0"};
constexpr const char* kOddNames[8] = {"ZOLMA_flthbf2dn1",  "ZOLMA_flthbf4dn1",  "ZOLMA_flthbf6dn1",
                                      "ZOLMA_flthbf8dn1",  "ZOLMA_flthbf10dn1", "ZOLMA_flthbf12dn1",
                                      "ZOLMA_flthbf14dn1", "ZOLMA_flthbf16dn1"};

template <template <int> class Row, std::size_t... I>
constexpr ZOLMAHalfBandKernels makeKernels(std::index_sequence<I...>) {
    return {{{&Row<I + 1>::full, 3, 3, kFullNames[I]}...},
            {{&Row<I + 1>::up, 3, 3, kUpNames[I]}...},
            {{&Row<I + 1>::downEven, 3, 3, kEvenNames[I]}...},
            {{&Row<I + 1>::downOdd, 3, 3, kOddNames[I]}...}};
}

template <template <int> class Row>
constexpr ZOLMAHalfBandKernels makeKernels() {
    return makeKernels<Row>(std::make_index_sequence<8>());
}

}  // namespace

void ZOLMA_flthbf2i(ZOLMAKernelCall* call) { init<1>(call); }
void ZOLMA_flthbf2(ZOLMAKernelCall* call) { CBestRow<1>::full(call); }
void ZOLMA_flthbf4i(ZOLMAKernelCall* call) { init<2>(call); }
void ZOLMA_flthbf4(ZOLMAKernelCall* call) { CBestRow<2>::full(call); }
void ZOLMA_flthbf6i(ZOLMAKernelCall* call) { init<3>(call); }
void ZOLMA_flthbf6(ZOLMAKernelCall* call) { CBestRow<3>::full(call); }
void ZOLMA_flthbf8i(ZOLMAKernelCall* call) { init<4>(call); }
void ZOLMA_flthbf8(ZOLMAKernelCall* call) { CBestRow<4>::full(call); }
void ZOLMA_flthbf10i(ZOLMAKernelCall* call) { init<5>(call); }
void ZOLMA_flthbf10(ZOLMAKernelCall* call) { CBestRow<5>::full(call); }
void ZOLMA_flthbf12i(ZOLMAKernelCall* call) { init<6>(call); }
void ZOLMA_flthbf12(ZOLMAKernelCall* call) { CBestRow<6>::full(call); }
void ZOLMA_flthbf14i(ZOLMAKernelCall* call) { init<7>(call); }
void ZOLMA_flthbf14(ZOLMAKernelCall* call) { CBestRow<7>::full(call); }
void ZOLMA_flthbf16i(ZOLMAKernelCall* call) { init<8>(call); }
void ZOLMA_flthbf16(ZOLMAKernelCall* call) { CBestRow<8>::full(call); }

namespace {
constexpr ZOLMAHalfBandKernels kBest = makeKernels<CBestRow>();
}  // namespace

const ZOLMAKernelDesc (&ZOLMA_hbfInterpKernels)[8] = kBest.interpolating;
const ZOLMAKernelDesc (&ZOLMA_hbfDecimEvenKernels)[8] = kBest.decimatingEven;
const ZOLMAKernelDesc (&ZOLMA_hbfDecimOddKernels)[8] = kBest.decimatingOdd;

const ZOLMAHalfBandKernels ZOLMA_hbfPlain = makeKernels<CPlainRow>();
const ZOLMAHalfBandKernels ZOLMA_hbfFusedKernels = makeKernels<CFusedRow>();

const ZOLMAHalfBandKernels* ZOLMA_hbfFused() {
    static const bool available = hasFma();
    return available ? &ZOLMA_hbfFusedKernels : nullptr;
}

namespace {
constexpr ZOLMAHalfBandPairKernels kPairs = makePairs(std::make_index_sequence<8>());
}  // namespace

const ZOLMAHalfBandPairKernels* ZOLMA_hbfPairs() {
    static const bool available = hasAvxFma();
    return available ? &kPairs : nullptr;
}
