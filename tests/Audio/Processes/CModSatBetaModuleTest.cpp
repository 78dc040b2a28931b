#include "Audio/Processes/CModSatBetaModule.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModConventions.h"
#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;
using LD = long double;

struct CSat {
    double drive = 1.0, p0 = 0.1, p1 = 0.1, q = 0.0, beta = 0.5, fl = 1000.0, fb = 200.0, fa = 1000.0,
           gamma = 0.5, bias = 0.0, exponent = 0.0;
    double key(std::int32_t k) const {
        const double v[] = {drive, p0, p1, q, beta, fl, fb, fa, gamma, bias, exponent};
        return v[k];
    }
};

// The model written out once more in long double.
struct CRef {
    CRef(const CSat& s, LD fs) : k(s) {
        // The coefficients as the shared formula gives them: its c - 1
        // cancels at low frequencies, an error that would otherwise grow
        // through the DC trackers and swamp the model's own arithmetic.
        const auto coefficient = [fs](LD f) {
            return static_cast<LD>(onePoleCoefficient(static_cast<double>(f), static_cast<double>(fs)));
        };
        k10 = coefficient(10);
        kl = s.fl <= 21000 ? coefficient(s.fl) : 1;
        kb = coefficient(s.fb);
        ka = coefficient(s.fa);
        f0 = operatingPoint();
        g = s.drive < 1 ? s.drive : std::sqrt(static_cast<LD>(s.drive));
        LD sum = 0;
        for (int i = 0; i <= 5; ++i) {
            const LD b = 0.2L * i, c0 = transfer(0, b);
            for (int j = 0; j <= 5; ++j) {
                const LD m = 0.05L + 0.12L * j;
                sum += std::pow(m / (transfer(-m * g, b) - c0), 2) + std::pow(m / (transfer(m * g, b) - c0), 2);
            }
        }
        const LD r = std::sqrt(sum / 72);
        n = g > 1 ? -r * std::pow(g, static_cast<LD>(s.exponent)) : -r;
        const LD t0 = transfer(0, 0.5L);
        for (auto& st : stages) st = {t0, 0, 0, 0, 0};
    }
    static LD clip(LD c) {
        const LD a = std::fabs(c);
        return c * (0.8785524976458703L * a * c * c + 0.9403501925936697L * c * c + 2.423509618411691L * a +
                    2.395631787739572L) /
               (std::fabs(0.8766349762624457L * c * a + c) * (c * c + 2.3636579090766805L) + 2.397102514234356L);
    }
    LD transfer(LD a, LD b) const {
        const LD v = a + k.beta + b * (f0 - k.beta);
        const LD kk = 0.999999L * (k.p0 + (k.p1 - k.p0) * b);
        if (v >= 0) return v <= kk ? v : kk + (1 - kk) * clip((v - kk) / (1 - kk));
        const LD kn = 0.999999L - (0.999999L - kk) * (1 - k.q);
        const LD u = v / 0.9L;
        if (u >= -kn) return v;
        const LD dn = 1.0000000000287557e-6L - (kk - 0.999999L) * (1 - k.q);
        return 0.9L * (-kn + dn * clip((u + kn) / dn));
    }
    LD operatingPoint() const {
        const LD k0 = 0.999999L * k.p0, beta = k.beta;
        LD f;
        if (beta < 0) {
            const LD u = beta / 0.9L;
            f = u >= -k0 ? beta : 0.9L * (-k0 + (1 - k0) * clip((u + k0) / (1 - k0)));
        } else {
            f = beta <= k0 ? beta : k0 + (1 - k0) * clip((beta - k0) / (1 - k0));
        }
        const LD k1 = 0.999999L * k.p1;
        if (f > k1) {
            const LD c = (f - k1) / (1 - k1);
            f = k1 + (1 - k1) * std::atanh(c);
        }
        return f;
    }
    struct Stage {
        LD m, o, ha, hb, hc;
    };
    LD bias(Stage& s, LD in) {
        s.ha += (in - s.ha) * kb;
        s.hb += (in - (s.ha + s.hb)) * ka;
        s.hc += (clip(k.gamma * s.hb) - s.hc) * ka;
        return 0.5L * s.hc + 0.5L;
    }
    LD out(Stage& s, LD t) {
        s.m += (t - s.m) * k10;
        s.o += (t - (s.m + s.o)) * kl;
        return s.o * n;
    }
    LD step(LD x, LD second, bool hasSecond) {
        LD b = bias(stages[0], u2);
        const LD t1 = transfer(-x * g, b);
        b = bias(stages[1], y3);
        u1 = out(stages[0], t1);
        const LD t2 = transfer(u1 * g, b);
        u2 = out(stages[1], t2);
        b = bias(stages[2], y3);
        y3 = out(stages[2], transfer(u2 * g, b));
        if (hasSecond) y3 *= second;
        return k.bias >= 0.5 ? b - 0.5L : y3;
    }

