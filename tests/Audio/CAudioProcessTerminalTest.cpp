#include "Audio/CAudioProcessTerminalBase.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioLink.h"
#include "Audio/CAudioParam.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/TestModulesSupport.h"
#include "Core/CConsole.h"

namespace qor {
namespace {

using Signal = std::vector<double>;
using Osc = CAudioProcessTerminalBase::CXfadeOsc;

// The crossfade weight of sample j of an n-sample crossfade.
double fadeOut(std::int32_t j, std::int32_t n) { return 0.5 + 0.5 * std::cos(j * std::numbers::pi / n); }

Signal constant(std::size_t n, double v) { return Signal(n, v); }

Signal ramp(std::size_t n) {
    Signal s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<double>(i + 1);
    return s;
}

// One gain module definition, global per-group gain with the given options.
std::string gainDoc(const char* defAttrs, const char* gainDefaults = "1;1") {
    return std::string(R"(<document>
  <test:modGain name="gain" )") +
           defAttrs + R"(>
    <audio:param name="gain" is-global="true" element-size="1" converter="cvt.lin" min-values="0"
                 max-values="100" def-values=")" +
           gainDefaults + R"("/>
    <audio:param-alloc name="p0" param-name="gain" index="0"/>
  </test:modGain>
</document>)";
}

struct CTerminalFixture : ::testing::Test {
    CAudioProcessTerminalBase* build(const std::string& doc, const char* def = "gain") {
        CError* error = graph.load(doc);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        error = graph.build(def, "proc");
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        graph.drain();
        return dynamic_cast<CAudioProcessTerminalBase*>(graph.process);
    }
    void SetUp() override { test::moduleStats() = test::CModuleStats(); }

    test::CTestGraph graph;
};

// ---- Crossfade arithmetic ----

TEST(CAudioProcessTerminalMix, CrossfadeFollowsTheCosineWeights) {
    for (std::int32_t n : {1, 4, 8, 100}) {
        SCOPED_TRACE(n);
        Osc osc;
        CAudioProcessTerminalBase::startOscillator(osc, n);
        const std::int32_t len = n + 3;
        Signal a(static_cast<std::size_t>(len), 1.0), b(static_cast<std::size_t>(len), 3.0), out(a.size());
        std::int32_t pre = 0, rem = n;
        CAudioProcessTerminalBase::mixCrossfade(osc, pre, rem, a.data(), b.data(), out.data(), len);
        EXPECT_EQ(rem, 0);
        for (std::int32_t j = 0; j < n; ++j) {
            const double w = fadeOut(j, n);
            EXPECT_NEAR(out[static_cast<std::size_t>(j)], w * 1.0 + (1.0 - w) * 3.0, 1e-12) << j;
        }
        // The seam: the first sample is all old, past the end all new.
        EXPECT_DOUBLE_EQ(out[0], 1.0);
        for (std::int32_t j = n; j < len; ++j) EXPECT_EQ(out[static_cast<std::size_t>(j)], 3.0);
    }
}

TEST(CAudioProcessTerminalMix, PreDelayCopiesOldThenFadesAcrossBlocks) {
    // One pass over 20 samples equals blocks of 3: the state carries over.
    const std::int32_t n = 6, pre = 4, len = 20;
    Signal a = ramp(len), b(static_cast<std::size_t>(len), -1.0);
    Signal whole(static_cast<std::size_t>(len)), pieces(static_cast<std::size_t>(len));
    Osc osc;
    CAudioProcessTerminalBase::startOscillator(osc, n);
    std::int32_t p = pre, r = n;
    CAudioProcessTerminalBase::mixCrossfade(osc, p, r, a.data(), b.data(), whole.data(), len);
    Osc osc2;
    CAudioProcessTerminalBase::startOscillator(osc2, n);
    p = pre;
    r = n;
    for (std::int32_t at = 0; at < len; at += 3) {
        const std::int32_t k = std::min(3, len - at);
        CAudioProcessTerminalBase::mixCrossfade(osc2, p, r, a.data() + at, b.data() + at, pieces.data() + at, k);
    }
    for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_NEAR(pieces[i], whole[i], 1e-12) << i;
    for (std::size_t i = 0; i < static_cast<std::size_t>(pre); ++i) EXPECT_EQ(whole[i], a[i]);
    for (std::int32_t j = 0; j < n; ++j) {
        const double w = fadeOut(j, n);
        const auto i = static_cast<std::size_t>(pre + j);
        EXPECT_NEAR(whole[i], w * a[i] + (1.0 - w) * b[i], 1e-12);
    }
    for (std::int32_t i = pre + n; i < len; ++i) EXPECT_EQ(whole[static_cast<std::size_t>(i)], -1.0);
}

TEST(CAudioProcessTerminalMix, EmptyCrossfadeSwitchesAfterThePreDelay) {
    Osc osc;
    CAudioProcessTerminalBase::startOscillator(osc, 0);
    EXPECT_TRUE(std::isfinite(osc.coefficient));
    Signal a(5, 1.0), b(5, 2.0), out(5);
    std::int32_t pre = 2, rem = 0;
    CAudioProcessTerminalBase::mixCrossfade(osc, pre, rem, a.data(), b.data(), out.data(), 5);
    EXPECT_EQ(out, (Signal{1, 1, 2, 2, 2}));
    // A missing input reads as silence.
    pre = 1;
    CAudioProcessTerminalBase::mixCrossfade(osc, pre, rem, nullptr, b.data(), out.data(), 3);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 2.0);
}

