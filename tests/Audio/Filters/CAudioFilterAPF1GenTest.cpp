#include "Audio/Filters/CAudioFilterAPF1Gen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"

namespace qor {
namespace {

using test::CFilterDocument;
using test::CTestParams;

const char* kAPF1Doc =
    "<document><audio:fltgen-apf1 name=\"a0\" type=\"0\"/><audio:fltgen-apf1 name=\"a1\" type=\"1\"/></document>";

// The chain of sections (c + z^-1)/(1 + c·z^-1) of the stage's list A.
std::complex<long double> chainAt(const CFilterProgram& program, double f, double fs) {
    const std::complex<long double> zInv = std::polar(1.0L, -2 * std::numbers::pi_v<long double> * f / fs);
    std::complex<long double> h = 1;
    for (double c : program.getStage(0)->listA)
        h *= (static_cast<long double>(c) + zInv) / (1.0L + static_cast<long double>(c) * zInv);
    return h;
}

// Phase of the type-0 chain minus that of the type-1 chain, in degrees.
double phaseDifference(const CFilterProgram& lag, const CFilterProgram& lead, double f, double fs) {
    return static_cast<double>(std::arg(chainAt(lag, f, fs) / chainAt(lead, f, fs))) * 180 / std::numbers::pi;
}

TEST(CAudioFilterAPF1Gen, TheTwoChainsStayNinetyDegreesApartAcrossTheAudioBand) {
    CFilterDocument doc;
    CError* error = doc.load(kAPF1Doc);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    for (double fs : {44100.0, 48000.0}) {
        SCOPED_TRACE(fs);
        CTestParams empty;
        const auto lag = test::generate(doc.gen("a0"), empty, fs);
        const auto lead = test::generate(doc.gen("a1"), empty, fs);
        for (int i = 0; i <= 100; ++i) {
            const double f = 20 * std::pow(500.0, i / 100.0);  // 20 Hz .. 10 kHz
            EXPECT_NEAR(phaseDifference(*lag, *lead, f, fs), -90, 0.3) << "at " << f << " Hz";
            EXPECT_NEAR(static_cast<double>(std::abs(chainAt(*lag, f, fs))), 1.0, 1e-12);
        }
        EXPECT_NEAR(phaseDifference(*lag, *lead, 10, fs), -85, 1.0);
    }
}

TEST(CAudioFilterAPF1Gen, SixSectionsFromTheBreakValuesWhateverTheParameters) {
    CFilterDocument doc;
    CError* error = doc.load(kAPF1Doc);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    CBlockBufferArena context;
    CTestParams unrelated{{"freq", 1000}, {"gain", 3}};
    const auto program = test::generate(doc.gen("a1"), unrelated, 44100, &context);
    ASSERT_EQ(program->getStageCount(), 1);
    const CFilterStage* s = program->getStage(0);
    EXPECT_EQ(s->kernelSet, CZOLMAFilterWorkspace::kernelSet(&context, CZOLMAFilterWorkspace::kAllpass6));
    ASSERT_EQ(s->listA.count, 6);
    EXPECT_EQ(s->listB.count, 0);
    const double g = 59.017959590337846 / 44100;
    EXPECT_DOUBLE_EQ(s->listA[0], (g - 1) / (g + 1));
    const double g6 = 130538.42435798004 / 44100;
    EXPECT_DOUBLE_EQ(s->listA[5], (g6 - 1) / (g6 + 1));
}

}  // namespace
}  // namespace qor
