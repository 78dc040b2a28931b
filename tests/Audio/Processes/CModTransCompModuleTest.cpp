#include "Audio/Processes/CModTransCompModule.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModConventions.h"
#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;
using Module = CModTransCompModule;
using LD = long double;

constexpr double kDb = 8.685889638065037;

// Every key bound, with the module's own defaults except inverted operation.
std::string compDoc() {
    return test::moduleDoc("audio:modTransComp", {{0, "0"},
                                                  {1, "1"},
                                                  {2, "6"},
                                                  {3, "0.01"},
                                                  {4, "0.25"},
                                                  {5, "1"},
                                                  {6, "1"},
                                                  {7, "1"},
                                                  {8, "1"},
                                                  {9, "0"},
                                                  {10, "0"}});
}

struct CSettings {
    double threshold = -20.0;
    double slope = 0.25;
    double knee = 6.0;
    double attack = 0.01;
    double release = 0.25;
    double feedback = 1.0;
    double mode = 0.0;
    double inverted = 0.0;
};

struct CComp {
    explicit CComp(double rate = 48000.0, const CSettings& s = CSettings(), std::int32_t channels = 1) {
        g.build(compDoc());
        apply(s);
        std::vector<test::CTestGraph::CInputChannel> ids;
        for (std::int32_t c = 0; c < channels; ++c) ids.push_back({c, 0});
        g.graph.setInput(ids, rate);
    }
    void apply(const CSettings& s) {
        g.set(Module::kThreshold, s.threshold);
        g.set(Module::kSlope, s.slope);
        g.set(Module::kKnee, s.knee);
        g.set(Module::kAttack, s.attack);
        g.set(Module::kRelease, s.release);
        g.set(Module::kFeedback, s.feedback);
        g.set(Module::kMode, s.mode);
        g.set(Module::kInverted, s.inverted);
    }
    // Output of a run, in blocks of `block`.
    Signal run(const Signal& in, std::int32_t block = 512) {
        const std::size_t before = g.graph.sink->channels[0].size();
        g.graph.run({in}, block);
        const Signal& all = g.graph.sink->channels[0];
        return Signal(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    Module* module() { return g.module<Module>(); }

    test::CModuleGraph g;
};

// ---- The curve, worked out independently: the circle through the two
// points W/2 from the threshold along the lines G = 0 and G = s*d, with its
// centre below the first.

double clampedSlope(double rho) {
    if (rho <= 0.002) return -1.0;
    if (rho > 0.9999) return 0.9999 - 1.0;
    return rho - 1.0;
}

LD kneeCurve(LD d, LD s, LD w) {
    const LD h = -w / 2;
    if (w == 0) return d <= 0 ? 0 : s * d;
    const LD xb = (w / 2) / std::sqrt(1 + s * s);
    const LD yb = s * xb;
    const LD yc = ((xb - h) * (xb - h) + yb * yb) / (2 * yb);
    if (d <= h) return 0;
    if (d >= xb) return s * d;
    return yc + std::sqrt(yc * yc - (d - h) * (d - h));
}

TEST(CModTransComp, CurveIsTheTangentCircleAndContinuous) {
    CComp comp;
    for (double threshold : {-40.0, -12.0, 0.0}) {
        for (double ratio : {1.0, 1.5, 4.0, 20.0, 500.0}) {
            for (double knee : {0.0, 3.0, 6.0, 24.0}) {
                SCOPED_TRACE("T " + std::to_string(threshold) + " ratio " + std::to_string(ratio) + " knee " +
                             std::to_string(knee));
                CSettings s;
                s.threshold = threshold;
                s.slope = 1.0 / ratio;
                s.knee = knee;
                comp.apply(s);
                comp.run(Signal(1, 0.1));
                const Module& m = *comp.module();
                const double slope = clampedSlope(1.0 / ratio);
                ASSERT_EQ(m.getSlope(), slope);
                for (double d = -2 * knee - 3; d <= 2 * knee + 3; d += 0.0625) {
                    ASSERT_NEAR(m.gainCurve(d), static_cast<double>(kneeCurve(d, slope, knee)), 1e-9) << d;
                }
                EXPECT_NEAR(m.gainCurve(80.0), slope * 80.0, 1e-12);
                const double h = m.getKneeLow(), u = m.getKneeHigh();
                EXPECT_NEAR(h, -knee / 2, 1e-15);
                EXPECT_NEAR(u, knee / 2 / std::sqrt(1 + slope * slope), 1e-9);
                // Value and slope meet at both ends of the knee.
                const double e = 1e-6;
                EXPECT_EQ(m.gainCurve(h), 0.0);
                EXPECT_NEAR(m.gainCurve(u), slope * u, 1e-9);
                if (knee > 0) {
                    EXPECT_NEAR(m.gainCurve(h + e) / e, 0.0, 2e-4);
                    EXPECT_NEAR((m.gainCurve(u) - m.gainCurve(u - e)) / e, slope, 2e-4);
                }
            }
        }
    }
}

TEST(CModTransComp, CurveEdgeCases) {
    CComp comp;
    CSettings s;
    s.threshold = 0.0;
    s.slope = 1.0;
    comp.apply(s);
    comp.run(Signal(1, 0.1));
    EXPECT_NEAR(comp.module()->gainCurve(60.0), -0.006, 1e-12) << "ratio 1 is held at a slope of -0.0001";
    for (double rho : {0.002, 0.001, 0.0, -3.0}) {
        SCOPED_TRACE(rho);
        s.slope = rho;
        comp.apply(s);
        comp.run(Signal(1, 0.1));
        for (double d : {4.0, 10.0, 60.0}) EXPECT_EQ(comp.module()->gainCurve(d) + d, 0.0) << "limiting";
    }
    s.slope = 0.5;
    s.knee = 0.0;
    comp.apply(s);
    comp.run(Signal(1, 0.1));
    const Module& m = *comp.module();
    EXPECT_EQ(m.getKneeLow(), 0.0);
    EXPECT_EQ(m.getKneeHigh(), 0.0);
    EXPECT_EQ(m.gainCurve(-1e-9), 0.0);
    EXPECT_EQ(m.gainCurve(1e-9), -0.5e-9) << "a sharp corner";
    EXPECT_EQ(m.gainCurve(std::nan("")), 0.0);
}

TEST(CModTransComp, SteadyLevelsLandOnTheCurveTimesTheMakeup) {
    CSettings s;
    s.feedback = 0.0;
    s.attack = 0.001;
    s.release = 0.004;
    for (double mode : {0.0, 1.0, 2.0}) {
        SCOPED_TRACE(mode);
        s.mode = mode;
        CComp comp(48000.0, s);
        for (double level : {-40.0, -23.0, -20.0, -17.0, 0.0, 12.0}) {
            SCOPED_TRACE(level);
            const Signal out = comp.run(Signal(24000, std::pow(10.0, level / 20)));
            const Module& m = *comp.module();
            const double g = std::exp(m.gainCurve(level - s.threshold) / kDb);
            double expected = m.getMakeupTarget() * g;
            if (mode == 2.0) {
                // The two branches balance their charge against their leak
                // short of the target reduction c: a = c * K / (1 + K).
                const auto& k = m.getCoefficients();
                const double balance = k.k2a / k.k2r + k.k3a / k.k3r;
                const double c = 1.0000000001 - g;
                expected = m.getMakeupTarget() * (1.0000000001 - c * balance / (1 + balance));
            }
            EXPECT_NEAR(out.back() / expected, 1.0, 1e-9);
        }
    }
}

// ---- Ballistics against a long-double simulation ----

LD refCoefficient(LD f, LD fs) {
    const LD c = std::cos(std::min(2 * 3.14159265358979323846264338327950288L * f / fs,
                                   3.14159265358979323846264338327950288L));
    return c - 1 + std::sqrt((2 - c) * (2 - c) - 1);
}

LD refSoftClip(LD c) {
    const LD a = std::fabs(c);
    return c * (0.8785524976458703L * a * c * c + 0.9403501925936697L * c * c + 2.423509618411691L * a +
                2.395631787739572L) /
           (std::fabs(0.8766349762624457L * c * a + c) * (c * c + 2.3636579090766805L) + 2.397102514234356L);
}

// The three models with t held at 1 (the makeup cancels in dB steps).
struct CRefModel {
    CRefModel(const CSettings& set, LD fs) : st(set) {
        s = clampedSlope(set.slope);
        const LD a = set.attack, b = set.release;
        ka = refCoefficient(1 / (0.955063424L * a), fs);
        kr = refCoefficient(1 / (1.36437632L * b), fs);
        kh = refCoefficient(200 / b, fs);
        k1a = refCoefficient(1 / ((set.feedback >= 0.5 ? 8 : 4) * a), fs);
        k1r = refCoefficient(1 / (1.5L * b), fs);
        k2a = refCoefficient(1 / (4 * a), fs);
        k2r = refCoefficient(1 / b, fs);
        k2d = refCoefficient(0.1023541453428864L, fs);
        k3a = refCoefficient(1 / (5.7556L * a), fs);
        k3r = refCoefficient(1 / (11.07953L * b), fs);
        k3d = refCoefficient(0.07300161012351289L, fs);
    }
    LD step(LD x) {
        const bool fb = st.feedback >= 0.5;
        const LD d = std::log((fb ? f : 1) * x) * kDb - st.threshold;
        const LD curve = kneeCurve(d, s, st.knee);
        if (st.mode == 0) {
            const LD g = std::exp(curve / kDb);
            LD* c[4] = {&s1, &s2, &s3, &s4};
            if (g < s1) {
                LD in = g;
                for (int i = 3; i >= 0; --i) in = *c[i] += (in - *c[i]) * ka;
            } else {
                LD in = g;
                for (int i = 0; i < 4; ++i) in = *c[i] += (in - *c[i]) * kr;
            }
            const LD r = (s1 + s2 + s3 + s4) / 4;
            f = std::sqrt(r);
            return r;
        }
        if (st.mode == 1) {
            e1 += (x - e1) * (x >= e1 ? 1 : kh);
            e2 += (e1 - e2) * (e1 >= e2 ? 1 : kh);
            e3 += (e2 - e3) * (e2 >= e3 ? 1 : kh);
            const LD gi = std::exp(-curve / kDb);
            if (gi >= q) {
                q += (gi - q) * k1a;
            } else {
                const LD z = (x + 1e-15L) / (e3 + 1e-15L);
                const LD z4 = z * z * z * z;
                const LD w = 1.00997771928565L * z * refSoftClip(2.7185737183958L * z4 * z4) *
                             refSoftClip(14.041918428777L * z4 * z * z - 3.02519170597311L * z4);
                q += (gi - q) * w * k1r;
            }
            f = 1 / q;
            return f * (fb ? f : 1);
        }
        if (c >= a) {
            y1 += (c - a) * k2a - y1 * k2r;
            y2 += (c - a) * k3a - y2 * k3r;
        } else {
            y1 -= y1 * k2r + a * k2d;
            y2 -= y2 * k3r + a * k3d;
        }
        a = std::min(y1 + y2, 0.999999L);
        c = 1.0000000001L - std::exp(curve / kDb);
        f = 1.0000000001L - a;
        return f * (fb ? f : 1);
    }

    CSettings st;
    LD s;
    LD ka, kr, kh, k1a, k1r, k2a, k2r, k2d, k3a, k3r, k3d;
    LD s1 = 1, s2 = 1, s3 = 1, s4 = 1, e1 = 1e-15L, e2 = 1e-15L, e3 = 1e-15L, q = 1, y1 = 1e-10L, y2 = 1e-10L,
       a = 2e-10L, c = 1e-10L, f = 1;
};

// Samples from `from` until the gain has moved 90% of its way (in dB) to
// the value at the end; -1 when it never does.
template <class T>
std::int32_t samplesTo90(const std::vector<T>& gain, std::size_t from) {
    const LD start = std::log(static_cast<LD>(gain[from - 1]));
    const LD end = std::log(static_cast<LD>(gain.back()));
    for (std::size_t i = from; i < gain.size(); ++i) {
        if (std::fabs(std::log(static_cast<LD>(gain[i])) - start) >= 0.9L * std::fabs(end - start)) {
            return static_cast<std::int32_t>(i - from);
        }
    }
    return -1;
}

struct CStep {
    Signal input;
    std::size_t up;    // first sample 20 dB above the threshold
    std::size_t down;  // first sample back at it
};

CStep stepInput(const CSettings& s, double rate) {
    const auto n = [rate](double seconds) { return static_cast<std::size_t>(seconds * rate); };
    const double low = std::pow(10.0, (s.threshold - 3.0) / 20), high = std::pow(10.0, (s.threshold + 20.0) / 20);
    CStep step;
    step.up = n(0.01);
    step.down = step.up + n(0.05 + 20 * s.attack);
    step.input.assign(step.down + n(0.05 + 6 * s.release), low);
    std::fill(step.input.begin() + static_cast<std::ptrdiff_t>(step.up),
              step.input.begin() + static_cast<std::ptrdiff_t>(step.down), high);
    return step;
}

TEST(CModTransComp, BallisticsFollowTheModelsEquations) {
    struct Times {
        double attack, release;
    };
    for (double rate : {44100.0, 96000.0}) {
        for (double mode : {0.0, 1.0, 2.0}) {
            for (double feedback : {0.0, 1.0}) {
                for (const Times times : {Times{0.002, 0.05}, Times{0.01, 0.15}}) {
                    SCOPED_TRACE("rate " + std::to_string(rate) + " mode " + std::to_string(mode) + " feedback " +
                                 std::to_string(feedback) + " attack " + std::to_string(times.attack));
                    CSettings s;
                    s.mode = mode;
                    s.feedback = feedback;
                    s.attack = times.attack;
                    s.release = times.release;
                    const CStep step = stepInput(s, rate);
                    CComp comp(rate, s);
                    const Signal out = comp.run(step.input);
                    CRefModel ref(s, rate);
                    std::vector<LD> expected(step.input.size());
                    for (std::size_t i = 0; i < step.input.size(); ++i) expected[i] = ref.step(step.input[i]);

                    const Signal attackPart(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(step.down));
                    const std::vector<LD> attackRef(expected.begin(),
                                                    expected.begin() + static_cast<std::ptrdiff_t>(step.down));
                    const std::int32_t a = samplesTo90(attackPart, step.up);
                    const std::int32_t r = samplesTo90(out, step.down);
                    ASSERT_GT(a, 0);
                    ASSERT_GT(r, 0);
                    EXPECT_NEAR(a, samplesTo90(attackRef, step.up), 1) << "attack";
                    EXPECT_NEAR(r, samplesTo90(expected, step.down), 1) << "release";
                }
            }
        }
    }
}

TEST(CModTransComp, DoublingATimeDoublesTheResponse) {
    struct Case {
        const char* what;
        double mode;
        bool release;
    };
    for (const Case c : {Case{"mode 0 attack", 0, false}, Case{"mode 0 release", 0, true},
                         Case{"mode 1 attack", 1, false}}) {
        SCOPED_TRACE(c.what);
        std::int32_t samples[2] = {};
        for (int k = 0; k < 2; ++k) {
            CSettings s;
            s.feedback = 0.0;
            s.mode = c.mode;
            s.attack = 0.01 * (c.release ? 1 : 1 + k);
            s.release = 0.1 * (c.release ? 1 + k : 1);
            const CStep step = stepInput(s, 48000.0);
            CComp comp(48000.0, s);
            const Signal out = comp.run(step.input);
            samples[k] = c.release ? samplesTo90(out, step.down)
                                   : samplesTo90(Signal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(
                                                                                       step.down)),
                                                 step.up);
        }
        ASSERT_GT(samples[0], 0);
        EXPECT_NEAR(static_cast<double>(samples[1]) / samples[0], 2.0, 0.04);
    }
}

TEST(CModTransComp, ModeChangeRestartsTheBallisticsThresholdChangeKeepsThem) {
    CSettings s;
    CComp comp(48000.0, s);
    const Signal loud(9600, std::pow(10.0, 0.0 / 20));
    const Signal settled = comp.run(loud);
    const double before = settled.back();
    const double s1 = comp.module()->getState().s1;
    ASSERT_LT(s1, 0.5);

    comp.g.set(Module::kThreshold, -19.0);
    const Signal afterThreshold = comp.run(Signal(1, loud[0]), 1);
    EXPECT_NEAR(afterThreshold[0], before, 1e-3 * before) << "the gain carries on";
    EXPECT_NEAR(comp.module()->getState().s1, s1, 1e-3);

    comp.g.set(Module::kMode, 1.0);
    const Signal afterMode = comp.run(Signal(1, loud[0]), 1);
    EXPECT_EQ(comp.module()->getState().s1, 1.0) << "reset values";
    EXPECT_GT(afterMode[0], 2 * before) << "the gain jumps back towards the reset value";

    // A new sample rate restarts too, with the coefficients of the new rate.
    comp.run(loud);
    ASSERT_GT(comp.module()->getState().q, 2.0);
    comp.g.graph.setInput({{0, 0}}, 96000.0);
    comp.run(Signal(1, loud[0]), 1);
    EXPECT_LT(comp.module()->getState().q, 1.01) << "the inverse gain restarted from 1";
    EXPECT_EQ(comp.module()->getCoefficients().kg, onePoleCoefficientLimited(125.0, 96000.0));
}

TEST(CModTransComp, ModeOneReleaseWeight) {
    EXPECT_NEAR(Module::releaseWeight(1.0, 1.0), 1.00038, 1e-5);
    EXPECT_NEAR(Module::releaseWeight(0.25, 1.0), -8.8e-8, 1e-9);
}

// ---- Makeup ----

TEST(CModTransComp, CalibrationSequenceStartsWithItsKnownValues) {
    double x[Module::kCalibrationLength];
    Module::calibrationSequence(x);
    EXPECT_EQ(x[0], 0.0008943975971771241);
    EXPECT_EQ(x[1], 0.34444648037420045);
    EXPECT_EQ(x[2], 0.37310686717496644);
    for (double v : x) {
        EXPECT_GT(v, 0.0);
        EXPECT_LE(v, 0.5 + 1e-10);
    }
}

TEST(CModTransComp, MakeupIsTrimOverTheGeometricMeanOfTheLastTwentyOutputs) {
    double sequence[Module::kCalibrationLength];
    Module::calibrationSequence(sequence);
    const Signal input(sequence, sequence + Module::kCalibrationLength);
    for (double mode : {0.0, 1.0, 2.0}) {
        for (double feedback : {0.0, 1.0}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " feedback " + std::to_string(feedback));
            CSettings s;
            s.threshold = -24.0;
            s.mode = mode;
            s.feedback = feedback;
            // The measurement is the module's own path at 200 Hz with t = 1,
            // which a 200 Hz module without automatic makeup reproduces.
            CComp plain(200.0, s);
            plain.g.set(Module::kAutoMakeup, 0.0);
            const Signal y = plain.run(input, 90);
            LD sum = 0;
            for (std::size_t i = 70; i < 90; ++i) sum += std::log(static_cast<LD>(y[i]));
            const double trim = 1.5;
            const double expected = static_cast<double>(trim / std::exp(sum / 20));

            double makeup[2];
            for (int k = 0; k < 2; ++k) {
                CComp comp(k == 0 ? 44100.0 : 96000.0, s);
                comp.g.set(Module::kMakeupTrim, trim);
                comp.run(Signal(4, 0.1));
                makeup[k] = comp.module()->getMakeupTarget();
                // Another change and back gives the same value again.
                comp.g.set(Module::kThreshold, -10.0);
                comp.run(Signal(4, 0.1));
                comp.g.set(Module::kThreshold, -24.0);
                comp.run(Signal(4, 0.1));
                EXPECT_EQ(comp.module()->getMakeupTarget(), makeup[k]);
            }
            EXPECT_NEAR(makeup[0], expected, 1e-12 * expected);
            EXPECT_EQ(makeup[0], makeup[1]) << "independent of the sample rate";
            EXPECT_GT(makeup[0], 1.0);
        }
    }
}

