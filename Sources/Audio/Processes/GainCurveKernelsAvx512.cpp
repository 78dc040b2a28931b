// The gain-curve kernel for processors with AVX-512: eight lanes, masks in
// mask registers. This unit alone is built for them, and it runs only where
// the processor reports them.
#include "Audio/Processes/GainCurveLanes.h"

#if !defined(__AVX512F__) || !defined(__AVX512DQ__)
#error "This unit is built with AVX-512 F and DQ enabled."
#endif

namespace qor {
namespace {

// Eight-lane counterpart of CSse2 for the same templates. M is a bit mask here, not a vector, so
// masks pass through the mask functions below and can't be combined with the and/or of doubles.
struct CAvx512 {
    using V = __m512d;
    using I = __m512i;
    using M = __mmask8;
    static constexpr int kWidth = 8;
    static V set1(double v) { return _mm512_set1_pd(v); }
    static I set1i(long long v) { return _mm512_set1_epi64(v); }
    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V div(V a, V b) { return _mm512_div_pd(a, b); }
    static V sqrt(V a) { return _mm512_sqrt_pd(a); }
    static V max(V a, V b) { return _mm512_max_pd(a, b); }
    static V madd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
    static V nmadd(V a, V b, V c) { return _mm512_fnmadd_pd(a, b, c); }
    // Ordered comparison: a lane that is not a number gives 0 here and in ge and le, which is how
    // curveGroup finds such lanes invalid and sends them to gainCurveReferenceOne.
    static M gt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static M ge(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static M le(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static M mand(M a, M b) { return _kand_mask8(a, b); }
    // Inverts the first operand only: mandnot(beyond, above) leaves the lanes above the knee's
    // start that have not reached its end.
    static M mandnot(M a, M b) { return _kandn_mask8(a, b); }
    static V zeroUnless(M mask, V v) { return _mm512_maskz_mov_pd(mask, v); }
    static V abs(V v) { return _mm512_abs_pd(v); }
    static V blend(M mask, V yes, V no) { return _mm512_mask_blend_pd(mask, no, yes); }
    // Eight true lanes give 255, matching (1 << kWidth) - 1.
    static int bits(M mask) { return static_cast<int>(mask); }
    static I asInt(V v) { return _mm512_castpd_si512(v); }
    static V asDouble(I v) { return _mm512_castsi512_pd(v); }
    static I iand(I a, I b) { return _mm512_and_si512(a, b); }
    static I ior(I a, I b) { return _mm512_or_si512(a, b); }
    static I iadd(I a, I b) { return _mm512_add_epi64(a, b); }
    // A logical shift, so zeros enter from the left: 1.0 gives 1023, the biased exponent polyLog
    // expects. The sign bit would land above it, but curveGroup has already cleared it with abs.
    static I shr52(I a) { return _mm512_srli_epi64(a, 52); }
    static I shl52(I a) { return _mm512_slli_epi64(a, 52); }
};

}  // namespace

void gainCurveAvx512Kernel(const CGainCurveArgs& a, const double* level, double* gain, double* db, std::int32_t n) {
    // With n = 11, one group of eight runs directly and the last three samples go through a second
    // group padded with 1.0.
    curveBlock<CAvx512>(a, level, gain, db, n);
    // Clears everything above the low 128 bits of the first sixteen vector registers, sparing
    // later SSE code a transition penalty.
    _mm256_zeroupper();
}

}  // namespace qor
