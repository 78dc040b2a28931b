// The rule between the host's calls into an instance, the main thread's
// calls into the host and the report thread's: never two at once, and
// nobody waits; what loses its turn stays pending. The report thread sends
// a latency change only when no loop takes it in time. Handler references
// always come back, the last on a main thread.
#include <cstdint>

#include <gtest/gtest.h>

#include "Audio/VST/CVST3ReportLink.h"
#include "Audio/VST/CVST3ReportThread.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

class CCountingHandler : public IComponentHandler {
public:
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++refs); }
    uint32 PLUGIN_API release() override { return static_cast<uint32>(--refs); }
    int refs = 0;
};

// A link as an instance has it, with or without a run loop.
struct CLinkFixture {
    explicit CLinkFixture(bool loop = false) : loop(loop) {
        link->setHandler(&handler);
        if (loop) link->loopStarted();
    }
    ~CLinkFixture() {
        if (loop) link->loopStopped();
        link->setHandler(nullptr);
        link->release();
        CVST3ReportThread::get().releaseParked();
    }
    bool loop;
    CCountingHandler handler;
    CVST3ReportLink* link = new CVST3ReportLink;
};

constexpr std::int64_t kMs = 1'000'000;

TEST(CVST3ReportLink, ReportThreadCallsOnlyWhenNoLoopTakesTheChangeAndNoHostCallIsInTheWay) {
    enum class Before { nothing, mainCall, hostCallOnMain, hostCallElsewhere, setUpJustEnded, noHandler, noMark };
    struct CCase {
        const char* name;
        bool loop;
        bool offline;
        std::int64_t after;  // nanoseconds from the change to the thread's look
        Before before;
        bool threadCalls;
        bool dueLater;  // the thread is told to look again
    };
    const CCase cases[] = {
        {"no run loop", false, false, 0, Before::nothing, true, false},
        {"a loop, its wait not over", true, false, 10 * kMs, Before::nothing, false, true},
        {"a loop, two periods passed", true, false, 40 * kMs, Before::nothing, true, false},
        {"a loop, an offline render", true, true, 0, Before::nothing, true, false},
        {"the main thread calling the host", false, false, 0, Before::mainCall, false, false},
        {"a host call on the main thread", false, false, 0, Before::hostCallOnMain, false, false},
        {"a host call on another thread", false, false, 0, Before::hostCallElsewhere, false, false},
        {"a set-up call just returned", false, false, 0, Before::setUpJustEnded, false, true},
        {"a set-up call just returned, an offline render", false, true, 0, Before::setUpJustEnded, true, false},
        {"no handler", false, false, 0, Before::noHandler, false, false},
        {"nothing marked", false, false, 0, Before::noMark, false, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLinkFixture f(c.loop);
        f.link->setOffline(c.offline);
        // Taken before the set-up call ends: a slow machine makes it no later.
        std::int64_t at = CVST3ReportLink::now();
        if (c.before == Before::setUpJustEnded) {
            f.link->enterHostCall(true);
            f.link->leaveHostCall(true, true);
        }
        if (c.before != Before::noMark) f.link->postLatencyChange();
        if (c.before != Before::setUpJustEnded) at = CVST3ReportLink::now();
        at += c.after;
        if (c.before == Before::mainCall) {
            ASSERT_TRUE(f.link->beginMainCall());
        }
        if (c.before == Before::hostCallOnMain) f.link->enterHostCall(true);
        if (c.before == Before::hostCallElsewhere) f.link->enterHostCall(false);
        if (c.before == Before::noHandler) f.link->setHandler(nullptr);

        std::int64_t dueIn = -1;
        IComponentHandler* handler = f.link->beginThreadCall(at, dueIn);
        EXPECT_EQ(handler != nullptr, c.threadCalls);
        EXPECT_EQ(dueIn >= 0, c.dueLater);
        if (handler) {
            // Its turn: the main thread's calls wait (queued), it does not.
            EXPECT_FALSE(f.link->beginMainCall());
            EXPECT_EQ(f.link->beginThreadCall(at, dueIn), nullptr) << "one call at a time";
            f.link->endThreadCall();
            EXPECT_TRUE(f.link->beginMainCall());
            EXPECT_FALSE(f.link->takeLatencyChange()) << "the change went out once";
            f.link->endMainCall();
        }
        if (c.before == Before::mainCall) f.link->endMainCall();
        if (c.before == Before::hostCallOnMain) {
            // Edits may go from inside the host's own call on the main
            // thread; the latency change waits until the call returns.
            ASSERT_TRUE(f.link->beginMainCall());
            EXPECT_FALSE(f.link->takeLatencyChange());
            f.link->endMainCall();
            f.link->leaveHostCall(true, false);
        }
        if (c.before == Before::hostCallElsewhere) {
            EXPECT_FALSE(f.link->beginMainCall()) << "nothing goes beside another thread's host call";
            f.link->leaveHostCall(false, false);
        }
        if (!handler && c.before != Before::noMark) {
            ASSERT_TRUE(f.link->beginMainCall());
            EXPECT_TRUE(f.link->takeLatencyChange()) << "the change stays for whoever comes next";
            f.link->endMainCall();
        }
        EXPECT_EQ(f.handler.refs, c.before == Before::noHandler ? 0 : 1) << "the link's own reference only";
    }
}

// The host replaces or clears the handler while the report thread is inside
// a call: it returns at once, the handler stays until the call ends, and its
// last reference goes on a main thread, never on the report thread.
TEST(CVST3ReportLink, HandlerChangesNeverWaitForACallInFlight) {
    CCountingHandler other;
    for (IComponentHandler* next : {static_cast<IComponentHandler*>(nullptr), static_cast<IComponentHandler*>(&other)}) {
        SCOPED_TRACE(next ? "replaced" : "cleared");
        CLinkFixture f;
        std::int64_t dueIn = -1;
        f.link->postLatencyChange();
        IComponentHandler* inFlight = f.link->beginThreadCall(CVST3ReportLink::now(), dueIn);
        ASSERT_EQ(inFlight, &f.handler);
        f.link->setHandler(next);
        EXPECT_EQ(f.handler.refs, 1) << "kept for the call";
        f.link->endThreadCall();
        EXPECT_EQ(f.handler.refs, 1) << "parked for a main thread";
        CVST3ReportThread::get().releaseParked();
        EXPECT_EQ(f.handler.refs, 0);
        f.link->postLatencyChange();
        IComponentHandler* later = f.link->beginThreadCall(CVST3ReportLink::now(), dueIn);
        EXPECT_EQ(later, next);
        if (later) f.link->endThreadCall();
    }
    EXPECT_EQ(other.refs, 0);
}

}  // namespace
}  // namespace qor