TEST(CModTransComp, OutputGainGlidesToANewMakeup) {
    CSettings s;
    CComp comp(48000.0, s);
    comp.run(Signal(4800, 0.01));
    const double first = comp.module()->getMakeupTarget();
    EXPECT_EQ(comp.module()->getState().t, first) << "a fresh module starts at its makeup";
    comp.g.set(Module::kAutoMakeup, 0.0);
    comp.g.set(Module::kOutputGain, 0.5);
    const Signal out = comp.run(Signal(48, 0.01), 48);
    EXPECT_EQ(comp.module()->getMakeupTarget(), 0.5);
    EXPECT_GT(out[0], 0.5) << "t glides at 125 Hz instead of jumping";
    EXPECT_LT(out[47], out[0]);
}

// ---- Inverted operation and the unbound default ----

TEST(CModTransComp, UnboundInvertedKeyCompresses) {
    test::CModuleGraph g;
    // Key 9 is not declared (the definition's last key is 10).
    g.build(test::moduleDoc("audio:modTransComp", {{0, "-20"}, {1, "0.25"}, {2, "0"}, {5, "0"}, {8, "0"}, {10, "0"}}));
    g.graph.setInput({{0, 0}}, 48000.0);
    g.graph.run({Signal(48000, 1.0)}, 512);
    EXPECT_NEAR(g.graph.sink->channels[0].back(), std::pow(10.0, -15.0 / 20), 1e-9) << "20 dB over at 4:1";
}

