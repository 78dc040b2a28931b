// Packed-spectrum products and the complex multiply-accumulate.
#include "FftTestSupport.h"

#include <cmath>

using namespace fftTest;

namespace {

// Multiplies two spectra in the packed layout, taking the length from a, which must hold at least
// one value; b must be as long. Value 0 is real, an even length has a second real value at index
// 1, and the rest are (re, im) pairs. Length 8 thus has pairs at 2, 4 and 6, length 5 at 1 and 3.
std::vector<double> packedProduct(const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t len = a.size();
    std::vector<double> d(len);
    d[0] = a[0] * b[0];
    size_t first = 1;
    if (len % 2 == 0) {
        d[1] = a[1] * b[1];
        first = 2;
    }
    // The i + 1 < len bound leaves the loop empty for lengths 1 and 2, where the real values are
    // the whole spectrum.
    for (size_t i = first; i + 1 < len; i += 2) {
        const double ar = a[i], ai = a[i + 1], br = b[i], bi = b[i + 1];
        // For (1 + 2i)(3 + 4i) the products are 3, 8, 6 and 4, which gives -5 + 10i. Expected
        // values are compared bit for bit, so regrouping this arithmetic can break the test.
        const double p1 = ar * br, p2 = ai * bi, p3 = ai * br, p4 = ar * bi;
        d[i] = p1 - p2;
        d[i + 1] = p3 + p4;
    }
    return d;
}

// dst += a*b in the rounding order of the level.
void mulAddReference(const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& d, int level)
{
    for (size_t i = 0; i + 1 < d.size(); i += 2) {
        const double p1 = a[i] * b[i], p2 = a[i + 1] * b[i + 1], p3 = a[i + 1] * b[i], p4 = a[i] * b[i + 1];
        // The two groupings round differently, so one reference cannot serve all levels. With d =
        // 1 and p1 = p2 = 2^53, level 4 gives 0 + 1 = 1, while the other branch loses the 1 in 1 +
        // 2^53 and ends at 0.
        if (level == 4) {
            d[i] = (p1 - p2) + d[i];
            d[i + 1] = (p3 + p4) + d[i + 1];
        } else {
            d[i] = (d[i] + p1) - p2;
            d[i + 1] = (d[i + 1] + p3) + p4;
        }
    }
}

} // namespace

// Even and odd lengths, every aliasing form and alignment, against a scalar
// reference with each product rounded on its own.
TEST(FftMulPacked, MatchesScalarProductInEveryAliasingForm)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        for (int len : {1, 2, 3, 4, 5, 6, 7, 8, 9, 64, 65, 1023, 1024}) {
            const std::vector<double> a = randomSignal(size_t(len), 1 + unsigned(len));
            const std::vector<double> b = randomSignal(size_t(len), 2 + unsigned(len));
            const std::vector<double> ab = packedProduct(a, b), aa = packedProduct(a, a);
            for (size_t off : {size_t(0), size_t(8)}) {
                SCOPED_TRACE(levelName(level) + " len " + std::to_string(len) + " offset " + std::to_string(off));
                // B gets the opposite offset, so the two sources never share one: A at 0 with B at
                // 8, then A at 8 with B at 0. D follows A.
                Doubles A(size_t(len), off), B(size_t(len), 8 - off), D(size_t(len), off);
                A.assign(a);
                B.assign(b);
                ASSERT_EQ(fftMulPacked(A.data(), B.data(), D.data(), len), fftOk);
                EXPECT_TRUE(bitEqual(D.data(), ab.data(), size_t(len))) << "separate";
                // The sources must survive a call with a separate dst. B is covered by the next
                // call, which reads it again without a fresh assign.
                EXPECT_TRUE(bitEqual(A.data(), a.data(), size_t(len)));
                ASSERT_EQ(fftMulPacked(A.data(), B.data(), B.data(), len), fftOk);
                EXPECT_TRUE(bitEqual(B.data(), ab.data(), size_t(len))) << "dst is b";
                // The call before left the product in B, so the source has to be restored before B
                // is read again. The same holds for A further down.
                B.assign(b);
                ASSERT_EQ(fftMulPacked(A.data(), B.data(), A.data(), len), fftOk);
                EXPECT_TRUE(bitEqual(A.data(), ab.data(), size_t(len))) << "dst is a";
                A.assign(a);
                // All three pointers are equal here, so each value is both factor and target; the
                // reference is a times a, not a times b.
                ASSERT_EQ(fftMulPacked(A.data(), A.data(), A.data(), len), fftOk);
                EXPECT_TRUE(bitEqual(A.data(), aa.data(), size_t(len))) << "squared in place";
            }
        }
    }
}

