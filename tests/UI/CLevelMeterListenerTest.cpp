#include "UI/CLevelMeterListener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioVizData.h"
#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Core/DocumentTestSupport.h"
#include "Other/InterfaceClientTestSupport.h"
#include "Other/InterfaceTestSupport.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CVizExchange.h"
#include "UI/WindowServicesTestSupport.h"

namespace qor {
namespace {

using test::errorText;

using Calls = std::vector<std::string>;

// An owner that writes down what its listeners tell it.
class CRecordingMeterOwner : public CObject, public CLevelMeterListenerOwner {
public:
    static CObject* create() { return new CRecordingMeterOwner; }
    CError* initChilds() override {
        if (CError* error = CObject::initChilds()) return error;
        return CLevelMeterListenerOwner::init(*this);
    }
    CError* onListenerUpdate() override {
        calls.push_back("update");
        return nullptr;
    }
    void onBandValue(std::int32_t listener, std::int32_t band, double time) override {
        calls.push_back(line("band", listener, band, time));
    }
    void onChannelValue(std::int32_t listener, std::int32_t channel, double time) override {
        calls.push_back(line("channel", listener, channel, time));
    }
    void onRawValue(std::int32_t listener, std::int32_t channel, double time, double level, double peak) override {
        calls.push_back(line("raw", listener, channel, time) + " " + std::to_string(level) + " " + std::to_string(peak));
    }
    bool isRawData() override { return rawData; }
    void onGroupPerChannelChanged() override { calls.push_back("groups"); }
    void onChannelCountChanged(std::int32_t listener) override { calls.push_back("count " + std::to_string(listener)); }
    Calls take() {
        Calls out;
        out.swap(calls);
        return out;
    }

    Calls calls;
    bool rawData = false;

private:
    static std::string line(const char* what, std::int32_t listener, std::int32_t index, double time) {
        std::ostringstream out;
        out << what << " " << listener << " " << index << " " << time;
        return out.str();
    }
};

// An editor root with the exchange at "ui.viz-exchange" and a recording
// owner "owner" holding the listener "owner.l" of the stream "meters".
class CLevelMeterListenerTest : public test::CClientFixture {
protected:
    void SetUp() override {
        CClientFixture::SetUp();
        test::registerCreator("audio:interface-client", &CAudioInterfaceClient::create,
                              &CAudioInterfaceClient::initHandlerTable);
        test::registerCreator("ui:viz-exchange", &CVizExchange::create, &CVizExchange::initHandlerTable);
        test::registerCreator("ui:level-meter-listener", &CLevelMeterListener::create,
                              &CLevelMeterListener::initHandlerTable);
        test::registerCreator("test:plain-timer", &CApplication::createPlainObject);
        test::registerCreator("test:meter-owner", &CRecordingMeterOwner::create);
        test::registerCreator("content", &CApplication::createPlainObject);
        test::registerCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
        client = makeClient<CAudioInterfaceClient>("audio:interface-client");
        ASSERT_NE(client, nullptr);
    }

    CError* load(const std::string& listenerAttrs, const std::string& ownerAttrs = "",
                 const std::string& before = "", const std::string& inner = "") {
        const std::string xml =
            "<document><qor:template name=\"frame-timer\" base=\"test:plain-timer\"/>"
            "<qor:template name=\"tick-timer\" base=\"test:plain-timer\"/>"
            "<content name=\"ui\"><ui:viz-exchange name=\"viz-exchange\" interface-client=\"client\" "
            "timer-tag=\"frame-timer\" fps=\"30\"/></content>" +
            before + "<test:meter-owner name=\"owner\" combo-mode=\"sum\" combo-mode-peak=\"max\" " + ownerAttrs +
            "><ui:level-meter-listener name=\"l\" " +
            (listenerAttrs.find("viz-name") == std::string::npos ? "viz-name=\"meters\" " : "") + listenerAttrs +
            ">" + inner + "</ui:level-meter-listener></test:meter-owner></document>";
        CError* error = CObject::loadXMLData(root, test::embedDocument(test::compileFixture(xml)), true);
        owner = dynamic_cast<CRecordingMeterOwner*>(root->findObject("owner"));
        listener = dynamic_cast<CLevelMeterListener*>(root->findObject("owner.l"));
        if (owner) owner->take();
        return error;
    }

