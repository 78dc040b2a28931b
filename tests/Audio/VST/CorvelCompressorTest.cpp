// The product bundle as a host sees it: the static curve, latency and the
// dry/wet paths, oversampling, the sidechain and the parameters' ranges.
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"
#include "Audio/VST/ProductSupport.h"

namespace qor {
namespace {

using test::CProduct;
using test::CSignal;
using test::rmsDb;
using test::sine;

// The gain curve in dB at `d` dB above the threshold: a circular knee of
// width `knee` between the flat line and the line of slope 1/ratio − 1.
double curveDb(double d, double ratio, double knee) {
    const double s = 1.0 / ratio - 1.0;
    const double h = -knee / 2.0;
    const double alpha = M_PI / 2.0 - std::atan(-s) / 2.0;
    const double m = std::tan(alpha) * h;
    const double u = h - std::sin(2.0 * alpha) * m;
    if (d <= h) return 0.0;
    if (d >= u) return s * d;
    return std::sqrt(m * m - (d - h) * (d - h)) + m;
}

CSignal stereo(const std::vector<double>& x) { return {x, x}; }

// 4096 samples of silence but for an impulse of 0.5 at `kImpulseAt`.
constexpr std::int32_t kImpulseAt = 101;
std::vector<double> impulse() {
    std::vector<double> x(4096, 0.0);
    x[kImpulseAt] = 0.5;
    return x;
}

// How far after the impulse the first channel of `y` peaks.
std::int32_t impulseDelay(const CSignal& y) {
    std::int32_t peak = 0;
    for (std::int32_t i = 1; i < static_cast<std::int32_t>(y[0].size()); ++i)
        if (std::fabs(y[0][i]) > std::fabs(y[0][peak])) peak = i;
    return peak - kImpulseAt;
}

TEST(CorvelCompressor, SettledGainFollowsTheKneeCurveInSmoothAndPeakModes) {
    const double rate = 48000.0;
    const std::int32_t n = 24000;
    for (const char* mode : {"Smooth", "Peak"}) {
        SCOPED_TRACE(mode);
        CProduct p(rate);
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.set("Thresh", "-20") && p.set("Ratio", "4") && p.set("Knee", "6") && p.set("React", "100") &&
                    p.set("Feedbk", "Off") && p.set("Mode", mode));
        for (double level = -60.0; level <= 0.0; level += 3.0) {
            SCOPED_TRACE(level);
            const std::vector<double> x = sine(1000.0, level, rate, n);
            const CSignal y = p.run(stereo(x));
            const double gain = rmsDb(y[0], n - 4800, n) - rmsDb(x, n - 4800, n);
            // The detector reads the sine's RMS, 3.01 dB below its peak.
            EXPECT_NEAR(gain, curveDb(level - 10.0 * std::log10(2.0) + 20.0, 4.0, 6.0), 0.05);
        }
    }
}

// Each setting reports its own latency and the host hears of every change.
// The latency is the signal's own delay rounded (CorvelAlignmentTest); the
// rate changers' impulse response peaks on it or one sample after it.
TEST(CorvelCompressor, AnImpulseArrivesAtTheReportedLatencyAtEveryRateAndOversampling) {
    const std::vector<std::pair<const char*, std::uint32_t>> settings = {
        {"2x", 4}, {"4x", 6}, {"8x", 7}, {"1x", 0}};
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        CProduct p(rate);
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.set("Ratio", "1"));
        for (const auto& [os, latency] : settings) {
            SCOPED_TRACE(std::to_string(rate) + " " + os);
            ASSERT_TRUE(p.set("Oversmp", os));
            p.plugin().handler().clear();
            p.run(stereo(std::vector<double>(2048, 0.0)));
            // The report reaches the host on the main thread's next timer.
            p.plugin().host().runFor(std::chrono::milliseconds(45));
            const auto calls = p.plugin().handler().calls();
            EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                    [](const auto& c) {
                                        return c.kind == qorhost::CHostComponentHandler::Kind::restart &&
                                               (c.id & Steinberg::Vst::kLatencyChanged);
                                    }),
                      1);
            EXPECT_EQ(p.latency(), latency);
            const std::int32_t late = impulseDelay(p.run(stereo(impulse()))) - static_cast<std::int32_t>(latency);
            EXPECT_TRUE(late == 0 || late == 1) << late;
        }
    }
}