TEST(CModTransComp, InvertedOperationExpandsBelowTheThreshold) {
    CSettings s;
    s.knee = 0.0;
    s.slope = 0.5;
    CComp comp(48000.0, s);
    comp.g.set(Module::kInverted, 1.0);
    const Signal quiet = comp.run(Signal(96000, std::pow(10.0, -30.0 / 20)));
    const Module& m = *comp.module();
    EXPECT_EQ(m.getMakeupTarget(), 1.0) << "makeup is forced off: the output gain key";
    EXPECT_EQ(m.getMode(), 0);
    EXPECT_NEAR(quiet.back(), std::pow(10.0, -5.0 / 20), 1e-6) << "10 dB under the threshold at slope 0.5";
    const Signal loud = comp.run(Signal(96000, std::pow(10.0, -10.0 / 20)));
    EXPECT_NEAR(loud.back(), 1.0, 1e-6);
}

// ---- Blocks and real time ----

TEST(CModTransComp, BlockSizesDoNotChangeTheOutput) {
    CSettings s;
    s.attack = 0.001;
    s.release = 0.01;
    Signal in(6000);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.05 + 0.5 * std::fabs(std::sin(i * 0.01));
    // Without feedback the curve runs ahead of the ballistics in chunks.
    for (double feedback : {1.0, 0.0}) {
        SCOPED_TRACE(feedback);
        s.feedback = feedback;
        Signal reference;
        for (std::int32_t block : {6000, 1, 7, 512}) {
            SCOPED_TRACE(block);
            CComp comp(48000.0, s);
            const Signal out = comp.run(in, block);
            if (reference.empty()) {
                reference = out;
            } else {
                EXPECT_EQ(out, reference);
            }
        }
    }
}

