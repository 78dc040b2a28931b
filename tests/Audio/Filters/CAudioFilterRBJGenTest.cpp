#include "Audio/Filters/CAudioFilterRBJGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"
#include "Audio/ZOLMA/KernelTestSupport.h"

namespace qor {
namespace {

using test::CFilterDocument;
using test::CTestParams;

// How "bw" (or "gain") becomes the width of a design.
enum class Mode { Octaves, OctavesType2, Q, GainQ };
constexpr Mode kModes[] = {Mode::Octaves, Mode::OctavesType2, Mode::Q, Mode::GainQ};

const char* modeAttrs(Mode m) {
    switch (m) {
        case Mode::Octaves:
            return "";
        case Mode::OctavesType2:
            return " is-type2=\"1\"";
        case Mode::Q:
            return " is-q=\"1\"";
        case Mode::GainQ:
            return " is-q=\"1\" is-gain-q=\"1\"";
    }
    return "";
}

std::string genName(std::int32_t type, Mode m) {
    return "t" + std::to_string(type) + "m" + std::to_string(static_cast<int>(m));
}

// Every type in every width mode, as generators of one document.
std::string allDesigns() {
    std::string xml = "<document>";
    for (std::int32_t type = 0; type < 11; ++type) {
        for (Mode m : kModes) {
            xml += "<audio:fltgen-rbj name=\"" + genName(type, m) + "\" type=\"" + std::to_string(type) + "\"" +
                   modeAttrs(m) + "/>";
        }
    }
    return xml + "</document>";
}

// The Audio EQ Cookbook's coefficients, written out independently in long
// double: b0, b1, b2, a0, a1, a2.
std::vector<long double> cookbook(std::int32_t type, Mode mode, long double f, long double gain, long double bw,
                                  long double fs) {
    using std::cos, std::sin, std::sqrt, std::sinh, std::log;
    const long double w0 = 2 * std::numbers::pi_v<long double> * f / fs;
    const long double c = cos(w0), s = sin(w0);
    const long double A = sqrt(gain);  // gain is linear: A = 10^(dB/40)
    long double alpha = 0;
    long double r = bw;
    switch (mode) {
        case Mode::Octaves:
            alpha = s * sinh(log(2.0L) / 2 * bw * w0 / s);
            break;
        case Mode::OctavesType2:
            alpha = s * sinh(log(2.0L) / 2 * bw);
            break;
        case Mode::Q:
            alpha = s / (2 * bw);
            break;
        case Mode::GainQ:
            alpha = s / (2 * gain);
            r = gain;
            break;
    }
    const long double sh = 2 * sqrt(A) * alpha;
    switch (type) {
        case 0:
            return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        case 1:
            return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
        case 2:
            return {alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
        case 3:
            return {s / 2, 0, -s / 2, 1 + alpha, -2 * c, 1 - alpha};
        case 4:
            return {1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha};
        case 5:
            return {1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha};
        case 6:
            return {1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A};
        case 7:
            return {A * ((A + 1) - (A - 1) * c + sh), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - sh),
                    (A + 1) + (A - 1) * c + sh,       -2 * ((A - 1) + (A + 1) * c),    (A + 1) + (A - 1) * c - sh};
        case 8:
            return {A * ((A + 1) + (A - 1) * c + sh), -2 * A * ((A - 1) + (A + 1) * c),
                    A * ((A + 1) + (A - 1) * c - sh), (A + 1) - (A - 1) * c + sh,
                    2 * ((A - 1) - (A + 1) * c),      (A + 1) - (A - 1) * c - sh};
        case 9:
            return {r * r, -2 * r * c, 1, 1, -2 * r * c, r * r};
        default:
            return {-c, 2, -c, 1 + alpha, -2 * c, 1 - alpha};
    }
}

// |H| of the cookbook design at f, and how far double coefficients may move
// it: coefficients off by a few ulps change B(z) and A(z) by up to that much
// of the sums of their terms, which matters where B or A cancels (near the
// zeros of a notch, close to a resonance).
struct CExpected {
    long double magnitude;
    long double coefficientSlack;
};

// (b0 + b1·z^-1 + b2·z^-2) / (a0 + a1·z^-1 + a2·z^-2) at angle w, without
// allocating (this runs about two million times).
std::complex<long double> biquadAt(const long double* b, const long double* a, long double w) {
    const std::complex<long double> z1 = std::polar(1.0L, -w), z2 = z1 * z1;
    return (b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2);
}

CExpected expected(const std::vector<long double>& k, long double f, long double fs) {
    const long double b[3] = {k[0] / k[3], k[1] / k[3], k[2] / k[3]};
    const long double a[3] = {1, k[4] / k[3], k[5] / k[3]};
    const long double w = 2 * std::numbers::pi_v<long double> * f / fs;
    const std::complex<long double> z1 = std::polar(1.0L, -w);
    const long double h = std::abs(biquadAt(b, a, w));
    const long double den = std::abs(a[0] + a[1] * z1 + a[2] * z1 * z1);
    const long double bSum = std::abs(b[0]) + std::abs(b[1]) + std::abs(b[2]);
    const long double aSum = std::abs(a[0]) + std::abs(a[1]) + std::abs(a[2]);
    return {h, 8 * 2.2e-16L * (bSum + h * aSum) / den};
}

// |H| of the stage's lists at 200 log-spaced frequencies against the
// cookbook, for every type and width mode over a table of rates,
// frequencies, gains and widths: within 1e-10 relative, 1e-14 absolute, and
// what double coefficients allow where the response cancels.
TEST(CAudioFilterRBJGen, MagnitudeFollowsTheCookbook) {
    CFilterDocument doc;
    CError* error = doc.load(allDesigns());
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    std::int32_t checked = 0;
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
        for (double f : {30.0, 1000.0, 12000.0}) {
            for (double gain : {0.25, 1.0, 4.0}) {
                for (Mode mode : kModes) {
                    const std::vector<double> widths = mode == Mode::Q || mode == Mode::GainQ
                                                           ? std::vector<double>{0.5, 0.7071, 4}
                                                           : std::vector<double>{0.3, 1, 3};
                    for (double bw : widths) {
                        for (std::int32_t type = 0; type < 11; ++type) {
                            SCOPED_TRACE("type " + std::to_string(type) + " mode " +
                                         std::to_string(static_cast<int>(mode)) + " fs " + std::to_string(fs) + " f " +
                                         std::to_string(f) + " gain " + std::to_string(gain) + " bw " +
                                         std::to_string(bw));
                            CTestParams params{{"freq", f}, {"gain", gain}, {"bw", bw}};
                            const auto program = test::generate(doc.gen(genName(type, mode).c_str()), params, fs);
                            ASSERT_EQ(program->getStageCount(), 1);
                            const std::vector<long double> k = cookbook(type, mode, f, gain, bw, fs);
                            const CFilterStage& stage = *program->getStage(0);
                            const long double sb[3] = {stage.listA[0], stage.listA[1], stage.listA[2]};
                            const long double sa[3] = {1, stage.listB[0], stage.listB[1]};
                            for (int i = 0; i < 200; ++i) {
                                const double probe = 10.0 * std::pow(fs / 2 / 10.0, i / 199.0);
                                const CExpected e = expected(k, probe, fs);
                                const long double got =
                                    std::abs(biquadAt(sb, sa, 2 * std::numbers::pi_v<long double> * probe / fs));
                                ASSERT_NEAR(static_cast<double>(got), static_cast<double>(e.magnitude),
                                            static_cast<double>(1e-10 * e.magnitude + 1e-14 + e.coefficientSlack))
                                    << "at " << probe << " Hz";
                            }
                            ++checked;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(checked, 4 * 3 * 3 * 4 * 3 * 11);
}

// The kernels run what the lists describe: the FFT of the impulse response,
// run until its tail is below 1e-13, matches the lists' response.
TEST(CAudioFilterRBJGen, KernelsRunWhatTheListsDescribe) {
    CFilterDocument doc;
    CError* error = doc.load(allDesigns());
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    const struct {
        double fs, f, gain, bw;
        Mode mode;
    } designs[] = {
        {44100, 1000, 4, 1, Mode::Octaves},
        {48000, 30, 0.25, 0.7071, Mode::Q},
        {96000, 12000, 2, 3, Mode::OctavesType2},
        {192000, 200, 0.5, 2, Mode::GainQ},
    };
    for (const auto& d : designs) {
        for (std::int32_t type = 0; type < 11; ++type) {
            if (type == 9 && (d.mode == Mode::GainQ ? d.gain : d.bw) >= 1) continue;  // poles outside the circle
            SCOPED_TRACE("type " + std::to_string(type) + " fs " + std::to_string(d.fs));
            CBlockBufferArena context;
            CTestParams params{{"freq", d.f}, {"gain", d.gain}, {"bw", d.bw}};
            const auto program = test::generate(doc.gen(genName(type, d.mode).c_str()), params, d.fs, &context);
            ASSERT_EQ(program->getStageCount(), 1);
            ASSERT_NE(program->getStage(0)->kernelSet, nullptr);
            const std::vector<double> ir = test::impulseResponse(*program, d.fs);
            std::int32_t size = 1;
            while (size < static_cast<std::int32_t>(ir.size())) size *= 2;
            const auto bins = test::spectrum(ir, size);
            double worst = 0;
            for (std::size_t k = 0; k < bins.size(); k += 7) {
                const double freq = d.fs * static_cast<double>(k) / size;
                const std::complex<double> h(test::stageResponse(*program->getStage(0), freq, d.fs));
                worst = std::max(worst, std::abs(bins[k] - h));
            }
            EXPECT_LT(worst, 1e-8);
        }
    }
}

TEST(CAudioFilterRBJGen, TypesChooseTheirKernelAndInversionOnlyTouchesLowAndHighPass) {
    CFilterDocument doc;
    std::string xml = "<document>";
    for (std::int32_t type = 0; type < 11; ++type) {
        xml += "<audio:fltgen-rbj name=\"n" + std::to_string(type) + "\" type=\"" + std::to_string(type) +
               "\" is-q=\"1\"/><audio:fltgen-rbj name=\"i" + std::to_string(type) + "\" type=\"" +
               std::to_string(type) + "\" is-q=\"1\" is-inverted=\"1\"/>";
    }
    CError* error = doc.load(xml + "</document>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    const std::int32_t kinds[11] = {1, 2, 3, 3, 4, 0, 0, 0, 0, 0, 0};
    for (std::int32_t type = 0; type < 11; ++type) {
        SCOPED_TRACE(type);
        CBlockBufferArena context;
        CTestParams params{{"freq", 700}, {"gain", 2}, {"bw", 0.9}};
        const auto plain = test::generate(doc.gen(("n" + std::to_string(type)).c_str()), params, 48000, &context);
        const auto inverted = test::generate(doc.gen(("i" + std::to_string(type)).c_str()), params, 48000, &context);
        const CFilterStage* p = plain->getStage(0);
        const CFilterStage* q = inverted->getStage(0);
        EXPECT_EQ(p->kernelSet,
                  CZOLMAFilterWorkspace::kernelSet(&context, CZOLMAFilterWorkspace::kBiquad + kinds[type]));
        const double sign = type <= 1 ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(q->listA[i], sign * p->listA[i]);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(q->listB[i], p->listB[i]);
    }
}

// The structured kernels read only b0 (and b1 for the notch): the shapes
// they assume hold exactly in the lists.
TEST(CAudioFilterRBJGen, StructuredTypesHaveExactNumeratorShapes) {
    CFilterDocument doc;
    CError* error = doc.load(allDesigns());
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    for (double f : {20.0, 333.3, 7000.0, 20000.0}) {
        for (double bw : {0.1, 0.7071, 1.3, 9.0}) {
            for (Mode mode : kModes) {
                CTestParams params{{"freq", f}, {"gain", 1.7}, {"bw", bw}};
                auto stage = [&](std::int32_t type) {
                    auto program = test::generate(doc.gen(genName(type, mode).c_str()), params, 48000);
                    EXPECT_EQ(program->getStageCount(), 1);
                    return std::vector<double>(program->getStage(0)->listA.begin(), program->getStage(0)->listA.end());
                };
                SCOPED_TRACE(std::to_string(f) + " " + std::to_string(bw));
                const std::vector<double> lp = stage(0), hp = stage(1), bp = stage(2), bpq = stage(3), no = stage(4);
                EXPECT_EQ(lp[1], 2 * lp[0]);
                EXPECT_EQ(lp[2], lp[0]);
                EXPECT_EQ(hp[1], -2 * hp[0]);
                EXPECT_EQ(hp[2], hp[0]);
                for (const auto& b : {bp, bpq}) {
                    EXPECT_EQ(b[1], 0.0);
                    EXPECT_EQ(b[2], -b[0]);
                }
                EXPECT_EQ(no[2], no[0]);
            }
        }
    }
}

TEST(CAudioFilterRBJGen, EdgeCases) {
    CFilterDocument doc;
    CError* error = doc.load(
        "<document><audio:fltgen-rbj name=\"lp\" type=\"0\" is-q=\"1\"/><audio:fltgen-rbj name=\"pk\" type=\"6\" "
        "is-q=\"1\"/><audio:fltgen-rbj name=\"bw\" type=\"2\"/><audio:fltgen-rbj name=\"bw2\" type=\"2\" "
        "is-type2=\"1\"/><audio:fltgen-rbj name=\"both\" type=\"2\" is-q=\"1\" is-gain-q=\"1\"/>"
        "<audio:fltgen-rbj name=\"inv\" type=\"6\" is-q=\"1\" is-inverted=\"1\"/></document>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    // Half the sample rate still designs; anything above does not.
    CTestParams nyquist{{"freq", 24000}, {"gain", 1}, {"bw", 0.7}};
    EXPECT_EQ(test::generate(doc.gen("lp"), nyquist, 48000)->getStageCount(), 1);
    CTestParams above{{"freq", 24000.01}, {"gain", 1}, {"bw", 0.7}};
    EXPECT_EQ(test::generate(doc.gen("lp"), above, 48000)->getStageCount(), 0);

    // A peaking filter of gain 1 is the identity: b = a.
    CTestParams unity{{"freq", 1000}, {"gain", 1}, {"bw", 2}};
    const auto flat = test::generate(doc.gen("pk"), unity, 48000);
    EXPECT_EQ(flat->getStage(0)->listA[0], 1.0);
    EXPECT_EQ(flat->getStage(0)->listA[1], flat->getStage(0)->listB[0]);
    EXPECT_EQ(flat->getStage(0)->listA[2], flat->getStage(0)->listB[1]);
    const auto inverted = test::generate(doc.gen("inv"), unity, 48000);
    EXPECT_EQ(inverted->getStage(0)->listA[0], 1.0) << "inversion does not touch a peaking filter";

    // Bandwidth 1 octave at w0 = π/2: alpha = sinh(0.34657·π/2), without
    // the warping correction sinh(0.34657); the band-pass's b0 is alpha/a0.
    CTestParams quarter{{"freq", 12000}, {"gain", 1}, {"bw", 1}};
    const double x = 0.34657359027997264;
    const double alpha = std::sinh(x * std::numbers::pi / 2);
    const double alpha2 = std::sinh(x);
    EXPECT_NEAR(test::generate(doc.gen("bw"), quarter, 48000)->getStage(0)->listA[0], alpha / (1 + alpha), 1e-15);
    EXPECT_NEAR(test::generate(doc.gen("bw2"), quarter, 48000)->getStage(0)->listA[0], alpha2 / (1 + alpha2), 1e-15);

    // With is-q and is-gain-q both set, Q comes from "gain".
    CTestParams gainQ{{"freq", 12000}, {"gain", 4}, {"bw", 0.5}};
    const double a4 = 1.0 / (2 * 4);
    EXPECT_NEAR(test::generate(doc.gen("both"), gainQ, 48000)->getStage(0)->listA[0], a4 / (1 + a4), 1e-15);

    // Bandwidth mode at exactly half the rate divides by sin(π) ≈ 0: the
    // design is not finite and adds no stage.
    CTestParams edge{{"freq", 24000}, {"gain", 1}, {"bw", 1}};
    EXPECT_EQ(test::generate(doc.gen("bw"), edge, 48000)->getStageCount(), 0);
}

}  // namespace
}  // namespace qor
