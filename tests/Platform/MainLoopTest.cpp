/*
 * Tests the main loop's timers: when they fire, in what order, on which thread, and which requests
 * are refused. Most tests use a fake clock: they install a timer, advance the clock by hand and
 * then pump, since advancing alone fires nothing. Each timer carries a Probe as its user data, and
 * probeProc counts and logs the firing before running the probe's hook. The timers are shared by
 * the whole process, so the fixture removes what a test installed and expects none at the start of
 * the next.
 */
#include "Platform/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each callback notes its name; hooks let a callback act on the loop.
struct Probe {
    std::string name;
    std::vector<std::string>* log = nullptr;
    // Known only once the install call has returned, and compared in every callback, so it must be
    // set before the loop is pumped.
    EventLoopTimerRef self = nullptr;
    // A plain function pointer, so a hook cannot capture; what it needs comes through the probe or
    // through static variables.
    void (*hook)(Probe*) = nullptr;
    EventLoopTimerRef other = nullptr;
    int fired = 0;
};

void probeProc(EventLoopTimerRef timer, void* userData) {
    auto* p = static_cast<Probe*>(userData);
    EXPECT_EQ(timer, p->self);
    ++p->fired;
    if (p->log) p->log->push_back(p->name);
    // Runs last because a hook may remove the very timer that is firing.
    if (p->hook) p->hook(p);
}

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        qor::platform::useFakeMainLoopClock(true);
        ASSERT_EQ(qor::platform::mainLoopTimerCount(), 0);
    }
    void TearDown() override {
        // The probes are locals of the test body and are already gone here, so the timers are
        // removed without pumping the loop again.
        for (EventLoopTimerRef t : installed) RemoveEventLoopTimer(t);
        qor::platform::useFakeMainLoopClock(false);
    }

    EventLoopTimerRef install(Probe& p, double firstDelay, double interval) {
        EventLoopTimerRef t = nullptr;
        EXPECT_EQ(InstallEventLoopTimer(GetMainEventLoop(), firstDelay, interval, NewEventLoopTimerUPP(probeProc), &p, &t),
                  noErr);
        p.self = t;
        installed.push_back(t);
        return t;
    }
    // Needed for any timer that a test or a hook removes itself, so that TearDown does not hand a
    // dead reference to the loop.
    void forget(EventLoopTimerRef t) { std::erase(installed, t); }

    std::vector<EventLoopTimerRef> installed;
};

TEST_F(MainLoopTest, TimerFiresAfterTheFirstDelayThenEveryPeriod) {
    Probe p;
    install(p, 1.0, 0.25);
    struct Step {
        double advance;
        int firedAfter;
    };
    // Each step gives the time to add and the total firings expected. The sums reach 1.0, 1.25,
    // 1.5 and 1.75 s at the steps where the count rises; the second zero step shows that pumping
    // again at the same time does not fire twice.
    const Step steps[] = {
        {0.0, 0}, {0.999, 0}, {0.001, 1}, {0.0, 1}, {0.2, 1}, {0.05, 2}, {0.25, 3}, {0.1, 3}, {0.15, 4},
    };
    double t = 0.0;
    for (const Step& s : steps) {
        t += s.advance;
        SCOPED_TRACE("t=" + std::to_string(t));
        qor::platform::advanceMainLoopClock(s.advance);
        qor::platform::pumpMainLoop();
        EXPECT_EQ(p.fired, s.firedAfter);
    }
}

TEST_F(MainLoopTest, LatePumpFiresOnceAndKeepsThePhase) {
    Probe p;
    install(p, 0.1, 0.1);
    qor::platform::advanceMainLoopClock(1.05);  // ten fires missed
    EXPECT_EQ(qor::platform::pumpMainLoop(), 1);
    EXPECT_EQ(qor::platform::pumpMainLoop(), 0);
    // Due times stay on multiples of 0.1 s: after the late pump at 1.05 the next is 1.1, not 1.15,
    // which leaves 0.05 s.
    EXPECT_NEAR(qor::platform::secondsUntilNextTimer(), 0.05, 1e-9);
    qor::platform::advanceMainLoopClock(0.05);
    EXPECT_EQ(qor::platform::pumpMainLoop(), 1);
    EXPECT_EQ(p.fired, 2);
}

