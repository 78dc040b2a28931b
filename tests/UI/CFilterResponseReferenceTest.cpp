// The stage evaluation of the response calculator against references that
// share none of its arithmetic: analog prototypes through the bilinear
// transform, the one-pole filters' closed forms, the FFT of what the audio
// side's IIR module does to an impulse, and a long-double DFT sum for taps.
#include "UI/CFilterResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Audio/Filters/CFilterProgram.h"
#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/Processes/CModFilterIIRDef.h"
#include "Audio/TestModulesSupport.h"
#include "Audio/ZOLMA/KernelTestSupport.h"
#include "SanitizedBuild.h"
#include "UI/FilterResponseReferenceSupport.h"

namespace qor {
namespace {

using test::CRBJDesign;
using test::CRBJWidth;

constexpr double kPi = std::numbers::pi;
constexpr long double kUlp = std::numeric_limits<double>::epsilon();

// A log grid as the calculator lays it: `count` points from `low` to `high`
// Hz, in radians per sample.
struct CGrid {
    double w0;
    double ratio;
    std::int32_t count;
};

CGrid logGrid(double low, double high, std::int32_t count, double sampleRate) {
    return {2 * kPi * low / sampleRate, std::pow(high / low, 1.0 / (count - 1)), count};
}

struct CCurve {
    std::vector<double> power, dB;
};

// A bare calculator: the evaluation uses only its trig table.
class CCalculator {
public:
    CCalculator() : mObject(new CFilterResponse) {}
    ~CCalculator() { mObject->release(); }
    CCalculator(const CCalculator&) = delete;
    CCalculator& operator=(const CCalculator&) = delete;
    CFilterResponse* get() const { return mObject; }

private:
    CFilterResponse* mObject;
};

// A program's curve as the calculator builds it: stage 0 stores, every
// further stage combines. The arrays start flat so that a first stage that
// is skipped shows as no filter.
CCurve curveOf(CFilterResponse* calculator, const CFilterProgram& program, const CGrid& grid) {
    CCurve curve{std::vector<double>(static_cast<std::size_t>(grid.count), 1.0),
                 std::vector<double>(static_cast<std::size_t>(grid.count), 0.0)};
    for (std::int32_t i = 0; i < program.getStageCount(); ++i) {
        CFilterResponse::addStageResponse(calculator, *program.getStage(i), curve.power.data(), curve.dB.data(),
                                          grid.count, i == 0, grid.w0, grid.ratio);
    }
    return curve;
}

// How far double coefficients may move a section's power from the exact
// design's: each coefficient is off by a few ulps, which shifts B(z) and
// A(z) by that much of the sums of their terms; it matters only where B or
// A nearly cancels (a notch's zero, a sharp resonance, a shelf near 0 Hz).
long double coefficientSlack(const CFilterStage& stage, long double w, long double power) {
    long double bSum = 0, aSum = 1, dRe = 1, dIm = 0;
    for (std::int32_t k = 0; k < stage.listA.count; ++k) bSum += std::abs(stage.listA[k]);
    for (std::int32_t k = 0; k < stage.listB.count; ++k) {
        aSum += std::abs(stage.listB[k]);
        dRe += stage.listB[k] * std::cos((k + 1) * w);
        dIm -= stage.listB[k] * std::sin((k + 1) * w);
    }
    const long double magnitude = std::sqrt(power);
    const long double e = 16 * kUlp * (bSum + magnitude * aSum) / std::sqrt(dRe * dRe + dIm * dIm);
    return 2 * magnitude * e + e * e;
}

// Power and dB of a curve point against a reference power: relative 1e-9
// plus the slack the coefficients allow; sections never go below 1e-200.
// False on a mismatch, so that a table stops at its first bad point.
bool expectPoint(const CCurve& curve, std::size_t p, long double reference, long double slack) {
    const long double expected = std::max(reference, 1e-200L);
    const long double tolerance = 1e-9L * expected + slack;
    const long double dBTolerance = 4.35L * tolerance / expected + 1e-12L;
    const long double dB = 10 * std::log10(expected);
    if (std::abs(curve.power[p] - expected) <= tolerance && std::abs(curve.dB[p] - dB) <= dBTolerance) return true;
    ADD_FAILURE() << "point " << p << ": power " << curve.power[p] << ", expected " << static_cast<double>(expected)
                  << " within " << static_cast<double>(tolerance) << "; dB " << curve.dB[p] << ", expected "
                  << static_cast<double>(dB) << " within " << static_cast<double>(dBTolerance);
    return false;
}

std::string rbjName(std::int32_t type, CRBJWidth width) {
    return "t" + std::to_string(type) + "m" + std::to_string(static_cast<int>(width));
}

// Every RBJ type in every width mode, one generator each; the first-order
// generators as "lp1-<type>" and "apf1-<type>".
std::string generators() {
    std::string xml;
    for (std::int32_t type = 0; type < 11; ++type) {
        for (CRBJWidth width : test::kRBJWidths) {
            xml += "<audio:fltgen-rbj name=\"" + rbjName(type, width) + "\" type=\"" + std::to_string(type) + "\"" +
                   test::rbjWidthAttributes(width) + "/>";
        }
    }
    for (std::int32_t type = 0; type < 3; ++type)
        xml += "<audio:fltgen-lphp1 name=\"lp1-" + std::to_string(type) + "\" type=\"" + std::to_string(type) + "\"/>";
    for (std::int32_t type = 0; type < 2; ++type)
        xml += "<audio:fltgen-apf1 name=\"apf1-" + std::to_string(type) + "\" type=\"" + std::to_string(type) + "\"/>";
    // Half-band stages: one section per branch with both coefficients 0 (two
    // bare delays), and a two-section design.
    xml += "<audio:fltgen-hbf name=\"hbf-delays\" a=\"0\" b=\"0\"/>";
    xml += "<audio:fltgen-hbf name=\"hbf-2\" a=\"0.0798,0.5453\" b=\"0.2838,0.8344\"/>";
    return xml;
}

struct CReferenceFixture : ::testing::Test {
    void SetUp() override {
        CError* error = doc.load("<document>" + generators() + "</document>");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }
    std::unique_ptr<CFilterProgram> design(const CRBJDesign& d, double sampleRate) {
        test::CTestParams params{{"freq", d.freq}, {"gain", d.gain}, {"bw", d.bw}};
        return test::generate(doc.gen(rbjName(d.type, d.width).c_str()), params, sampleRate);
    }

