// The rule between the main thread's host calls for an instance and the
// report thread's: never both at once, and neither waits; what loses its
// turn stays pending. The report thread sends a latency change only when no
// loop takes it in time. Handler references always come back, the last on
// a main thread.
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

// A link as an instance has it, with or without a run loop of its own.
struct CLinkFixture {
    explicit CLinkFixture(bool ownLoop = false) {
        link->setHandler(&handler);
        link->setOwnLoop(ownLoop);
    }
    ~CLinkFixture() {
        link->setOwnLoop(false);
        link->setHandler(nullptr);
        link->release();
        CVST3ReportThread::get().releaseParked();
    }
    CCountingHandler handler;
    CVST3ReportLink* link = new CVST3ReportLink;
};

TEST(CVST3ReportLink, ReportThreadCallsWhenNoLoopTakesTheChangeInTime) {
    enum class Before { nothing, mainCall, noHandler, noMark };
    struct CCase {
        const char* name;
        bool ownLoop;
        bool viewLoop;
        bool offline;
        std::int32_t blocksAfter;  // blocks started after the change
        Before before;
        bool threadCalls;
    };
    const CCase cases[] = {
        {"no run loop anywhere", false, false, false, 0, Before::nothing, true},
        {"the main thread inside a host call", false, false, false, 0, Before::mainCall, false},
        {"no handler", false, false, false, 0, Before::noHandler, false},
        {"nothing marked", false, false, false, 1, Before::noMark, false},
        {"the component's loop, no block since", true, false, false, 0, Before::nothing, false},
        {"the component's loop let a block pass", true, false, false, 1, Before::nothing, true},
        {"an editor's loop, no block since", false, true, false, 0, Before::nothing, false},
        {"an editor's loop let a block pass", false, true, false, 1, Before::nothing, true},
        {"the component's loop, an offline render", true, false, true, 0, Before::nothing, true},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLinkFixture f(c.ownLoop);
        if (c.viewLoop) f.link->viewLoopStarted();
        f.link->blockStarts(c.offline);
        if (c.before != Before::noMark) f.link->postLatencyChange();
        for (std::int32_t b = 0; b < c.blocksAfter; ++b) f.link->blockStarts(c.offline);
        if (c.before == Before::mainCall) {
            ASSERT_TRUE(f.link->beginMainCall());
        }
        if (c.before == Before::noHandler) f.link->setHandler(nullptr);

        IComponentHandler* handler = f.link->beginThreadCall();
        EXPECT_EQ(handler != nullptr, c.threadCalls);
        if (handler) {
            // Its turn: the main thread's calls wait (queued), it does not.
            EXPECT_FALSE(f.link->beginMainCall());
            EXPECT_EQ(f.link->beginThreadCall(), nullptr) << "one call at a time";
            f.link->endThreadCall();
            EXPECT_TRUE(f.link->beginMainCall());
            f.link->endMainCall();
            EXPECT_FALSE(f.link->takeLatencyChange()) << "the change went out once";
        } else if (c.before != Before::noMark) {
            EXPECT_TRUE(f.link->takeLatencyChange()) << "the change stays for whoever comes next";
        }
        if (c.before == Before::mainCall) f.link->endMainCall();
        if (c.viewLoop) f.link->viewLoopStopped();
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
        f.link->postLatencyChange();
        IComponentHandler* inFlight = f.link->beginThreadCall();
        ASSERT_EQ(inFlight, &f.handler);
        f.link->setHandler(next);
        EXPECT_EQ(f.handler.refs, 1) << "kept for the call";
        f.link->endThreadCall();
        EXPECT_EQ(f.handler.refs, 1) << "parked for a main thread";
        CVST3ReportThread::get().releaseParked();
        EXPECT_EQ(f.handler.refs, 0);
        f.link->postLatencyChange();
        IComponentHandler* later = f.link->beginThreadCall();
        EXPECT_EQ(later, next);
        if (later) f.link->endThreadCall();
    }
    EXPECT_EQ(other.refs, 0);
}

}  // namespace
}  // namespace qor
