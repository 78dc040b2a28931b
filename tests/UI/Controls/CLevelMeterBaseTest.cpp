#include "UI/Controls/CLevelMeterBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Audio/ParamTestSupport.h"
#include "Core/CAttrMap.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CUIParam.h"
#include "UI/Controls/LevelMeterTestSupport.h"

namespace qor {
namespace {

using test::str;
using test::takeMessage;
using test::Texts;
using test::values;

class CLevelMeterBaseTest : public test::CLevelMeterFixture {
protected:
    void make(const std::string& attrs, const std::string& inner = "", const std::string& before = "",
              const std::string& listenerInner = "") {
        CLevelMeterFixture::make("ui:level-meter-base", attrs, inner, before, listenerInner);
    }
    std::string sumPeak() { return str(meter->getAttrString("sum-peak")); }
    std::string sumValue() { return str(meter->getAttrString("sum-value")); }
    std::vector<double> thresholds() {
        std::vector<double> out;
        for (const auto& node : meter->thresholds) out.push_back(node.value);
        return out;
    }
};

TEST_F(CLevelMeterBaseTest, ReadoutsFollowTheFormatWithoutANegativeZero) {
    struct Case {
        const char* format;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"%.1f", -222.1, "-222.1"},  {"%.1f", -222.11, "-inf"}, {"%.1f", -300.0, "-inf"},
        {"%.1f", -0.04, "0.0"},      {"%.1f", -0.06, "-0.1"},   {"%.0f", -0.4, "0"},
        {"%+.1f", 0.04, "+0.0"},     {"", -6.0, ""},            {"", -300.0, "-inf"},
        {"%s", -6.02, "-6.0"},       {"%n%f", 1.0, "1.0"},      {"%.1f dB", -12.34, "-12.3 dB"},
    };
    ASSERT_NO_FATAL_FAILURE(make(""));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.value));
        meter->outFormat.set(c.format, "%.1f");
        EXPECT_EQ(str(meter->formatReadout(c.value)), c.text);
    }
}

TEST_F(CLevelMeterBaseTest, SumsCombineTheLiveChannelsOfTheFirstListener) {
    struct Case {
        std::int32_t combo;
        std::int32_t peakCombo;
        bool raw;
        const char* peak;
        const char* value;
    };
    using O = CLevelMeterListenerOwner;
    const Case cases[] = {
        {O::kComboRms, O::kComboMax, false, "-6.0", "-8.1"},   // 0.3953
        {O::kComboSum, O::kComboMax, false, "-6.0", "-8.5"},   // the mean, 0.375
        {O::kComboAvg, O::kComboMin, false, "-12.0", "-8.5"},
        {O::kComboSum, O::kComboMax, true, "0.5", "0.4"},      // linear
    };
    ASSERT_NO_FATAL_FAILURE(make(""));
    CError* error = meter->update();
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(sumPeak(), "-inf") << "no live channel";
    EXPECT_EQ(sumValue(), "-inf");
    EXPECT_EQ(meter->sumPeak, -300.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.combo) + " " + std::to_string(c.peakCombo));
        meter->comboMode = c.combo;
        meter->peakComboMode = c.peakCombo;
        meter->rawData = c.raw;
        listener->reset();
        feed(0, 0.5, 0.5);
        feed(1, 0.25, 0.25);
        EXPECT_EQ(sumPeak(), c.peak);
        EXPECT_EQ(sumValue(), c.value);
    }
    meter->rawData = false;
    listener->reset();
    EXPECT_EQ(sumValue(), "-inf") << "a reset reports silence";
}

TEST_F(CLevelMeterBaseTest, SurroundWeightsLeaveOutLfeAndCountRearsUnderRmsOnly) {
    struct Case {
        bool surround;
        std::int32_t combo;
        const char* peak;
        const char* value;
    };
    using O = CLevelMeterListenerOwner;
    const Case cases[] = {
        {true, O::kComboRms, "-14.0", "-15.4"},  // sqrt((3 * 0.01 + 2 * 1.41 * 0.04) / 5)
        {true, O::kComboSum, "-14.0", "-17.1"},  // mean of 0.1, 0.1, 0.1, 0.2, 0.2
        {false, O::kComboRms, "0.0", "-7.3"},    // lfe at full scale counts
    };
    ASSERT_NO_FATAL_FAILURE(make("use-channel-routing=\"1\" audio-channels-names=\"names\"", "",
                                 "<ui:value-list-manual name=\"names\"/>"));
    ASSERT_NO_FATAL_FAILURE(setItems("names", {"l", "r", "c", "lfe", "ls", "rs"}));
    const double levels[] = {0.1, 0.1, 0.1, 1.0, 0.2, 0.2};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.surround) + " " + std::to_string(c.combo));
        meter->surroundCombo = c.surround;
        meter->comboMode = c.combo;
        for (std::int32_t ch = 0; ch < 6; ++ch) feed(ch, levels[ch], levels[ch]);
        EXPECT_EQ(sumPeak(), c.peak);
        EXPECT_EQ(sumValue(), c.value);
    }
}

