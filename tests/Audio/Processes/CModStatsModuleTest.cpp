#include "Audio/Processes/CModStatsModule.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/ConvolutionTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

// The engine on its own: keys from default-only storages, inputs pointed at
// the test's signals, one run per feed.
class CStatsProbe : public CModStatsModule {
public:
    explicit CStatsProbe(double rate, CBlockBufferRow* row) {
        sampleRate = rate;
        bufferLists = row;
        mInputs[0] = &mChannels[0];
        mInputs[1] = &mChannels[1];
        inputChannels[0] = &mInputs[0];
        inputChannels[1] = &mInputs[1];
        inputCount = 1;
    }
    void process() override {}

    void setKey(std::int32_t key, double value) {
        CAudioParamStorage& s = mStorages[key];
        s.setLayout(1, CAudioParamStorage::kFloat, false, false);
        s.setDefaults(&value, 1, nullptr);
        keys.values[key] = &s;
    }
    void setKind(bool diff, bool compression, bool inverted) {
        isDiff = diff;
        isCompression = compression;
        isInverted = inverted;
    }
    void setGains(double g1, double g2) {
        gain1 = g1;
        gain2 = g2;
    }
    // Runs x (and y as the second input) through the selected kernel.
    void feed(const Signal& x, const Signal* y = nullptr) {
        mChannels[0].data = const_cast<double*>(x.data());
        secondInput = y ? y->data() : nullptr;
        consumed = 0;
        runLength = static_cast<std::int32_t>(x.size());
        runStatistics();
    }
    std::pair<double, double> record() {
        std::unique_ptr<CAudioVizDataMeter> r(makeVizRecord());
        return {r->level, r->peak};
    }

private:
    CAudioChannelInfo mChannels[2];
    CAudioChannelInfo* mInputs[2] = {};
    CAudioParamStorage mStorages[kKeyCount];
};

Signal sineWave(std::size_t n, double amplitude, double frequency, double rate) {
    Signal x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(2.0 * M_PI * frequency * i / rate);
    return x;
}

class CModStatsModuleTest : public ::testing::Test {
protected:
    std::unique_ptr<CStatsProbe> probe(double rate) { return std::make_unique<CStatsProbe>(rate, arena.getRow(0)); }
    CBlockBufferArena arena;
};

