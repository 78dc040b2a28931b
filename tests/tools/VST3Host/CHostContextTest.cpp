#include "CHostContext.h"

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "CHostComponentHandler.h"

namespace qorhost {
namespace {

using namespace Steinberg;

class CCountingTimer : public Linux::ITimerHandler {
public:
    virtual ~CCountingTimer() = default;
    void PLUGIN_API onTimer() override {
        ++ticks;
        if (loop && unregisterOnTick) loop->unregisterTimer(this);
    }
    tresult PLUGIN_API queryInterface(const TUID, void**) override { return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }
    int ticks = 0;
    int refs = 1;
    Linux::IRunLoop* loop = nullptr;
    bool unregisterOnTick = false;
};

TEST(CHostContext, OffersTheRunLoopAndFiresDueTimersUntilUnregistered) {
    auto host = std::make_unique<CHostContext>();
    Linux::IRunLoop* loop = nullptr;
    ASSERT_EQ(host->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)), kResultOk);
    Vst::IHostApplication* app = nullptr;
    ASSERT_EQ(host->queryInterface(Vst::IHostApplication::iid, reinterpret_cast<void**>(&app)), kResultOk);

    CCountingTimer timer;
    EXPECT_EQ(loop->registerTimer(&timer, 0), kInvalidArgument);
    ASSERT_EQ(loop->registerTimer(&timer, 1), kResultOk);
    EXPECT_EQ(timer.refs, 2) << "the loop holds a reference while registered";
    host->runFor(std::chrono::milliseconds(20));
    EXPECT_GT(timer.ticks, 1);

    // A handler that unregisters itself while it runs.
    timer.loop = loop;
    timer.unregisterOnTick = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    host->runDueTimers();
    const int ticks = timer.ticks;
    EXPECT_EQ(host->timerCount(), 0u);
    EXPECT_EQ(timer.refs, 1);
    host->runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(timer.ticks, ticks);
    EXPECT_EQ(loop->unregisterTimer(&timer), kInvalidArgument);

    loop->release();
    app->release();
}

TEST(CHostComponentHandler, LogsCallsInOrderWithTheThreadTheyCameOnThread) {
    CHostComponentHandler handler;
    handler.beginEdit(1);
    handler.performEdit(1, 0.25);
    std::thread([&] { handler.endEdit(1); }).join();
    handler.notifyProgramListChange(999, -1);
    const auto calls = handler.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, CHostComponentHandler::Kind::beginEdit);
    EXPECT_EQ(calls[1].value, 0.25);
    EXPECT_FALSE(calls[2].onMainThread);
    EXPECT_EQ(calls[3].id, 999);
    EXPECT_EQ(handler.offThreadCount(), 1);
    EXPECT_EQ(CHostComponentHandler::describe(calls[2]), "endEdit(1) [off the main thread]");
    void* obj = nullptr;
    EXPECT_EQ(handler.queryInterface(Vst::IUnitHandler::iid, &obj), kResultOk);
}

}  // namespace
}  // namespace qorhost