TEST_F(CLevelMeterBaseTest, ExportedReadoutsStandInForSilentChannelsOfTheSameGroup) {
    ASSERT_NO_FATAL_FAILURE(make("out-value-list=\"out\"", "", "<ui:value-list-manual name=\"out\"/>",
                                 "<ui:value-list-manual name=\"group-per-channel-values\"/>"));
    ASSERT_NO_FATAL_FAILURE(setItems("win.m.l.group-per-channel-values", {"0", "0", "1"}));
    listener->setChannelCount(3);
    feed(1, 0.5, 0.25);
    EXPECT_EQ(itemsOf("out"), (Texts{"-6.0", "-6.0", ""})) << "channel 0 shows channel 1, channel 2 nothing";
    meter->exportPeaks = true;
    feed(1, 0.5, 0.25);
    EXPECT_EQ(itemsOf("out"), (Texts{"-12.0", "-12.0", ""}));
    listener->setChannelCount(4);
    feed(3, 1.0, 1.0);
    EXPECT_EQ(itemsOf("out"), (Texts{"-12.0", "-12.0", "", "0.0"})) << "past the group list a channel is itself";
}

// Readouts skip formatting while a value rounds to the same text; every
// step must still show exactly what printf gives.
TEST_F(CLevelMeterBaseTest, SumReadoutsFollowEveryRoundingStepAndAFormatChange) {
    ASSERT_NO_FATAL_FAILURE(make(""));
    struct Case {
        const char* format;
        double level;
    };
    const Case cases[] = {
        {"%.1f", 0.5},    {"%.1f", 0.5001}, {"%.1f", 0.4999}, {"%.1f", 0.4941}, {"%.1f", 0.4943},
        {"%.1f", 1.0},    {"%.1f", 0.9995}, {"%.1f", 0.9994}, {"%.1f", 0.0},    {"%.1f", 0.5},
        {"%.2f", 0.5},    {"%.2f", 0.5001}, {"%.0f", 0.5001}, {"%.0f", 0.52},   {"%.0f", 0.56},
        {"%.0f dB", 0.56},  // the same rounding, another text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.level));
        meter->outFormat.set(c.format, "%.1f");
        feed(0, c.level, c.level);
        const double db = CLevelMeterListener::toDb(c.level);
        char text[64];
        std::snprintf(text, sizeof text, c.format, db);
        std::string expected = db < CLevelMeterBase::kLowestReadoutDb ? "-inf" : text;
        if (expected.find_first_not_of("-0.") == std::string::npos && expected[0] == '-') expected.erase(0, 1);
        EXPECT_EQ(sumValue(), expected);
        EXPECT_EQ(sumPeak(), expected);
    }
}

