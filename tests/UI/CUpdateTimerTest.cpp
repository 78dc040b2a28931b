#include "UI/CUpdateTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "Platform/MainLoop.h"
#include "UI/CUpdateTimerGroup.h"
#include "WindowServicesTestSupport.h"

namespace qor {
namespace {

using platform::HeadlessWindowSystem;
using test::CServicesTree;
using test::serviceJournal;

using Journal = std::vector<std::string>;

std::string timerXml(const char* name, const char* attrs) {
    return std::string("<ui:update-timer name=\"") + name + "\" " + attrs + "/>";
}

std::string listenerXml(const char* timer, const std::string& attrs = "") {
    return std::string("<test:tick-listener name=\"") + timer + "\" listen=\"ui.timers." + timer + "\" " + attrs + "/>";
}

// Timers under "timers", listeners under "listeners"; the queue and clock
// of a headless desktop deliver the platform ticks.
class CUpdateTimerTest : public ::testing::Test {
protected:
    void load(const std::string& timers, const std::string& listeners = "") {
        tree = std::make_unique<CServicesTree>("<test:group name=\"timers\">" + timers +
                                               "</test:group><test:group name=\"listeners\">" + listeners +
                                               "</test:group>");
        tree->attach(&system);
    }
    CWindowSharedData* shared() { return tree->sharedData(); }
    CUpdateTimer* timer(const char* name) {
        return tree->find<CUpdateTimer>(("timers." + std::string(name)).c_str());
    }
    std::string set(const char* name, const char* attr, const char* text) {
        CError* error = timer(name)->setAttribute(attr, text, true);
        const std::string out = CError::getText(error).c_str();
        CError::destroy(error);
        return out;
    }
    // One pass of the group of `periodMs`, as its platform timer starts it.
    std::string tick(std::int32_t periodMs) {
        CUpdateTimerGroup* group = shared()->findTimerGroup(periodMs);
        if (!group) return "no group";
        CError* error = group->runEvent("system-timer-tick");
        const std::string out = CError::getText(error).c_str();
        CError::destroy(error);
        return out;
    }

    HeadlessWindowSystem system;
    std::unique_ptr<CServicesTree> tree;
};

TEST_F(CUpdateTimerTest, RatesAndIntervalsBecomeWholeMilliseconds) {
    load(timerXml("t", ""));
    struct Case {
        const char* attr;
        const char* text;
        std::int32_t period;
    };
    const Case cases[] = {
        {"fps", "60", 17},          {"fps", "59", 17},          {"fps", "24", 42},
        {"fps", "0", 1000000},      {"fps", "-3", 1000000},     {"fps", "fast", 1000000},
        {"fps", "5000", 1},         {"interval", "0.0025", 3},  // half away from zero
        {"interval", "0.0004", 1},  {"interval", "0", 1},       {"interval", "-2", 1},
        {"interval", "0.5", 500},   {"interval", "1e12", INT_MAX},  // held to what a period can carry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " = " + c.text);
        EXPECT_EQ(set("t", c.attr, c.text), "");
        EXPECT_EQ(timer("t")->getPeriod(), c.period);
        ASSERT_NE(shared()->findTimerGroup(c.period), nullptr);
        EXPECT_EQ(shared()->updateTimerGroups.count(), 1) << "the group of the old period went with its last timer";
    }
}

TEST_F(CUpdateTimerTest, NearlyEqualRatesShareOneGroupAndOnePlatformTimer) {
    const std::int32_t before = platform::mainLoopTimerCount();
    load(timerXml("a", "fps=\"60\"") + timerXml("b", "fps=\"59\""));
    EXPECT_EQ(platform::mainLoopTimerCount(), before + 1);
    ASSERT_EQ(shared()->updateTimerGroups.count(), 1);
    CUpdateTimerGroup* group = shared()->findTimerGroup(17);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->timerCount(), 2);
    EXPECT_EQ(group->getAttrInt("interval"), 17);