// The latency and the delay of the impulse's peak tell the stages: "Auto"
// runs 1x in real time and the stored level (1, raised by one below 72 kHz)
// offline.
TEST(CorvelCompressor, AutoOversamplingIsOneTimesInRealTimeAndTheStoredLevelOffline) {
    struct CCase {
        double rate;
        bool offline;
        std::int32_t latency;
        std::int32_t delay;
    };
    for (const CCase& c : {CCase{48000.0, false, 0, 0}, CCase{48000.0, true, 6, 6}, CCase{96000.0, true, 4, 5}}) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.offline ? " offline" : " real time"));
        CProduct p(c.rate, c.offline);
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.set("Oversmp", "Auto") && p.set("Ratio", "1"));
        p.run(stereo(std::vector<double>(2048, 0.0)));
        std::vector<double> x(2048, 0.0);
        x[100] = 0.5;
        const CSignal y = p.run(stereo(x));
        const auto peak = std::max_element(y[0].begin(), y[0].end(),
                                           [](double a, double b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(static_cast<std::int32_t>(p.latency()), c.latency);
        EXPECT_EQ(peak - y[0].begin() - 100, c.delay);
    }
}

TEST(CorvelCompressor, HalfDryHalfWetAtUnityRatioIsFlat) {
    const double rate = 48000.0;
    const std::int32_t n = 9600;
    for (const char* os : {"1x", "2x", "4x", "8x"}) {
        SCOPED_TRACE(os);
        CProduct p(rate);
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.set("Oversmp", os) && p.set("Ratio", "1") && p.set("Mix", "50"));
        // The gain computer releases what the default ratio held.
        p.run(stereo(sine(1000.0, -6.0, rate, 48000)));
        for (double f : {50.0, 1000.0, 5000.0, 10000.0, 15000.0, 19000.0}) {
            SCOPED_TRACE(f);
            const std::vector<double> x = sine(f, -6.0, rate, n);
            const CSignal y = p.run(stereo(x));
            EXPECT_NEAR(rmsDb(y[0], n / 2, n) - rmsDb(x, n / 2, n), 0.0, 0.1);
        }
    }
}

// Also oversampled, where the dry signal the mix hears (through the rate
// changers) and the one Bypass passes (the input delayed) differ, and the
// whole path, dry part and all, rests and restarts as Bypass turns on and
// off.
TEST(CorvelCompressor, BypassTogglesAddNoStepBeyondTheSignalsOwn) {
    const double rate = 48000.0;
    for (const char* os : {"1x", "4x"}) {
        for (const char* mix : {"100", "50"}) {
            SCOPED_TRACE(::testing::Message() << os << ", Mix " << mix);
            CProduct p(rate);
            ASSERT_TRUE(p.ok());
            ASSERT_TRUE(p.set("Thresh", "-30") && p.set("Ratio", "8") && p.set("Oversmp", os) && p.set("Mix", mix));
            const std::vector<double> x = sine(200.0, -3.0, rate, 4800);
            p.run(stereo(x));
            double ownStep = 0.0;
            for (std::size_t i = 1; i < x.size(); ++i) ownStep = std::max(ownStep, std::fabs(x[i] - x[i - 1]));
            for (const char* state : {"On", "Off", "On", "Off"}) {
                SCOPED_TRACE(state);
                ASSERT_TRUE(p.set("Bypass", state));
                const CSignal y = p.run(stereo(x));
                double step = 0.0;
                for (std::size_t i = 1; i < x.size(); ++i) step = std::max(step, std::fabs(y[0][i] - y[0][i - 1]));
                EXPECT_LE(step, ownStep * 1.01);
            }
        }
    }
}