// The sums are followed from record to record; after every step they must
// equal a plain pass over the listener's channels (peaks exactly, levels
// within rounding), through the loudest channel falling, mode changes,
// resets and channel-count changes.
TEST_F(CLevelMeterBaseTest, FollowedSumsEqualAPlainPassAfterEveryStep) {
    ASSERT_NO_FATAL_FAILURE(make("accept-single-band=\"-1\""));
    meter->rawData = true;  // linear sums: compared before any decibels
    auto plain = [&](double& peak, double& level) {
        peak = 0.0;
        level = 0.0;
        std::int32_t counted = 0;
        for (std::int32_t c = 0; c < listener->getChannelCount(); ++c) {
            double p = 0.0;
            double l = 0.0;
            if (!listener->getChannelValue(c, p, l)) continue;
            const bool replaces = meter->peakComboMode == CLevelMeterBase::kComboMin ? p < peak : p > peak;
            if (counted == 0 || replaces) peak = p;
            level += meter->comboMode == CLevelMeterBase::kComboRms ? l * l : l;
            ++counted;
        }
        if (counted == 0) return;
        level /= counted;
        if (meter->comboMode == CLevelMeterBase::kComboRms) level = std::sqrt(level);
    };
    auto check = [&](std::int32_t step) {
        double peak = 0.0;
        double level = 0.0;
        plain(peak, level);
        ASSERT_EQ(meter->sumPeak, peak) << "step " << step;
        ASSERT_NEAR(meter->sumValue, level, 1e-9 * level) << "step " << step;
    };
    feed(0, 0.5, 0.9);
    feed(1, 0.25, 0.5);
    feed(0, 0.5, 0.1);
    EXPECT_EQ(meter->sumPeak, 0.5) << "the loudest channel fell; the next one leads";
    std::mt19937 random(7);
    std::uniform_real_distribution<double> exponent(-6.0, 0.5);
    for (std::int32_t step = 0; step < 3000; ++step) {
        const std::int32_t event = std::int32_t(random() % 100);
        if (event < 3) {
            if (event == 0) {
                meter->comboMode = std::int32_t(random() % 5);
                meter->peakComboMode = std::int32_t(random() % 5);
            } else if (event == 1) {
                listener->reset();
            } else {
                listener->setChannelCount(std::int32_t(random() % 7));
            }
            CError* error = meter->update();
            ASSERT_EQ(error, nullptr) << takeMessage(error);
        } else {
            feed(std::int32_t(random() % 6), std::pow(10.0, exponent(random)), std::pow(10.0, exponent(random)),
                 std::int32_t(random() % 3));
        }
        ASSERT_NO_FATAL_FAILURE(check(step));
    }
}

TEST_F(CLevelMeterBaseTest, FreezeWithStateFalseFreezesAndAGroupChangeThaws) {
    ASSERT_NO_FATAL_FAILURE(make("", "", "<content name=\"src\" is-active=\"1\"/>"));
    feed(0, 0.5, 0.5);
    auto freeze = [&](const char* state) {
        CAttrMap args;
        args.setText("source", "src");
        if (state) args.setText("state", state);
        CError* error = meter->runEvent("freeze", args);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    };
    ASSERT_NO_FATAL_FAILURE(freeze("false"));
    EXPECT_TRUE(listener->isFrozen);
    feed(0, 1.0, 1.0);
    EXPECT_EQ(sumPeak(), "-6.0") << "frozen: the last values stay";
    ASSERT_NO_FATAL_FAILURE(freeze("true"));
    EXPECT_FALSE(listener->isFrozen);
    EXPECT_EQ(sumPeak(), "-inf") << "thawing clears";
    ASSERT_NO_FATAL_FAILURE(freeze(nullptr));
    EXPECT_TRUE(listener->isFrozen) << "no state freezes too";

    EXPECT_EQ(object("src")->getAttrInt("is-active"), 1);
    CError* error = meter->runEvent("group-change");
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_FALSE(listener->isFrozen);
    EXPECT_EQ(object("src")->getAttrInt("is-active"), 0);
}

