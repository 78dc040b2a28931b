/*
 * Drives CTimerQueued on a fake main-loop clock, so periods are checked to the millisecond without
 * waiting. A tick takes two steps: pumping the main loop fires the timer, which posts an event to
 * the queued bridge, and pumping the bridge delivers it to the listening view, which notes it in
 * the journal. The fixture builds a fresh object tree for each test, and its advance method does
 * both steps and counts the ticks heard. Installed timers are counted by the platform, which shows
 * leftovers after a release.
 */
#include "Core/CTimerQueued.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "Core/CObjectTestSupport.h"
#include "Platform/MainLoop.h"

namespace qor {
namespace {

using test::addTest;
using test::journal;
using test::str;

// Registration is global, so it happens once for the whole process and is skipped if the type
// already has a creator. The handler table is filled before it is handed over.
void registerTimerCreator() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (CObject::hasCreator("core:timer")) return;
        CHandlerTable* table = CHandlerTable::create();
        CTimerQueued::initHandlerTable(table);
        CError* error = CObject::registerCreator("core:timer", &CTimerQueued::create, table);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    });
}

// root (owns this thread, queued bridge, server) ─ ui ─ timer, view; the
// loop runs on a fake clock.
class CTimerQueuedTest : public ::testing::Test {
protected:
    // The fake clock is switched on before any timer exists, so none is installed on the real one.
    // The view listens by the timer's path below the root, and each tick it hears calls its ping
    // handler.
    void SetUp() override {
        registerTimerCreator();
        platform::useFakeMainLoopClock(true);
        journal().clear();
        root = test::makeOwnerRoot(true);
        bridge = test::bridgeOf(root);
        ui = addTest(root, "ui");
        timer = makeTimer(ui, "timer");
        view = addTest(ui, "view");
        view->listenObject("ui.timer", "tick", "ping");
    }
    // Only the root is released; its children, timers included, must go with it. The timer count
    // is checked while the fake clock is still in use.
    void TearDown() override {
        root->release();
        EXPECT_EQ(platform::mainLoopTimerCount(), 0);
        platform::useFakeMainLoopClock(false);
        journal().clear();
    }

    // The child is created by its registered type name and comes back as a plain CObject, so the
    // cast gives null if the creation failed or made another type.
    static CTimerQueued* makeTimer(CObject* parent, const char* name) {
        CObject* child = nullptr;
        CError* error = parent->addChild(child, "core:timer", name);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        return dynamic_cast<CTimerQueued*>(child);
    }
    // The true argument makes the change take effect at once; with false it waits for initContent.
    void set(const char* name, const char* text) {
        CError* error = timer->setAttribute(name, text, true);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    }
    // Moves the clock, runs the loop, then delivers what was posted; returns
    // the number of ticks the view heard.
    int advance(double seconds) {
        platform::advanceMainLoopClock(seconds);
        platform::pumpMainLoop();
        // Cleared between the two pumps, so the size counts only what this delivery adds. The view
        // writes one entry per tick.
        journal().clear();
        bridge->pump();
        return static_cast<int>(journal().size());
    }

    CObjectEventBridgeHandler* root = nullptr;
    CQueuedEventBridge* bridge = nullptr;
    test::CTestObject* ui = nullptr;
    CTimerQueued* timer = nullptr;
    test::CTestObject* view = nullptr;
};

TEST_F(CTimerQueuedTest, NewTimerIsOff) {
    EXPECT_EQ(timer->getInterval(), 0.0);
    EXPECT_FALSE(timer->isInstalled());
    EXPECT_EQ(platform::mainLoopTimerCount(), 0);
    EXPECT_EQ(advance(10.0), 0);
}

