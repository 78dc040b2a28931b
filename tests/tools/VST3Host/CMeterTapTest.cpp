// The module's meter tap on the product bundle: a host without an editor
// reads the plug-in's own meters, and they agree with what the host
// measures itself.
#include "CMeterTap.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CHostPlugin.h"
#include "CVST3Module.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace qorhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

class CMeterTapTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(module.load(QOR_PRODUCT_BUNDLE, error)) << error;
        ASSERT_TRUE(plugin.create(module.factory(), error)) << error;
        plugin.arrange({SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo});
        ASSERT_TRUE(plugin.start(48000.0, 512, true, false, error)) << error;
    }
    void TearDown() override {
        tap.reset();
        plugin.stop();
        plugin.destroy();
        std::string error;
        EXPECT_TRUE(module.unload(error)) << error;
    }

    // Blocks of a 1 kHz sine at `peak` on both main channels, silence on
    // the sidechain; the tap drained after each.
    void runSine(double peak, int blocks) {
        runSine(plugin, peak, blocks, mFrame, [&] {
            if (tap)
                for (const CMeterTap::CReading& r : tap->drain()) latest[r.source + "/" + std::to_string(r.channel)] = r;
        });
    }
    template <typename AfterBlock>
    static void runSine(CHostPlugin& on, double peak, int blocks, long& frame, AfterBlock afterBlock) {
        std::vector<double> samples(512), silence(512, 0.0);
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < 512; ++i) samples[i] = peak * std::sin(2.0 * M_PI * 1000.0 * (frame + i) / 48000.0);
            frame += 512;
            for (int c = 0; c < on.inputChannels(0); ++c) on.setInput(0, c, samples.data(), 512);
            for (int c = 0; c < on.inputChannels(1); ++c) on.setInput(1, c, silence.data(), 512);
            ASSERT_EQ(on.process(512), kResultOk);
            on.host().runDueTimers();
            afterBlock();
        }
    }

    CVST3Module module;
    CHostPlugin plugin;
    std::unique_ptr<CMeterTap> tap;
    std::map<std::string, CMeterTap::CReading> latest;
    long mFrame = 0;
};

TEST_F(CMeterTapTest, ReadsTheInputOutputAndReductionMetersOfEveryChannel) {
    const std::vector<std::string> sources = {"plugin.modMain.meter-in", "plugin.modMain.meter-out",
                                              "plugin.modMain.meter-gr"};
    tap = CMeterTap::open(module, plugin.component(), sources);
    ASSERT_NE(tap, nullptr);
    runSine(std::pow(10.0, -12.0 / 20.0), 94);  // a second
    for (const std::string& source : sources) {
        // Linked at 100 % (the default), both channels share one reduction.
        const int channels = source == "plugin.modMain.meter-gr" ? 1 : 2;
        for (int channel = 0; channel < channels; ++channel) {
            SCOPED_TRACE(source + " channel " + std::to_string(channel));
            const auto it = latest.find(source + "/" + std::to_string(channel));
            ASSERT_NE(it, latest.end());
            EXPECT_GT(it->second.time, 0.5);
            EXPECT_TRUE(std::isfinite(it->second.level));
        }
    }
    // The RMS of a −12 dBFS sine.
    EXPECT_NEAR(20.0 * std::log10(latest["plugin.modMain.meter-in/0"].level), -15.01, 0.05);
    // The default threshold is −18 dB: the sine is reduced.
    EXPECT_LT(latest["plugin.modMain.meter-gr/0"].level, 1.0);
    EXPECT_GT(latest["plugin.modMain.meter-gr/0"].level, 0.0);

    // Nothing processed since: nothing new.
    EXPECT_TRUE(tap->drain().empty());
}

// Spectrum records queued among the meters' are passed over: the meter
// readings after them still arrive whole, and no spectrum becomes a reading.
TEST_F(CMeterTapTest, SpectraListenedAlongsideLeaveTheMeterReadings) {
    tap = CMeterTap::open(module, plugin.component(),
                          {"plugin.modMain.spectrum-in", "plugin.modMain.meter-in", "plugin.modMain.spectrum-out",
                           "plugin.modMain.meter-out"});
    ASSERT_NE(tap, nullptr);
    runSine(std::pow(10.0, -12.0 / 20.0), 94);
    std::vector<std::string> keys;
    for (const auto& [key, reading] : latest) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"plugin.modMain.meter-in/0", "plugin.modMain.meter-in/1",
                                              "plugin.modMain.meter-out/0", "plugin.modMain.meter-out/1"}));
    EXPECT_NEAR(20.0 * std::log10(latest["plugin.modMain.meter-in/1"].level), -15.01, 0.05);
}

// A drain after many blocks carries the extremes of every record since the
// drain before: exactly those a drain after each block sees in its latest
// readings, on a twin instance fed the same loud then quiet sine.
TEST_F(CMeterTapTest, ASeldomDrainKeepsTheExtremesOfEveryRecord) {
    const std::vector<std::string> sources = {"plugin.modMain.meter-in", "plugin.modMain.meter-gr"};
    tap = CMeterTap::open(module, plugin.component(), sources);
    ASSERT_NE(tap, nullptr);
    std::map<std::string, std::pair<double, double>> everyBlock;  // lowest, highest of the latest levels
    auto drainEach = [&] {
        for (const CMeterTap::CReading& r : tap->drain()) {
            auto [it, added] = everyBlock.emplace(r.source + "/" + std::to_string(r.channel),
                                                  std::pair{r.level, r.level});
            it->second = {std::min(it->second.first, r.level), std::max(it->second.second, r.level)};
            EXPECT_EQ(r.lowest, r.level);  // one record a block at most
            EXPECT_EQ(r.highest, r.level);
        }
    };
    runSine(plugin, 1.0, 30, mFrame, drainEach);
    runSine(plugin, 0.01, 60, mFrame, drainEach);

    std::string error;
    CHostPlugin twin;
    ASSERT_TRUE(twin.create(module.factory(), error)) << error;
    twin.arrange({SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo});
    ASSERT_TRUE(twin.start(48000.0, 512, true, false, error)) << error;
    {
        std::unique_ptr<CMeterTap> seldom = CMeterTap::open(module, twin.component(), sources);
        ASSERT_NE(seldom, nullptr);
        long frame = 0;
        runSine(twin, 1.0, 30, frame, [] {});
        runSine(twin, 0.01, 60, frame, [] {});
        const std::vector<CMeterTap::CReading> once = seldom->drain();
        EXPECT_EQ(once.size(), everyBlock.size());
        for (const CMeterTap::CReading& r : once) {
            SCOPED_TRACE(r.source + " channel " + std::to_string(r.channel));
            const auto it = everyBlock.find(r.source + "/" + std::to_string(r.channel));
            ASSERT_NE(it, everyBlock.end());
            EXPECT_EQ(r.lowest, it->second.first);
            EXPECT_EQ(r.highest, it->second.second);
            EXPECT_LT(r.lowest, r.highest);
        }
    }
    twin.stop();
    twin.destroy();
}

TEST_F(CMeterTapTest, TapsOnlyInstancesOfTheModule) {
    EXPECT_EQ(CMeterTap::open(module, nullptr, {"plugin.modMain.meter-in"}), nullptr);
    CVST3Module unloaded;
    EXPECT_EQ(CMeterTap::open(unloaded, plugin.component(), {"plugin.modMain.meter-in"}), nullptr);
}

}  // namespace
}  // namespace qorhost
