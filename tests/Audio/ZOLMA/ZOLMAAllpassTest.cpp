/*
 * Checks the kernel set of six allpass sections in series against two loops written out here. The
 * long double loop serves as the exact answer, and the double loop shows how much rounding error
 * ordinary arithmetic makes on the same input. One test compares accuracy over a long noise run
 * fed in blocks; the other checks that an update clears the section memory and that an empty block
 * leaves the state bytes as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"
#include "Audio/ZOLMA/KernelTestSupport.h"

namespace qor {
namespace {

using test::CKernelStage;

// Each section has its pole at −c, so the magnitudes must stay below 1 for the output to die away;
// −0.99 gives the longest memory.
const std::vector<double> kCoefficients = {-0.99, -0.9, -0.5, 0.1, 0.6, 0.97};

// Six sections y = c·(x − y_prev) + x_prev in long double.
std::vector<long double> allpassLongDouble(const std::vector<double>& x) {
    long double xp[6] = {}, yp[6] = {};
    std::vector<long double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        long double v = x[i];
        for (int j = 0; j < 6; ++j) {
            // An impulse through c = −0.99 alone gives −0.99, then −0.99·(0 + 0.99) + 1 = 0.0199.
            const long double y = kCoefficients[j] * (v - yp[j]) + xp[j];
            xp[j] = v;
            yp[j] = y;
            v = y;
        }
        out[i] = v;
    }
    return out;
}

std::vector<double> allpassPlain(const std::vector<double>& x) {
    double xp[6] = {}, yp[6] = {};
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        double v = x[i];
        for (int j = 0; j < 6; ++j) {
            const double y = kCoefficients[j] * (v - yp[j]) + xp[j];
            xp[j] = v;
            yp[j] = y;
            v = y;
        }
        out[i] = v;
    }
    return out;
}

TEST(ZOLMAAllpass, SixSectionsInSeriesAsAccurateAsAPlainLoop) {
    const std::vector<double> x = test::noise(1000000, 31);
    CBlockBufferArena context;
    CKernelStage stage(context, 48000, CZOLMAFilterWorkspace::kernelSet(&context, CZOLMAFilterWorkspace::kAllpass6));
    stage.init(kCoefficients);
    const std::vector<double> y = stage.processInBlocks(x, 333);
    const std::vector<long double> exact = allpassLongDouble(x);
    EXPECT_LE(test::maxError(y, exact), 4 * test::maxError(allpassPlain(x), exact));
    EXPECT_LT(test::maxError(y, exact), 1e-12);
}

TEST(ZOLMAAllpass, AnUpdateRestartsTheSectionsFromSilence) {
    CBlockBufferArena context;
    CKernelStage stage(context, 48000, CZOLMAFilterWorkspace::kernelSet(&context, CZOLMAFilterWorkspace::kAllpass6));
    stage.init(kCoefficients);
    // Fills the section memory, so that anything surviving the update would spoil the impulse
    // response below.
    stage.process(test::noise(50));
    stage.update(kCoefficients);
    std::vector<double> impulse(200, 0.0);
    impulse[0] = 1.0;
    const std::vector<double> y = stage.process(impulse);
    const std::vector<long double> fresh = allpassLongDouble(impulse);
    EXPECT_LT(test::maxError(y, fresh), 1e-15);
    const std::vector<unsigned char> before = stage.stateBytes();
    stage.process({});
    EXPECT_EQ(stage.stateBytes(), before);
}

}  // namespace
}  // namespace qor