// The smooth model's steps s += (v - s)·k run as s·(1 - k) + v·k: against
// the step form itself, with the library's log and exp, the output stays
// within 1e-12 over attacks and releases of every speed.
TEST(CModTransComp, SmoothModelStaysWithinRoundingOfItsStepForm) {
    Signal in;
    for (double db : {-50.0, -5.0, -25.0, 10.0, -70.0, -12.0}) {
        for (std::int32_t i = 0; i < 4000; ++i) in.push_back(std::pow(10.0, (db + 2 * std::sin(i * 0.01)) / 20));
    }
    const double times[][2] = {{0.0001, 0.005}, {0.01, 0.15}, {0.3, 5.0}};
    for (const auto& t : times) {
        SCOPED_TRACE(::testing::Message() << "attack " << t[0] << ", release " << t[1]);
        CSettings s;
        s.feedback = 0.0;
        s.attack = t[0];
        s.release = t[1];
        CComp comp(48000.0, s);
        const Signal out = comp.run(in, 512);
        const Module& m = *comp.module();
        const auto& k = m.getCoefficients();
        const double makeup = m.getMakeupTarget();
        double s1 = 1, s2 = 1, s3 = 1, s4 = 1, gain = makeup;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const double g = std::exp(m.gainCurve(std::log(in[i]) * kDb - s.threshold) / kDb);
            if (g < s1) {
                s4 += (g - s4) * k.ka;
                s3 += (s4 - s3) * k.ka;
                s2 += (s3 - s2) * k.ka;
                s1 += (s2 - s1) * k.ka;
            } else {
                s1 += (g - s1) * k.kr;
                s2 += (s1 - s2) * k.kr;
                s3 += (s2 - s3) * k.kr;
                s4 += (s3 - s4) * k.kr;
            }
            gain += (makeup - gain) * k.kg;
            const double expected = gain * (s1 + s2 + s3 + s4) * 0.25;
            ASSERT_NEAR(out[i], expected, 1e-12 * expected) << "sample " << i;
        }
    }
}