    void make(const std::string& listenerAttrs, const std::string& ownerAttrs = "", const std::string& before = "",
              const std::string& inner = "") {
        CError* error = load(listenerAttrs, ownerAttrs, before, inner);
        ASSERT_EQ(error, nullptr) << errorText(error);
        ASSERT_NE(owner, nullptr);
        ASSERT_NE(listener, nullptr);
    }

    void feed(std::int32_t channel, std::int32_t band, double level, double peak, std::int32_t group = 0,
              const char* stream = "meters") {
        CAudioVizDataMeter record;
        record.channel = channel;
        record.element = band;
        record.group = group;
        record.time = 1.5;
        record.level = level;
        record.peak = peak;
        listener->onVizRecord(stream, record);
    }

    double db(std::int32_t channel, bool peak, bool* live = nullptr) {
        bool isLive = false;
        const double value = listener->getChannelDb(channel, peak, isLive);
        if (live) *live = isLive;
        return value;
    }

    platform::HeadlessWindowSystem system;
    CAudioInterfaceClient* client = nullptr;
    CRecordingMeterOwner* owner = nullptr;
    CLevelMeterListener* listener = nullptr;
};

TEST_F(CLevelMeterListenerTest, DecibelsOfLinearValues) {
    EXPECT_EQ(CLevelMeterListener::toDb(0.0), -300.0);
    EXPECT_NEAR(CLevelMeterListener::toDb(0.5), -6.0206, 1e-4);
    EXPECT_NEAR(CLevelMeterListener::toDb(1.0), 9.6e-15, 1e-16);
    EXPECT_NEAR(CLevelMeterListener::toDb(-0.5), -6.0206, 1e-4);
}

// A broken stream's NaN or infinite values reach the meters as the floor,
// and a band that sent one does not spoil its channel's combination.
TEST_F(CLevelMeterListenerTest, NonFiniteValuesCountAsTheFloor) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double value : {nan, inf, -inf}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(CLevelMeterListener::toDb(value), CLevelMeterListener::kSilentDb);
    }
    make("");
    struct Case {
        const char* label;
        double level, peak;
    } const cases[] = {{"NaN", nan, nan}, {"+inf", inf, inf}, {"-inf", -inf, -inf}, {"NaN level, +inf peak", nan, inf}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        feed(0, 0, 0.25, 0.5);
        feed(0, 1, c.level, c.peak);
        bool live = false;
        EXPECT_NEAR(db(0, false, &live), CLevelMeterListener::toDb(0.25), 1e-12) << "the sum of 0.25 and the floor";
        EXPECT_TRUE(live);
        EXPECT_NEAR(db(0, true), CLevelMeterListener::toDb(0.5), 1e-12) << "the maximum of 0.5 and the floor";
        feed(0, 0, c.level, c.peak);
        EXPECT_EQ(db(0, false), CLevelMeterListener::kSilentDb);
        EXPECT_EQ(db(0, true), CLevelMeterListener::kSilentDb);
    }
}