// A rate turns into the period 1/fps, kept between 0.001 and 1000 seconds: 25 gives 0.04, 5000
// would give 0.0002 and is raised to 0.001, and 0.0005 would give 2000 and is lowered to 1000.
// Zero, negative numbers and text that is no number give the longest period as a rate but the
// shortest as an interval.
TEST_F(CTimerQueuedTest, RateAttributesSetTheInterval) {
    struct Case {
        const char* attr;
        const char* text;
        double interval;
    };
    const Case cases[] = {
        {"fps", "25", 0.04},        {"fps", "5000", 0.001},     {"fps", "1000", 0.001},
        {"fps", "0", 1000.0},       {"fps", "-3", 1000.0},      {"fps", "0.0005", 1000.0},
        {"fps", "0.001", 1000.0},   {"fps", "not a number", 1000.0},
        {"interval", "0.0001", 0.001}, {"interval", "2", 2.0},    {"interval", "0", 0.001},
        {"interval", "-1", 0.001},  {"interval", "abc", 0.001}, {"interval", "0.25", 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + "=" + c.text);
        // A new timer for each row, so no earlier interval can hide a change; it is released
        // before the next one takes the same name.
        CTimerQueued* t = makeTimer(ui, "t");
        CError* error = t->setAttribute(c.attr, c.text, true);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        EXPECT_DOUBLE_EQ(t->getInterval(), c.interval);
        EXPECT_TRUE(t->isInstalled());
        t->release();
    }
}

TEST_F(CTimerQueuedTest, TicksArriveEveryIntervalThroughTheBridge) {
    set("fps", "25");
    EXPECT_EQ(advance(0.039), 0);
    // The steps of advance are done one by one here, to look at the state between the loop and the
    // bridge. With the 0.039 before, the clock now reaches the period of 0.04.
    platform::advanceMainLoopClock(0.001);
    EXPECT_EQ(platform::pumpMainLoop(), 1);
    // Posted even though the view lives on this thread: nothing ran yet.
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(bridge->pendingCount(), 1);
    EXPECT_EQ(bridge->pump(), 1);
    EXPECT_EQ(journal(), (std::vector<std::string>{"view:ping"}));
    EXPECT_EQ(advance(0.04), 1);
    EXPECT_EQ(advance(0.02), 0);
    EXPECT_EQ(advance(0.02), 1);
}

TEST_F(CTimerQueuedTest, TickCarriesTheSenderAndEventName) {
    test::CTestObject* other = addTest(ui, "other");
    other->noteHook = [](test::CTestObject*, CAttrMap& args) -> CError* {
        test::note(str(args.getString("sender")) + "/" + str(args.getString("event-name")));
        return nullptr;
    };
    other->listenObject("ui.timer", "tick", "note");
    set("interval", "1");
    platform::advanceMainLoopClock(1.0);
    platform::pumpMainLoop();
    bridge->pump();
    // Two objects hear the same tick, and the order between them is not part of the check, so the
    // entries are sorted.
    std::vector<std::string> heard = journal();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"ui.timer/tick", "view:ping"}));
}