// Once Bypass has crossfaded, the compressor path rests and the output is
// the input itself, delayed by the reported latency (no new report), at any
// factor and Mix; Bypass off compresses again from a fresh start.
TEST(CorvelCompressor, BypassedTheDrySignalKeepsTheLatencyAndCompressionResumes) {
    struct CCase {
        const char* os;
        std::int32_t latency;
        const char* mix;
    };
    for (const CCase& c : {CCase{"1x", 0, "100"}, CCase{"2x", 4, "50"}, CCase{"4x", 6, "100"}, CCase{"4x", 6, "50"},
                           CCase{"8x", 7, "0"}}) {
        SCOPED_TRACE(::testing::Message() << c.os << ", Mix " << c.mix);
        const std::int32_t latency = c.latency;
        CProduct p(48000.0);
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.set("Thresh", "-30") && p.set("Ratio", "8") && p.set("Oversmp", c.os) && p.set("Mix", c.mix));
        p.run(stereo(std::vector<double>(2048, 0.0)));
        p.plugin().host().runFor(std::chrono::milliseconds(45));
        ASSERT_EQ(p.latency(), static_cast<std::uint32_t>(latency));
        const std::vector<double> loud = sine(1000.0, -3.0, 48000.0, 24000);
        const double compressed = rmsDb(p.run(stereo(loud))[0], 12000, 24000);
        if (std::string(c.mix) == "100") {
            EXPECT_LT(compressed, rmsDb(loud, 12000, 24000) - 10.0);
        }

        ASSERT_TRUE(p.set("Bypass", "On"));
        p.run(stereo(loud));
        // The filters' ringing after the tone dies away first.
        p.run(stereo(std::vector<double>(8192, 0.0)));
        p.plugin().handler().clear();
        const std::vector<double> x = impulse();
        const CSignal y = p.run(stereo(x));
        EXPECT_EQ(impulseDelay(y), latency);
        // The dry signal itself.
        for (std::int32_t ch = 0; ch < 2; ++ch) {
            for (std::int32_t i = latency; i < 4096; ++i) ASSERT_NEAR(y[ch][i], x[i - latency], 1e-12) << i;
        }
        p.plugin().host().runFor(std::chrono::milliseconds(45));
        for (const auto& call : p.plugin().handler().calls())
            EXPECT_FALSE(call.kind == qorhost::CHostComponentHandler::Kind::restart &&
                         (call.id & Steinberg::Vst::kLatencyChanged));

        ASSERT_TRUE(p.set("Bypass", "Off"));
        EXPECT_NEAR(rmsDb(p.run(stereo(loud))[0], 12000, 24000), compressed, 0.1);
    }
}

// At Mix 100 % the mix passes the compressed signal on untouched; the dry
// signal it mixes in below that is the compressor's own input at the high
// rate, which runs all along. So Mix down or Bypass on go on without a
// start: an instance kept a hair under 100 % (the dry signal 2.5e-8 of the
// output) gives the same output from then on, up to what that hair left in
// the downsampler. A dry path started cold would be off by the signal.
TEST(CorvelCompressor, LeavingFullyWetGoesOnAsIfTheDrySignalHadBeenMixedInAllAlong) {
    const std::pair<const char*, const char*> cases[] = {{"Mix", "50"}, {"Bypass", "On"}};
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.3);
    CSignal x(2, std::vector<double>(48000));
    for (auto& channel : x) {
        for (double& v : channel) v = noise(random);
    }
    for (const char* os : {"4x", "8x"}) {
        for (const auto& [title, text] : cases) {
            SCOPED_TRACE(::testing::Message() << os << ", " << title << " " << text);
            CProduct full(48000.0), hair(48000.0);
            ASSERT_TRUE(full.ok() && hair.ok());
            for (CProduct* p : {&full, &hair}) {
                ASSERT_TRUE(p->set("Thresh", "-30") && p->set("Ratio", "8") && p->set("Oversmp", os));
            }
            ASSERT_TRUE(full.set("Mix", "100") && hair.setNormalized("Mix", 0.9999));
            full.run(x);
            hair.run(x);
            ASSERT_TRUE(full.set(title, text) && hair.set(title, text));
            const CSignal a = full.run(x);
            const CSignal b = hair.run(x);
            double worst = 0.0, peak = 0.0;
            for (int ch = 0; ch < 2; ++ch) {
                for (std::size_t i = 0; i < a[ch].size(); ++i) {
                    worst = std::max(worst, std::fabs(a[ch][i] - b[ch][i]));
                    peak = std::max(peak, std::fabs(b[ch][i]));
                }
            }
            EXPECT_GT(peak, 0.5);
            EXPECT_LT(worst, 1e-7);
        }
    }
}