    test::CFilterDocument doc;
    CCalculator calculator;
};

// Widths of a table row: octaves, or Q in the Q modes.
std::vector<double> widthsFor(CRBJWidth width) {
    if (width == CRBJWidth::Q || width == CRBJWidth::GainQ) return {0.5, 0.7071, 4};
    return {0.3, 1, 3};
}

// Each RBJ type's curve over the calculator's 500-point grid is its analog
// prototype at the prewarped frequency, and so is the single point at the
// design frequency (the path that bypasses the trig table).
TEST_F(CReferenceFixture, RBJCurvesAreTheirAnalogPrototypesAtTheWarpedFrequency) {
    std::int32_t checked = 0;
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        const CGrid grid = logGrid(20, 20000, 500, fs);
        const std::vector<long double> w = test::gridAngles(grid.w0, grid.ratio, grid.count);
        for (double f : {30.0, 1000.0, 15000.0}) {
            for (double gain : {0.25, 1.0, 4.0}) {
                for (CRBJWidth width : test::kRBJWidths) {
                    for (double bw : widthsFor(width)) {
                        for (std::int32_t type = 0; type < 11; ++type) {
                            const CRBJDesign d{type, width, f, gain, bw};
                            // A pole radius of 1 puts the poles on the circle.
                            if (type == 9 && (width == CRBJWidth::GainQ ? gain : bw) == 1) continue;
                            SCOPED_TRACE(test::describe(d, fs));
                            const auto program = design(d, fs);
                            ASSERT_EQ(program->getStageCount(), 1);
                            const CFilterStage& stage = *program->getStage(0);
                            const CCurve curve = curveOf(calculator.get(), *program, grid);
                            for (std::size_t p = 0; p < w.size(); ++p) {
                                const long double reference = test::rbjPrototypePower(d, fs, w[p]);
                                if (!expectPoint(curve, p, reference, coefficientSlack(stage, w[p], reference))) break;
                            }
                            const CGrid centre{2 * kPi * f / fs, 1.5, 1};
                            const long double wc = 2 * std::numbers::pi_v<long double> * f / fs;
                            const long double reference = test::rbjPrototypePower(d, fs, wc);
                            expectPoint(curveOf(calculator.get(), *program, centre), 0, reference,
                                        coefficientSlack(stage, wc, reference));
                            ++checked;
                        }
                    }
                }
            }
        }
    }
    // Per rate and frequency, 9 type-9 designs have radius 1.
    EXPECT_EQ(checked, 3 * 3 * (3 * 4 * 3 * 11 - 9));
}

// The one-pole low-pass and high-passes against their closed forms.
TEST_F(CReferenceFixture, FirstOrderCurvesFollowTheirClosedForms) {
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        const CGrid grid = logGrid(20, 20000, 500, fs);
        const std::vector<long double> w = test::gridAngles(grid.w0, grid.ratio, grid.count);
        for (double f : {20.0, 1000.0, fs / 4, 15000.0}) {
            for (std::int32_t type = 0; type < 3; ++type) {
                SCOPED_TRACE("one-pole type " + std::to_string(type) + " fs " + std::to_string(fs) + " f " +
                             std::to_string(f));
                test::CTestParams params{{"freq", f}};
                const auto program = test::generate(doc.gen(("lp1-" + std::to_string(type)).c_str()), params, fs);
                ASSERT_EQ(program->getStageCount(), 1);
                const CCurve curve = curveOf(calculator.get(), *program, grid);
                for (std::size_t p = 0; p < w.size(); ++p) {
                    const long double reference = test::onePolePower(type, f, fs, w[p]);
                    if (!expectPoint(curve, p, reference, coefficientSlack(*program->getStage(0), w[p], reference)))
                        break;
                }
                // At the design frequency (a single point): the low-pass at half
                // power, the normalised high-pass at −3 dB.
                if (type != 1) {
                    const CCurve at = curveOf(calculator.get(), *program, {2 * kPi * f / fs, 1.5, 1});
                    EXPECT_NEAR(at.dB[0], type == 0 ? -10 * std::log10(2.0) : -3.0, 1e-9);
                }
            }
        }
    }
}