// ---- Key table and parameter hand-over ----

TEST_F(CTerminalFixture, KeyTableIsInKeyOrderWithTheEntriesFlags) {
    auto* proc = build(R"(<document>
  <test:modGain name="gain">
    <audio:param name="gain" is-global="true" element-size="1" converter="cvt.lin" min-values="0"
                 max-values="100" def-values="1"/>
    <audio:param-alloc name="c" param-name="other" index="2" use-all-groups="true"/>
    <audio:param-alloc name="a" param-name="gain" index="0"/>
    <audio:param-alloc name="b" param-name="local" index="1" is-smooth-update="true"/>
  </test:modGain>
</document>)");
    ASSERT_NE(proc, nullptr);
    ASSERT_EQ(proc->getKeyCount(), 3);
    EXPECT_EQ(proc->getHighestKey(), 2);
    const bool smooth[] = {false, true, false};
    const bool allGroups[] = {false, false, true};
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(proc->getKeyEntry(i).key, i);
        EXPECT_EQ(proc->getKeyEntry(i).isSmoothUpdate, smooth[i]);
        EXPECT_EQ(proc->getKeyEntry(i).useAllGroups, allGroups[i]);
        // Something to read for every key, even one nothing provides.
        EXPECT_NE(proc->getKeyEntry(i).values, nullptr);
    }
    EXPECT_EQ(proc->getKeyEntry(0).values, &graph.param("proc.gain")->getAudioCopy());
}

TEST_F(CTerminalFixture, UnknownKeyIsLoggedAndLeavesTheSlot) {
    auto* proc = build(gainDoc(""));
    ASSERT_NE(proc, nullptr);
    const CAudioParamStorage* slot = reinterpret_cast<const CAudioParamStorage*>(&graph);
    test::CConsoleCapture console;
    proc->regModuleParam(7, &slot);
    EXPECT_EQ(slot, reinterpret_cast<const CAudioParamStorage*>(&graph));
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "regModuleParam error 7 // proc");
    proc->regModuleParam(0, &slot);
    EXPECT_EQ(slot, &graph.param("proc.gain")->getAudioCopy());
}