TEST_F(CLevelMeterBaseTest, SingleBandFilterFollowsItsAttribute) {
    ASSERT_NO_FATAL_FAILURE(make(""));
    EXPECT_EQ(meter->singleBand, 0) << "absent: band 0 only";
    feed(0, 0.5, 0.5, 1);
    EXPECT_EQ(listener->getChannelCount(), 0);
    CError* error = meter->setAttrInt("accept-single-band", -1, true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    feed(0, 0.5, 0.5, 1);
    EXPECT_EQ(listener->getBandCount(), 2) << "every band";
}

TEST_F(CLevelMeterBaseTest, ThresholdsComeFromTheThresholdParameterPerListedGroup) {
    ASSERT_NO_FATAL_FAILURE(make("threshold-bridge=\"gain\"",
                                 R"(<ui:ui-param name="ui-param-threshold" bridge="gain" group-selector="0"/>
                                    <ui:ui-param name="ui-param-threshold-enabled" bridge="scale" group-selector="0"/>)",
                                 R"(<ui:param-bridge name="gain" interface-client="client" param="plugin.modMain.gain"/>
                                    <ui:param-bridge name="scale" interface-client="client" param="plugin.modMain.scale"/>)",
                                 "<ui:value-list-manual name=\"group-per-channel-values\"/>"));
    CUIParam* threshold = param("win.m.ui-param-threshold");
    CUIParam* enabled = param("win.m.ui-param-threshold-enabled");
    ASSERT_EQ(meter->thresholdParam, threshold);
    ASSERT_EQ(meter->thresholdEnabledParam, enabled);
    enabled->setValue(0, -1, values(1.0));
    threshold->setValue(0, 1, values(3.0));
    tick();
    ASSERT_NO_FATAL_FAILURE(setItems("win.m.l.group-per-channel-values", {"1", "0", "1"}));
    EXPECT_EQ(thresholds(), (std::vector<double>{3.0, 1.0, 3.0}));
    EXPECT_EQ(meter->currentThresholdIndex, 0) << "a stored parameter is global: no group is marked";

    meter->thresholdInverse = true;
    meter->updateThresholds();
    EXPECT_EQ(thresholds(), (std::vector<double>{-3.0, -1.0, -3.0}));

    enabled->setValue(0, -1, values(0.0));
    tick();
    EXPECT_TRUE(thresholds().empty()) << "switched off";
}

TEST_F(CLevelMeterBaseTest, ThresholdBridgeWithoutItsParameterLeavesThresholdsEmpty) {
    ASSERT_NO_FATAL_FAILURE(make("threshold-bridge=\"gain\"", "", "",
                                 "<ui:value-list-manual name=\"group-per-channel-values\"/>"));
    ASSERT_NO_FATAL_FAILURE(setItems("win.m.l.group-per-channel-values", {"0", "1"}));
    EXPECT_TRUE(meter->hasThresholdBridge);
    EXPECT_TRUE(thresholds().empty());
}

TEST_F(CLevelMeterBaseTest, AMeterWithoutListenersFails) {
    ASSERT_NO_FATAL_FAILURE(make(""));
    CError* error = test::loadDocument(
        editor, R"(<document><test:view name="win2" is-root-view="true">
                     <ui:level-meter-base name="bare" combo-mode="sum" combo-mode-peak="max"/></test:view></document>)");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(takeMessage(error), "At least one listener object is required.");
}

TEST_F(CLevelMeterBaseTest, ARunningInstancesInputMeterReachesTheListenerThroughTheExchange) {
    ASSERT_NO_FATAL_FAILURE(openProduct(std::string(test::kVizExchangeXml) + R"(
        <test:view name="win" is-root-view="true">
          <ui:level-meter-base name="m" combo-mode="sum" combo-mode-peak="max" out-format="%.2f">
            <ui:level-meter-listener name="l" viz-name="plugin.modMain.meter-in"/>
          </ui:level-meter-base>
        </test:view>)"));
    meter = dynamic_cast<CLevelMeterBase*>(object("win.m"));
    listener = dynamic_cast<CLevelMeterListener*>(object("win.m.l"));
    ASSERT_NE(listener, nullptr);
    constexpr double kRate = 48000.0;
    core->setSampleRate(kRate);
    core->setChannelCounts(2, 0, 2);
    core->setInputFormat(true, false);
    core->setOutputFormat(true, false);
    core->startProcessing();
    // Half of full scale (-6.02 dBFS) at 1 kHz: every 48th sample is a crest.
    std::vector<double> in(512);
    std::vector<double> left(512);
    std::vector<double> right(512);
    std::int64_t n = 0;
    for (std::int32_t block = 0; block < 94; ++block) {
        for (double& x : in) x = 0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n++) / kRate);
        void* inputs[] = {in.data(), in.data()};
        void* outputs[] = {left.data(), right.data()};
        core->processBlock(inputs, outputs, 512);
        if (block % 2 == 1) tick();  // the editor's frames, about as often as the audio's
    }
    for (int i = 0; i < 4; ++i) tick();
    ASSERT_GE(listener->getChannelCount(), 1);
    for (std::int32_t ch = 0; ch < listener->getChannelCount(); ++ch) {
        bool live = false;
        EXPECT_NEAR(listener->getChannelDb(ch, true, live), -6.02, 0.01) << "channel " << ch;
        EXPECT_TRUE(live);
    }
    EXPECT_EQ(str(meter->getAttrString("sum-peak")), "-6.02");
}

}  // namespace
}  // namespace qor