TEST(FftMulPacked, ResolvesAliasingBeforeItsChecks)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        SCOPED_TRACE(levelName(level));
        double x[4] = {2, 3, 4, 5}, y[4] = {1, 1, 1, 1};
        EXPECT_EQ(fftMulPacked(nullptr, y, y, 4), fftErrNullPointer); // in-place form: null src
        EXPECT_EQ(fftMulPacked(x, nullptr, x, 4), fftErrNullPointer);
        EXPECT_EQ(fftMulPacked(x, y, nullptr, 4), fftErrNullPointer);
        EXPECT_EQ(fftMulPacked(nullptr, nullptr, nullptr, 4), fftErrNullPointer); // dst == b == null
        // The bad lengths use the aliased forms first, dst as b and then dst as a, and after that
        // a separate dst.
        EXPECT_EQ(fftMulPacked(x, y, y, 0), fftErrBadLength);
        EXPECT_EQ(fftMulPacked(x, y, x, -1), fftErrBadLength);
        double z[4] = {9, 9, 9, 9};
        EXPECT_EQ(fftMulPacked(x, y, z, 0), fftErrBadLength);
        // Both arguments are wrong, and the null pointer is the error reported, so pointers are
        // tested ahead of the length.
        EXPECT_EQ(fftMulPacked(nullptr, y, z, 0), fftErrNullPointer);
        // Each of the three arrays was dst in a rejected call, so their first values show that a
        // failing call writes nothing there.
        EXPECT_EQ(z[0], 9.0);
        EXPECT_EQ(y[0], 1.0);
        EXPECT_EQ(x[0], 2.0);
    }
}

// Even and odd counts, every alignment combination, against the scalar
// accumulation in the level's rounding order (level 4 forms the product
// first); an 8-byte aligned dst at level 4 is fine.
TEST(FftMulAddComplex, MatchesScalarAccumulationOnEveryAlignment)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 100, 682, 683, 2001}) {
            const std::vector<double> a = randomSignal(2 * size_t(n), 3), b = randomSignal(2 * size_t(n), 4);
            const std::vector<double> d0 = randomSignal(2 * size_t(n), 5);
            std::vector<double> expect = d0;
            // Computed once per count, outside the offset loops: every alignment has to reproduce
            // the same bits, not just a close result.
            mulAddReference(a, b, expect, level);
            for (size_t ao : {0, 8, 16, 24})
                for (size_t bo : {0, 8})
                    for (size_t doff : {0, 8, 16, 24, 40}) {
                        SCOPED_TRACE(levelName(level) + " n " + std::to_string(n) + " offsets " + std::to_string(ao) +
                                     "/" + std::to_string(bo) + "/" + std::to_string(doff));
                        Doubles A(2 * size_t(n), ao), B(2 * size_t(n), bo);
                        // dst is a raw Buffer filled with 0x66 rather than a Doubles, so that
                        // writes past its end and just before its start can be detected. One
                        // complex point takes 16 bytes.
                        Buffer Dbuf(16 * size_t(n), doff, 0x66);
                        double* D = reinterpret_cast<double*>(Dbuf.data());
                        A.assign(a);
                        B.assign(b);
                        // The call reads dst as well as writing it, so every offset combination
                        // needs the starting values d0 afresh.
                        std::memcpy(D, d0.data(), 16 * size_t(n));
                        ASSERT_EQ(fftMulAddComplex(A.data(), B.data(), D, n), fftOk);
                        ASSERT_TRUE(bitEqual(D, expect.data(), 2 * size_t(n)));
                        EXPECT_TRUE(Dbuf.guardIntact());
                        EXPECT_EQ(Dbuf.data()[-1], 0x66);
                    }
        }
    }
}