// The curve's polynomial kernels against the library form (std::log and
// std::exp per sample, the module's original arithmetic): over level steps
// through and past the knee, every model stays within 1e-12 of it.
TEST(CModTransComp, CurveKernelsStayWithinTheirBoundOfTheLibraryForm) {
    struct Case {
        const char* what;
        CSettings s;
    };
    auto settings = [](double threshold, double slope, double knee, double attack, double release, double mode,
                       double inverted = 0.0) {
        CSettings s;
        s.threshold = threshold;
        s.slope = slope;
        s.knee = knee;
        s.attack = attack;
        s.release = release;
        s.mode = mode;
        s.feedback = 0.0;
        s.inverted = inverted;
        return s;
    };
    const Case cases[] = {
        {"smooth, -20 dB, 4:1, knee 6", settings(-20, 0.25, 6, 0.01, 0.15, 0)},
        {"smooth, limiting, fast", settings(-3, 0.0, 0, 0.0001, 0.05, 0)},
        {"smooth, -10 dB, 1.5:1, knee 24, slow", settings(-10, 1 / 1.5, 24, 0.3, 5.0, 0)},
        {"smooth below the threshold", settings(-45, 0.5, 6, 0.01, 0.15, 0, 1)},
        {"peak, -16 dB, 4:1", settings(-16, 0.25, 6, 0.02, 0.08, 1)},
        {"peak, limiting", settings(-3, 0.0, 0, 0.0001, 0.05, 1)},
        {"dual, -14 dB, 2:1", settings(-14, 0.5, 6, 0.03, 0.3, 2)},
        {"dual, limiting", settings(-3, 0.0, 0, 0.0001, 0.05, 2)},
    };
    Signal in;
    for (double db : {-60.0, 0.0, -30.0, 6.0, -80.0, -18.0}) {
        for (std::int32_t i = 0; i < 3000; ++i) in.push_back(std::pow(10.0, (db + 3 * std::sin(i * 0.003)) / 20));
    }
    // The module comes with the first block: a silent one, the same for all.
    auto start = [&](std::int32_t level, const CSettings& s) {
        auto comp = std::make_unique<CComp>(48000.0, s);
        comp->run(Signal(1, 0.0));
        comp->module()->setGainCurveKernel(gainCurveKernelAt(level).kernel);
        return comp;
    };
    for (const Case& c : cases) {
        const Signal reference = start(0, c.s)->run(in, 256);
        for (std::int32_t level = 1; level < gainCurveKernelCount(); ++level) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << gainCurveKernelAt(level).name);
            const Signal out = start(level, c.s)->run(in, 256);
            ASSERT_EQ(out.size(), reference.size());
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_NEAR(out[i], reference[i], 1e-12 * std::max(1.0, std::fabs(reference[i]))) << "sample " << i;
            }
        }
    }
}