TEST_F(CTerminalFixture, CrossfadeLengthComesFromTheDefinitionWithAFloor) {
    struct Case {
        const char* attrs;
        double rate;
        double seconds;
        std::int32_t samples;
    };
    const Case cases[] = {
        {"", 44100.0, 0.0001, 4},                      // absent: 4.41 samples
        {R"(xfade-length="0.001")", 44100.0, 0.001, 44},
        {R"(xfade-length="0.00005")", 44100.0, 0.0001, 4},
        {R"(xfade-length="-1")", 48000.0, 0.0001, 5},  // 4.8 rounds up
        {R"(xfade-length="0.01")", 1000.0, 0.01, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        test::CTestGraph local;
        ASSERT_EQ(local.load(gainDoc(c.attrs)), nullptr);
        ASSERT_EQ(local.build("gain", "proc"), nullptr);
        auto* proc = dynamic_cast<CAudioProcessTerminalBase*>(local.process);
        EXPECT_DOUBLE_EQ(proc->getXfadeLength(), c.seconds);
        local.setInput({{0, 0}}, c.rate);
        local.runBlock({constant(4, 1.0)});
        EXPECT_EQ(proc->getXfadeSamples(), c.samples);
    }
}

// ---- Per-channel and whole running ----

TEST_F(CTerminalFixture, PerChannelRunsOneModulePerChannelWithItsGroup) {
    auto* proc = build(gainDoc("", "2;3"));
    ASSERT_NE(proc, nullptr);
    graph.setInput({{0, 0}, {1, 1}}, 44100.0);
    graph.runBlock({constant(8, 1.0), constant(8, 10.0)});
    ASSERT_EQ(proc->getEntryCount(), 2);
    EXPECT_EQ(proc->getRunCount(), 2);
    EXPECT_EQ(proc->getEntry(0)->module->channel, 0);
    EXPECT_EQ(proc->getEntry(1)->module->channel, 1);
    EXPECT_EQ(proc->getEntry(1)->module->channelGroup, 1);
    EXPECT_EQ(graph.sink->channels[0], constant(8, 2.0));
    EXPECT_EQ(graph.sink->channels[1], constant(8, 30.0));
    EXPECT_EQ(graph.sink->lastGroup[1], 1);
    EXPECT_EQ(test::moduleStats().created, 2);

    // Mono: the module of channel 1 waits in the spare list ...
    graph.setInput({{0, 0}}, 44100.0);
    graph.runBlock({constant(4, 1.0)});
    EXPECT_EQ(proc->getEntryCount(), 1);
    EXPECT_EQ(proc->getSpareCount(), 1);
    EXPECT_EQ(proc->getRunCount(), 1);
    EXPECT_EQ(graph.sink->lastChannelCount, 1);
    // ... and serves it again when it returns, without a new instance.
    graph.setInput({{0, 0}, {1, 1}}, 44100.0);
    graph.runBlock({constant(4, 1.0), constant(4, 1.0)});
    EXPECT_EQ(proc->getEntryCount(), 2);
    EXPECT_EQ(proc->getSpareCount(), 0);
    EXPECT_EQ(test::moduleStats().created, 2);
    EXPECT_EQ(graph.sink->channels[1].back(), 3.0);
}

TEST_F(CTerminalFixture, WholeModeRunsOneModuleForEveryChannel) {
    auto* proc = build(gainDoc(R"(is-terminal-whole="true")", "2;3"));
    ASSERT_NE(proc, nullptr);
    graph.setInput({{0, 0}, {1, 1}, {4, 1}}, 44100.0);
    graph.runBlock({constant(4, 1.0), constant(4, 2.0), constant(4, 3.0)});
    ASSERT_EQ(proc->getEntryCount(), 1);
    const CAudioModule* module = proc->getEntry(0)->module;
    EXPECT_EQ(module->channel, -1);
    EXPECT_EQ(module->inputCount, 3);
    EXPECT_EQ(module->outputCount, 3);
    EXPECT_EQ(proc->getRunCount(), 1);
    // The process's group decides, not the channels' groups.
    EXPECT_EQ(graph.sink->channels[0], constant(4, 2.0));
    EXPECT_EQ(graph.sink->channels[1], constant(4, 4.0));
    EXPECT_EQ(graph.sink->channels[4], constant(4, 6.0));
    EXPECT_EQ(graph.sink->lastGroup[4], 1);
}

TEST_F(CTerminalFixture, GroupedModeRunsOneModulePerGroupOverItsChannels) {
    auto* proc = build(gainDoc(R"(is-terminal-grouped="true")", "2;3"));
    ASSERT_NE(proc, nullptr);
    graph.setInput({{0, 0}, {1, 1}, {4, 1}}, 44100.0);
    graph.runBlock({constant(4, 1.0), constant(4, 2.0), constant(4, 3.0)});
    ASSERT_EQ(proc->getEntryCount(), 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        const CAudioModule* module = proc->getEntry(i)->module;
        EXPECT_EQ(module->channel, -1);
        EXPECT_EQ(module->inputCount, module->channelGroup == 0 ? 1 : 2) << "group " << module->channelGroup;
    }
    // Each group's channels get that group's setting.
    EXPECT_EQ(graph.sink->channels[0], constant(4, 2.0));
    EXPECT_EQ(graph.sink->channels[1], constant(4, 6.0));
    EXPECT_EQ(graph.sink->channels[4], constant(4, 9.0));
    // One group left: its module stays, the other waits as a spare.
    graph.setInput({{0, 1}, {1, 1}}, 44100.0);
    graph.runBlock({constant(4, 1.0), constant(4, 2.0)});
    ASSERT_EQ(proc->getEntryCount(), 1);
    EXPECT_EQ(proc->getEntry(0)->module->inputCount, 2);
    EXPECT_EQ(graph.sink->channels[0].back(), 3.0);
    EXPECT_EQ(graph.sink->channels[1].back(), 6.0);
    EXPECT_EQ(test::moduleStats().created, 2);
}

TEST_F(CTerminalFixture, ChangeReachesTheModulesOfItsGroupInTheNextBlock) {
    auto* proc = build(gainDoc(""));
    ASSERT_NE(proc, nullptr);
    graph.setInput({{0, 0}, {1, 1}}, 44100.0);
    graph.runBlock({constant(4, 1.0), constant(4, 1.0)});
    const std::int32_t updates = test::moduleStats().updates;
    graph.setParam("proc.gain", 0, 5.0);
    graph.runBlock({constant(4, 1.0), constant(4, 1.0)});  // not drained yet: no change
    EXPECT_EQ(graph.sink->channels[0].back(), 1.0);
    graph.drain();
    graph.runBlock({constant(4, 1.0), constant(4, 1.0)});
    EXPECT_EQ(test::moduleStats().updates, updates + 1);  // channel 0's module only
    EXPECT_EQ(graph.sink->channels[0], (Signal{1, 1, 1, 1, 1, 1, 1, 1, 5, 5, 5, 5}));
    EXPECT_EQ(graph.sink->channels[1], constant(12, 1.0));
    // The process watches its own group only.
    graph.setParam("proc.gain", 1, 7.0);
    graph.drain();
    graph.runBlock({constant(4, 1.0), constant(4, 1.0)});
    EXPECT_EQ(test::moduleStats().updates, updates + 1);
    EXPECT_EQ(graph.sink->channels[1].back(), 1.0);
    EXPECT_EQ(proc->getCrossfadeCount(), 0);
}

TEST_F(CTerminalFixture, AllGroupsParameterMarksEveryModule) {
    auto* proc = build(R"(<document>
  <test:modGain name="gain">
    <audio:param name="gain" is-global="true" element-size="1" converter="cvt.lin" min-values="0"
                 max-values="100" def-values="1;1"/>
    <audio:param-alloc name="p0" param-name="gain" index="0" use-all-groups="true"/>
  </test:modGain>
</document>)");
    ASSERT_NE(proc, nullptr);
    graph.setInput({{0, 0}, {1, 1}}, 44100.0);
    graph.runBlock({constant(4, 1.0), constant(4, 1.0)});
    const std::int32_t updates = test::moduleStats().updates;
    graph.setParam("proc.gain", 1, 7.0);
    graph.drain();
    graph.runBlock({constant(4, 1.0), constant(4, 1.0)});
    EXPECT_EQ(test::moduleStats().updates, updates + 2);
    EXPECT_EQ(graph.sink->channels[0].back(), 1.0);
    EXPECT_EQ(graph.sink->channels[1].back(), 7.0);
}

TEST_F(CTerminalFixture, KeysWithAGapStillReachTheirModules) {
    // Keys 0 and 5: the change of key 5 is found by its own entry, not by
    // a position the table does not have.
    auto* proc = build(R"(<document>
  <test:modGain name="gain">
    <audio:param name="gain" is-global="true" element-size="1" converter="cvt.lin" min-values="0"
                 max-values="100" def-values="1"/>
    <audio:param name="other" is-global="true" element-size="1" converter="cvt.lin" min-values="0"
                 max-values="100" def-values="1"/>
    <audio:param-alloc name="a" param-name="gain" index="0"/>
    <audio:param-alloc name="b" param-name="other" index="5"/>
  </test:modGain>
</document>)");
    ASSERT_NE(proc, nullptr);
    ASSERT_EQ(proc->getKeyCount(), 2);
    EXPECT_EQ(proc->getHighestKey(), 5);
    graph.setInput({{0, 0}}, 44100.0);
    graph.runBlock({constant(4, 1.0)});
    EXPECT_EQ(proc->getEntry(0)->module->flagTableSize, 6);
    const std::int32_t updates = test::moduleStats().updates;
    graph.setParam("proc.other", 0, 9.0);
    graph.drain();
    graph.runBlock({constant(4, 1.0)});
    EXPECT_EQ(test::moduleStats().updates, updates + 1);
    EXPECT_EQ(graph.sink->channels[0].back(), 1.0);
}

// ---- Smooth updates ----

TEST_F(CTerminalFixture, SmoothUpdateCrossfadesToTheNewInstance) {
    auto* proc = build(gainDoc(R"(is-smooth-update="true" xfade-length="0.008")"));
    ASSERT_NE(proc, nullptr);
    graph.setInput({{0, 0}}, 1000.0);  // 8 crossfade samples
    graph.runBlock({constant(5, 1.0)});
    const CAudioModule* first = proc->getEntry(0)->module;
    graph.setParam("proc.gain", 0, 3.0);
    graph.drain();
    for (int b = 0; b < 4; ++b) graph.runBlock({constant(5, 1.0)});

    const Signal& out = graph.sink->channels[0];
    ASSERT_EQ(out.size(), 25u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(out[i], 1.0);
    for (std::int32_t j = 0; j < 8; ++j) {
        const double w = fadeOut(j, 8);
        EXPECT_NEAR(out[5 + static_cast<std::size_t>(j)], w * 1.0 + (1.0 - w) * 3.0, 1e-12) << j;
    }
    for (std::size_t i = 13; i < out.size(); ++i) EXPECT_EQ(out[i], 3.0);
    // No step beyond what the crossfade itself makes.
    const double maxStep = 2.0 * std::numbers::pi / 8 * 0.5 + 1e-9;
    for (std::size_t i = 1; i < out.size(); ++i) EXPECT_LE(std::fabs(out[i] - out[i - 1]), maxStep);

    // The timer ended it: the old instance waits for reuse.
    EXPECT_EQ(proc->getCrossfadeCount(), 0);
    EXPECT_EQ(proc->getRunCount(), 1);
    EXPECT_EQ(proc->getSpareCount(), 1);
    EXPECT_EQ(proc->getSpare(0), first);
    EXPECT_NE(proc->getEntry(0)->module, first);

    // The next change reuses it.
    graph.setParam("proc.gain", 0, 2.0);
    graph.drain();
    graph.runBlock({constant(5, 1.0)});
    EXPECT_EQ(proc->getEntry(0)->module, first);
    EXPECT_EQ(test::moduleStats().created, 2);
}

TEST_F(CTerminalFixture, ChangeDuringACrossfadeIsAppliedWhenItIsDone) {
    auto* proc = build(gainDoc(R"(is-smooth-update="true" xfade-length="0.008")"));
    ASSERT_NE(proc, nullptr);
    graph.setInput({{0, 0}}, 1000.0);
    graph.runBlock({constant(4, 1.0)});
    graph.setParam("proc.gain", 0, 3.0);
    graph.drain();
    graph.runBlock({constant(4, 1.0)});
    ASSERT_EQ(proc->getCrossfadeCount(), 1);
    graph.setParam("proc.gain", 0, 5.0);
    graph.drain();
    graph.runBlock({constant(4, 1.0)});
    EXPECT_TRUE(proc->getEntry(0)->replaceAgain);
    for (int b = 0; b < 8; ++b) graph.runBlock({constant(4, 1.0)});

    const Signal& out = graph.sink->channels[0];
    // The first crossfade runs its full course from 1 to 3 ...
    for (std::int32_t j = 0; j < 8; ++j) {
        const double w = fadeOut(j, 8);
        EXPECT_NEAR(out[4 + static_cast<std::size_t>(j)], w * 1.0 + (1.0 - w) * 3.0, 1e-12) << j;
    }
    // ... then a second one from 3 to 5 starts once its timer fired.
    // Its first sample is still all old, so it starts one before the first
    // value that differs.
    std::size_t second = 12;
    while (second < out.size() && out[second] == 3.0) ++second;
    --second;
    EXPECT_GE(second, 12u);  // never before the first one has run its course
    ASSERT_LT(second + 8, out.size());
    for (std::int32_t j = 0; j < 8; ++j) {
        const double w = fadeOut(j, 8);
        EXPECT_NEAR(out[second + static_cast<std::size_t>(j)], w * 3.0 + (1.0 - w) * 5.0, 1e-12) << j;
    }
    EXPECT_EQ(out.back(), 5.0);
    EXPECT_EQ(proc->getCrossfadeCount(), 0);
    EXPECT_EQ(proc->getEntryCount() + proc->getSpareCount(), test::moduleStats().created);
}

TEST_F(CTerminalFixture, LatencyGainOfTheNewInstancePreDelaysTheCrossfade) {
    auto* proc = build(R"(<document>
  <test:modDelay name="delay" is-smooth-update="true" xfade-length="0.004">
    <audio:param name="delay" is-global="true" element-size="1" converter="cvt.lin" min-values="0"
                 max-values="63" def-values="1"/>
    <audio:param-alloc name="p0" param-name="delay" index="0"/>
  </test:modDelay>
</document>)",
                       "delay");
    ASSERT_NE(proc, nullptr);
    graph.setInput({{0, 0}}, 1000.0);  // 4 crossfade samples
    const Signal in = ramp(40);
    graph.runBlock({Signal(in.begin(), in.begin() + 10)});
    EXPECT_EQ(graph.sink->lastLatency[0], 1);
    graph.setParam("proc.delay", 0, 3.0);
    graph.drain();
    for (int b = 1; b < 4; ++b) graph.runBlock({Signal(in.begin() + b * 10, in.begin() + b * 10 + 10)});

    const Signal& out = graph.sink->channels[0];
    ASSERT_EQ(out.size(), 40u);
    auto old = [&](std::size_t i) { return i >= 1 ? in[i - 1] : 0.0; };
    auto neu = [&](std::size_t i) { return i >= 3 ? in[i - 3] : 0.0; };
    for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(out[i], old(i)) << i;  // 3 samples of pre-delay
    for (std::int32_t j = 0; j < 4; ++j) {
        const auto i = 13 + static_cast<std::size_t>(j);
        const double w = fadeOut(j, 4);
        EXPECT_NEAR(out[i], w * old(i) + (1.0 - w) * neu(i), 1e-12) << i;
    }
    for (std::size_t i = 17; i < 40; ++i) EXPECT_EQ(out[i], neu(i)) << i;
    // The consumers learn the new latency.
    EXPECT_EQ(graph.sink->lastLatency[0], 3);
    EXPECT_EQ(proc->getCrossfadeCount(), 0);
}

TEST_F(CTerminalFixture, ImmediateChangeOfLatencyIsAnnouncedToConsumers) {
    auto* proc = build(R"(<document>
  <test:modDelay name="delay">
    <audio:param name="delay" is-global="true" element-size="1" converter="cvt.lin" min-values="0"
                 max-values="63" def-values="1"/>
    <audio:param-alloc name="p0" param-name="delay" index="0"/>
  </test:modDelay>
</document>)",
                       "delay");
    ASSERT_NE(proc, nullptr);
    graph.setInput({{0, 0}}, 1000.0);
    graph.runBlock({constant(4, 1.0)});
    EXPECT_EQ(graph.sink->lastLatency[0], 1);
    graph.setParam("proc.delay", 0, 3.0);
    graph.drain();
    graph.runBlock({constant(4, 1.0)});
    EXPECT_EQ(graph.sink->lastLatency[0], 3);
    EXPECT_EQ(proc->getCrossfadeCount(), 0);
}