TEST_F(CModStatsModuleTest, SegmentsHoldCountsAndCoefficients) {
    struct {
        const char* name;
        double rate;
        double hold;
        double t1;
        double t2;
        double t3;
        std::int32_t segment;
        std::int32_t segments;
        double c1, c2, c3;
    } cases[] = {
        {"48 kHz", 48000, 1.0, 0.15, 0.0, 1.0, 1200, 40, 0.00064052, 1.0, -1},
        // 1102.5 rounds away from zero.
        {"44.1 kHz", 44100, 1.0, 0.15, 0.0, 1.0, 1103, 40, -1, 1.0, -1},
        {"a hold below two segments is one", 48000, 0.03, 0.15, 0.0, 1.0, 1200, 1, -1, -1, -1},
        // Times below 0.1 ms give coefficient 1, the reference time too.
        {"tiny times", 48000, 1.0, 5e-5, 1e-5, 5e-5, 1200, 40, 1.0, 1.0, 1.0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto p = probe(k.rate);
        p->setKey(CModStatsModule::kHoldTime, k.hold);
        p->setKey(CModStatsModule::kAverageTime, k.t1);
        p->setKey(CModStatsModule::kReleaseTime, k.t2);
        p->setKey(CModStatsModule::kReferenceTime, k.t3);
        p->setupStatistics();
        EXPECT_EQ(p->getSegmentLength(), k.segment);
        EXPECT_EQ(p->getHoldSegments(), k.segments);
        if (k.c1 >= 0) {
            EXPECT_NEAR(p->getCoefficient(0), k.c1, 5e-9);
        }
        if (k.c2 >= 0) {
            EXPECT_EQ(p->getCoefficient(1), k.c2);
        }
        if (k.c3 >= 0) {
            EXPECT_EQ(p->getCoefficient(2), k.c3);
        }
    }
}

TEST_F(CModStatsModuleTest, LoudnessWindowKeepsAtLeastOneSample) {
    auto p = probe(48000);
    p->setKey(CModStatsModule::kLoudness, 1.0);
    p->setKey(CModStatsModule::kAverageTime, 0.0);
    p->setupStatistics();
    ASSERT_EQ(p->getLoudnessWindow(), 1);
    p->feed(Signal(5000, 0.25));
    const auto [level, peak] = p->record();
    EXPECT_TRUE(std::isfinite(level));
    EXPECT_EQ(peak, 0.25);
}

TEST_F(CModStatsModuleTest, AlternateSetReplacesTheTimes) {
    auto p = probe(48000);
    p->setKey(CModStatsModule::kAverageTime, 0.15);
    p->setKey(CModStatsModule::kAverageTimeAlt, 1e-5);
    p->setKey(CModStatsModule::kReleaseTimeAlt, 0.5);
    p->setKey(CModStatsModule::kUseAlternate, 1.0);
    p->setupStatistics();
    EXPECT_EQ(p->getCoefficient(0), 1.0);
    EXPECT_NEAR(p->getCoefficient(1), CModStatsModule::smoothingCoefficient(0.5, 48000), 1e-18);
}

TEST_F(CModStatsModuleTest, SettledReadingsOfTheMeterKinds) {
    const double rate = 48000;
    const std::size_t n = 96000;
    const Signal unitSine = sineWave(n, 1.0, 1000, rate);
    const Signal halfGain = Signal(n, 0.5);
    const Signal silence = Signal(n, 0.0);
    struct {
        const char* name;
        bool diff, compression, inverted;
        double g1, g2;
        const Signal* x;
        const Signal* y;
        double level, peak, tolerance;
    } cases[] = {
        {"unit sine on the level meter", false, false, false, 1, 1, &unitSine, nullptr, 0.70711, 1.0, 2e-3},
        {"gains scale both", false, false, false, 2, 0.5, &unitSine, nullptr, 1.41421, 1.0, 4e-3},
        {"gain reduction of a constant 0.5", false, true, false, 1, 1, &halfGain, nullptr, 0.5, 0.5, 1e-12},
        {"inverted gain reduction", false, true, true, 1, 1, &halfGain, nullptr, 2.0, 2.0, 1e-11},
        {"difference of equal inputs", true, false, false, 1, 1, &unitSine, &unitSine, 1.0, 1.0, 1e-12},
        // A silent second input leaves only the guard of 1e-15.
        {"difference against silence", true, false, false, 1, 1, &halfGain, &silence, std::sqrt(0.25 / 1e-15),
         std::sqrt(0.25 / 1e-15), 1.0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto p = probe(rate);
        p->setKind(k.diff, k.compression, k.inverted);
        p->setGains(k.g1, k.g2);
        p->setupStatistics();
        p->feed(*k.x, k.y);
        const auto [level, peak] = p->record();
        EXPECT_NEAR(level, k.level, k.tolerance);
        EXPECT_NEAR(peak, k.peak, k.tolerance);
    }
}

// One loud (or, for gain reduction, deep) segment among steady ones: the
// segment after it starts from the level it left, so the extreme is in the
// ring twice; the peak holds for n segments after the second and then drops
// to the newer segments' extreme.
TEST_F(CModStatsModuleTest, HoldKeepsTheExtremeForTheRingAndThenRescans) {
    struct {
        const char* name;
        bool compression;
        double steady, spike, after;
        double held, dropped;
    } cases[] = {
        {"level meter holds the maximum", false, 0.1, 1.0, 0.2, 1.0, 0.2},
        {"gain reduction holds the minimum", true, 1.0, 0.5, 0.8, 0.5, 0.8},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto p = probe(48000);
        p->setKind(false, k.compression, false);
        p->setKey(CModStatsModule::kHoldTime, 0.1);  // four segments
        p->setKey(CModStatsModule::kAverageTime, 0.0);
        p->setupStatistics();
        ASSERT_EQ(p->getHoldSegments(), 4);
        const std::size_t seg = static_cast<std::size_t>(p->getSegmentLength());
        for (int i = 0; i < 6; ++i) p->feed(Signal(seg, k.steady));
        p->feed(Signal(seg, k.spike));
        EXPECT_NEAR(p->record().second, k.held, 1e-12);
        std::vector<double> peaks;
        for (int i = 0; i < 6; ++i) {
            p->feed(Signal(seg, k.after));
            peaks.push_back(p->record().second);
        }
        const std::vector<double> expected = {k.held, k.held, k.held, k.held, k.dropped, k.dropped};
        for (std::size_t i = 0; i < peaks.size(); ++i) EXPECT_NEAR(peaks[i], expected[i], 1e-12) << "segment " << i;
    }
}

// Without release the level and gain-reduction meters sum their runs in
// closed form. Against the sample-by-sample recursion (mean square, level
// with its instant rise or fall and release of step 1, segment extreme with
// the level in it, a one-segment hold), fed in uneven runs that cross
// segment and chunk boundaries: level and peak within 1e-12 relative.
TEST_F(CModStatsModuleTest, ClosedFormFollowsTheSampleRecursion) {
    const double rate = 48000;
    const std::size_t n = 60000;
    Signal noise = test::randomSignal(n, 5);
    Signal bursts(n), gain(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Loud and quiet stretches, and a gain that dives and recovers.
        const double envelope = (i / 3000) % 3 == 0 ? 0.9 : (i / 3000) % 3 == 1 ? 1e-3 : 0.1;
        bursts[i] = envelope * std::sin(0.031 * static_cast<double>(i)) * (1.0 + 0.3 * noise[i]);
        gain[i] = (i / 2500) % 2 == 0 ? 1.0 - 0.5 * std::fabs(noise[i]) : 0.01 + 0.001 * noise[i];
    }
    struct {
        const char* name;
        bool compression;
        double averageTime;
        const Signal* x;
    } cases[] = {
        {"level meter, 150 ms, noise", false, 0.15, &noise},
        {"level meter, 150 ms, bursts", false, 0.15, &bursts},
        {"level meter, 1 ms, bursts", false, 0.001, &bursts},
        {"gain reduction, 150 ms", true, 0.15, &gain},
        {"gain reduction, 0.2 ms", true, 0.0002, &gain},
    };
    const std::size_t runs[] = {1, 7, 256, 300, 1199, 2, 513, 64, 1600, 31};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto p = probe(rate);
        p->setKind(false, k.compression, false);
        p->setKey(CModStatsModule::kHoldTime, 0.03);  // one segment held
        p->setKey(CModStatsModule::kAverageTime, k.averageTime);
        p->setupStatistics();
        ASSERT_TRUE(p->followsMeanSquare());
        ASSERT_EQ(p->getHoldSegments(), 1);
        const double c1 = p->getCoefficient(0);
        const std::size_t segment = static_cast<std::size_t>(p->getSegmentLength());

        const Signal& x = *k.x;
        const double start = k.compression ? 1.0 : 0.0;
        double ms = start, level = start, extreme = start, held = start;
        std::size_t done = 0, r = 0;
        while (done < n) {
            const std::size_t m = std::min(runs[r++ % std::size(runs)], n - done);
            p->feed(Signal(x.begin() + static_cast<std::ptrdiff_t>(done), x.begin() + static_cast<std::ptrdiff_t>(done + m)));
            for (std::size_t i = done; i < done + m; ++i) {
                const double s = x[i] * x[i];
                ms += (s - ms) * c1;
                if (k.compression) {
                    level = ms >= level ? level + (ms - level) : ms;
                    extreme = std::min({extreme, s, level});
                } else {
                    level = ms > level ? ms : level + (ms - level);
                    extreme = std::max({extreme, s, level});
                }
                if ((i + 1) % segment == 0) {
                    held = extreme;
                    extreme = level;
                }
            }
            done += m;
            const double wantLevel = std::sqrt(level);
            const double wantPeak = std::sqrt(k.compression ? std::min(held, extreme) : std::max(held, extreme));
            const auto [gotLevel, gotPeak] = p->record();
            ASSERT_NEAR(gotLevel, wantLevel, 1e-12 * wantLevel) << "after " << done;
            ASSERT_NEAR(gotPeak, wantPeak, 1e-12 * wantPeak) << "after " << done;
        }
    }
}

// A constant input is a fixed point of the closed form, as of the
// recursion: a reduction meter fed a gain of exactly 1 (nothing reduced, the
// state it starts from) reads exactly 1 however its runs fall, and one fed
// a gain rising back to 1 never reads above it. An editor redraws a meter
// whose value moves by a rounding.
TEST_F(CModStatsModuleTest, ConstantInputsAreFixedPointsOfTheClosedForm) {
    const std::size_t runs[] = {1, 7, 256, 300, 1199, 2, 513, 64, 1600, 31, 257};
    struct {
        const char* name;
        bool compression;
        double value;
    } cases[] = {
        {"reduction meter at unity", true, 1.0},
        {"level meter on a constant", false, 0.3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto p = probe(48000);
        p->setKind(false, k.compression, false);
        p->setupStatistics();
        ASSERT_TRUE(p->followsMeanSquare());
        if (!k.compression) p->feed(Signal(200000, k.value));  // settle first
        const auto settled = p->record();
        for (std::size_t r = 0; r < 60; ++r) {
            p->feed(Signal(runs[r % std::size(runs)], k.value));
            const auto [level, peak] = p->record();
            ASSERT_EQ(level, settled.first) << "after run " << r;
            ASSERT_EQ(peak, settled.second) << "after run " << r;
        }
        if (k.compression) {
            EXPECT_EQ(settled.first, 1.0);
            EXPECT_EQ(settled.second, 1.0);
        }
    }
    auto p = probe(48000);
    p->setKind(false, true, false);
    p->setupStatistics();
    p->feed(Signal(4800, 0.5));
    Signal rising(200000);
    for (std::size_t i = 0; i < rising.size(); ++i) rising[i] = std::min(1.0, 0.5 + static_cast<double>(i) * 1e-5);
    for (std::size_t done = 0, r = 0; done < rising.size(); ++r) {
        const std::size_t m = std::min(runs[r % std::size(runs)], rising.size() - done);
        p->feed(Signal(rising.begin() + static_cast<std::ptrdiff_t>(done), rising.begin() + static_cast<std::ptrdiff_t>(done + m)));
        done += m;
        ASSERT_LE(p->record().first, 1.0) << "after " << done;
    }
}

// A release time, or a smoothing step above ½, keeps the recursion.
TEST_F(CModStatsModuleTest, OnlyAMeterWithoutReleaseFollowsTheMeanSquare) {
    struct {
        const char* name;
        bool diff, compression, twoStage;
        double averageTime, releaseTime;
        bool follows;
    } cases[] = {
        {"level meter", false, false, false, 0.15, 0.0, true},
        {"gain reduction", false, true, false, 0.15, 0.0, true},
        {"level meter with release", false, false, false, 0.15, 0.3, false},
        {"no averaging (step 1)", false, false, false, 0.0, 0.0, false},
        {"two-stage gain reduction", false, true, true, 0.15, 0.0, false},
        {"difference", true, false, false, 0.15, 0.0, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto p = probe(48000);
        p->setKind(k.diff, k.compression, false);
        p->setKey(CModStatsModule::kTwoStage, k.twoStage ? 1.0 : 0.0);
        p->setKey(CModStatsModule::kAverageTime, k.averageTime);
        p->setKey(CModStatsModule::kReleaseTime, k.releaseTime);
        p->setupStatistics();
        EXPECT_EQ(p->followsMeanSquare(), k.follows);
    }
}

// The loudness meter against the same measurement done plainly in long
// double: both weighting biquads from their textbook forms, the window
// summed afresh, the sample peak over the held segments.
TEST_F(CModStatsModuleTest, LoudnessMatchesAPlainComputation) {
    const double rate = 48000;
    const double t1 = 0.4;
    auto p = probe(rate);
    p->setKey(CModStatsModule::kLoudness, 1.0);
    p->setKey(CModStatsModule::kAverageTime, t1);
    p->setKey(CModStatsModule::kHoldTime, 0.2);
    p->setGains(1.5, 0.8);
    p->setupStatistics();
    const std::int32_t window = p->getLoudnessWindow();
    ASSERT_EQ(window, 19200);
    const std::size_t seg = static_cast<std::size_t>(p->getSegmentLength());
    const std::size_t held = static_cast<std::size_t>(p->getHoldSegments());

    Signal x = test::randomSignal(80000, 7);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] *= 0.5 + 0.4 * std::sin(i * 1e-4);

    using LD = long double;
    const LD ts = 1.0L / rate;
    struct CBiquad {
        LD b0, b1, b2, a1, a2;
        LD s1 = 0, s2 = 0;
        LD step(LD in) {
            const LD u = in - a1 * s1 - a2 * s2;
            const LD out = b0 * u + b1 * s1 + b2 * s2;
            s2 = s1;
            s1 = u;
            return out;
        }
    };
    const LD a = std::pow(10.0L, 3.999648L / 40.0L);  // the shelf's gain in dB
    CBiquad shelf{};
    {
        const LD omega = 9429.912441572329L * ts;
        const LD s = std::sin(omega), c = std::cos(omega);
        const LD alpha = s * std::sinh(6168.293148788002L * ts / s);
        const LD l = 2 * std::sqrt(a) * alpha;
        const LD a0 = (a + 1) - (a - 1) * c + l;
        shelf = {a * ((a + 1) + (a - 1) * c + l) / a0, -2 * a * ((a - 1) + (a + 1) * c) / a0,
                 a * ((a + 1) + (a - 1) * c - l) / a0, -2 * ((a + 1) * c - (a - 1)) / a0,
                 -((a - 1) * c - (a + 1) + l) / a0};
    }
    CBiquad highPass{};
    {
        const LD omega = 239.61223106957323L * ts;
        const LD s = std::sin(omega), c = std::cos(omega);
        const LD alpha = s * std::sinh(211.07623108366076L * ts / s);
        const LD a0 = 1 + alpha;
        highPass = {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    std::vector<LD> squares(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const LD y = shelf.step(highPass.step(x[i]));
        squares[i] = y * y;
    }

    std::size_t done = 0;
    int records = 0;
    while (done < x.size()) {
        const std::size_t n = std::min<std::size_t>(1600, x.size() - done);
        const Signal chunk(x.begin() + static_cast<std::ptrdiff_t>(done), x.begin() + static_cast<std::ptrdiff_t>(done + n));
        p->feed(chunk);
        done += n;
        LD sum = 0;
        for (std::size_t i = done > static_cast<std::size_t>(window) ? done - window : 0; i < done; ++i) sum += squares[i];
        const double level = static_cast<double>(0.927414538975768L * 1.5L * std::sqrt(sum / window));
        const std::size_t segments = done / seg;
        const std::size_t from = segments > held ? (segments - held) * seg : 0;
        double peak = 0.0;
        for (std::size_t i = from; i < done; ++i) peak = std::max(peak, std::fabs(x[i]));
        const auto [gotLevel, gotPeak] = p->record();
        ASSERT_NEAR(gotLevel, level, 1e-9) << "after " << done;
        ASSERT_NEAR(gotPeak, peak * 1.5 * 0.8, 1e-12) << "after " << done;
        ++records;
    }
    EXPECT_EQ(records, 50);
}

}  // namespace
}  // namespace qor
