// The gain-curve kernel for processors with AVX2 and FMA; this unit alone is
// built for them, and it runs only where the processor reports both.
#include "Audio/Processes/GainCurveLanes.h"

#if !defined(__AVX2__) || !defined(__FMA__)
#error "This unit is built with AVX2 and FMA enabled."
#endif

namespace qor {
namespace {

// Operation set for four doubles, which curveBlock and the templates below it take as O. Names and
// argument orders must match CSse2 and CAvx512, since the shared templates call all three alike.
struct CAvx2 {
    using V = __m256d;
    using I = __m256i;
    using M = __m256d;  // all ones or all zeros per lane
    static constexpr int kWidth = 4;
    static V set1(double v) { return _mm256_set1_pd(v); }
    static I set1i(long long v) { return _mm256_set1_epi64x(v); }
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V div(V a, V b) { return _mm256_div_pd(a, b); }
    static V sqrt(V a) { return _mm256_sqrt_pd(a); }
    // The instruction returns its second operand when either is not a number, so curveGroup,
    // passing 0 second, takes the root of 0 in such a lane.
    static V max(V a, V b) { return _mm256_max_pd(a, b); }
    // Fused, so rounded once where CSse2 rounds twice; the last bits may differ between the two.
    static V madd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
    static V nmadd(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }
    static M gt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static M ge(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static M le(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static M mand(M a, M b) { return _mm256_and_pd(a, b); }
    static M mandnot(M a, M b) { return _mm256_andnot_pd(a, b); }
    static V zeroUnless(M mask, V v) { return _mm256_and_pd(mask, v); }
    static V abs(V v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
    // The intrinsic takes its second operand where the mask's sign bit is set, hence `no` before
    // `yes`.
    static V blend(M mask, V yes, V no) { return _mm256_blendv_pd(no, yes, mask); }
    // Lane 0 lands in bit 0, and four true lanes give 15, the value curveGroup compares with (1 <<
    // kWidth) - 1.
    static int bits(M mask) { return _mm256_movemask_pd(mask); }
    static I asInt(V v) { return _mm256_castpd_si256(v); }
    static V asDouble(I v) { return _mm256_castsi256_pd(v); }
    static I iand(I a, I b) { return _mm256_and_si256(a, b); }
    static I ior(I a, I b) { return _mm256_or_si256(a, b); }
    static I iadd(I a, I b) { return _mm256_add_epi64(a, b); }
    static I shr52(I a) { return _mm256_srli_epi64(a, 52); }
    // For n = 3 this puts 3 in the exponent field, and iadd then multiplies by 8. Higher bits of
    // the input fall off the top.
    static I shl52(I a) { return _mm256_slli_epi64(a, 52); }
};

}  // namespace

void gainCurveAvx2Kernel(const CGainCurveArgs& a, const double* level, double* gain, double* db, std::int32_t n) {
    curveBlock<CAvx2>(a, level, gain, db, n);
    // Clears the upper register halves, so that SSE code run afterwards pays no transition
    // penalty.
    _mm256_zeroupper();
}

}  // namespace qor