    CSat k;
    LD k10, kl, kb, ka, f0, g, n;
    Stage stages[3];
    LD u1 = 0, u2 = 0, y3 = 0;
};

test::CModuleGraph* build(test::CModuleGraph& g, const CSat& s, bool second) {
    std::vector<std::string> values;
    for (std::int32_t k = 0; k < CModSatBetaModule::kKeyCount; ++k) values.push_back(std::to_string(s.key(k)));
    std::vector<test::CKey> keys;
    for (std::int32_t k = 0; k < CModSatBetaModule::kKeyCount; ++k) {
        keys.push_back({k, values[static_cast<std::size_t>(k)].c_str()});
    }
    g.build(test::moduleDoc("audio:modSatBeta", keys));
    for (std::int32_t k = 0; k < CModSatBetaModule::kKeyCount; ++k) g.set(k, s.key(k));
    g.graph.setInput({{0, 0}}, 48000.0);
    if (second) g.graph.setSideInput({{0, 0}}, 48000.0);
    return &g;
}

Signal drum(std::size_t n) {
    Signal x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = 0.9 * std::sin(0.05 * i) * std::exp(-0.0005 * static_cast<double>(i % 4000)) + 0.3 * std::sin(0.31 * i);
    }
    return x;
}

TEST(CModSatBeta, MatchesTheLongDoubleModel) {
    struct Case {
        const char* what;
        CSat sat;
        bool second;
    };
    std::vector<Case> cases(8);
    cases[0] = {"defaults", CSat(), false};
    cases[1].what = "hot drive, asymmetric knees";
    cases[1].sat.drive = 4.0;
    cases[1].sat.p0 = 0.05;
    cases[1].sat.p1 = 0.6;
    cases[1].sat.q = 0.4;
    cases[2].what = "soft drive below 1, negative offset";
    cases[2].sat.drive = 0.25;
    cases[2].sat.beta = -0.3;
    cases[3].what = "no low-pass, drive exponent";
    cases[3].sat.fl = 22000.0;
    cases[3].sat.drive = 9.0;
    cases[3].sat.exponent = 1.0;
    cases[4].what = "second input";
    cases[4].second = true;
    cases[5].what = "bias signal out";
    cases[5].sat.bias = 1.0;
    cases[6].what = "bias signal out with a second input";
    cases[6].sat.bias = 1.0;
    cases[6].second = true;
    cases[7].what = "offset above the knees";
    cases[7].sat.beta = 0.95;
    cases[7].sat.p0 = 0.3;
    cases[7].sat.p1 = 0.8;
    cases[7].sat.gamma = 2.0;
    const Signal x = drum(6000);
    Signal s2(x.size());
    for (std::size_t i = 0; i < s2.size(); ++i) s2[i] = 0.5 + 0.4 * std::sin(0.002 * i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CModuleGraph g;
        build(g, c.sat, c.second);
        g.graph.run({x}, 256, c.second ? std::vector<Signal>{s2} : std::vector<Signal>{});
        const Signal& out = g.graph.sink->channels[0];
        ASSERT_EQ(out.size(), x.size());
        CRef ref(c.sat, 48000.0L);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const LD expected = ref.step(x[i], s2[i], c.second);
            ASSERT_NEAR(out[i], static_cast<double>(expected), 1e-10) << i;
        }
    }
}