TEST_F(CLevelMeterListenerTest, ARecordGrowsTheChannelsAndReportsToTheOwner) {
    make("");
    EXPECT_EQ(listener->ownerIndex, 0);
    feed(3, 0, 0.25, 0.5);
    ASSERT_EQ(listener->getChannelCount(), 4);
    for (std::int32_t c = 0; c < 3; ++c) {
        bool live = true;
        EXPECT_EQ(db(c, true, &live), -300.0) << "channel " << c;
        EXPECT_FALSE(live);
    }
    bool live = false;
    EXPECT_NEAR(db(3, true, &live), -6.0206, 1e-4);
    EXPECT_NEAR(db(3, false), -12.0412, 1e-4);
    EXPECT_TRUE(live);
    EXPECT_EQ(db(4, true, &live), -300.0) << "past the channels";
    EXPECT_FALSE(live);
    EXPECT_EQ(db(-1, true), -300.0);
    EXPECT_EQ(owner->take(), (Calls{"count 0", "channel 0 3 1.5", "band 0 0 1.5", "update"}));
    EXPECT_TRUE(owner->layoutChanged);
    EXPECT_EQ(log->count("CLevelMeterListener"), 0) << "a successful update logs nothing";

    // A second band of the channel: peaks combine by "max", levels by "sum".
    feed(3, 1, 0.125, 0.25);
    EXPECT_NEAR(db(3, true), -6.0206, 1e-4);
    EXPECT_NEAR(db(3, false), CLevelMeterListener::toDb(0.375), 1e-12);
    EXPECT_EQ(listener->getBandCount(), 2);
    owner->take();

    // Not attached: values are kept, the owner hears nothing.
    listener->ownerIndex = -1;
    feed(5, 0, 0.5, 0.5);
    EXPECT_EQ(listener->getChannelCount(), 6);
    EXPECT_TRUE(owner->take().empty());
}

TEST_F(CLevelMeterListenerTest, RecordsThatDoNotCountAreDropped) {
    struct Case {
        const char* label;
        std::int32_t channel;
        std::int32_t band;
        std::int32_t group;
        const char* stream;
    };
    const Case cases[] = {
        {"another stream", 0, 0, 0, "meterz"},
        {"another group", 0, 0, 1, "meters"},
        {"channel above 255", 256, 0, 0, "meters"},
        {"negative channel", -1, 0, 0, "meters"},
        {"band above 255", 0, 256, 0, "meters"},
        {"negative band", 0, -2, 0, "meters"},
    };
    make("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        feed(c.channel, c.band, 0.5, 0.5, c.group, c.stream);
        EXPECT_EQ(listener->getChannelCount(), 0);
        EXPECT_TRUE(owner->take().empty());
    }
    EXPECT_EQ(log->count("(attr: group-selector)"), 1) << "the missing group selector is logged once";

    SCOPED_TRACE("another group, shown when the owner shows all channels");
    owner->showAllChannels = true;
    feed(0, 0, 0.5, 0.5, 1);
    EXPECT_EQ(listener->getChannelCount(), 1);
}

TEST_F(CLevelMeterListenerTest, ChannelListsMapByDecimalKeys) {
    make("", "use-channel-routing=\"1\" audio-channels-list=\"chans\"", "<ui:value-list-manual name=\"chans\"/>");
    auto* list = dynamic_cast<CValueList*>(root->findObject("chans"));
    ASSERT_NE(list, nullptr);
    auto setItems = [&](const std::vector<std::string>& texts) {
        CStringList items;
        for (const std::string& text : texts) items.appendCString(text.c_str());
        CError* error = list->setItems(items);
        ASSERT_EQ(error, nullptr) << errorText(error);
    };
    setItems({"1", "2"});
    ASSERT_EQ(listener->getChannelCount(), 2) << "a list change resets to its count";
    owner->take();
    feed(2, 0, 0.5, 0.5);
    EXPECT_EQ(listener->getChannelCount(), 2);
    EXPECT_TRUE(owner->take().empty()) << "channel 2 has no item \"3\"";
    feed(1, 0, 0.5, 0.5);
    bool live = false;
    db(1, true, &live);
    EXPECT_TRUE(live);

    std::vector<std::string> twelve;
    for (int i = 12; i >= 1; --i) twelve.push_back(std::to_string(i));
    setItems(twelve);
    ASSERT_EQ(listener->getChannelCount(), 12);
    feed(9, 0, 0.5, 0.5);  // key "10", the third item
    db(2, true, &live);
    EXPECT_TRUE(live) << "the tenth channel is \"10\", not \":\"";
}

