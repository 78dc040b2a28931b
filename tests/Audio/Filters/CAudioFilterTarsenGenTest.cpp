#include "Audio/Filters/CAudioFilterTarsenGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"

namespace qor {
namespace {

using test::CFilterDocument;
using test::CTestParams;

std::string allTypes() {
    std::string xml = "<document>";
    for (int type = 0; type < 6; ++type)
        xml += "<audio:fltgen-tarsen name=\"t" + std::to_string(type) + "\" type=\"" + std::to_string(type) + "\"/>";
    return xml + "</document>";
}

double gainAt(const CFilterProgram& program, double f, double fs) {
    return static_cast<double>(std::abs(test::programResponse(program, f, fs)));
}

std::vector<double> coefficients(const CFilterProgram& program) {
    const CFilterStage* s = program.getStage(0);
    std::vector<double> c(s->listA.begin(), s->listA.end());
    c.insert(c.end(), s->listB.begin(), s->listB.end());
    return c;
}

// A 1 kHz peak of gain 4 and one octave at 48 kHz: every design meets the
// prototype at 0 Hz and at the centre, and keeps the prototype's gain at
// half the sample rate instead of falling back to 1 there. The band-passes
// are asked with gain 1 (type 3 scales by it, type 4 ignores it).
TEST(CAudioFilterTarsenGen, DesignsMeetThePrototypeAtTheirMatchPoints) {
    CFilterDocument doc;
    CError* error = doc.load(allTypes());
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    const double fs = 48000, edge = 1000 * std::pow(2.0, -0.5);
    const struct {
        int type;
        double gain, at0, atCentre, atNyquist, atEdge, edgeTolerance;
    } cases[] = {
        {0, 4, 1, 4, 1.0016, 2.0, 5e-4},   {1, 4, 1, 4, 1.0016, 2.12, 0.005}, {2, 4, 1, 4, 1.0016, 2.0007, 5e-5},
        {3, 1, 0, 1, 0.0295, 0.707, 5e-4}, {4, 1, 0, 1, 0.0295, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CTestParams params{{"freq", 1000}, {"gain", c.gain}, {"bw", 1}};
        CBlockBufferArena context;
        const auto program = test::generate(doc.gen(("t" + std::to_string(c.type)).c_str()), params, fs, &context);
        ASSERT_EQ(program->getStageCount(), 1);
        EXPECT_EQ(program->getStage(0)->kernelSet,
                  CZOLMAFilterWorkspace::kernelSet(&context, CZOLMAFilterWorkspace::kBiquad));
        EXPECT_NEAR(gainAt(*program, 0, fs), c.at0, 1e-9);
        EXPECT_NEAR(gainAt(*program, 1000, fs), c.atCentre, 1e-9);
        EXPECT_NEAR(gainAt(*program, fs / 2, fs), c.atNyquist, 5e-5);
        if (c.atEdge > 0) {
            EXPECT_NEAR(gainAt(*program, edge, fs), c.atEdge, c.edgeTolerance);
        }
    }
}

TEST(CAudioFilterTarsenGen, UnityGainIsDesignedAs0999) {
    CFilterDocument doc;
    CError* error = doc.load(allTypes());
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    for (int type = 0; type < 3; ++type) {
        SCOPED_TRACE(type);
        CAudioFilterGen* gen = doc.gen(("t" + std::to_string(type)).c_str());
        CTestParams nearOne{{"freq", 2000}, {"gain", 1.0005}, {"bw", 1.5}};
        CTestParams clamped{{"freq", 2000}, {"gain", 0.999}, {"bw", 1.5}};
        CTestParams apart{{"freq", 2000}, {"gain", 1.0015}, {"bw", 1.5}};
        EXPECT_EQ(coefficients(*test::generate(gen, nearOne, 48000)),
                  coefficients(*test::generate(gen, clamped, 48000)));
        EXPECT_NE(coefficients(*test::generate(gen, apart, 48000)), coefficients(*test::generate(gen, clamped, 48000)));
    }
}

TEST(CAudioFilterTarsenGen, BandPassGains) {
    CFilterDocument doc;
    CError* error = doc.load(allTypes());
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    // Type 3 scales its numerator by "gain"; types 4 and 5 ignore it but
    // still need it.
    CTestParams one{{"freq", 3000}, {"gain", 1}, {"bw", 0.7}};
    CTestParams two{{"freq", 3000}, {"gain", 2}, {"bw", 0.7}};
    CTestParams none{{"freq", 3000}, {"bw", 0.7}};
    const std::vector<double> c1 = coefficients(*test::generate(doc.gen("t3"), one, 48000));
    const std::vector<double> c2 = coefficients(*test::generate(doc.gen("t3"), two, 48000));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c2[i], 2 * c1[i]);
    for (int i = 3; i < 5; ++i) EXPECT_EQ(c2[i], c1[i]);
    for (const char* t : {"t4", "t5"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(coefficients(*test::generate(doc.gen(t), one, 48000)),
                  coefficients(*test::generate(doc.gen(t), two, 48000)));
        EXPECT_EQ(test::generate(doc.gen(t), none, 48000)->getStageCount(), 0);
    }
}

TEST(CAudioFilterTarsenGen, FrequencyLimits) {
    CFilterDocument doc;
    CError* error = doc.load(allTypes());
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    for (int type = 0; type < 6; ++type) {
        SCOPED_TRACE(type);
        CAudioFilterGen* gen = doc.gen(("t" + std::to_string(type)).c_str());
        CTestParams nyquist{{"freq", 22050}, {"gain", 2}, {"bw", 0.5}};
        CTestParams above{{"freq", 22050.5}, {"gain", 2}, {"bw", 0.5}};
        EXPECT_EQ(test::generate(gen, nyquist, 44100)->getStageCount(), 1);
        EXPECT_EQ(test::generate(gen, above, 44100)->getStageCount(), 0);
    }

    // Type 5 near half the rate with a wide band: the upper edge stops at
    // half the rate, so the band narrows instead of wrapping round; the
    // centre keeps its gain of 1.
    CTestParams wide{{"freq", 20000}, {"gain", 1}, {"bw", 4}};
    const auto program = test::generate(doc.gen("t5"), wide, 48000);
    ASSERT_EQ(program->getStageCount(), 1);
    EXPECT_NEAR(gainAt(*program, 20000, 48000), 1.0, 1e-9);
    EXPECT_LT(gainAt(*program, 1000, 48000), gainAt(*program, 5000, 48000));

    // Type 1 within 1% of a quarter of the rate moves both match points
    // down by 1%: the same design as asked 1% lower.
    CTestParams close{{"freq", 11808}, {"gain", 3}, {"bw", 1}};
    CTestParams lower{{"freq", 11808 * 0.99}, {"gain", 3}, {"bw", 1}};
    const std::vector<double> a = coefficients(*test::generate(doc.gen("t1"), close, 48000));
    const std::vector<double> b = coefficients(*test::generate(doc.gen("t1"), lower, 48000));
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-12 * std::abs(b[i]) + 1e-15);
}

// Parameters for which a design takes the root of a negative term (a band
// of zero width, a negative or zero gain) give no stage rather than a
// filter state poisoned by NaN.
TEST(CAudioFilterTarsenGen, DesignsThatAreNotFiniteAddNoStage) {
    CFilterDocument doc;
    CError* error = doc.load(allTypes());
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    const struct {
        int type;
        double freq, gain, bw;
    } cases[] = {{0, 10, 2, 0}, {0, 1000, -1, 2}, {1, 10, 0, 2}, {2, 1000, -1, 1}, {4, 0, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.freq) + " " + std::to_string(c.gain) + " " +
                     std::to_string(c.bw));
        CTestParams params{{"freq", c.freq}, {"gain", c.gain}, {"bw", c.bw}};
        CBlockBufferArena context;
        EXPECT_EQ(
            test::generate(doc.gen(("t" + std::to_string(c.type)).c_str()), params, 48000, &context)->getStageCount(),
            0);
    }
}

}  // namespace
}  // namespace qor