TEST(CModSatBeta, DerivedValues) {
    struct Case {
        double drive, exponent, fl;
        double g;
        double kl;  // -1: a real low-pass
    };
    for (const Case c : {Case{0.25, 0, 1000, 0.25, -1}, Case{4, 0, 1000, 2, -1}, Case{4, 1, 22000, 2, 1},
                         Case{1, 1, 21000, 1, -1}}) {
        SCOPED_TRACE(c.drive);
        CSat s;
        s.drive = c.drive;
        s.exponent = c.exponent;
        s.fl = c.fl;
        test::CModuleGraph g;
        build(g, s, false);
        g.graph.runBlock({Signal(4, 0.0)});
        const CModSatBetaModule& m = *g.module<CModSatBetaModule>();
        EXPECT_NEAR(m.getDriveGain(), c.g, 1e-15);
        if (c.kl > 0) {
            EXPECT_EQ(m.getLowPassCoefficient(), c.kl);
        } else {
            EXPECT_LT(m.getLowPassCoefficient(), 1.0);
        }
        const double r = m.slopeNorm(m.getDriveGain());
        const double expected = c.exponent == 1 && c.drive > 1 ? -c.g * r : -r;
        EXPECT_NEAR(m.getNormalisation(), expected, 1e-12 * r);
    }
}

TEST(CModSatBeta, CurveShape) {
    CSat s;
    s.p0 = s.p1 = 0.3;
    test::CModuleGraph g;
    build(g, s, false);
    g.graph.runBlock({Signal(1, 0.0)});
    const CModSatBetaModule& m = *g.module<CModSatBetaModule>();
    // With equal knees the bias only moves the working point.
    const double shift = m.getOperatingPoint() - 0.5;
    for (double b : {0.0, 0.5, 1.0}) {
        EXPECT_NEAR(m.transfer(-0.6, b), -0.6 + 0.5 + b * shift, 1e-15) << "linear part at bias " << b;
    }
    EXPECT_NEAR(m.transfer(-50.0, 0.0), -0.9, 3e-3) << "negative side saturates near -0.9";
    EXPECT_NEAR(m.transfer(50.0, 0.0), 1.0, 3e-3) << "positive side near 1";
}

TEST(CModSatBeta, BiasOutputIsSlowAndBounded) {
    CSat s;
    s.bias = 1.0;
    test::CModuleGraph g;
    build(g, s, false);
    g.graph.run({drum(48000)}, 512);
    for (double v : g.graph.sink->channels[0]) {
        // Half the soft clip, which overshoots 1 by a hair.
        ASSERT_GE(v, -0.502);
        ASSERT_LE(v, 0.502);
    }
}

TEST(CModSatBeta, UnboundOutputSwitchGivesAudio) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modSatBeta", {{0, "2"}}));
    g.graph.setInput({{0, 0}}, 48000.0);
    const Signal x = drum(2000);
    g.graph.run({x}, 500);
    CRef ref([] {
        CSat s;
        s.drive = 2.0;
        return s;
    }(), 48000.0L);
    const Signal& out = g.graph.sink->channels[0];
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(out[i], static_cast<double>(ref.step(x[i], 0, false)), 1e-10);
}

TEST(CModSatBeta, RunningAllocatesNothing) {
    test::CModuleGraph g;
    build(g, CSat(), true);
    EXPECT_EQ(test::countAllocations(g.graph, 128), 0);
}

}  // namespace
}  // namespace qor