// Quiet chunks (the makeup computer's near-silent input, silence) take a
// shortcut: no curve, and once the ballistics rest a repeated output. It
// must give the full path's samples bit for bit, through the glide to rest,
// levels just either side of where it starts, and chunks that mix both.
TEST(CModTransComp, QuietShortcutGivesTheFullPathsSamples) {
    Signal noise(5000);
    std::uint32_t r = 1;
    for (double& v : noise) {
        r = r * 1664525u + 1013904223u;
        v = (static_cast<double>(r >> 8) / 16777216.0 - 0.5) * 4.5e-13;
    }
    Signal in = noise;
    in.insert(in.end(), 3000, 0.0);
    for (std::int32_t i = 0; i < 3000; ++i) in.push_back(0.3 + 0.2 * std::sin(i * 0.01));  // loud: a release follows
    in.insert(in.end(), noise.begin(), noise.end());
    // Around the level from which the shortcut is taken (-20 dB threshold,
    // 6 dB knee: 1 dB below -23 dB), and one loud sample inside a quiet run.
    for (std::int32_t i = 0; i < 3000; ++i) in.push_back(std::pow(10.0, (-24.0 + 0.002 * (i % 1000)) / 20));
    in.insert(in.end(), 2000, 1e-6);
    in[in.size() - 700] = 0.9;
    in.insert(in.end(), 12000, 1e-9);
    for (double mode : {0.0, 2.0}) {
        for (double threshold : {-20.0, -60.0}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << ", threshold " << threshold);
            CSettings s;
            s.feedback = 0.0;
            s.mode = mode;
            s.threshold = threshold;
            for (std::int32_t block : {512, 7}) {
                SCOPED_TRACE(block);
                CComp full(48000.0, s);
                full.run(Signal(1, 0.0));
                full.module()->setQuietShortcut(false);
                CComp quick(48000.0, s);
                quick.run(Signal(1, 0.0));
                EXPECT_EQ(quick.run(in, block), full.run(in, block));
            }
        }
    }
}

