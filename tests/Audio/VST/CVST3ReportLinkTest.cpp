// The rule between the main thread's host calls for an instance and the
// report thread's: never both at once, and neither waits; what loses its
// turn stays pending. Handler references always come back.
#include <gtest/gtest.h>

#include "Audio/VST/CVST3ReportLink.h"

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

// A link set up as an instance without a run loop has it.
struct CLinkFixture {
    CLinkFixture() {
        link->setHandler(&handler);
        link->setUsesThread(true);
    }
    ~CLinkFixture() {
        link->setUsesThread(false);
        link->setHandler(nullptr);
        link->release();
    }
    CCountingHandler handler;
    CVST3ReportLink* link = new CVST3ReportLink;
};

TEST(CVST3ReportLink, ReportThreadCallsOnlyWhenNothingElseReachesTheHost) {
    enum class Before { nothing, mainCall, viewLoop, noHandler, noMark, notThreaded };
    struct CCase {
        const char* name;
        Before before;
        bool threadCalls;
    };
    const CCase cases[] = {
        {"a pending latency change and nothing else", Before::nothing, true},
        {"the main thread inside a host call", Before::mainCall, false},
        {"an editor pumping the reports", Before::viewLoop, false},
        {"no handler", Before::noHandler, false},
        {"nothing marked", Before::noMark, false},
        {"the instance has a run loop", Before::notThreaded, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLinkFixture f;
        if (c.before != Before::noMark) f.link->postLatencyChange();
        if (c.before == Before::mainCall) {
            ASSERT_TRUE(f.link->beginMainCall());
        }
        if (c.before == Before::viewLoop) f.link->viewLoopStarted();
        if (c.before == Before::noHandler) f.link->setHandler(nullptr);
        if (c.before == Before::notThreaded) f.link->setUsesThread(false);

        IComponentHandler* handler = f.link->beginThreadCall();
        EXPECT_EQ(handler != nullptr, c.threadCalls);
        if (handler) {
            // Its turn: the main thread's calls wait (queued), it does not.
            EXPECT_FALSE(f.link->beginMainCall());
            EXPECT_EQ(f.link->beginThreadCall(), nullptr) << "one call at a time";
            f.link->endThreadCall(handler);
            EXPECT_TRUE(f.link->beginMainCall());
            f.link->endMainCall();
            EXPECT_FALSE(f.link->takeLatencyChange()) << "the change went out once";
        } else if (c.before != Before::noMark) {
            EXPECT_TRUE(f.link->takeLatencyChange()) << "the change stays for whoever comes next";
        }
        if (c.before == Before::mainCall) f.link->endMainCall();
        if (c.before == Before::viewLoop) f.link->viewLoopStopped();
    }
}

// The host replaces or clears the handler while the report thread is inside
// a call: it returns at once, and the thread's own reference keeps the old
// handler until the call ends.
TEST(CVST3ReportLink, HandlerChangesNeverWaitForACallInFlight) {
    CCountingHandler other;
    for (IComponentHandler* next : {static_cast<IComponentHandler*>(nullptr), static_cast<IComponentHandler*>(&other)}) {
        SCOPED_TRACE(next ? "replaced" : "cleared");
        CLinkFixture f;
        f.link->postLatencyChange();
        IComponentHandler* inFlight = f.link->beginThreadCall();
        ASSERT_EQ(inFlight, &f.handler);
        f.link->setHandler(next);
        EXPECT_EQ(f.handler.refs, 1) << "the call's own reference";
        f.link->endThreadCall(inFlight);
        EXPECT_EQ(f.handler.refs, 0);
        f.link->postLatencyChange();
        IComponentHandler* later = f.link->beginThreadCall();
        EXPECT_EQ(later, next);
        if (later) f.link->endThreadCall(later);
    }
    EXPECT_EQ(other.refs, 0);
}

}  // namespace
}  // namespace qor