// The allpass chains of the quadrature splitter are flat. Their six section
// coefficients sit in list A with list B empty, the shape of a tap list: read
// as taps they came out about +13 dB at 20 Hz.
TEST_F(CReferenceFixture, AllpassChainsOfTheQuadratureSplitterHaveUnitPower) {
    for (double fs : {44100.0, 48000.0}) {
        const CGrid grid = logGrid(20, 20000, 500, fs);
        for (std::int32_t type = 0; type < 2; ++type) {
            SCOPED_TRACE("allpass type " + std::to_string(type) + " fs " + std::to_string(fs));
            test::CTestParams none;
            const auto program = test::generate(doc.gen(("apf1-" + std::to_string(type)).c_str()), none, fs);
            ASSERT_EQ(program->getStageCount(), 1);
            const CCurve curve = curveOf(calculator.get(), *program, grid);
            for (std::size_t p = 0; p < curve.power.size(); ++p) {
                if (!expectPoint(curve, p, 1.0L, 1e-14L)) break;
            }
        }
    }
}

// Half-band stages are two allpass branches in z², list A and list B of
// equal length, which counts alone would take for a section or skip. Both
// coefficients 0 leave two delays: 0.5 (z⁻² + z⁻³), power cos²(ω/2). Any
// design is a low-pass at DC, silent at fs/2 and power complementary about
// fs/4: P(ω) + P(π − ω) = 1.
TEST_F(CReferenceFixture, HalfBandStagesFollowTheirTwoBranches) {
    for (double fs : {44100.0, 48000.0}) {
        SCOPED_TRACE("fs " + std::to_string(fs));
        test::CTestParams none;
        const CGrid grid = logGrid(20, 20000, 500, fs);
        const auto delays = test::generate(doc.gen("hbf-delays"), none, fs);
        ASSERT_EQ(delays->getStageCount(), 1);
        const CCurve bare = curveOf(calculator.get(), *delays, grid);
        const std::vector<long double> w = test::gridAngles(grid.w0, grid.ratio, grid.count);
        for (std::size_t p = 0; p < w.size(); ++p) {
            const long double c = std::cos(w[p] / 2);
            if (!expectPoint(bare, p, c * c, 1e-14L)) break;
        }

        const auto design = test::generate(doc.gen("hbf-2"), none, fs);
        ASSERT_EQ(design->getStageCount(), 1);
        const CCurve curve = curveOf(calculator.get(), *design, grid);
        EXPECT_NEAR(curve.dB[0], 0.0, 0.001) << "flat at 20 Hz";
        const CCurve nyquist = curveOf(calculator.get(), *design, {kPi, 1.0, 1});
        EXPECT_LT(nyquist.dB[0], -200.0) << "silent at fs/2";
        for (double f : {20.0, 1000.0, 5000.0, 10000.0, fs / 4}) {
            const double at = 2 * kPi * f / fs;
            const double low = curveOf(calculator.get(), *design, {at, 1.0, 1}).power[0];
            const double high = curveOf(calculator.get(), *design, {kPi - at, 1.0, 1}).power[0];
            EXPECT_NEAR(low + high, 1.0, 1e-13) << "complementary about fs/4 at " << f << " Hz";
        }
    }
}