TEST_F(CLevelMeterListenerTest, SingleBandFilterStoresItsBandAsBandZero) {
    make("", "");
    owner->singleBand = 1;
    feed(0, 0, 0.5, 0.5);
    EXPECT_EQ(listener->getChannelCount(), 0) << "band 0 is not band 1";
    feed(0, 1, 0.5, 0.5);
    EXPECT_EQ(listener->getBandCount(), 1);
    ASSERT_EQ(listener->channelBands[0]->peaks.count, 1);
    EXPECT_EQ(listener->channelBands[0]->peaks[0], 0.5);
}

TEST_F(CLevelMeterListenerTest, ChannelCombinationsFollowEveryChangeOfTheirBands) {
    make("");
    auto level = [&](std::int32_t channel) {
        double peak = 0.0;
        double value = -1.0;
        EXPECT_TRUE(listener->getChannelValue(channel, peak, value)) << "channel " << channel;
        return value;
    };
    feed(0, 0, 0.5, 0.5);
    feed(0, 1, 0.25, 0.25);
    feed(1, 0, 0.125, 0.125);
    EXPECT_EQ(level(0), 0.75);
    EXPECT_EQ(level(1), 0.125);
    feed(1, 1, 0.0625, 0.0625);
    EXPECT_EQ(level(1), 0.1875) << "its own record";
    EXPECT_EQ(level(0), 0.75);
    owner->comboMode = CLevelMeterListenerOwner::kComboMax;
    EXPECT_EQ(level(0), 0.5) << "the owner's mode";
    owner->comboMode = CLevelMeterListenerOwner::kComboSum;
    listener->setBandCount(1, false);
    EXPECT_EQ(level(0), 0.5) << "the band count";
    EXPECT_EQ(level(1), 0.125);
    listener->setBandCount(2, false);
    EXPECT_EQ(level(0), 0.5) << "a new band is not live";
    feed(1, 1, 0.0625, 0.0625);
    EXPECT_EQ(level(0), 0.75) << "another channel's record brought band 1 back";
}

