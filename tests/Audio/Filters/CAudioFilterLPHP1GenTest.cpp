#include "Audio/Filters/CAudioFilterLPHP1Gen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"

namespace qor {
namespace {

using test::CFilterDocument;
using test::CTestParams;

const char* kLPHP1Doc =
    "<document><audio:fltgen-lphp1 name=\"lp\" type=\"0\"/><audio:fltgen-lphp1 name=\"hp\" type=\"1\"/>"
    "<audio:fltgen-lphp1 name=\"hpg\" type=\"2\"/></document>";

TEST(CAudioFilterLPHP1Gen, AtAQuarterOfTheRateThePoleIsTwoMinusRootThree) {
    CFilterDocument doc;
    CError* error = doc.load(kLPHP1Doc);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    const double k = std::sqrt(3.0) - 1, p = 2 - std::sqrt(3.0);
    const struct {
        const char* gen;
        std::int32_t key;
        double a0, a1;
    } cases[] = {
        {"lp", CZOLMAFilterWorkspace::kLowPass1, k, 0},
        {"hp", CZOLMAFilterWorkspace::kHighPass1, p, -p},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gen);
        CBlockBufferArena context;
        CTestParams params{{"freq", 12000}};
        const auto program = test::generate(doc.gen(c.gen), params, 48000, &context);
        ASSERT_EQ(program->getStageCount(), 1);
        const CFilterStage* s = program->getStage(0);
        EXPECT_EQ(s->kernelSet, CZOLMAFilterWorkspace::kernelSet(&context, c.key));
        ASSERT_EQ(s->listA.count, 2);
        ASSERT_EQ(s->listB.count, 1);
        EXPECT_NEAR(s->listA[0], c.a0, 1e-15);
        EXPECT_NEAR(s->listA[1], c.a1, 1e-15);
        EXPECT_NEAR(s->listB[0], -p, 1e-15);
    }
}

// The low-pass and the normalised high-pass are −3 dB at their frequency;
// the plain high-pass is the input minus the low-pass.
TEST(CAudioFilterLPHP1Gen, CutOffGains) {
    CFilterDocument doc;
    CError* error = doc.load(kLPHP1Doc);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    for (double fs : {44100.0, 96000.0}) {
        for (double f : {20.0, 1000.0, 15000.0}) {
            SCOPED_TRACE(std::to_string(fs) + " " + std::to_string(f));
            CTestParams params{{"freq", f}};
            const auto lp = test::generate(doc.gen("lp"), params, fs);
            const auto hp = test::generate(doc.gen("hp"), params, fs);
            const auto hpg = test::generate(doc.gen("hpg"), params, fs);
            // The pole formula cancels at low frequencies, where c is close to 1.
            EXPECT_NEAR(static_cast<double>(std::abs(test::programResponse(*lp, f, fs))), std::sqrt(0.5), 1e-9);
            EXPECT_NEAR(static_cast<double>(std::abs(test::programResponse(*hpg, f, fs))), 0.7079457843841379, 1e-12);
            for (double probe : {0.0, 0.3 * f, f, 0.49 * fs}) {
                const auto sum = test::programResponse(*lp, probe, fs) + test::programResponse(*hp, probe, fs);
                EXPECT_NEAR(static_cast<double>(std::abs(sum - 1.0L)), 0.0, 1e-12) << "at " << probe;
            }
        }
    }
    CBlockBufferArena context;
    CTestParams params{{"freq", 100}};
    EXPECT_EQ(test::generate(doc.gen("hpg"), params, 48000, &context)->getStage(0)->kernelSet,
              CZOLMAFilterWorkspace::kernelSet(&context, CZOLMAFilterWorkspace::kHighPass1Gain));
}

TEST(CAudioFilterLPHP1Gen, HalfTheRateDesignsAndAboveItNothing) {
    CFilterDocument doc;
    CError* error = doc.load(kLPHP1Doc);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    for (const char* gen : {"lp", "hp", "hpg"}) {
        SCOPED_TRACE(gen);
        CTestParams nyquist{{"freq", 24000}}, above{{"freq", 24000.5}}, none{{"gain", 1}};
        EXPECT_EQ(test::generate(doc.gen(gen), nyquist, 48000)->getStageCount(), 1);
        EXPECT_EQ(test::generate(doc.gen(gen), above, 48000)->getStageCount(), 0);
        EXPECT_EQ(test::generate(doc.gen(gen), none, 48000)->getStageCount(), 0);
    }
}

}  // namespace
}  // namespace qor