TEST(FftMulAddComplex, ChecksPointersBeforeTheCount)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        SCOPED_TRACE(levelName(level));
        double a[2] = {1, 2}, b[2] = {3, 4}, d[2] = {5, 6};
        // Count 0 and count -3 would be errors too, so the null pointer result in these calls
        // proves the order of the checks.
        EXPECT_EQ(fftMulAddComplex(a, nullptr, d, 0), fftErrNullPointer);
        EXPECT_EQ(fftMulAddComplex(nullptr, b, d, -3), fftErrNullPointer);
        EXPECT_EQ(fftMulAddComplex(a, b, nullptr, 1), fftErrNullPointer);
        EXPECT_EQ(fftMulAddComplex(a, b, d, 0), fftErrBadLength);
        EXPECT_EQ(d[0], 5.0);
        EXPECT_EQ(fftMulAddComplex(a, b, d, 1), fftOk);
        // (1 + 2i)(3 + 4i) is -5 + 10i, so d goes from 5 + 6i to 0 + 16i. All values are small
        // integers and exact, hence the same expectation holds in either rounding order.
        EXPECT_EQ(d[0], 5.0 + 3.0 - 8.0);
        EXPECT_EQ(d[1], 6.0 + 6.0 + 4.0);
    }
}

// Circular convolution of random signals through forward transforms, the
// packed product and the inverse equals the direct convolution.
TEST(FftConvolution, PackedProductsGiveCircularConvolution)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        for (int order : {1, 3, 5, 6, 8, 10, 12}) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            const size_t N = size_t(1) << order;
            const std::vector<double> x = randomSignal(N, 31), h = randomSignal(N, 32);
            std::vector<long double> direct(N, 0.0L);
            for (size_t i = 0; i < N; ++i)
                for (size_t j = 0; j < N; ++j)
                    direct[(i + j) % N] += (long double)x[i] * h[j];
            // Scaling the inverse by 1/N cancels the growth of an unscaled forward and inverse
            // pair, so Y compares with the direct sum without a further factor.
            SpecHolder sh(order, fftScaleInverse);
            ASSERT_EQ(sh.status, fftOk);
            std::vector<double> X = x, H = h, Y(N);
            ASSERT_EQ(fftForward(X.data(), X.data(), sh.spec, sh.work()), fftOk);
            ASSERT_EQ(fftForward(H.data(), H.data(), sh.spec, sh.work()), fftOk);
            ASSERT_EQ(fftMulPacked(X.data(), H.data(), Y.data(), int(N)), fftOk);
            ASSERT_EQ(fftInverse(Y.data(), Y.data(), sh.spec, sh.work()), fftOk);
            // Accumulating a second product with the multiply-accumulate on
            // the complex bins doubles the result.
            std::vector<double> Y2(N);
            ASSERT_EQ(fftMulPacked(X.data(), H.data(), Y2.data(), int(N)), fftOk);
            // With N = 2 both spectrum values are real and there are no complex bins; the count N
            // / 2 - 1 would be 0, which the multiply-accumulate rejects. num2 then stays 0.
            if (N >= 4) {
                // Values 0 and 1 are two separate real bins. Passing them to the complex routine
                // would mix them, so they are added by hand and the complex call starts at index
                // 2; for N = 8 it covers 3 bins.
                Y2[0] += X[0] * H[0];
                Y2[1] += X[1] * H[1];
                ASSERT_EQ(fftMulAddComplex(X.data() + 2, H.data() + 2, Y2.data() + 2, int(N / 2 - 1)), fftOk);
                ASSERT_EQ(fftInverse(Y2.data(), Y2.data(), sh.spec, sh.work()), fftOk);
            }
            long double num = 0, den = 0, num2 = 0;
            for (size_t i = 0; i < N; ++i) {
                num += ((long double)Y[i] - direct[i]) * ((long double)Y[i] - direct[i]);
                den += direct[i] * direct[i];
                if (N >= 4)
                    num2 += ((long double)Y2[i] - 2 * direct[i]) * ((long double)Y2[i] - 2 * direct[i]);
            }
            // Root-mean-square error relative to the direct result, with a bound that grows with
            // the order: 66 kEps at order 10.
            EXPECT_LE(double(std::sqrt(num / den)), 6.0 * (order + 1) * kEps);
            // Y2 is measured against twice the direct result but divided by the norm of the single
            // one, so halving gives its true relative error.
            EXPECT_LE(double(std::sqrt(num2 / den)) / 2, 6.0 * (order + 1) * kEps);
        }
    }
}