// Band values are followed from record to record; after every step they
// must equal a plain combination of the stored values across the live
// channels (extremes exactly, sums within rounding), whatever came between:
// channels that come, go or grow bands, new and expired bands, mode changes.
TEST_F(CLevelMeterListenerTest, FollowedBandValuesEqualAPlainCombinationAfterEveryStep) {
    make("inactive-timeout=\"0.5\" interval-timer-tag=\"tick-timer\"", "", "",
         "<ui:value-list-manual name=\"group-per-channel-values\"/>");
    auto* viz = dynamic_cast<CVizExchange*>(root->findObject("ui.viz-exchange"));
    auto* groups = dynamic_cast<CValueList*>(root->findObject("owner.l.group-per-channel-values"));
    ASSERT_NE(viz, nullptr);
    ASSERT_NE(groups, nullptr);
    viz->startViz();
    auto plain = [&](std::int32_t band, double& peak, double& level) {
        if (band >= listener->getBandCount() || !listener->bandLive[band]) return false;
        std::vector<double> peaks;
        std::vector<double> levels;
        for (std::int32_t c = 0; c < listener->getChannelCount(); ++c) {
            const auto& bands = *listener->channelBands[c];
            if (!listener->channelLive[c] || bands.peaks.count <= band) continue;
            peaks.push_back(bands.peaks[band]);
            levels.push_back(bands.levels[band]);
        }
        if (!CLevelMeterListenerOwner::combine(owner->peakComboMode, peaks.data(), std::int32_t(peaks.size()), peak))
            return false;
        CLevelMeterListenerOwner::combine(owner->comboMode, levels.data(), std::int32_t(levels.size()), level);
        return true;
    };
    auto near = [](double a, double b) { return a == b || std::fabs(a - b) <= 1e-9 * std::fabs(b); };
    std::mt19937 random(3);
    std::uniform_real_distribution<double> exponent(-6.0, 0.5);
    for (std::int32_t step = 0; step < 3000; ++step) {
        const std::int32_t event = std::int32_t(random() % 100);
        if (event == 0) {
            owner->comboMode = std::int32_t(random() % 5);
            owner->peakComboMode = std::int32_t(random() % 5);
        } else if (event == 1) {
            system.advance(400);  // channels and bands fed less often than this expire
            CError* error = listener->timer->emitEvent("tick", false);
            ASSERT_EQ(error, nullptr) << errorText(error);
        } else if (event == 2) {
            CStringList items;
            for (std::int32_t c = 0; c < 6; ++c) items.appendCString(random() % 4 == 0 ? "1" : "0");
            CError* error = groups->setItems(items);
            ASSERT_EQ(error, nullptr) << errorText(error);
        } else if (event == 3) {
            listener->setBandCount(std::int32_t(random() % 4), false);
        } else {
            // Mostly the first two bands, now and then a higher one that grows a channel's bands.
            const std::int32_t band = std::int32_t(random() % 10 == 0 ? random() % 5 : random() % 2);
            feed(std::int32_t(random() % 6), band, std::pow(10.0, exponent(random)), std::pow(10.0, exponent(random)));
        }
        for (std::int32_t b = 0; b < listener->getBandCount(); ++b) {
            double peak = 0.0;
            double level = 0.0;
            double expectedPeak = 0.0;
            double expectedLevel = 0.0;
            const bool has = listener->getBandValue(b, peak, level);
            ASSERT_EQ(has, plain(b, expectedPeak, expectedLevel)) << "step " << step << " band " << b;
            if (!has) continue;
            ASSERT_TRUE(near(peak, expectedPeak)) << "step " << step << " band " << b << ": " << peak << " " << expectedPeak;
            ASSERT_TRUE(near(level, expectedLevel)) << "step " << step << " band " << b << ": " << level << " "
                                                    << expectedLevel;
        }
    }
}

TEST_F(CLevelMeterListenerTest, FixedBandCountDropsHigherBandsUntilReset) {
    make("");
    listener->setBandCount(2, true);
    feed(0, 2, 0.5, 0.5);
    EXPECT_EQ(listener->getBandCount(), 2);
    bool live = true;
    db(0, true, &live);
    EXPECT_FALSE(live);
    listener->reset();
    EXPECT_FALSE(listener->isBandCountFixed);
    EXPECT_EQ(listener->getBandCount(), 2) << "the fixed count became the initial one";
    feed(0, 2, 0.5, 0.5);
    EXPECT_EQ(listener->getBandCount(), 3);
}

TEST_F(CLevelMeterListenerTest, FrozenIgnoresRecordsAndThawingResets) {
    make("init-band-count=\"1\"");
    feed(0, 0, 0.5, 0.5);
    owner->take();
    listener->setFrozen(true);
    feed(0, 0, 1.0, 1.0);
    EXPECT_NEAR(db(0, true), -6.0206, 1e-4) << "frozen keeps the last values";
    EXPECT_TRUE(owner->take().empty());
    listener->setFrozen(false);
    bool live = true;
    db(0, true, &live);
    EXPECT_FALSE(live);
    ASSERT_EQ(listener->getBandCount(), 1);
    EXPECT_EQ(listener->bandLive[0], 0);
    EXPECT_EQ(listener->bandPeak[0], 0.0) << "back to the floor";
    EXPECT_EQ(owner->take(), (Calls{"channel 0 -1 0", "band 0 -1 -1", "update"}));
}