// Channels run through the ballistics two at a time: each gives what it
// gives alone, bit for bit, in every model, with quiet chunks in one
// channel of a pair only, and in blocks of any length.
TEST(CModTransComp, ChannelsTogetherGiveWhatEachGivesAlone) {
    auto level = [](double db) { return std::pow(10.0, db / 20); };
    // Channels 0 and 1 (a pair) rise and fall together, then drift apart,
    // and each has a quiet stretch the other does not.
    std::vector<Signal> in(3);
    for (std::int32_t i = 0; i < 7000; ++i) {
        in[0].push_back(i >= 3000 && i < 4000 ? 1e-9 : level(-6.0 + 4 * std::sin(i * 0.007)));
        const double apart = i < 2000 ? 0.007 * i : 0.011 * i;
        in[1].push_back(i >= 4500 && i < 5200 ? 2e-13 * std::sin(i * 0.3) : level(-10.0 + 5 * std::sin(apart)));
        in[2].push_back(level(-30.0 + 0.005 * i + 4 * std::sin(i * 0.007)));
    }
    struct Case {
        const char* what;
        double mode, feedback, inverted;
    };
    const Case cases[] = {
        {"smooth", 0, 0, 0}, {"smooth, inverted", 0, 0, 1}, {"peak", 1, 0, 0},
        {"dual", 2, 0, 0},   {"smooth, feedback", 0, 1, 0},
    };
    for (const Case& c : cases) {
        CSettings s;
        s.attack = 0.002;
        s.release = 0.05;
        s.mode = c.mode;
        s.feedback = c.feedback;
        s.inverted = c.inverted;
        for (std::int32_t block : {512, 7, 300}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", blocks of " << block);
            CComp all(48000.0, s, 3);
            all.g.graph.run(in, block);
            for (std::size_t ch = 0; ch < in.size(); ++ch) {
                SCOPED_TRACE(::testing::Message() << "channel " << ch);
                CComp alone(48000.0, s);
                EXPECT_EQ(all.g.graph.sink->channels[ch], alone.run(in[ch], block));
            }
        }
    }
}