TEST_F(MainLoopTest, OneShotTimerFiresOnceAndStaysInstalledUntilRemoved) {
    Probe p;
    EventLoopTimerRef t = install(p, 0.5, 0.0);
    qor::platform::advanceMainLoopClock(10.0);
    qor::platform::pumpMainLoop();
    qor::platform::advanceMainLoopClock(10.0);
    qor::platform::pumpMainLoop();
    EXPECT_EQ(p.fired, 1);
    EXPECT_EQ(qor::platform::mainLoopTimerCount(), 1);
    // A negative result means that no firing is pending, although the spent timer still counts as
    // installed.
    EXPECT_LT(qor::platform::secondsUntilNextTimer(), 0.0);
    EXPECT_EQ(RemoveEventLoopTimer(t), noErr);
    forget(t);
    EXPECT_EQ(qor::platform::mainLoopTimerCount(), 0);
}

TEST_F(MainLoopTest, DueTimersRunInOrderOfTheirDueTimes) {
    std::vector<std::string> log;
    Probe a{"a", &log}, b{"b", &log}, c{"c", &log};
    install(a, 0.3, 1.0);
    install(b, 0.1, 1.0);
    install(c, 0.2, 1.0);
    // All three are now overdue, and they run by due time, 0.1, 0.2 and 0.3, whatever the order of
    // installation.
    qor::platform::advanceMainLoopClock(0.5);
    EXPECT_EQ(qor::platform::pumpMainLoop(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(MainLoopTest, CallbackMayRemoveItselfAndADueNeighbour) {
    std::vector<std::string> log;
    Probe first{"first", &log}, second{"second", &log};
    first.hook = [](Probe* p) {
        // At 1.0 s both timers are due, but the first one's hook removes the second before its
        // turn. The pump must notice this in the middle of its pass and report one firing, not
        // two.
        EXPECT_EQ(RemoveEventLoopTimer(p->other), noErr);
        EXPECT_EQ(RemoveEventLoopTimer(p->self), noErr);
    };
    install(first, 0.1, 0.1);
    first.other = install(second, 0.2, 0.1);
    forget(first.self);
    forget(second.self);
    qor::platform::advanceMainLoopClock(1.0);
    EXPECT_EQ(qor::platform::pumpMainLoop(), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    EXPECT_EQ(qor::platform::mainLoopTimerCount(), 0);
}

TEST_F(MainLoopTest, TimerInstalledByACallbackWaitsForTheNextPump) {
    // Static so that the hook, which cannot capture, can reach it; it is assigned afresh below
    // because a static keeps its state if the test is repeated.
    static Probe late;
    late = Probe{"late"};
    static std::vector<EventLoopTimerRef>* list = nullptr;
    list = &installed;
    Probe starter;
    starter.hook = [](Probe*) {
        EventLoopTimerRef t = nullptr;
        ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.0, 0.0, probeProc, &late, &t), noErr);
        late.self = t;
        list->push_back(t);
    };
    install(starter, 0.0, 1.0);
    EXPECT_EQ(qor::platform::pumpMainLoop(), 1);
    EXPECT_EQ(late.fired, 0);
    // The clock has not moved, so the starter with its period of 1 s is not due again; the single
    // firing is the late timer's.
    EXPECT_EQ(qor::platform::pumpMainLoop(), 1);
    EXPECT_EQ(late.fired, 1);
}

TEST_F(MainLoopTest, InvalidRequestsAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Only its address matters: it is a non-null loop reference that differs from the main loop.
    static int notALoop = 0;
    EventLoopRef otherLoop = reinterpret_cast<EventLoopRef>(&notALoop);
    struct Case {
        const char* what;
        EventLoopRef loop;
        double firstDelay;
        double interval;
        EventLoopTimerUPP proc;
        bool withOut;
    };
    const Case cases[] = {
        {"another loop", otherLoop, 1.0, 1.0, probeProc, true},
        {"no callback", GetMainEventLoop(), 1.0, 1.0, nullptr, true},
        {"no out pointer", GetMainEventLoop(), 1.0, 1.0, probeProc, false},
        {"negative delay", GetMainEventLoop(), -1.0, 1.0, probeProc, true},
        {"negative period", GetMainEventLoop(), 1.0, -0.5, probeProc, true},
        {"NaN delay", GetMainEventLoop(), nan, 1.0, probeProc, true},
        {"NaN period", GetMainEventLoop(), 1.0, nan, probeProc, true},
        {"infinite period", GetMainEventLoop(), 1.0, inf, probeProc, true},
    };
    Probe p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventLoopTimerRef t = nullptr;
        // Each case breaks one argument and leaves the others valid, so the error can come from
        // that argument alone. Nothing may be written to the out pointer and no timer may remain.
        EXPECT_EQ(InstallEventLoopTimer(c.loop, c.firstDelay, c.interval, c.proc, &p, c.withOut ? &t : nullptr),
                  paramErr);
        EXPECT_EQ(t, nullptr);
    }
    EXPECT_EQ(qor::platform::mainLoopTimerCount(), 0);
}

TEST_F(MainLoopTest, RemovingATimerTwiceOrNoTimerIsRefused) {
    Probe p;
    EventLoopTimerRef t = install(p, 1.0, 1.0);
    forget(t);
    EXPECT_EQ(RemoveEventLoopTimer(t), noErr);
    EXPECT_EQ(RemoveEventLoopTimer(t), paramErr);
    EXPECT_EQ(RemoveEventLoopTimer(nullptr), paramErr);
}

TEST_F(MainLoopTest, HugeDelaysSaturateInsteadOfWrapping) {
    Probe p;
    // A signed 64-bit count of nanoseconds ends near 9.2e9 s, far below 1e300. A wrapped due time
    // could look long past and fire at once; a saturated one is still more than 1e9 s away after
    // the clock has moved 1e6 s.
    install(p, 1e300, 1e300);
    qor::platform::advanceMainLoopClock(1e6);
    EXPECT_EQ(qor::platform::pumpMainLoop(), 0);
    EXPECT_GT(qor::platform::secondsUntilNextTimer(), 1e9);
}

TEST_F(MainLoopTest, TimersInstalledFromAnotherThreadFireOnThePumpingThread) {
    Probe p;
    std::thread::id firedOn;
    static std::thread::id* where = nullptr;
    where = &firedOn;
    p.hook = [](Probe*) { *where = std::this_thread::get_id(); };
    std::thread other([&] {
        EventLoopTimerRef t = nullptr;
        ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.5, 0.5, probeProc, &p, &t), noErr);
        p.self = t;
    });
    // The join makes the timer reference written by the other thread visible here, and the
    // fixture's list is touched only afterwards, as it has no lock.
    other.join();
    installed.push_back(p.self);
    qor::platform::advanceMainLoopClock(0.5);
    EXPECT_EQ(qor::platform::pumpMainLoop(), 1);
    EXPECT_EQ(firedOn, std::this_thread::get_id());
}

