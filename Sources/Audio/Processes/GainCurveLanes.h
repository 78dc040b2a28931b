#pragma once
// The lane forms of the gain-curve kernels, shared by the baseline unit and
// the units built for AVX2 with FMA and for AVX-512. Everything here has
// internal linkage, so no unit can take another's instantiations.
#include <emmintrin.h>
#include <immintrin.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "Audio/Processes/GainCurveKernels.h"
#include "Audio/Processes/ModConventions.h"

namespace qor {

// The library form of one sample: the vector kernels fall back on it for
// levels and exponents their polynomials do not cover.
void gainCurveReferenceOne(const CGainCurveArgs& a, const double* level, double* gain, double* db, std::int32_t i);
// The kernel of the unit built for AVX2 with FMA; call it only where the
// processor has both.
void gainCurveAvx2Kernel(const CGainCurveArgs& a, const double* level, double* gain, double* db, std::int32_t n);
// The kernel of the unit built for AVX-512 (F and DQ); only where the
// processor has both.
void gainCurveAvx512Kernel(const CGainCurveArgs& a, const double* level, double* gain, double* db, std::int32_t n);

namespace {

// ---- Polynomial forms ----
// ln x = e·ln 2 + 2·atanh(f), f = (m - 1)/(m + 1), m in [√½, √2): the series
// to f^19 leaves a relative error below 1e-15. exp y = 2^n·exp(r) with
// |r| <= ln 2 / 2: Taylor to r^12, relative error below 2e-16. Levels
// outside the normal range and exponents beyond ±700 take the library
// form, lane by lane, so the result never depends on a lane's neighbours.

constexpr double kLn2Hi = 6.93147180369123816490e-01;  // low 32 bits zero: n·kLn2Hi is exact
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kLog2e = 1.4426950408889634074;
constexpr double kRoundMagic = 6755399441055744.0;  // 1.5·2^52
constexpr double kExpLimit = 700.0;

struct CSse2 {
    using V = __m128d;
    using I = __m128i;
    using M = __m128d;  // all ones or all zeros per lane
    static constexpr int kWidth = 2;
    static V set1(double v) { return _mm_set1_pd(v); }
    static I set1i(long long v) { return _mm_set1_epi64x(v); }
    static V load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V div(V a, V b) { return _mm_div_pd(a, b); }
    static V sqrt(V a) { return _mm_sqrt_pd(a); }
    static V max(V a, V b) { return _mm_max_pd(a, b); }
    static V madd(V a, V b, V c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
    static V nmadd(V a, V b, V c) { return _mm_sub_pd(c, _mm_mul_pd(a, b)); }
    static M gt(V a, V b) { return _mm_cmpgt_pd(a, b); }
    static M ge(V a, V b) { return _mm_cmpge_pd(a, b); }
    static M le(V a, V b) { return _mm_cmple_pd(a, b); }
    static M mand(M a, M b) { return _mm_and_pd(a, b); }
    static M mandnot(M a, M b) { return _mm_andnot_pd(a, b); }
    static V zeroUnless(M mask, V v) { return _mm_and_pd(mask, v); }
    static V abs(V v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }
    static V blend(M mask, V yes, V no) { return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no)); }
    static int bits(M mask) { return _mm_movemask_pd(mask); }
    static I asInt(V v) { return _mm_castpd_si128(v); }
    static V asDouble(I v) { return _mm_castsi128_pd(v); }
    static I iand(I a, I b) { return _mm_and_si128(a, b); }
    static I ior(I a, I b) { return _mm_or_si128(a, b); }
    static I iadd(I a, I b) { return _mm_add_epi64(a, b); }
    static I shr52(I a) { return _mm_srli_epi64(a, 52); }
    static I shl52(I a) { return _mm_slli_epi64(a, 52); }
};

template <class O>
void polyLog(const typename O::V& x, typename O::V& out) {
    using V = typename O::V;
    using M = typename O::M;
    const typename O::I bits = O::asInt(x);
    // The biased exponent as a double: its bits under 2^52's.
    V e = O::sub(O::asDouble(O::ior(O::shr52(bits), O::set1i(0x4330000000000000LL))),
                 O::set1(4503599627370496.0 + 1023.0));
    V m = O::asDouble(O::ior(O::iand(bits, O::set1i(0x000FFFFFFFFFFFFFLL)), O::set1i(0x3FF0000000000000LL)));
    const M high = O::gt(m, O::set1(1.4142135623730951));
    m = O::blend(high, O::mul(m, O::set1(0.5)), m);
    e = O::add(e, O::zeroUnless(high, O::set1(1.0)));
    const V f = O::div(O::sub(m, O::set1(1.0)), O::add(m, O::set1(1.0)));
    const V w = O::mul(f, f);
    // Estrin's scheme: the polynomial's depth is four steps, not nine.
    const V w2 = O::mul(w, w);
    const V w4 = O::mul(w2, w2);
    const V q0 = O::madd(O::set1(1.0 / 5.0), w, O::set1(1.0 / 3.0));
    const V q1 = O::madd(O::set1(1.0 / 9.0), w, O::set1(1.0 / 7.0));
    const V q2 = O::madd(O::set1(1.0 / 13.0), w, O::set1(1.0 / 11.0));
    const V q3 = O::madd(O::set1(1.0 / 17.0), w, O::set1(1.0 / 15.0));
    const V s0 = O::madd(q1, w2, q0);
    const V s1 = O::madd(q3, w2, q2);
    const V p = O::madd(O::madd(O::set1(1.0 / 19.0), w4, s1), w4, s0);
    const V f2 = O::add(f, f);
    const V lnm = O::madd(O::mul(f2, w), p, f2);
    out = O::madd(e, O::set1(kLn2Hi), O::madd(e, O::set1(kLn2Lo), lnm));
}

// exp(y) for |y| <= kExpLimit.
template <class O>
void polyExp(const typename O::V& y, typename O::V& out) {
    using V = typename O::V;
    const V magic = O::set1(kRoundMagic);
    const V t = O::madd(y, O::set1(kLog2e), magic);
    const V n = O::sub(t, magic);
    V r = O::nmadd(n, O::set1(kLn2Hi), y);
    r = O::nmadd(n, O::set1(kLn2Lo), r);
    // Taylor to r^12 by Estrin's scheme.
    const V r2 = O::mul(r, r);
    const V r4 = O::mul(r2, r2);
    const V q0 = O::madd(r, O::set1(1.0), O::set1(1.0));
    const V q1 = O::madd(r, O::set1(1.0 / 6.0), O::set1(0.5));
    const V q2 = O::madd(r, O::set1(1.0 / 120.0), O::set1(1.0 / 24.0));
    const V q3 = O::madd(r, O::set1(1.0 / 5040.0), O::set1(1.0 / 720.0));
    const V q4 = O::madd(r, O::set1(1.0 / 362880.0), O::set1(1.0 / 40320.0));
    const V q5 = O::madd(r, O::set1(1.0 / 39916800.0), O::set1(1.0 / 3628800.0));
    const V s0 = O::madd(q1, r2, q0);
    const V s1 = O::madd(q3, r2, q2);
    const V s2 = O::madd(O::madd(O::set1(1.0 / 479001600.0), r2, q5), r2, q4);
    const V q = O::madd(O::madd(s2, r4, s1), r4, s0);
    // t holds n in its low mantissa bits: shifted up they add n to q's exponent.
    out = O::asDouble(O::iadd(O::asInt(q), O::shl52(O::asInt(t))));
}

// The arguments in lanes, read once: stores to the outputs could alias them.
template <class O>
struct CLanes {
    using V = typename O::V;
    explicit CLanes(const CGainCurveArgs& a)
        : h(O::set1(a.curve.h)),
          u(O::set1(a.curve.u)),
          m(O::set1(a.curve.m)),
          m2(O::set1(a.curve.m2)),
          s(O::set1(a.curve.s)),
          threshold(O::set1(a.threshold)),
          sign(O::set1(a.sign)),
          exponent(O::set1(a.expSign * kModNeperPerDb)),
          quiet(O::set1(quietLevel(a))) {}
    // Levels up to here lie 1 dB or more below the knee's start, far beyond
    // the polynomial log's error: their gain is exactly 1. None where the
    // level is reflected (the quiet side is then the loud one).
    static double quietLevel(const CGainCurveArgs& a) {
        if (a.sign != 1.0) return 0.0;
        const double level = std::exp((a.threshold + a.curve.h - 1.0) * kModNeperPerDb);
        return level < DBL_MAX ? level : DBL_MAX;
    }
    V h, u, m, m2, s, threshold, sign, exponent, quiet;
};

template <class O>
void curveGroup(const CGainCurveArgs& a, const CLanes<O>& k, const double* level, double* gain, double* db,
                std::int32_t i) {
    using V = typename O::V;
    using M = typename O::M;
    const V x = O::abs(O::load(level + i));
    // A group wholly below the knee (normal numbers only) skips the log and
    // the exp, which would give exactly 1 there.
    if (!db && O::bits(O::mand(O::ge(x, O::set1(DBL_MIN)), O::le(x, k.quiet))) == (1 << O::kWidth) - 1) {
        O::store(gain + i, O::set1(1.0));
        return;
    }
    V ln;
    polyLog<O>(x, ln);
    const V d = O::mul(O::sub(O::mul(ln, O::set1(kModDbPerNeper)), k.threshold), k.sign);
    const M above = O::gt(d, k.h);
    const M beyond = O::ge(d, k.u);
    V c = O::mul(k.s, d);
    // The square root is slow and most levels miss the knee.
    if (O::bits(O::mandnot(beyond, above)) != 0) {
        const V z = O::sub(d, k.h);
        // Lanes beyond the knee would take the root of a negative number
        // (an invalid operation, though blended away): their argument is 0.
        const V knee = O::add(O::sqrt(O::max(O::sub(k.m2, O::mul(z, z)), O::set1(0.0))), k.m);
        c = O::blend(beyond, c, knee);
    }
    c = O::zeroUnless(above, c);
    const V y = O::mul(c, k.exponent);
    V g;
    polyExp<O>(y, g);
    O::store(gain + i, g);
    if (db) O::store(db + i, d);
    M valid = O::mand(O::ge(x, O::set1(DBL_MIN)), O::le(x, O::set1(DBL_MAX)));
    valid = O::mand(valid, O::le(O::abs(y), O::set1(kExpLimit)));
    const int good = O::bits(valid);
    if (good != (1 << O::kWidth) - 1) {
        for (int lane = 0; lane < O::kWidth; ++lane) {
            if (!(good & (1 << lane))) gainCurveReferenceOne(a, level, gain, db, i + lane);
        }
    }
}

template <class O>
void curveBlock(const CGainCurveArgs& a, const double* level, double* gain, double* db, std::int32_t n) {
    constexpr std::int32_t w = O::kWidth;
    const CLanes<O> k(a);
    std::int32_t i = 0;
    for (; i + w <= n; i += w) curveGroup<O>(a, k, level, gain, db, i);
    if (i == n) return;
    // The rest through the same lanes, so a sample's result does not
    // depend on where a block ends.
    double x[w];
    double g[w];
    double d[w];
    for (std::int32_t j = 0; j < w; ++j) x[j] = i + j < n ? level[i + j] : 1.0;
    curveGroup<O>(a, k, x, g, db ? d : nullptr, 0);
    for (std::int32_t j = 0; i + j < n; ++j) {
        gain[i + j] = g[j];
        if (db) db[i + j] = d[j];
    }
}

}  // namespace
}  // namespace qor