// The IIR module of the audio side running the same generators: the FFT of
// its impulse response (2^18 points) agrees with the curve within 0.01 dB
// up to 0.45 fs.
struct CModuleReferenceFixture : CReferenceFixture {
    static constexpr std::int32_t kSize = 1 << 18;

    // Generators as array items: RBJ type t in width mode m at 4t + m, the
    // one-pole types at 44 + type.
    static std::string document(std::int32_t index, double freq, double gain, double bw) {
        std::string items;
        for (std::int32_t type = 0; type < 11; ++type) {
            for (CRBJWidth width : test::kRBJWidths) {
                items += item(rbjName(type, width), 4 * type + static_cast<std::int32_t>(width));
            }
        }
        for (std::int32_t type = 0; type < 3; ++type) items += item("lp1-" + std::to_string(type), 44 + type);
        return "<document>" + generators() + "<audio:fltgen-array name=\"gens\">" + items +
               "</audio:fltgen-array><audio:modFilterIIR name=\"iir\" gen-array=\"gens\">" + param("index", index) +
               param("freq", freq) + param("gain", gain) + param("bw", bw) +
               "<audio:param-alloc name=\"k0\" param-name=\"index\" index=\"0\"/>"
               "<audio:param-alloc name=\"k1\" param-name=\"freq\" index=\"1\"/>"
               "<audio:param-alloc name=\"k2\" param-name=\"gain\" index=\"2\"/>"
               "<audio:param-alloc name=\"k3\" param-name=\"bw\" index=\"3\"/>"
               "</audio:modFilterIIR></document>";
    }
    static std::string item(const std::string& gen, std::int32_t index) {
        return "<audio:fltgen-array-item name=\"i" + std::to_string(index) + "\" gen=\"" + gen + "\" index=\"" +
               std::to_string(index) + "\"/>";
    }
    static std::string param(const char* name, double value) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value);
        return std::string("<audio:param name=\"") + name +
               "\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"-100\" "
               "max-values=\"100000\" def-values=\"" +
               text + "\"/>";
    }

    // What the module makes of an impulse, run until its tail stays below
    // 1e-13; empty when that takes more than kSize samples.
    static std::vector<double> impulseResponse(std::int32_t index, double freq, double gain, double bw, double fs) {
        test::registerFilterCreators();
        test::registerCreator("audio:modFilterIIR", &CModFilterIIRDef::create);
        test::CTestGraph graph;
        CError* error = graph.load(document(index, freq, gain, bw));
        if (error) {
            ADD_FAILURE() << test::takeMessage(error);
            return {};
        }
        error = graph.build("iir", "proc");
        if (error) {
            ADD_FAILURE() << test::takeMessage(error);
            return {};
        }
        graph.setInput({{0, 0}}, fs);
        constexpr std::int32_t kBlock = 4096;
        std::vector<double> response;
        std::vector<double> block(kBlock, 0.0);
        block[0] = 1.0;
        while (static_cast<std::int32_t>(response.size()) < kSize) {
            graph.sink->channels[0].clear();
            graph.run({block}, kBlock);
            const std::vector<double>& y = graph.sink->channels[0];
            response.insert(response.end(), y.begin(), y.end());
            block[0] = 0.0;
            double tail = 0;
            for (double v : y) tail = std::max(tail, std::abs(v));
            if (response.size() > kBlock && tail < 1e-13) return response;
        }
        return {};
    }

    void expectCurveMatchesModule(const CFilterProgram& program, std::int32_t index, double freq, double gain,
                                  double bw, double fs) {
        const std::vector<double> response = impulseResponse(index, freq, gain, bw, fs);
        ASSERT_FALSE(response.empty()) << "the impulse response rings out within the FFT";
        const auto bins = test::spectrum(response, kSize);
        const CGrid grid = logGrid(20, 0.45 * fs, 1000, fs);
        const std::vector<long double> w = test::gridAngles(grid.w0, grid.ratio, grid.count);
        const CCurve curve = curveOf(calculator.get(), program, grid);
        // In dB where the bins pin the power down to 1e-4 of itself; near a
        // notch's zero, power within what the bins resolve.
        double worst = 0;
        std::int32_t inDb = 0;
        for (std::size_t p = 0; p < w.size(); ++p) {
            const test::CInterpolatedPower measured = test::interpolatedPower(bins, kSize, w[p]);
            if (measured.uncertainty <= 1e-4L * measured.power) {
                const double dB = static_cast<double>(10 * std::log10(measured.power));
                worst = std::max(worst, std::abs(curve.dB[p] - dB));
                ++inDb;
            } else {
                EXPECT_NEAR(curve.power[p], static_cast<double>(measured.power),
                            static_cast<double>(measured.uncertainty + 1e-12L))
                    << "point " << p;
            }
        }
        EXPECT_LT(worst, 0.01) << "dB";
        EXPECT_GE(inDb, grid.count - 10) << "points compared in dB";
    }
};

