#include "UI/CSpectrumCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioVizData.h"

namespace qor {
namespace {

using Shape = std::function<double(std::int32_t bin)>;

std::unique_ptr<CAudioVizDataSpectrum> spectrum(std::int32_t bins, double rate, const Shape& value,
                                                std::int32_t mode = 0, std::int32_t fftSize = 2048) {
    auto s = std::make_unique<CAudioVizDataSpectrum>();
    s->sampleRate = rate;
    s->fftSize = fftSize;
    s->mode = mode;
    s->setValueCount(bins);
    for (std::int32_t k = 0; k < bins; ++k) s->getValues()[k] = value(k);
    return s;
}

Shape flat(double linear) {
    return [linear](std::int32_t) { return linear; };
}

// A level that wanders over about 60 dB with some roughness, deterministic.
Shape rough() {
    return [](std::int32_t k) {
        const double db = -40 + 20 * std::sin(k * 0.013) + 8 * std::sin(k * 0.37) + 3 * std::cos(k * 1.9);
        return std::pow(10.0, db / 20);
    };
}

void connect(CSpectrumCurve& curve, const std::vector<const CAudioVizDataSpectrum*>& spectra,
             const std::vector<std::uint8_t>& enabled) {
    curve.inputs.clear();
    curve.inputEnabled.clear();
    for (const auto* s : spectra) curve.inputs.append(s);
    for (std::uint8_t e : enabled) curve.inputEnabled.append(e);
}

// Pixels that read back as dB: y = -level.
void dbScreen(CSpectrumCurve& curve) {
    curve.lowestDb = -100.0;
    curve.highestDb = 0.0;
    curve.topY = 0.0;
    curve.bottomY = 100.0;
}

TEST(CSpectrumCurve, CombinesEnabledMatchingInputsToMeanOrHalvedMaximum) {
    auto a = spectrum(4, 48000, flat(0.5));
    auto b = spectrum(4, 48000, flat(0.25));
    auto maxA = spectrum(4, 48000, flat(0.5), 1);
    auto maxA3 = spectrum(4, 48000, flat(0.5), 3);
    auto otherBins = spectrum(5, 48000, flat(8.0));
    auto otherRate = spectrum(4, 44100, flat(8.0));
    auto single = spectrum(1, 48000, flat(1.0));
    struct Case {
        const char* label;
        std::vector<const CAudioVizDataSpectrum*> inputs;
        std::vector<std::uint8_t> enabled;
        double linear;  // -1: combined spectrum empty
    };
    const std::vector<Case> cases = {
        {"none enabled", {a.get(), b.get()}, {0, 0}, -1},
        {"flags shorter than the inputs", {a.get(), b.get()}, {0}, -1},
        {"one", {a.get(), b.get()}, {0, 1}, 0.25},
        {"sum mode: mean", {a.get(), b.get()}, {1, 1}, 0.375},
        {"maximum mode 1: half the maximum", {maxA.get(), b.get()}, {1, 1}, 0.25},
        {"maximum mode 3", {maxA3.get(), b.get()}, {1, 1}, 0.25},
        {"other bin count and rate ignored", {a.get(), otherBins.get(), otherRate.get(), b.get()}, {1, 1, 1, 1}, 0.375},
        {"a first input of one bin", {single.get(), a.get()}, {1, 1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CSpectrumCurve curve;
        connect(curve, c.inputs, c.enabled);
        curve.pointCount = 10;
        curve.build();
        ASSERT_NE(curve.getCombined(), nullptr);
        if (c.linear < 0) {
            EXPECT_EQ(curve.getCombined()->getValueCount(), 0);
            EXPECT_EQ(curve.getPoints().count, 0);
            continue;
        }
        ASSERT_EQ(curve.getCombined()->getValueCount(), 4);
        EXPECT_EQ(curve.getBinCount(), 4);
        EXPECT_EQ(curve.getSampleRate(), 48000.0);
        for (std::int32_t k = 0; k < 4; ++k) {
            EXPECT_DOUBLE_EQ(curve.getLinearValues()[k], c.linear);
            EXPECT_NEAR(curve.getCombined()->getValues()[k], 20 * std::log10(c.linear), 1e-12);
        }
    }
}

TEST(CSpectrumCurve, SettingsOutsideTheAxisGiveNoPoints) {
    auto wide = spectrum(1025, 48000, flat(0.1));
    auto twoBins = spectrum(2, 48000, flat(0.1));
    struct Case {
        const char* label;
        double lowHz;
        double highHz;
        std::int32_t points;
        const CAudioVizDataSpectrum* input;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"lowest 0 Hz", 0.0, 20000, 100, wide.get(), 0},
        {"lowest above Nyquist", 24001, 30000, 100, wide.get(), 0},
        {"lowest not below highest", 1000, 1000, 100, wide.get(), 0},
        {"one point", 20, 20000, 1, wide.get(), 0},
        {"two bins are enough", 20, 20000, 100, twoBins.get(), 100},
        {"whole range", 20, 20000, 100, wide.get(), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CSpectrumCurve curve;
        connect(curve, {c.input}, {1});
        curve.lowestHz = c.lowHz;
        curve.highestHz = c.highHz;
        curve.pointCount = c.points;
        curve.build();
        EXPECT_EQ(curve.getPoints().count, c.expected);
    }
}

TEST(CSpectrumCurve, AxisEndsBelowNyquist) {
    auto input = spectrum(1025, 48000, flat(0.1));
    for (std::int32_t smoothing : {0, 4}) {
        SCOPED_TRACE(smoothing);
        CSpectrumCurve curve;
        connect(curve, {input.get()}, {1});
        curve.smoothingIndex = smoothing;
        curve.lowestHz = 100;
        curve.highestHz = 96000;
        curve.pointCount = 101;  // 100 Hz * 960^(j/100)
        curve.build();
        const std::int32_t n = curve.getPoints().count;
        ASSERT_GT(n, 50);
        ASSERT_LT(n, 101);
        const double ratio = std::pow(960.0, 1.0 / 100);
        EXPECT_LT(100 * std::pow(ratio, n - 1), 24000 * (1 + 1e-9)) << "last point below Nyquist";
        EXPECT_GE(100 * std::pow(ratio, n), 24000 * (1 - 1e-9)) << "the next one would not be";
    }
}

TEST(CSpectrumCurve, SlopeAndNormalisationTiltTheLevels) {
    // Points at 250, 500, 1000, 2000 and 4000 Hz over a flat -40 dB spectrum.
    auto plain = spectrum(4097, 48000, flat(0.01), 0, 2048);
    auto longer = spectrum(4097, 48000, flat(0.01), 0, 8192);
    struct Case {
        const char* label;
        const CAudioVizDataSpectrum* input;
        double slope;
        bool align;
        std::vector<double> levels;
    };
    const Case cases[] = {
        {"flat at 2048", plain.get(), 0.0, false, {-40, -40, -40, -40, -40}},
        {"3 dB per octave about 1 kHz", plain.get(), 3.0, false, {-46, -43, -40, -37, -34}},
        {"0-dB alignment", plain.get(), 0.0, true, {-36.99, -36.99, -36.99, -36.99, -36.99}},
        {"8192-point transform", longer.get(), 0.0, false, {-33.9794, -33.9794, -33.9794, -33.9794, -33.9794}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CSpectrumCurve curve;
        connect(curve, {c.input}, {1});
        dbScreen(curve);
        curve.lowestHz = 250;
        curve.highestHz = 4000;
        curve.pointCount = 5;
        curve.slopeDbPerOctave = c.slope;
        curve.alignZeroDb = c.align;
        curve.build();
        ASSERT_EQ(curve.getPoints().count, 5);
        for (std::int32_t j = 0; j < 5; ++j) {
            EXPECT_NEAR(-curve.getPoints()[j].y, c.levels[static_cast<std::size_t>(j)], 1e-4) << "point " << j;
            EXPECT_EQ(curve.getPoints()[j].x, j);
        }
    }
}

TEST(CSpectrumCurve, OffsetModesAndGainShiftMoveTheCurve) {
    auto input = spectrum(2049, 48000, rough());
    CSpectrumCurve curve;
    connect(curve, {input.get()}, {1});
    curve.lowestDb = -120;
    curve.highestDb = 0;
    curve.topY = 10;
    curve.bottomY = 250;
    curve.pointCount = 300;
    curve.xOffset = 7;
    curve.build();
    std::vector<double> plain;
    for (const auto& p : curve.getPoints()) plain.push_back(p.y);
    ASSERT_EQ(plain.size(), 300u);
    EXPECT_EQ(curve.getPoints()[0].x, 7.0);

    curve.gainShiftDb = 6;
    curve.build();
    EXPECT_NEAR(curve.getPoints()[17].y, plain[17] - 240.0 * 6 / 120, 1e-9) << "6 dB up";

    curve.gainShiftDb = 0;
    curve.offsetMode = 1;
    curve.build();
    double top = 1e9;
    for (const auto& p : curve.getPoints()) top = std::min(top, p.y);
    EXPECT_NEAR(top, 10.0, 1e-9) << "peak on the top line";

    curve.offsetMode = 2;
    curve.build();
    double mean = 0;
    for (const auto& p : curve.getPoints()) mean += p.y / curve.getPoints().count;
    EXPECT_NEAR(mean, 130.0, 1e-9) << "mean in the middle";
}

TEST(CSpectrumCurve, InterpolationFollowsLinesWithoutOvershoot) {
    const double line[] = {1, 3, 5, 7, 9, 11};
    for (double p = 0; p <= 5; p += 0.125) {
        SCOPED_TRACE(p);
        const double v = CSpectrumCurve::interpolate(line, 6, p);
        // Inside, the limited end slopes are 0.9 of the step: within 1 % of
        // a step. The end segments lean towards their repeated end sample.
        if (p >= 1 && p <= 4) {
            EXPECT_NEAR(v, 1 + 2 * p, 0.02);
        }
        EXPECT_GE(v, 1.0);
        EXPECT_LE(v, 11.0);
    }
    for (std::int32_t k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(CSpectrumCurve::interpolate(line, 6, k), line[k]);

    const double peak[] = {0, 0, 10, 0, 0};
    const double dip[] = {5, 5, -5, 5, 5};
    double previous = -1;
    for (double p = 0; p < 4; p += 1.0 / 64) {
        SCOPED_TRACE(p);
        // The flat shoulders may ripple (the end slopes carry 0.3 of the
        // outer step); the extreme itself is never passed.
        const double v = CSpectrumCurve::interpolate(peak, 5, p);
        EXPECT_LE(v, 10.0);
        if (p > 1 && p <= 2) {
            EXPECT_GE(v, previous) << "rises monotonically to the peak";
        }
        previous = v;
        EXPECT_GE(CSpectrumCurve::interpolate(dip, 5, p), -5.0);
    }
}

// The smoothing written out plainly: every weight from its cosine, every
// window summed directly.
std::vector<double> referenceSmoothing(const std::vector<double>& linear, double rate, double lowHz, double highHz,
                                       double octaves, double upper) {
    const auto bins = static_cast<std::int32_t>(linear.size());
    std::vector<double> db;
    for (double v : linear) db.push_back(20 * std::log10(std::fabs(v) + 1e-15));
    double beyond = linear.back();
    if (bins >= 8) {
        beyond = 0;
        for (std::int32_t i = 1; i <= 4; ++i) beyond += 2 * linear[bins - i] - linear[bins - 4 - i];
        beyond /= 4;
    }
    const double octavesSpanned = std::log2(highHz / lowHz);
    const auto count = static_cast<std::int32_t>(std::ceil(16 * octavesSpanned / std::sqrt(octaves) + 1));
    const double perOctave = (count - 1) / octavesSpanned;
    std::vector<double> out;
    for (std::int32_t i = 0; i < count; ++i) {
        const double g = lowHz * 2 * bins / rate * std::exp2(i / perOctave);
        const double m = g * std::exp2(-1.5 * octaves);
        const double u = g + upper * (g - m);
        const double w = u - m;
        if (std::ceil(m) >= bins) {
            out.push_back(-300);
            continue;
        }
        double sw = 1e-300;
        double sum = 0;
        for (double k = std::ceil(m); k <= std::floor(u); ++k) {
            const double weight = 0.5 - 0.5 * std::cos(2 * M_PI * (k - m) / w);
            sw += weight;
            sum += weight * (k < bins ? linear[static_cast<std::size_t>(k)] : beyond);
        }
        const double wide = 20 * std::log10(std::fabs(sum / sw) + 1e-15);
        double nw = 1e-300;
        double nsum = 0;
        for (std::int32_t k = 0; k < 12; ++k) {
            const double p = m + k * w / 12;
            if (std::floor(p) >= bins) break;
            const double weight = 1 - std::cos(k * M_PI / 6);
            nw += weight;
            nsum += weight * CSpectrumCurve::interpolate(db.data(), bins, p);
        }
        const double narrow = nsum / nw;
        out.push_back(w <= 5 ? narrow : w >= 10 ? wide : wide * (w / 5 - 1) + narrow * (2 - w / 5));
    }
    return out;
}

TEST(CSpectrumCurve, SmoothingMatchesDirectWindowSums) {
    struct Case {
        const char* label;
        std::int32_t bins;
        std::int32_t index;
        double octaves;
        double upper;
    };
    const Case cases[] = {
        {"1/3 octave, 4097 bins", 4097, 4, 1.0 / 3, 1.01},
        {"1/48 octave", 4097, 15, 1.0 / 48, 1.0},
        {"2.5 octaves", 4097, 11, 2.5, 1.27},
        {"1 octave, 513 bins", 513, 8, 1.0, 1.13},
        {"index above the table is the last row", 4097, 99, 1.0 / 48, 1.0},
        {"six bins extrapolate from the last", 6, 11, 2.5, 1.27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto input = spectrum(c.bins, 48000, rough());
        CSpectrumCurve curve;
        connect(curve, {input.get()}, {1});
        curve.smoothingIndex = c.index;
        curve.lowestHz = 20;
        curve.highestHz = 20000;
        curve.pointCount = 500;
        curve.build();
        const std::vector<double> linear(input->getValues(), input->getValues() + c.bins);
        const std::vector<double> expected = referenceSmoothing(linear, 48000, 20, 20000, c.octaves, c.upper);
        ASSERT_EQ(curve.getSmoothedSamples().count, static_cast<std::int32_t>(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(curve.getSmoothedSamples()[static_cast<std::int32_t>(i)], expected[i], 1e-9) << "sample " << i;
    }
}

// A curve that keeps its work from one build to the next gives, after every
// change of grid or levels, exactly what a new curve gives.
TEST(CSpectrumCurve, ARebuildAfterAnyChangeEqualsAFreshBuild) {
    const Shape louder = [](std::int32_t k) { return 2.0 * rough()(k); };
    struct Step {
        const char* label;
        std::int32_t bins;
        Shape levels;
        std::int32_t index;
        double lowestHz;
        std::int32_t pointCount;
    };
    const Step steps[] = {
        {"1/3 octave", 4097, rough(), 4, 20, 700},
        {"the same grid, new levels", 4097, louder, 4, 20, 700},
        {"fewer bins", 1025, louder, 4, 20, 700},
        {"another range", 1025, louder, 4, 35, 700},
        {"another width", 1025, louder, 4, 35, 420},
        {"another smoothing", 1025, louder, 15, 35, 420},
        {"wide windows past the last bin", 1025, rough(), 11, 35, 420},
        {"back to the first", 4097, rough(), 4, 20, 700},
    };
    CSpectrumCurve kept;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        auto input = spectrum(step.bins, 48000, step.levels);
        CSpectrumCurve fresh;
        for (CSpectrumCurve* curve : {&kept, &fresh}) {
            connect(*curve, {input.get()}, {1});
            curve->smoothingIndex = step.index;
            curve->lowestHz = step.lowestHz;
            curve->highestHz = 20000;
            curve->pointCount = step.pointCount;
            dbScreen(*curve);
            curve->build();
        }
        ASSERT_GT(fresh.getSmoothedSamples().count, 0);
        ASSERT_EQ(kept.getSmoothedSamples().count, fresh.getSmoothedSamples().count);
        for (std::int32_t i = 0; i < fresh.getSmoothedSamples().count; ++i)
            ASSERT_EQ(kept.getSmoothedSamples()[i], fresh.getSmoothedSamples()[i]) << "sample " << i;
        ASSERT_EQ(kept.getPoints().count, fresh.getPoints().count);
        for (std::int32_t j = 0; j < fresh.getPoints().count; ++j)
            ASSERT_EQ(kept.getPoints()[j].y, fresh.getPoints()[j].y) << "point " << j;
    }
}

TEST(CSpectrumCurve, NegativeSmoothingIndexMeansNone) {
    auto input = spectrum(1025, 48000, rough());
    CSpectrumCurve none;
    CSpectrumCurve negative;
    for (CSpectrumCurve* curve : {&none, &negative}) {
        connect(*curve, {input.get()}, {1});
        curve->pointCount = 200;
    }
    negative.smoothingIndex = -3;
    none.build();
    negative.build();
    ASSERT_EQ(none.getPoints().count, negative.getPoints().count);
    for (std::int32_t j = 0; j < none.getPoints().count; ++j) EXPECT_EQ(none.getPoints()[j].y, negative.getPoints()[j].y);
}

TEST(CSpectrumCurve, UnchangedRebuildAllocatesNothing) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    std::vector<std::unique_ptr<CAudioVizDataSpectrum>> inputs;
    for (int i = 0; i < 4; ++i) inputs.push_back(spectrum(4097, 48000, rough()));
    for (std::int32_t smoothing : {0, 4}) {
        SCOPED_TRACE(smoothing);
        CSpectrumCurve curve;
        connect(curve, {inputs[0].get(), inputs[1].get(), inputs[2].get(), inputs[3].get()}, {1, 1, 0, 1});
        curve.smoothingIndex = smoothing;
        curve.slopeDbPerOctave = 4.5;
        curve.pointCount = 1000;
        curve.offsetMode = 2;
        curve.build();
        ASSERT_GT(curve.getPoints().count, 900);
        test::CAllocationCounter counter;
        curve.build();
        EXPECT_EQ(counter.count(), 0);
    }
}

}  // namespace
}  // namespace qor