TEST_F(CLevelMeterListenerTest, RawModeHandsOnEveryRecordAndStoresNothing) {
    make("is-raw-mode=\"1\"");
    feed(1, 0, 0.25, 0.5);
    feed(1, 0, 0.125, 0.25);
    EXPECT_EQ(owner->take(), (Calls{"count 0", "raw 0 1 1.5 0.250000 0.500000", "raw 0 1 1.5 0.125000 0.250000"}));
    feed(1, 0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(owner->take(), (Calls{"raw 0 1 1.5 0.000000 0.000000"})) << "non-finite values as the floor";
    bool live = true;
    db(1, true, &live);
    EXPECT_FALSE(live);
}

TEST_F(CLevelMeterListenerTest, SilentChannelsExpireAfterTheTimeout) {
    make("inactive-timeout=\"0.5\" interval-timer-tag=\"tick-timer\"");
    ASSERT_NE(listener->timer, nullptr);
    auto* viz = dynamic_cast<CVizExchange*>(root->findObject("ui.viz-exchange"));
    ASSERT_NE(viz, nullptr);
    viz->startViz();
    feed(0, 0, 0.5, 0.5);
    feed(1, 0, 0.5, 0.5);
    owner->take();
    auto tick = [&](double ms) {
        system.advance(ms);
        CError* error = listener->timer->emitEvent("tick", false);
        EXPECT_EQ(error, nullptr) << errorText(error);
    };
    tick(300);
    bool live = false;
    db(0, true, &live);
    EXPECT_TRUE(live) << "0.3 s";
    EXPECT_TRUE(owner->take().empty());
    feed(1, 0, 0.5, 0.5);
    owner->take();
    tick(250);
    db(0, true, &live);
    EXPECT_FALSE(live) << "channel 0 expired at 0.55 s";
    db(1, true, &live);
    EXPECT_TRUE(live) << "channel 1 was fed 0.25 s ago";
    EXPECT_TRUE(owner->take().empty());
    tick(300);
    EXPECT_EQ(owner->take(), (Calls{"band 0 -1 -1", "update", "channel 0 -1 0", "band 0 -1 -1", "update"}))
        << "the last one reports -1 / -1";
}

TEST_F(CLevelMeterListenerTest, GroupPerChannelListSilencesChannelsOfOtherGroups) {
    make("", "", "", "<ui:value-list-manual name=\"group-per-channel-values\"/>");
    feed(0, 0, 0.5, 0.5);
    feed(1, 0, 0.5, 0.5);
    owner->take();
    auto* list = dynamic_cast<CValueList*>(root->findObject("owner.l.group-per-channel-values"));
    ASSERT_NE(list, nullptr);
    CStringList items;
    for (const char* text : {"0", "1", "x", "0"}) items.appendCString(text);
    CError* error = list->setItems(items);
    ASSERT_EQ(error, nullptr) << errorText(error);
    ASSERT_EQ(listener->groupPerChannel.count, 3) << "a text that is no number is left out";
    EXPECT_EQ(listener->groupPerChannel[1], 1);
    bool live = false;
    db(0, true, &live);
    EXPECT_TRUE(live);
    db(1, true, &live);
    EXPECT_FALSE(live) << "channel 1 is of group 1, the current group is 0";
    EXPECT_EQ(owner->take(), (Calls{"groups", "band 0 -1 0"}));
}

TEST_F(CLevelMeterListenerTest, ShortTimeoutsMakeNoTimerAndAnEmptyNameFails) {
    make("inactive-timeout=\"0.01\" interval-timer-tag=\"tick-timer\"");
    EXPECT_EQ(listener->timer, nullptr);
    EXPECT_EQ(root->findObject("owner.l.update-timer"), nullptr);
}

TEST_F(CLevelMeterListenerTest, AnEmptyVizNameFailsInit) {
    CError* error = load("viz-name=\"\"");
    ASSERT_NE(error, nullptr);
    EXPECT_NE(errorText(error).find("Visual object name is not defined."), std::string::npos);
}

}  // namespace
}  // namespace qor