TEST_F(CTerminalFixture, FormatChangeEndsACrossfadeAtOnce) {
    auto* proc = build(gainDoc(R"(is-smooth-update="true" xfade-length="0.05")"));
    ASSERT_NE(proc, nullptr);
    graph.setInput({{0, 0}}, 1000.0);
    graph.runBlock({constant(4, 1.0)});
    graph.setParam("proc.gain", 0, 3.0);
    graph.drain();
    graph.runBlock({constant(4, 1.0)});
    ASSERT_EQ(proc->getCrossfadeCount(), 1);
    ASSERT_EQ(proc->getRunCount(), 2);
    graph.setInput({{0, 0}}, 2000.0);
    graph.runBlock({constant(4, 1.0)});
    EXPECT_EQ(proc->getCrossfadeCount(), 0);
    EXPECT_EQ(proc->getRunCount(), 1);
    EXPECT_EQ(proc->getXfadeSamples(), 100);
    EXPECT_EQ(graph.sink->channels[0].back(), 3.0);
    EXPECT_EQ(proc->getActiveTimerCount(), 0);
}

TEST_F(CTerminalFixture, ResetEndsCrossfadesAndResetsTheModules) {
    auto* proc = build(gainDoc(R"(is-smooth-update="true" xfade-length="0.05")"));
    ASSERT_NE(proc, nullptr);
    graph.setInput({{0, 0}, {1, 0}}, 1000.0);
    graph.runBlock({constant(4, 1.0), constant(4, 1.0)});
    graph.setParam("proc.gain", 0, 3.0);
    graph.drain();
    graph.runBlock({constant(4, 1.0), constant(4, 1.0)});
    ASSERT_EQ(proc->getCrossfadeCount(), 2);
    test::moduleStats().resets = 0;
    proc->reset();
    EXPECT_EQ(test::moduleStats().resets, 2);
    EXPECT_EQ(proc->getCrossfadeCount(), 0);
    EXPECT_EQ(proc->getRunCount(), 2);
    EXPECT_EQ(proc->getSpareCount(), 2);
    EXPECT_EQ(proc->getActiveTimerCount(), 0);
    graph.runBlock({constant(4, 1.0), constant(4, 1.0)});
    EXPECT_EQ(graph.sink->channels[0].back(), 3.0);
}