TEST_F(CTimerQueuedTest, EquivalentRateKeepsTheRunningTimer) {
    // A reinstalled timer would restart its period: the tick at 0.04 tells
    // whether the first one survived.
    struct Case {
        const char* what;
        const char* attr;
        const char* text;
    };
    const Case cases[] = {
        {"same fps", "fps", "25"},
        {"same fps in another form", "fps", "25.0"},
        {"equivalent interval", "interval", "0.04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The interval differs from 0.04 here, being 0 in the first case and 5 in later ones, so
        // this installs a timer with a full period ahead.
        CError* error = timer->setAttribute("fps", "25", true);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        EXPECT_EQ(advance(0.03), 0);
        set(c.attr, c.text);
        EXPECT_EQ(advance(0.01), 1);
        timer->removeTimer();
        set("interval", "5");  // a different rate, so the next case installs anew
        // Stops the 5-second timer again but leaves its interval in place.
        timer->removeTimer();
    }
}

// The new period counts from the change, not from the last tick. At 0.01 after it the old timer
// would have fired; 0.01 plus 0.089 is still short of 0.1, and the last 0.001 completes it.
TEST_F(CTimerQueuedTest, NewRateReplacesTheTimerAndRestartsThePeriod) {
    set("fps", "25");
    EXPECT_EQ(advance(0.03), 0);
    set("fps", "10");
    EXPECT_EQ(platform::mainLoopTimerCount(), 1);
    EXPECT_EQ(advance(0.01), 0);
    EXPECT_EQ(advance(0.089), 0);
    EXPECT_EQ(advance(0.001), 1);
    EXPECT_EQ(advance(0.1), 1);
}

// The flag must neither start a timer that has no rate nor disturb one that is running, whatever
// text it is given.
TEST_F(CTimerQueuedTest, HighPrecisionFlagChangesNothing) {
    const char* values[] = {"true", "false", "1", "", "whatever"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        set("is-high-precision", v);
        EXPECT_EQ(timer->getInterval(), 0.0);
        EXPECT_FALSE(timer->isInstalled());
    }
    set("fps", "25");
    set("is-high-precision", "true");
    EXPECT_DOUBLE_EQ(timer->getInterval(), 0.04);
    EXPECT_EQ(advance(0.04), 1);
}

// With false the attribute handler is held back, as while a tree is being loaded, so no timer
// exists until initContent. 50 ticks per second then give the period of 0.02.
TEST_F(CTimerQueuedTest, HandlersQueuedDuringLoadingStartTheTimerAtInitContent) {
    CError* error = timer->setAttribute("fps", "50", false);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_FALSE(timer->isInstalled());
    error = timer->initContent();
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_TRUE(timer->isInstalled());
    EXPECT_EQ(advance(0.02), 1);
}

TEST_F(CTimerQueuedTest, ReleaseRemovesTheTimer) {
    CTimerQueued* other = makeTimer(ui, "other");
    set("fps", "25");
    ASSERT_EQ(other->setAttribute("fps", "25", true), nullptr);
    EXPECT_EQ(platform::mainLoopTimerCount(), 2);
    // Only the released object's timer may go; the other keeps its full period and ticks at 0.04.
    other->release();
    EXPECT_EQ(platform::mainLoopTimerCount(), 1);
    EXPECT_EQ(advance(0.04), 1);
}

TEST_F(CTimerQueuedTest, UnbindAllStopsTheTicks) {
    set("fps", "25");
    EXPECT_EQ(timer->unbindAll(), nullptr);
    EXPECT_FALSE(timer->isInstalled());
    EXPECT_EQ(advance(1.0), 0);
}

TEST_F(CTimerQueuedTest, InstallFailureIsReportedAndLeavesTheTimerOff) {
    // An endless period is no timer the loop can run; it must not pass for
    // the running rate either.
    set("fps", "25");
    // Set as a number, so infinity reaches the timer without a conversion from text. The timer
    // running at 25 per second is removed even though the new one cannot be installed.
    CError* error = timer->setAttrDouble("interval", std::numeric_limits<double>::infinity(), true);
    ASSERT_NE(error, nullptr);
    const std::vector<std::string> lines = test::takeLines(error);
    // An ASSERT, since the lines are indexed next. The first holds the message, the second the
    // source location followed by the path of the timer.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Timer creation error -50.");
    EXPECT_NE(lines[1].find("Core/CTimerQueued.cpp( "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" ) // ui.timer"), std::string::npos) << lines[1];
    EXPECT_FALSE(timer->isInstalled());
    EXPECT_TRUE(std::isinf(timer->getInterval()));
    EXPECT_EQ(advance(1.0), 0);

    // The interval kept its new value, so the same value is not retried.
    error = timer->setAttrDouble("interval", std::numeric_limits<double>::infinity(), true);
    EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_FALSE(timer->isInstalled());
}

// At 100 ticks per second the 0.05 seconds cover five periods, yet nothing may reach the fixture's
// bridge, which belongs to a different tree.
TEST_F(CTimerQueuedTest, TimerInATreeWithoutServerTicksSilently) {
    CObject* plain = test::makePlainRoot(false);
    // Releases the second tree when the test body ends, before TearDown checks that no main-loop
    // timer is left.
    test::CRootGuard guard(plain);
    CTimerQueued* silent = makeTimer(plain, "silent");
    ASSERT_EQ(silent->setAttribute("fps", "100", true), nullptr);
    EXPECT_EQ(advance(0.05), 0);
    EXPECT_EQ(bridge->pendingCount(), 0);
}

}  // namespace
}  // namespace qor
