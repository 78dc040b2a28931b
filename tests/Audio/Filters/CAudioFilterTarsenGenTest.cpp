#include "Audio/Filters/CAudioFilterTarsenGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/RegistryTestSupport.h"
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
        CTestParams below{{"freq", 22000}, {"gain", 2}, {"bw", 0.5}};
        CTestParams above{{"freq", 22050.5}, {"gain", 2}, {"bw", 0.5}};
        // Orfanidis' designs centred exactly at half the rate have G1 = G,
        // so W2 = 0 and 1 + a1 + a2 = 0: a pole at z = 1, refused.
        const bool orfanidis = type == 2 || type == 5;
        EXPECT_EQ(test::generate(gen, nyquist, 44100)->getStageCount(), orfanidis ? 0 : 1);
        EXPECT_EQ(test::generate(gen, below, 44100)->getStageCount(), 1);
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

// Type 2 at a quarter of the rate, two octaves wide, gain 4: the Nyquist
// gain G1 lands exactly on the band-edge gain GB, where the design's
// sqrt(F00/F11) divides by zero. Its limit there, F11·ΔW² → F00·W2²·tan²(Δw/2)
// and G1 = GB, evaluated in long double.
TEST(CAudioFilterTarsenGen, OrfanidisDesignTakesItsFiniteLimitWhereTheNyquistGainMeetsTheEdgeGain) {
    CFilterDocument doc;
    CError* error = doc.load(allTypes());
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    using L = long double;
    const L pi = 3.141592653589793238462643383279502884L;
    const L G0 = 1, G = 4, GB = 2, G1 = GB;
    const L w0 = pi / 2, dw = 2 * pi * 0.25L * (2.0L - 0.5L);
    const L F = G * G - GB * GB, F00 = GB * GB - G0 * G0, G00 = G * G - G0 * G0;
    const L G11 = G * G - G1 * G1, G01 = G * G - G0 * G1, F01 = GB * GB - G0 * G1;
    const L t = std::tan(w0 / 2);
    const L W2 = t * t * std::sqrt(G11 / G00);
    const L tw = std::tan(dw / 2);
    const L H1 = F00 * W2 * W2 * tw * tw - 2 * W2 * F01;
    const L H2 = 2 * W2 * (G01 - std::sqrt(G00 * G11));
    const L A = std::sqrt((H1 + H2) / F), B = std::sqrt((G * G * H1 + GB * GB * H2) / F);
    const L a0 = 1 + W2 + A;
    const L expected[5] = {(G1 + G0 * W2 + B) / a0, -2 * (G1 - G0 * W2) / a0, (G1 + G0 * W2 - B) / a0,
                           -2 * (1 - W2) / a0, (1 + W2 - A) / a0};

    const double fs = 48000;
    CTestParams params{{"freq", fs / 4}, {"gain", 4}, {"bw", 2}};
    const auto program = test::generate(doc.gen("t2"), params, fs);
    ASSERT_EQ(program->getStageCount(), 1) << "the singular point is a finite design";
    const std::vector<double> c = coefficients(*program);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(c[i], static_cast<double>(expected[i]), 1e-12) << "coefficient " << i;
    }
    EXPECT_NEAR(gainAt(*program, 0, fs), 1, 1e-9);
    EXPECT_NEAR(gainAt(*program, fs / 4, fs), 4, 1e-9);
    EXPECT_NEAR(gainAt(*program, fs / 2, fs), 2, 1e-9) << "the Nyquist gain is the edge gain here";
    // Next to the point the design approaches it (F11 enters by its root).
    CTestParams near{{"freq", fs / 4 * (1 + 1e-10)}, {"gain", 4}, {"bw", 2}};
    const std::vector<double> n = coefficients(*test::generate(doc.gen("t2"), near, fs));
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(n[i], c[i], 1e-4) << "coefficient " << i;
}

// A peak whose band reaches half the rate (type 2, a third of the rate and
// two octaves: Δw = π) puts its poles on the unit circle, with a DC gain
// far from 1. Such designs add no stage and say so once per generator.
TEST(CAudioFilterTarsenGen, DesignsWithPolesOnTheUnitCircleAddNoStageAndLogOnce) {
    CFilterDocument doc;
    CError* error = doc.load(allTypes());
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    const double fs = 48000;
    test::CLogCapture log;
    for (double gain : {4.0, 0.25, 4.0}) {
        SCOPED_TRACE(gain);
        CTestParams params{{"freq", fs / 3}, {"gain", gain}, {"bw", 2}};
        CBlockBufferArena context;
        EXPECT_EQ(test::generate(doc.gen("t2"), params, fs, &context)->getStageCount(), 0);
    }
    const std::string text = log.text();
    const std::size_t first = text.find("Unstable filter design refused");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Unstable", first + 1), std::string::npos) << "one line per generator: " << text;

    // Just inside the limit the design stands, with its poles inside.
    CTestParams inside{{"freq", fs / 3}, {"gain", 4}, {"bw", 1.9}};
    const auto program = test::generate(doc.gen("t2"), inside, fs);
    ASSERT_EQ(program->getStageCount(), 1);
    const CFilterStage* s = program->getStage(0);
    EXPECT_LT(std::abs(s->listB.begin()[1]), 1.0);
    EXPECT_NEAR(gainAt(*program, 0, fs), 1, 1e-9);
}

}  // namespace
}  // namespace qor
