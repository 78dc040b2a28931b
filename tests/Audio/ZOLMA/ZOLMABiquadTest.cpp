#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"
#include "Audio/ZOLMA/KernelTestSupport.h"
#include "Audio/ZOLMA/ZOLMAFilterKernels.h"

namespace qor {
namespace {

using test::CKernelStage;

// Coefficient sets b0, b1, b2, a1, a2 with the shapes the structured kernels
// rely on, and the kernel-set key that runs each.
struct CBiquadCase {
    const char* name;
    std::int32_t key;
    std::vector<double> c;
};

std::vector<double> lowPass(double f, double q, double fs) {
    const double w = 2 * std::numbers::pi * f / fs, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha, b0 = (1 - c) / 2 / a0;
    return {b0, 2 * b0, b0, -2 * c / a0, (1 - alpha) / a0};
}

std::vector<double> highPass(double f, double q, double fs) {
    const double w = 2 * std::numbers::pi * f / fs, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha, b0 = (1 + c) / 2 / a0;
    return {b0, -2 * b0, b0, -2 * c / a0, (1 - alpha) / a0};
}

std::vector<double> bandPass(double f, double q, double fs) {
    const double w = 2 * std::numbers::pi * f / fs, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha, b0 = alpha / a0;
    return {b0, 0.0, -b0, -2 * c / a0, (1 - alpha) / a0};
}

std::vector<double> notch(double f, double q, double fs) {
    const double w = 2 * std::numbers::pi * f / fs, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha, b0 = 1 / a0;
    return {b0, -2 * c / a0, b0, -2 * c / a0, (1 - alpha) / a0};
}

std::vector<double> peaking(double f, double q, double gainDb, double fs) {
    const double w = 2 * std::numbers::pi * f / fs, c = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double A = std::pow(10.0, gainDb / 40);
    const double a0 = 1 + alpha / A;
    return {(1 + alpha * A) / a0, -2 * c / a0, (1 - alpha * A) / a0, -2 * c / a0, (1 - alpha / A) / a0};
}

constexpr std::int32_t kCommon = CZOLMAFilterWorkspace::kBiquad;

const std::vector<CBiquadCase>& biquadCases() {
    static const std::vector<CBiquadCase> table = {
        {"peak 1 kHz +12 dB @48k", kCommon, peaking(1000, 2, 12, 48000)},
        {"peak 20 Hz -9 dB Q4 @192k", kCommon, peaking(20, 4, -9, 192000)},
        {"peak 30 Hz +15 dB Q20 @96k", kCommon, peaking(30, 20, 15, 96000)},
        {"peak 23 kHz +12 dB Q10 @48k", kCommon, peaking(23000, 10, 12, 48000)},
        {"lp 100 Hz @48k", kCommon + 1, lowPass(100, 0.7071, 48000)},
        {"lp 20 Hz Q10 @192k", kCommon + 1, lowPass(20, 10, 192000)},
        {"lp 10 Hz Q50 @192k", kCommon + 1, lowPass(10, 50, 192000)},
        // Sharp resonances well inside the band: the state turns a long way
        // between two steps of four samples.
        {"lp 15 kHz Q30 @192k", kCommon + 1, lowPass(15000, 30, 192000)},
        {"bp 5 kHz Q30 @96k", kCommon + 3, bandPass(5000, 30, 96000)},
        {"hp 30 Hz @96k", kCommon + 2, highPass(30, 0.7071, 96000)},
        {"hp 15 kHz @44.1k", kCommon + 2, highPass(15000, 2, 44100)},
        {"bp 1 kHz Q5 @48k", kCommon + 3, bandPass(1000, 5, 48000)},
        {"notch 60 Hz Q30 @48k", kCommon + 4, notch(60, 30, 48000)},
    };
    return table;
}

TEST(ZOLMABiquad, EveryProcessKernelMatchesTheDirectFormAcrossBlockSplits) {
    const std::vector<double> x = test::noise(4000);
    for (const CBiquadCase& c : biquadCases()) {
        SCOPED_TRACE(c.name);
        CBlockBufferArena context;
        const ZOLMAKernelSet* set = CZOLMAFilterWorkspace::kernelSet(&context, c.key);
        const std::vector<long double> reference = test::biquadLongDouble(c.c, x);
        long double peak = 0;
        for (long double v : reference) peak = std::max(peak, std::abs(v));
        for (std::int32_t block : {4000, 1, 2, 3, 64, 511}) {
            SCOPED_TRACE("block " + std::to_string(block));
            CKernelStage stage(context, 48000, set);
            stage.init(c.c);
            const std::vector<double> y = stage.processInBlocks(x, block);
            EXPECT_LT(test::maxError(y, reference), 1e-10 * static_cast<double>(peak));
        }
    }
}

// Hosts split the same stream differently; as long as they split it at
// multiples of four samples the output is the same to the bit.
TEST(ZOLMABiquad, SplitsAtMultiplesOfFourGiveTheSameSamples) {
    const std::vector<double> x = test::noise(4096, 12);
    for (const CBiquadCase& c : biquadCases()) {
        SCOPED_TRACE(c.name);
        CBlockBufferArena context;
        const ZOLMAKernelSet* set = CZOLMAFilterWorkspace::kernelSet(&context, c.key);
        CKernelStage whole(context, 48000, set);
        whole.init(c.c);
        const std::vector<double> reference = whole.process(x);
        for (std::int32_t block : {4, 64, 512}) {
            SCOPED_TRACE("block " + std::to_string(block));
            CKernelStage stage(context, 48000, set);
            stage.init(c.c);
            EXPECT_EQ(stage.processInBlocks(x, block), reference);
        }
    }
}

// Over a long noise run each kernel's error against the exact (long double)
// direct form stays within four times that of the plain double loop.
TEST(ZOLMABiquad, KernelsErrAtMostFourTimesAsMuchAsAPlainDoubleLoop) {
    const std::vector<double> x = test::noise(1000000, 777);
    for (const CBiquadCase& c : biquadCases()) {
        SCOPED_TRACE(c.name);
        CBlockBufferArena context;
        CKernelStage stage(context, 48000, CZOLMAFilterWorkspace::kernelSet(&context, c.key));
        stage.init(c.c);
        const std::vector<long double> exact = test::biquadLongDouble(c.c, x);
        const double plain = test::maxError(test::biquadPlain(c.c, x), exact);
        const double kernel = test::maxError(stage.processInBlocks(x, 512), exact);
        EXPECT_LE(kernel, 4 * plain) << "plain loop error " << plain;
    }
}

// A design of each kernel's shape at frequency f.
std::vector<double> designFor(std::int32_t key, double f) {
    const double fs = 48000;
    switch (key - kCommon) {
        case 1: return lowPass(f, 3, fs);
        case 2: return highPass(f, 3, fs);
        case 3: return bandPass(f, 3, fs);
        case 4: return notch(f, 3, fs);
        default: return peaking(f, 3, 9, fs);
    }
}

// Long blocks run the steady loop on values it derives from the current set;
// single samples never do. Both must agree after every kind of new set: a
// crossfade that ends, a pending set that follows at once, and an init of a
// state block that has run before.
TEST(ZOLMABiquad, LongBlocksFollowEveryNewSetLikeSingleSamples) {
    const std::vector<double> x = test::noise(7000, 21);
    for (std::int32_t key = kCommon; key <= kCommon + 4; ++key) {
        SCOPED_TRACE("key " + std::to_string(key));
        CBlockBufferArena context;
        const ZOLMAKernelSet* set = CZOLMAFilterWorkspace::kernelSet(&context, key);
        auto run = [&](std::int32_t block) {
            CKernelStage stage(context, 48000, set);
            auto part = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
                return stage.processInBlocks(std::vector<double>(x.begin() + from, x.begin() + to), block);
            };
            stage.init(designFor(key, 1000));
            std::vector<double> y = part(0, 600);
            stage.update(designFor(key, 300));
            const std::vector<double> faded = part(600, 2600);
            stage.update(designFor(key, 5000));
            stage.update(designFor(key, 2000));
            const std::vector<double> twice = part(2600, 5600);
            stage.init(designFor(key, 100));
            const std::vector<double> reset = part(5600, 7000);
            for (const auto* p : {&faded, &twice, &reset}) y.insert(y.end(), p->begin(), p->end());
            return y;
        };
        const std::vector<double> reference = run(1);
        double peak = 0;
        for (double v : reference) peak = std::max(peak, std::abs(v));
        for (std::int32_t block : {4, 64, 511}) {
            SCOPED_TRACE("block " + std::to_string(block));
            EXPECT_LT(test::maxDifference(run(block), reference), 1e-10 * peak);
        }
    }
}

// Old coefficients pass the input (b0 = 1), new ones mute it (b0 = 0), both
// without feedback: with a constant input of 1 the output is s + (1 − s)·s,
// where s, the old filter's share, must be 0.5 + 0.5·cos(k·π/L).
TEST(ZOLMABiquad, CrossfadeGivesTheOldFilterARaisedCosineShareOverL) {
    struct CCase {
        double rate;
        std::int32_t length;
    };
    for (const CCase& r : {CCase{48000, 1200}, CCase{44100, 1103}}) {
        SCOPED_TRACE(r.rate);
        CBlockBufferArena context;
        CKernelStage stage(context, r.rate, CZOLMAFilterWorkspace::kernelSet(&context, kCommon));
        stage.init({1, 0, 0, 0, 0});
        stage.process(std::vector<double>(10, 1.0));
        stage.update({0, 0, 0, 0, 0});
        const std::vector<double> y = stage.processInBlocks(std::vector<double>(r.length + 50, 1.0), 97);
        for (std::int32_t k = 0; k < r.length; ++k) {
            const double s = 0.5 + 0.5 * std::cos(k * std::numbers::pi / r.length);
            // The weights come from a recursion whose rounding drifts a little.
            ASSERT_NEAR(y[k], s + (1 - s) * s, 1e-10) << "sample " << k;
        }
        for (std::int32_t k = r.length; k < r.length + 50; ++k) ASSERT_EQ(y[k], 0.0) << "sample " << k;
    }
}

// The old filter keeps running on its own state: a resonant filter rings on
// through the crossfade while the main filter's coefficients move.
TEST(ZOLMABiquad, OldFilterContinuesFromTheStateAtTheUpdate) {
    const std::vector<double> before = lowPass(500, 8, 48000);
    const std::vector<double> after = lowPass(2000, 0.5, 48000);
    std::vector<double> x = test::noise(300, 9);
    CBlockBufferArena context;
    CKernelStage stage(context, 48000, CZOLMAFilterWorkspace::kernelSet(&context, kCommon + 1));
    stage.init(before);
    stage.process(x);
    stage.update(after);
    const std::vector<double> y = stage.process(std::vector<double>(1500, 0.0));
    // The first sample of the crossfade is the old filter alone.
    std::vector<double> whole = x;
    whole.push_back(0.0);
    EXPECT_NEAR(y[0], test::biquadPlain(before, whole).back(), 1e-12);
    // After the crossfade only the new filter is left, ringing out from the
    // main state: it decays far faster than the old one would.
    EXPECT_LT(std::abs(y.back()), 1e-12);
}

TEST(ZOLMABiquad, UpdatesDuringACrossfadeWaitAsOnePendingSet) {
    const double fs = 48000;
    const std::int32_t L = 1200;
    CBlockBufferArena context;
    CKernelStage stage(context, fs, CZOLMAFilterWorkspace::kernelSet(&context, kCommon));
    stage.init({1, 0, 0, 0, 0});
    stage.update({2, 0, 0, 0, 0});
    stage.update({5, 0, 0, 0, 0});  // replaced by the next one before it starts
    stage.update({3, 0, 0, 0, 0});
    const std::vector<double> y = stage.processInBlocks(std::vector<double>(2 * L + 10, 1.0), 100);
    // First crossfade 1 → 2, then at once 2 → 3; the old share follows the
    // same raised cosine in each.
    for (std::int32_t k = 0; k < L; k += 37) {
        const double s = 0.5 + 0.5 * std::cos(k * std::numbers::pi / L);
        EXPECT_NEAR(y[k], s * 1 + (1 - s) * (s * 1 + (1 - s) * 2), 1e-10) << "first crossfade, sample " << k;
        EXPECT_NEAR(y[L + k], s * 2 + (1 - s) * (s * 2 + (1 - s) * 3), 1e-10) << "second crossfade, sample " << k;
    }
    EXPECT_NEAR(y[2 * L + 5], 3.0, 1e-15);
}

TEST(ZOLMABiquad, ZeroSampleBlocksChangeNoState) {
    CBlockBufferArena context;
    CKernelStage stage(context, 48000, CZOLMAFilterWorkspace::kernelSet(&context, kCommon));
    stage.init(peaking(1000, 1, 6, 48000));
    stage.process(test::noise(100));
    stage.update(peaking(3000, 1, -6, 48000));
    stage.process(test::noise(100, 4));
    const std::vector<unsigned char> mid = stage.stateBytes();
    EXPECT_TRUE(stage.process({}).empty());
    EXPECT_EQ(stage.stateBytes(), mid) << "a running crossfade keeps its remaining count";
}

// Below 20 Hz the 25 ms glide rounds to no sample at all; it lasts one.
TEST(ZOLMABiquad, AGlideThatRoundsToNoSampleTakesOne) {
    CBlockBufferArena context;
    CKernelStage stage(context, 10.0, CZOLMAFilterWorkspace::kernelSet(&context, kCommon));
    stage.init({1, 0, 0, 0, 0});
    stage.update({4, 0, 0, 0, 0});
    const std::vector<double> y = stage.process({1, 1, 1});
    EXPECT_EQ(y, (std::vector<double>{1, 4, 4}));
}

}  // namespace
}  // namespace qor