// The magnitude spectrum in dB (Blackman-Harris window, peak at 0 dB) of
// the last `size` samples of `x`.
std::vector<double> spectrumDb(const std::vector<double>& x, std::int32_t size) {
    std::vector<double> in(static_cast<std::size_t>(size));
    const std::size_t start = x.size() - static_cast<std::size_t>(size);
    for (std::int32_t i = 0; i < size; ++i) {
        const double t = 2.0 * M_PI * i / size;
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        in[static_cast<std::size_t>(i)] = x[start + static_cast<std::size_t>(i)] * w;
    }
    std::vector<fftw_complex> out(static_cast<std::size_t>(size / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(size, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> db(out.size());
    double top = 1e-300;
    for (std::size_t k = 0; k < out.size(); ++k) {
        db[k] = std::hypot(out[k][0], out[k][1]);
        top = std::max(top, db[k]);
    }
    for (double& v : db) v = 20.0 * std::log10(v / top + 1e-300);
    return db;
}

TEST(CorvelCompressor, OversamplingAt48kHzIsFlatTo20kHzWithImagesAndAliases80dBDown) {
    const double rate = 48000.0;
    const std::int32_t size = 16384;
    for (const char* os : {"2x", "4x", "8x"}) {
        SCOPED_TRACE(os);
        CProduct p(rate);
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.set("Oversmp", os) && p.set("Ratio", "1"));
        for (std::int32_t bin : {341, 3413, 5461, 6485, 6826}) {  // 1 to 20 kHz, on bins
            const double f = bin * rate / size;
            SCOPED_TRACE(f);
            const std::vector<double> x = sine(f, -6.0, rate, size * 2);
            const CSignal y = p.run(stereo(x));
            EXPECT_NEAR(rmsDb(y[0], size, 2 * size) - rmsDb(x, size, 2 * size), 0.0, 0.1);
            const std::vector<double> db = spectrumDb(y[0], size);
            double worst = -400.0;
            for (std::int32_t k = 0; k < static_cast<std::int32_t>(db.size()); ++k)
                if (std::abs(k - bin) > 6) worst = std::max(worst, db[static_cast<std::size_t>(k)]);
            EXPECT_LT(worst, -80.0);
        }
    }
}

TEST(CorvelCompressor, AnExternalBurstDrivesTheReductionOnlyWithTheExternalSidechain) {
    const double rate = 48000.0;
    const std::int32_t n = 48000;
    const std::vector<double> main = sine(1000.0, -40.0, rate, n);
    std::vector<double> burst(static_cast<std::size_t>(n), 0.0);
    const std::vector<double> loud = sine(200.0, -3.0, rate, n);
    std::copy(loud.begin() + n / 4, loud.begin() + n * 3 / 4, burst.begin() + n / 4);
    for (bool external : {false, true}) {
        SCOPED_TRACE(external);
        CProduct p(rate);
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.set("Thresh", "-30") && p.set("Ratio", "4") && p.set("React", "100") &&
                    p.set("SC Ext", external ? "On" : "Off"));
        const CSignal y = p.run({main, main, burst, burst});
        const double before = rmsDb(y[0], n / 8, n / 4) - rmsDb(main, n / 8, n / 4);
        const double during = rmsDb(y[0], n / 2, n * 3 / 4) - rmsDb(main, n / 2, n * 3 / 4);
        EXPECT_NEAR(before, 0.0, 0.05);
        if (external) {
            // −6 dB RMS over a −30 dB threshold at 4:1.
            EXPECT_NEAR(during, curveDb(-3.0 - 3.0103 + 30.0, 4.0, 6.0), 0.3);
        } else {
            EXPECT_NEAR(during, 0.0, 0.05);
        }
    }
}

TEST(CorvelCompressor, TheSidechainHighPassLowersA50HzTonesReductionAsTheFilterPredicts) {
    const double rate = 48000.0;
    const std::int32_t n = 96000;
    const std::vector<double> x = sine(50.0, -6.0, rate, n);
    auto settledGain = [&](const char* hp) {
        CProduct p(rate);
        EXPECT_TRUE(p.ok());
        EXPECT_TRUE(p.set("Thresh", "-40") && p.set("Ratio", "4") && p.set("Knee", "0") && p.set("React", "100") &&
                    p.set("SC HP", hp));
        const CSignal y = p.run(stereo(x));
        return rmsDb(y[0], n / 2, n) - rmsDb(x, n / 2, n);
    };
    // A second-order Butterworth high-pass at 200 Hz passes 50 Hz at |H|.
    const double r = 50.0 / 200.0;
    const double hDb = 20.0 * std::log10(r * r / std::sqrt((1 - r * r) * (1 - r * r) + 2.0 * r * r));
    const double level = -6.0 - 3.0103 + 40.0;
    const double predicted = curveDb(level + hDb, 4.0, 0.0) - curveDb(level, 4.0, 0.0);
    EXPECT_NEAR(settledGain("200") - settledGain("Off"), predicted, 0.15);
}

TEST(CorvelCompressor, EveryHostParameterAtEitherEndGivesFiniteOutput) {
    const double rate = 48000.0;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> x(4800);
    for (double& v : x) v = noise(random);
    CProduct p(rate);
    ASSERT_TRUE(p.ok());
    Steinberg::Vst::IEditController* controller = p.plugin().controller();
    for (Steinberg::int32 i = 0; i < controller->getParameterCount(); ++i) {
        Steinberg::Vst::ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), Steinberg::kResultOk);
        std::string title;
        for (std::int32_t c = 0; info.title[c]; ++c) title.push_back(static_cast<char>(info.title[c]));
        for (double end : {0.0, 1.0, info.defaultNormalizedValue}) {
            SCOPED_TRACE(title + " " + std::to_string(end));
            ASSERT_TRUE(p.setNormalized(title.c_str(), end));
            const CSignal y = p.run({x, x, x, x});
            for (const auto& channel : y)
                for (double v : channel) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.0);
        }
    }
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

