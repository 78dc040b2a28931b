#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"
#include "Audio/ZOLMA/KernelTestSupport.h"

namespace qor {
namespace {

using test::CKernelStage;

const ZOLMAKernelSet* halfBandSet(CBlockBufferArena& context, std::size_t k) {
    return CZOLMAFilterWorkspace::kernelSet(&context, static_cast<std::int32_t>(k));
}

// Branches of allpass sections in z², output 0.5·(A[n] + B[n−1]), in the
// number type T.
template <class T>
std::vector<T> halfBandReference(const std::vector<double>& a, const std::vector<double>& b,
                                 const std::vector<double>& x) {
    auto branch = [&](const std::vector<double>& c) {
        std::vector<T> v(x.begin(), x.end());
        for (double coefficient : c) {
            std::vector<T> y(v.size());
            for (std::size_t n = 0; n < v.size(); ++n) {
                const T x2 = n >= 2 ? v[n - 2] : T(0);
                const T y2 = n >= 2 ? y[n - 2] : T(0);
                y[n] = coefficient * (v[n] - y2) + x2;
            }
            v = y;
        }
        return v;
    };
    const std::vector<T> A = branch(a), B = branch(b);
    std::vector<T> out(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) out[n] = T(0.5) * (A[n] + (n >= 1 ? B[n - 1] : T(0)));
    return out;
}

TEST(ZOLMAHalfBand, WithOneSectionAnImpulseGivesHalfOfEachCoefficient) {
    CBlockBufferArena context;
    CKernelStage stage(context, 48000, halfBandSet(context, 1));
    stage.init({0.3, -0.6});
    const std::vector<double> y = stage.process({1, 0, 0, 0});
    EXPECT_DOUBLE_EQ(y[0], 0.5 * 0.3);
    EXPECT_DOUBLE_EQ(y[1], 0.5 * -0.6);
}

// All coefficients 0: each section is a delay of two samples.
TEST(ZOLMAHalfBand, ZeroCoefficientsDelayByTwoSamplesPerSection) {
    const std::vector<double> x = test::noise(100);
    for (std::size_t k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        CBlockBufferArena context;
        CKernelStage stage(context, 48000, halfBandSet(context, k));
        stage.init(std::vector<double>(2 * k, 0.0));
        const std::vector<double> y = stage.processInBlocks(x, 5);
        for (std::size_t n = 0; n < x.size(); ++n) {
            const double late = n >= 2 * k ? x[n - 2 * k] : 0.0;
            const double later = n >= 2 * k + 1 ? x[n - 2 * k - 1] : 0.0;
            ASSERT_EQ(y[n], 0.5 * (late + later)) << "sample " << n;
        }
    }
}

TEST(ZOLMAHalfBand, EverySizeAsAccurateAsAPlainLoopAcrossBlockSplits) {
    const std::vector<double> pool = {0.0363, 0.1421, 0.2869, 0.4433, 0.5893, 0.7175, 0.8271, 0.9225,
                                      0.0851, 0.2197, 0.3686, 0.5212, 0.6573, 0.7738, 0.8719, 0.9676};
    const std::vector<double> x = test::noise(200000, 5);
    for (std::size_t k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        const std::vector<double> a(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(k));
        const std::vector<double> b(pool.begin() + 8, pool.begin() + 8 + static_cast<std::ptrdiff_t>(k));
        std::vector<double> c = a;
        c.insert(c.end(), b.begin(), b.end());
        const std::vector<long double> exact = halfBandReference<long double>(a, b, x);
        const double plain = test::maxError(halfBandReference<double>(a, b, x), exact);
        for (std::int32_t block : {1, 3, 512, 200000}) {
            SCOPED_TRACE("block " + std::to_string(block));
            CBlockBufferArena context;
            CKernelStage stage(context, 48000, halfBandSet(context, k));
            stage.init(c);
            EXPECT_LE(test::maxError(stage.processInBlocks(x, block), exact), 4 * plain + 1e-16);
        }
    }
}

TEST(ZOLMAHalfBand, AnUpdateRestartsFromSilence) {
    CBlockBufferArena context;
    CKernelStage stage(context, 48000, halfBandSet(context, 2));
    stage.init({0.2, 0.6, 0.4, 0.8});
    stage.process(test::noise(77));
    stage.update({0.2, 0.6, 0.4, 0.8});
    std::vector<double> impulse(64, 0.0);
    impulse[0] = 1.0;
    const std::vector<double> y = stage.process(impulse);
    const std::vector<double> fresh = halfBandReference<double>({0.2, 0.6}, {0.4, 0.8}, impulse);
    EXPECT_LT(test::maxDifference(y, fresh), 1e-16);
    const std::vector<unsigned char> before = stage.stateBytes();
    stage.process({});
    EXPECT_EQ(stage.stateBytes(), before);
}

}  // namespace
}  // namespace qor