// A plug-in instance pumps this way: another instance's timers may belong
// to the thread that set that one up.
TEST_F(MainLoopTest, OwnTimersPumpRunsOnlyTheCallingThreadsTimers) {
    Probe mine;
    Probe theirs;
    install(mine, 0.5, 0.5);
    std::thread([&] {
        EventLoopTimerRef t = nullptr;
        ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.5, 0.5, probeProc, &theirs, &t), noErr);
        theirs.self = t;
    }).join();
    installed.push_back(theirs.self);
    qor::platform::advanceMainLoopClock(0.5);
    // Both timers are due at 0.5 s, but only the one installed by this thread may run, so the
    // count is 1 and not 2.
    EXPECT_EQ(qor::platform::pumpOwnTimers(), 1);
    EXPECT_EQ(mine.fired, 1);
    EXPECT_EQ(theirs.fired, 0) << "the other thread's timer waits for that thread";
    std::thread([] { EXPECT_EQ(qor::platform::pumpOwnTimers(), 1); }).join();
    EXPECT_EQ(theirs.fired, 1);
    EXPECT_EQ(mine.fired, 1);
}

// Uses no fixture, so it has to switch the fake clock on and off itself.
TEST(MainLoopClock, RealClockMovesAndFakeClockStandsStill) {
    qor::platform::useFakeMainLoopClock(true);
    const std::int64_t a = qor::platform::mainLoopNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(qor::platform::mainLoopNanos(), a);
    qor::platform::advanceMainLoopClock(1.5);
    // The advance is given in seconds and read in nanoseconds: 1.5 s adds exactly 1,500,000,000.
    EXPECT_EQ(qor::platform::mainLoopNanos(), a + 1500000000);
    qor::platform::useFakeMainLoopClock(false);
    const std::int64_t b = qor::platform::mainLoopNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(qor::platform::mainLoopNanos(), b);
}

}  // namespace