// The product's gain after ±20 dB steps against the detector and the gain
// computer run directly, with the keys the host parameters should give them.
TEST(CorvelCompressor, ReductionAfterLevelStepsEqualsADirectRunOfTheGainComputer) {
    const double rate = 48000.0;
    const std::int32_t part = 14400;
    std::vector<double> x;
    for (double level : {0.05, 0.5, 0.05, 0.5}) x.insert(x.end(), part, level);
    for (const char* mode : {"Smooth", "Peak", "Dual"}) {
        SCOPED_TRACE(mode);
        CProduct p(rate);
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.set("Thresh", "-20") && p.set("Ratio", "4") && p.set("Mode", mode));
        // Settles at rest: silence leaves every stage where a reset puts it.
        p.run(stereo(std::vector<double>(48000, 0.0)));
        const CSignal y = p.run(stereo(x));

        test::CModuleGraph rms;
        rms.build(test::moduleDoc("audio:modRMS", {{0, "100"}, {1, "0"}}));
        rms.graph.setInput({{0, 0}}, rate);
        rms.graph.run({x}, 512);
        test::CModuleGraph comp;
        const std::string modeKey = std::to_string(std::string(mode) == "Smooth" ? 0 : std::string(mode) == "Peak" ? 1 : 2);
        comp.build(test::moduleDoc("audio:modTransComp", {{0, "-20"}, {1, "0.25"}, {2, "6"}, {3, "0.01"}, {4, "0.15"},
                                                          {5, "0"}, {6, "1"}, {7, "1"}, {8, "0"}, {9, "0"},
                                                          {10, modeKey.c_str()}}));
        comp.graph.setInput({{0, 0}}, rate);
        comp.graph.run({rms.graph.sink->channels[0]}, 512);
        const std::vector<double>& gain = comp.graph.sink->channels[0];
        ASSERT_EQ(gain.size(), x.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, std::fabs(20.0 * std::log10(y[0][i] / x[i] / gain[i])));
        EXPECT_LT(worst, 1e-6) << "dB";
    }
}

// The detector runs at the base rate and only its gain is oversampled, so
// every factor reduces like 1x once the reported latency is taken off
// (away from the steps, where the rate changers ring on the audio itself,
// a little ahead of their latency too).
TEST(CorvelCompressor, OversamplingReducesLikeOneTimes) {
    const double rate = 48000.0;
    const std::int32_t part = 9600;
    std::vector<double> x;
    for (double level : {0.05, 0.5, 0.05, 0.5}) x.insert(x.end(), part, level);
    auto render = [&](const char* os, std::int32_t& latency) {
        CProduct p(rate);
        EXPECT_TRUE(p.ok() && p.set("Thresh", "-20") && p.set("Ratio", "4") && p.set("Oversmp", os));
        p.run(stereo(std::vector<double>(4800, 0.0)));
        latency = static_cast<std::int32_t>(p.latency());
        std::vector<double> padded = x;
        padded.insert(padded.end(), 64, padded.back());
        return p.run(stereo(padded))[0];
    };
    std::int32_t base = 0;
    const std::vector<double> reference = render("1x", base);
    ASSERT_EQ(base, 0);
    for (const char* os : {"2x", "4x", "8x"}) {
        SCOPED_TRACE(os);
        std::int32_t latency = 0;
        const std::vector<double> y = render(os, latency);
        ASSERT_GT(latency, 0);
        double worst = 0.0;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(x.size()); ++i) {
            if (i % part < 400 || i % part >= part - 16) continue;
            worst = std::max(worst, std::fabs(20.0 * std::log10(y[static_cast<std::size_t>(i + latency)] /
                                                                 reference[static_cast<std::size_t>(i)])));
        }
        EXPECT_LT(worst, 0.03) << "dB";
    }
}

}  // namespace
}  // namespace qor