// ---- Outputs ----

TEST_F(CTerminalFixture, WithoutConsumersTheOutputBuffersGoBack) {
    auto* proc = build(gainDoc(""));
    ASSERT_NE(proc, nullptr);
    graph.process->removeInput(graph.sink, 0, 0);
    graph.setInput({{0, 0}, {1, 0}}, 44100.0);
    for (int b = 0; b < 3; ++b) {
        for (std::int32_t c = 0; c < 2; ++c) {
            double* buffer = allocBlockBuffer(graph.row, 64 * 8);
            for (int i = 0; i < 64; ++i) buffer[i] = 1.0;
            graph.input->putData(c, buffer);
        }
        graph.input->blockLength = 64;
        graph.process->processBlock();
    }
    // Every buffer ever made waits in the lists again.
    EXPECT_EQ(graph.arena->countWaitingBuffers(), graph.row->newBlocks);
    EXPECT_TRUE(graph.arena->listsAreSound());
    EXPECT_EQ(graph.row->refusedReleases, 0);
}

TEST_F(CTerminalFixture, SeveralConsumersShareOneBuffer) {
    auto* proc = build(gainDoc(""));
    ASSERT_NE(proc, nullptr);
    test::CTestSink second(64);
    second.bufferLists = graph.row;
    graph.process->addInput(&second, 0, 0);
    graph.setInput({{0, 0}}, 44100.0);
    graph.runBlock({constant(8, 2.0)});
    second.processBlock();
    EXPECT_EQ(second.channels[0], constant(8, 2.0));
    EXPECT_EQ(graph.sink->channels[0], constant(8, 2.0));
    EXPECT_EQ(graph.arena->countWaitingBuffers(), graph.row->newBlocks);
    graph.process->removeInput(&second, 0, 0);
}