TEST_F(CModuleReferenceFixture, RBJCurvesMatchTheModulesImpulseResponse) {
    const struct {
        double fs, freq, gain;
    } rows[] = {{48000, 30, 4}, {44100, 1000, 0.25}, {96000, 12000, 2}};
    // Each case rings out over 2^18 samples: the normal run takes one width
    // per type, alternating, so every type meets both ends over the rows.
    // Under a sanitizer each type and width mode runs on one row, in turn:
    // the rows differ only in numbers, which the plain build checks in full.
    // (The offset keeps type 9, skipped where its radius reaches 1, on rows
    // where it runs.)
    const bool everyWidth = std::getenv("QOR_LONG_TESTS") != nullptr;
    const bool everyRow = everyWidth || !QOR_TEST_SANITIZED;
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        const auto& row = rows[r];
        for (CRBJWidth width : test::kRBJWidths) {
            const std::vector<double> widths = widthsFor(width);
            for (std::size_t w = 0; w < 2; ++w) {
                const double bw = w == 0 ? widths.front() : widths.back();
                for (std::int32_t type = 0; type < 11; ++type) {
                    if (!everyWidth && (static_cast<std::size_t>(type) + r) % 2 != w) continue;
                    if (!everyRow &&
                        (static_cast<std::size_t>(type) + static_cast<std::size_t>(width) + 1) % std::size(rows) != r)
                        continue;
                    const CRBJDesign d{type, width, row.freq, row.gain, bw};
                    // Radii of 1 or more do not ring out.
                    if (type == 9 && (width == CRBJWidth::GainQ ? row.gain : bw) >= 1) continue;
                    SCOPED_TRACE(test::describe(d, row.fs));
                    const auto program = design(d, row.fs);
                    ASSERT_EQ(program->getStageCount(), 1);
                    expectCurveMatchesModule(*program, 4 * type + static_cast<std::int32_t>(width), row.freq,
                                             row.gain, bw, row.fs);
                }
            }
        }
    }
}

TEST_F(CModuleReferenceFixture, FirstOrderCurvesMatchTheModulesImpulseResponse) {
    for (double fs : {44100.0, 96000.0}) {
        for (double f : {20.0, 2500.0}) {
            for (std::int32_t type = 0; type < 3; ++type) {
                SCOPED_TRACE("one-pole type " + std::to_string(type) + " fs " + std::to_string(fs) + " f " +
                             std::to_string(f));
                test::CTestParams params{{"freq", f}};
                const auto program = test::generate(doc.gen(("lp1-" + std::to_string(type)).c_str()), params, fs);
                expectCurveMatchesModule(*program, 44 + type, f, 1, 1, fs);
            }
        }
    }
}

