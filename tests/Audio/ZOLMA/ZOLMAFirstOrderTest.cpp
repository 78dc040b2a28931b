#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"
#include "Audio/ZOLMA/KernelTestSupport.h"

namespace qor {
namespace {

using test::CKernelStage;

// The three readings of one smoother s ← s + k·(x − s); coefficients b0, b1,
// a1 as the first-order generator lays them out (a1 = k − 1).
TEST(ZOLMAFirstOrder, KernelsReadTheSmootherAsLowPassHighPassAndScaledHighPass) {
    const double k = 0.3;
    const double p = 1 - k;
    const double G = 1.7;
    struct CCase {
        std::int32_t key;
        std::vector<double> coefficients;
        double (*expected)(double x, double s, double g);
        double g;
    };
    const CCase cases[] = {
        {CZOLMAFilterWorkspace::kLowPass1, {k, 0.0, -p}, [](double, double s, double) { return s; }, 0},
        {CZOLMAFilterWorkspace::kHighPass1, {p, -p, -p}, [](double x, double s, double) { return x - s; }, 0},
        {CZOLMAFilterWorkspace::kHighPass1Gain,
         {G * p, -G * p, -p},
         [](double x, double s, double g) { return g * (x - s); },
         G},
    };
    const std::vector<double> x = test::noise(300);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.key);
        CBlockBufferArena context;
        CKernelStage stage(context, 48000, CZOLMAFilterWorkspace::kernelSet(&context, c.key));
        stage.init(c.coefficients);
        const std::vector<double> y = stage.processInBlocks(x, 7);
        double s = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            s = s + k * (x[i] - s);
            ASSERT_NEAR(y[i], c.expected(x[i], s, c.g), 1e-14) << "sample " << i;
        }
    }
}

TEST(ZOLMAFirstOrder, AsAccurateAsAPlainLoopOverAMillionSamples) {
    // About 10 Hz at 48 kHz: the slowest, most error-prone smoothers. The
    // kernel recovers k as 1 + a1, so the references use that value.
    const double a1 = 0.0013 - 1.0;
    const double k = 1.0 + a1;
    const std::vector<double> x = test::noise(1000000, 3);
    std::vector<long double> exact(x.size());
    std::vector<double> plain(x.size());
    long double se = 0;
    double sp = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        se = se + k * (x[i] - se);
        sp = sp + k * (x[i] - sp);
        exact[i] = se;
        plain[i] = sp;
    }
    CBlockBufferArena context;
    CKernelStage stage(context, 48000, CZOLMAFilterWorkspace::kernelSet(&context, CZOLMAFilterWorkspace::kLowPass1));
    stage.init({k, 0.0, a1});
    EXPECT_LE(test::maxError(stage.processInBlocks(x, 512), exact), 4 * test::maxError(plain, exact));
}

// With a constant input the smoother sits at the input, so the scaled
// high-pass reads 0; an impulse after settling shows the gliding k.
TEST(ZOLMAFirstOrder, CoefficientsGlideOverFifteenMilliseconds) {
    struct CCase {
        double rate;
        std::int32_t length;
    };
    for (const CCase& r : {CCase{48000, 720}, CCase{44100, 662}}) {
        SCOPED_TRACE(r.rate);
        CBlockBufferArena context;
        CKernelStage stage(context, r.rate,
                           CZOLMAFilterWorkspace::kernelSet(&context, CZOLMAFilterWorkspace::kLowPass1));
        // k = 0 holds s at 0; k = 0.999 makes s follow x almost at once.
        const double kEnd = 0.999;
        stage.init({0.0, 0.0, -1.0});
        stage.update({kEnd, 0.0, kEnd - 1.0});
        std::vector<double> x(r.length + 20);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = (i % 2) ? 1.0 : -1.0;
        const std::vector<double> y = stage.processInBlocks(x, 64);
        double s = 0;
        for (std::int32_t i = 0; i < r.length + 20; ++i) {
            const double share = i < r.length ? 0.5 + 0.5 * std::cos(i * std::numbers::pi / r.length) : 0.0;
            const double kNow = (1.0 - share) * kEnd;
            s = s + kNow * (x[i] - s);
            ASSERT_NEAR(y[i], s, 1e-10) << "sample " << i;
        }
    }
}

TEST(ZOLMAFirstOrder, PendingSetStartsRightAfterTheRunningGlide) {
    const std::int32_t L = 720;
    CBlockBufferArena context;
    CKernelStage stage(context, 48000,
                       CZOLMAFilterWorkspace::kernelSet(&context, CZOLMAFilterWorkspace::kHighPass1Gain));
    // Gain g = b1/a1 with k = 1 + a1 = 0 (the smoother stays at 0): the
    // output is g·x.
    auto gain = [](double g) { return std::vector<double>{g, -g, -1.0}; };
    stage.init(gain(1));
    stage.update(gain(2));
    stage.update(gain(7));
    stage.update(gain(4));
    const std::vector<double> y = stage.processInBlocks(std::vector<double>(2 * L + 5, 1.0), 100);
    for (std::int32_t i = 0; i < L; i += 41) {
        const double s = 0.5 + 0.5 * std::cos(i * std::numbers::pi / L);
        EXPECT_NEAR(y[i], s * 1 + (1 - s) * 2, 1e-10) << "sample " << i;
        EXPECT_NEAR(y[L + i], s * 2 + (1 - s) * 4, 1e-10) << "sample " << L + i;
    }
    EXPECT_DOUBLE_EQ(y[2 * L + 2], 4.0);

    // Below about 33 Hz the glide rounds to no sample and takes one.
    CKernelStage slow(context, 30.0, CZOLMAFilterWorkspace::kernelSet(&context, CZOLMAFilterWorkspace::kHighPass1Gain));
    slow.init(gain(1));
    slow.update(gain(3));
    EXPECT_EQ(slow.process({1, 1}), (std::vector<double>{1, 3}));
    const std::vector<unsigned char> before = slow.stateBytes();
    slow.process({});
    EXPECT_EQ(slow.stateBytes(), before);
}

}  // namespace
}  // namespace qor