TEST_F(CTerminalFixture, SecondPortChannelsAreFoundByIdAndGroup) {
    auto* proc = build(R"(<document>
  <test:modSum name="sum" is-terminal-whole="true"/>
</document>)",
                       "sum");
    ASSERT_NE(proc, nullptr);
    graph.setInput({{0, 0}, {1, 1}}, 44100.0);
    CAudioLink* side = graph.process->addOutputLink(1, 0);
    CAudioChannelInfo infos[2];
    infos[0].id = 1;
    infos[0].channelGroup = 1;
    infos[1].id = 3;
    infos[1].channelGroup = 0;
    CAudioProcessBase::setLinkFormat(side, infos, 2, 44100.0);
    auto feed = [&](std::int32_t id, double v) {
        double* buffer = allocBlockBuffer(graph.row, 4 * 8);
        for (int i = 0; i < 4; ++i) buffer[i] = v;
        side->putData(id, buffer);
    };
    feed(1, 100.0);
    feed(3, 1000.0);
    side->blockLength = 4;
    graph.runBlock({constant(4, 1.0), constant(4, 2.0)});
    EXPECT_EQ(graph.sink->channels[0], constant(4, 1.0));  // no channel 0 of group 0 in port 1
    EXPECT_EQ(graph.sink->channels[1], constant(4, 102.0));

    const CAudioModule* module = proc->getEntry(0)->module;
    CAudioChannelInfo** found[2] = {};
    // One channel: failing an exact match, the last one of the same group.
    proc->getInputBuffer(found, module->inputChannels, 1, 1);
    ASSERT_NE(found[0], nullptr);
    EXPECT_EQ((*found[0])->id, 3);
    proc->getInputBuffer(found, module->inputChannels + 1, 1, 1);
    ASSERT_NE(found[0], nullptr);
    EXPECT_EQ((*found[0])->id, 1);
    // A port that does not exist gives nothing.
    found[0] = found[1] = reinterpret_cast<CAudioChannelInfo**>(&graph);
    proc->getInputBuffer(found, module->inputChannels, 2, 5);
    EXPECT_EQ(found[0], nullptr);
    EXPECT_EQ(found[1], nullptr);
}

}  // namespace
}  // namespace qor