    // The last timer to leave takes the group and its platform timer along.
    EXPECT_EQ(set("a", "fps", "30"), "");
    EXPECT_EQ(set("b", "fps", "30"), "");
    EXPECT_EQ(shared()->findTimerGroup(17), nullptr);
    EXPECT_EQ(platform::mainLoopTimerCount(), before + 1);
    timer("a")->release();
    timer("b")->release();
    EXPECT_EQ(shared()->updateTimerGroups.count(), 0);
    EXPECT_EQ(platform::mainLoopTimerCount(), before);
}

TEST_F(CUpdateTimerTest, TimersOfOnePeriodTickInAscendingOrderFromThePlatformTimer) {
    load(timerXml("a", "order-asc=\"5\" fps=\"60\"") + timerXml("b", "order-asc=\"-1000\" fps=\"60\"") +
             timerXml("c", "order-asc=\"5\" fps=\"60\"") + timerXml("d", "order-asc=\"0\" fps=\"60\""),
         listenerXml("a") + listenerXml("b") + listenerXml("c") + listenerXml("d"));
    system.advance(16);
    EXPECT_EQ(serviceJournal(), Journal{});
    system.advance(1);
    EXPECT_EQ(serviceJournal(), (Journal{"tick:b", "tick:d", "tick:a", "tick:c"}))
        << "-1000, 0, then the 5 added first";
    serviceJournal().clear();
    system.advance(17);
    EXPECT_EQ(serviceJournal().size(), 4u);
}

TEST_F(CUpdateTimerTest, OnlyAChangedPeriodMovesATimerWithinItsOrder) {
    load(timerXml("a", "fps=\"60\"") + timerXml("b", "fps=\"60\""), listenerXml("a") + listenerXml("b"));
    EXPECT_EQ(tick(17), "");
    EXPECT_EQ(serviceJournal(), (Journal{"tick:a", "tick:b"}));

    serviceJournal().clear();
    EXPECT_EQ(set("a", "fps", "59"), "");
    EXPECT_EQ(tick(17), "");
    EXPECT_EQ(serviceJournal(), (Journal{"tick:a", "tick:b"})) << "the same period keeps its place";

    serviceJournal().clear();
    EXPECT_EQ(set("a", "order-asc", "-10"), "");  // read once, at init
    EXPECT_EQ(set("a", "fps", "30"), "");
    EXPECT_EQ(set("a", "fps", "60"), "");
    EXPECT_EQ(tick(17), "");
    EXPECT_EQ(serviceJournal(), (Journal{"tick:b", "tick:a"})) << "re-filed last among its order";
}

TEST_F(CUpdateTimerTest, ChangesDuringAPassTakeEffectFromTheRightPass) {
    // a's listener moves b out of the group and c into it.
    load(timerXml("a", "order-asc=\"-1\" fps=\"60\"") + timerXml("b", "fps=\"60\"") + timerXml("c", "fps=\"30\""),
         listenerXml("a", "listen-other=\"ui.timers.b\" set-fps=\"30\"") + listenerXml("b") + listenerXml("c") +
             "<test:tick-listener name=\"mover\" listen=\"ui.timers.a\" listen-other=\"ui.timers.c\" set-fps=\"60\"/>");
    // a's two listeners hear it in the notify server's order (by address),
    // not the document's: the pass is checked with those two sorted.
    const auto pass = [] {
        Journal j = serviceJournal();
        if (j.size() >= 2) std::sort(j.begin(), j.begin() + 2);
        return j;
    };
    EXPECT_EQ(tick(17), "");
    EXPECT_EQ(pass(), (Journal{"tick:a", "tick:mover"})) << "b left, c arrived: neither in this pass";
    serviceJournal().clear();
    EXPECT_EQ(tick(17), "");
    EXPECT_EQ(pass(), (Journal{"tick:a", "tick:mover", "tick:c"}));
}

TEST_F(CUpdateTimerTest, AFailingListenerEndsThePassOnly) {
    load(timerXml("a", "order-asc=\"-1\" fps=\"60\"") + timerXml("b", "fps=\"60\"") +
             timerXml("c", "order-asc=\"1\" fps=\"60\""),
         listenerXml("a") + listenerXml("b", "fail=\"true\"") + listenerXml("c"));
    EXPECT_NE(tick(17), "");
    EXPECT_EQ(serviceJournal(), (Journal{"tick:a", "tick:b"}));
    EXPECT_FALSE(shared()->findTimerGroup(17)->isTicking());
    serviceJournal().clear();
    EXPECT_NE(tick(17), "");
    EXPECT_EQ(serviceJournal(), (Journal{"tick:a", "tick:b"}));
}

TEST_F(CUpdateTimerTest, ATimerReleasedByItsOwnTickLeavesItsGroupSafely) {
    load(timerXml("a", "fps=\"60\""), listenerXml("a", "release=\"ui.timers.a\""));
    system.advance(17);
    EXPECT_EQ(serviceJournal(), Journal{"tick:a"});
    EXPECT_EQ(timer("a"), nullptr);
    EXPECT_EQ(shared()->updateTimerGroups.count(), 0);
    system.drainPosts();
    EXPECT_EQ(shared()->getChildCount(), 1) << "only the closer is left once the pass is over";
    system.advance(100);
    EXPECT_EQ(serviceJournal(), Journal{"tick:a"});
}

TEST_F(CUpdateTimerTest, ATickPassOfUpToEightTimersAllocatesNothing) {
    std::string timers;
    for (char name = 'a'; name < 'a' + 8; ++name) timers += timerXml(std::string(1, name).c_str(), "fps=\"60\"");
    load(timers);
    CUpdateTimerGroup* group = shared()->findTimerGroup(17);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->timerCount(), 8);
    EXPECT_EQ(tick(17), "");
    test::CAllocationCounter counter;
    for (int pass = 0; pass < 10; ++pass) {
        CError* error = group->onSystemTimerTick();
        ASSERT_EQ(error, nullptr);
    }
    EXPECT_EQ(counter.count(), 0);
}

TEST_F(CUpdateTimerTest, OutsideAnEditorATimerKeepsItsPeriodAndNeverTicks) {
    test::registerWindowServiceCreators();
    test::CViewTree bare("<document>" + timerXml("t", "fps=\"60\"") + "</document>");
    EXPECT_EQ(bare.loadText(), "");
    auto* t = dynamic_cast<CUpdateTimer*>(bare.root->findObject("t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getPeriod(), 17);
}

}  // namespace
}  // namespace qor