// The channels of one process take the settings the first of them worked
// out only where every value behind them is the same: here one value at a
// time differs in the second channel's group.
TEST(CModTransComp, AChannelOfAnotherGroupKeepsItsOwnSettings) {
    auto level = [](double db) { return std::pow(10.0, db / 20); };
    Signal in;
    for (std::int32_t i = 0; i < 6000; ++i) in.push_back(level(-20.0 + 15 * std::sin(i * 0.003)));
    const double base[Module::kKeyCount] = {-20, 0.25, 6, 0.01, 0.25, 1, 1, 1, 1, 0, 0};
    struct Case {
        const char* what;
        std::int32_t key;
        double other;
        bool manualMakeup;
    };
    const Case cases[] = {
        {"threshold", Module::kThreshold, -35, false}, {"slope", Module::kSlope, 0.5, false},
        {"knee", Module::kKnee, 12, false},            {"attack", Module::kAttack, 0.003, false},
        {"release", Module::kRelease, 0.08, false},    {"automatic makeup", Module::kAutoMakeup, 0, false},
        {"output gain", Module::kOutputGain, 0.5, true}, {"trim", Module::kMakeupTrim, 2, false},
        {"feedback", Module::kFeedback, 0, false},     {"mode", Module::kMode, 2, false},
    };
    std::vector<test::CKey> keys;
    for (std::int32_t k = 0; k < Module::kKeyCount; ++k) keys.push_back({k, "0;0"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto valueOf = [&](std::int32_t key, std::int32_t group) {
            if (key == c.key && group == 1) return c.other;
            if (key == Module::kAutoMakeup && c.manualMakeup) return 0.0;
            return base[key];
        };
        test::CModuleGraph both;
        both.build(test::moduleDoc("audio:modTransComp", keys));
        for (std::int32_t k = 0; k < Module::kKeyCount; ++k)
            for (std::int32_t g = 0; g < 2; ++g) both.set(k, valueOf(k, g), g);
        both.graph.setInput({{0, 0}, {1, 1}}, 48000.0);
        both.graph.run({in, in}, 512);
        for (std::int32_t g = 0; g < 2; ++g) {
            SCOPED_TRACE(::testing::Message() << "group " << g);
            CComp alone;
            for (std::int32_t k = 0; k < Module::kKeyCount; ++k) alone.g.set(k, valueOf(k, g));
            EXPECT_EQ(both.graph.sink->channels[static_cast<std::size_t>(g)], alone.run(in));
        }
    }
}

TEST(CModTransComp, RunningAllocatesNothing) {
    for (double mode : {0.0, 1.0, 2.0}) {
        // One channel alone, and two that run as a pair without feedback.
        for (std::int32_t channels : {1, 2}) {
            for (double feedback : {1.0, 0.0}) {
                SCOPED_TRACE(::testing::Message() << "mode " << mode << ", " << channels << " channels, feedback "
                                                  << feedback);
                CSettings s;
                s.mode = mode;
                s.feedback = feedback;
                CComp comp(48000.0, s, channels);
                EXPECT_EQ(test::countAllocations(comp.g.graph, 256), 0);
            }
        }
    }
}

}  // namespace
}  // namespace qor
