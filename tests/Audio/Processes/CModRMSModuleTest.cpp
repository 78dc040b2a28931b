#include "Audio/Processes/CModRMSModule.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModConventions.h"
#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

struct CRms {
    explicit CRms(const char* frequency = "100", const char* stages = "0", double rate = 48000.0) {
        g.build(test::moduleDoc("audio:modRMS", {{0, frequency}, {1, stages}}));
        g.graph.setInput({{0, 0}}, rate);
    }
    Signal run(const Signal& in, std::int32_t block = 256) {
        const std::size_t before = g.graph.sink->channels[0].size();
        g.graph.run({in}, block);
        const Signal& all = g.graph.sink->channels[0];
        return Signal(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    test::CModuleGraph g;
};

Signal sine(std::size_t n, double frequency, double rate, double amplitude = 1.0) {
    Signal s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = amplitude * std::sin(2 * kModPi * frequency * i / rate);
    return s;
}

TEST(CModRMS, FollowsTheSmoothedSquareExactly) {
    for (const char* stages : {"0", "1", "3"}) {
        SCOPED_TRACE(stages);
        CRms rms("250", stages);
        const Signal in = sine(3000, 440.0, 48000.0, 0.8);
        const Signal out = rms.run(in, 100);
        const double k = onePoleCoefficient(250.0, 48000.0);
        double m1 = 0.0, m2 = 0.0;
        const bool two = std::string(stages) != "0";
        for (std::size_t i = 0; i < in.size(); ++i) {
            m1 += (in[i] * in[i] - m1) * k;
            m2 += (m1 - m2) * k;
            ASSERT_EQ(out[i], std::sqrt(two ? m2 : m1) + 1e-15) << i;
        }
    }
}

// Channels run side by side in pairs (an odd one alone); each still gets
// exactly its own recursion with its group's coefficient.
TEST(CModRMS, ChannelsTogetherFollowTheirOwnSmoothedSquareExactly) {
    for (const char* stages : {"0", "1"}) {
        SCOPED_TRACE(stages);
        test::CModuleGraph g;
        g.build(test::moduleDoc("audio:modRMS", {{0, "250;40"}, {1, stages}}));
        g.graph.setInput({{0, 0}, {1, 1}, {2, 0}}, 48000.0);
        const std::vector<Signal> in = {sine(2000, 440.0, 48000.0, 0.8), sine(2000, 97.0, 48000.0, 0.3),
                                        sine(2000, 3000.0, 48000.0, 0.5)};
        g.graph.run(in, 100);
        const double k[3] = {onePoleCoefficient(250.0, 48000.0), onePoleCoefficient(40.0, 48000.0),
                             onePoleCoefficient(250.0, 48000.0)};
        const bool two = std::string(stages) != "0";
        for (std::size_t ch = 0; ch < in.size(); ++ch) {
            SCOPED_TRACE(::testing::Message() << "channel " << ch);
            const Signal& out = g.graph.sink->channels[ch];
            ASSERT_EQ(out.size(), in[ch].size());
            double m1 = 0.0, m2 = 0.0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                m1 += (in[ch][i] * in[ch][i] - m1) * k[ch];
                m2 += (m1 - m2) * k[ch];
                ASSERT_EQ(out[i], std::sqrt(two ? m2 : m1) + 1e-15) << i;
            }
        }
    }
}

TEST(CModRMS, LevelsOfKnownSignals) {
    CRms constant("100", "0");
    // The smoother stalls a few units of the last place below 1.
    EXPECT_NEAR(constant.run(Signal(48000, 1.0)).back(), 1.0 + 1e-15, 1e-14);
    CRms silent("100", "1");
    EXPECT_EQ(silent.run(Signal(64, 0.0)).back(), 1e-15) << "never exactly 0";
    CRms sineLevel("5", "1");
    EXPECT_NEAR(sineLevel.run(sine(96000, 1000.0, 48000.0)).back(), std::sqrt(0.5), 1e-4);
}

TEST(CModRMS, FrequenciesPastNyquistFoldBack) {
    CRms rms("30000");
    rms.run(Signal(4, 0.5));
    EXPECT_NEAR(rms.g.module<CModRMSModule>()->getCoefficient(), onePoleCoefficient(18000.0, 48000.0), 1e-12);
}

TEST(CModRMS, ParameterChangeRestartsFromZero) {
    CRms rms("100");
    rms.run(Signal(48000, 1.0));
    rms.g.set(CModRMSModule::kFrequency, 120.0);
    const Signal out = rms.run(Signal(1, 1.0), 1);
    const double k = onePoleCoefficient(120.0, 48000.0);
    EXPECT_EQ(out[0], std::sqrt(k) + 1e-15) << "the level briefly reads low";
}

TEST(CModRMS, RunningAllocatesNothing) {
    CRms rms("100", "1");
    rms.g.graph.setInput({{0, 0}, {1, 0}}, 48000.0);
    EXPECT_EQ(test::countAllocations(rms.g.graph, 128), 0);
}

}  // namespace
}  // namespace qor