// Plans direct-form stages for a processor count while it lives.
class CProcessorCount {
public:
    explicit CProcessorCount(std::int32_t processors) { CFilterResponse::setProcessorCountOverride(processors); }
    ~CProcessorCount() { CFilterResponse::setProcessorCountOverride(0); }
    CProcessorCount(const CProcessorCount&) = delete;
    CProcessorCount& operator=(const CProcessorCount&) = delete;
};

// A tap list's curve is |Σ b_k e^{−jkω}|², from a long-double sum that takes
// every term's angle directly: stored when the stage is first, combined with
// what the arrays hold otherwise. No taps give the sections' floor.
TEST(CFilterResponseReference, DirectFormCurvesAreTheirDFTSums) {
    test::CFilterDocument doc;
    CError* error = doc.load("<document><audio:fltgen-firlp name=\"fir\"/></document>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    // 33 taps: half length 16.5 samples at 6 kHz and 48 kHz.
    test::CTestParams firParams{{"length", 16.5 / 48000}, {"freq", 6000}, {"beta", 6}};
    const auto fir = test::generate(doc.gen("fir"), firParams, 48000);
    ASSERT_EQ(fir->getStageCount(), 1);
    ASSERT_EQ(fir->getStage(0)->listA.count, 33);

    const std::vector<double> noise = test::noise(4096, 47);
    const struct {
        const char* name;
        std::vector<double> taps;
    } rows[] = {
        {"none", {}},
        {"one", {-0.7}},
        {"two", {0.4, -0.9}},
        {"windowed sinc", std::vector<double>(fir->getStage(0)->listA.begin(), fir->getStage(0)->listA.end())},
        {"4096 noise taps", noise},
    };
    CCalculator calculator;
    for (const auto& row : rows) {
        CFilterProgram program;
        CFilterStage* stage = program.addStage();
        ASSERT_NE(stage, nullptr);
        for (double b : row.taps) stage->listA.append(b);
        long double tapSum = 0;
        for (double b : row.taps) tapSum += std::abs(b);
        for (const CGrid& grid : {logGrid(20, 20000, 1000, 48000), logGrid(100, 200, 10, 48000),
                                  CGrid{2 * kPi * 1000 / 48000, 1.5, 1}}) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(grid.count) + " points");
            const std::vector<long double> w = test::gridAngles(grid.w0, grid.ratio, grid.count);
            std::vector<long double> reference;
            for (long double x : w) reference.push_back(test::dftPower(row.taps, x));
            // The same values whether the caller works alone or with up to
            // eight workers taking chunks.
            for (std::int32_t processors : {1, 8, 22}) {
                SCOPED_TRACE(std::to_string(processors) + " processors");
                const CProcessorCount planned(processors);
                // Stored: the arrays' old content does not matter.
                CCurve curve{std::vector<double>(w.size(), -5.0), std::vector<double>(w.size(), 7.0)};
                CFilterResponse::addStageResponse(calculator.get(), *stage, curve.power.data(), curve.dB.data(),
                                                  grid.count, true, grid.w0, grid.ratio);
                // Combined with a prior stage's 0.5..2.5 (its dB as the calculator keeps them).
                CCurve combined{std::vector<double>(w.size()), std::vector<double>(w.size())};
                for (std::size_t p = 0; p < w.size(); ++p) {
                    combined.power[p] = 0.5 + static_cast<double>(p % 3);
                    combined.dB[p] = 10 * std::log10(combined.power[p]);
                }
                const CCurve prior = combined;
                CFilterResponse::addStageResponse(calculator.get(), *stage, combined.power.data(),
                                                  combined.dB.data(), grid.count, false, grid.w0, grid.ratio);
                for (std::size_t p = 0; p < w.size(); ++p) {
                    // The recurrence's rounding grows with the tap count: a
                    // few ulps of the taps' magnitude sum per tap.
                    const long double e = 4 * kUlp * static_cast<long double>(row.taps.size()) * tapSum;
                    const long double slack = 2 * std::sqrt(reference[p]) * e + e * e;
                    if (!expectPoint(curve, p, reference[p], slack)) break;
                    CCurve stageAlone{{combined.power[p] / prior.power[p]}, {combined.dB[p] - prior.dB[p]}};
                    if (!expectPoint(stageAlone, 0, reference[p], slack)) {
                        ADD_FAILURE() << "combining, point " << p;
                        break;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace qor
