/*
 * Exercises the host-side objects a plug-in talks to: the context with its run loop, the plug-in
 * frame and the component handler. Two stub handlers, one for timers and one for descriptors, live
 * on the tests' stacks and count the references and calls they get. The loop tests register a
 * stub, drive the loop for a bounded time and read the stub's counters. They unregister the stub
 * before it goes out of scope, and the reference count coming back to 1 shows that the loop has
 * let go of it.
 */
#include "CHostContext.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "CHostComponentHandler.h"
#include "CHostPlugFrame.h"

namespace qorhost {
namespace {

using namespace Steinberg;

class CCountingTimer : public Linux::ITimerHandler {
public:
    virtual ~CCountingTimer() = default;
    void PLUGIN_API onTimer() override {
        ++ticks;
        // Unregistering here removes the timer while the loop is still inside its callback. The
        // flag stays false for the first half of the test, so that repeated ticks can be counted
        // first.
        if (loop && unregisterOnTick) loop->unregisterTimer(this);
    }
    tresult PLUGIN_API queryInterface(const TUID, void**) override { return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }
    int ticks = 0;
    // Starts at 1 for the test's own hold. release() counts down but never deletes, so the object
    // can live on the stack and an extra release shows as a wrong number.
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
    // A loaded machine may leave the loop few wake-ups: wait up to 2 s.
    for (int round = 0; round < 100 && timer.ticks <= 1; ++round) host->runFor(std::chrono::milliseconds(20));
    EXPECT_GT(timer.ticks, 1);

    // A handler that unregisters itself while it runs.
    timer.loop = loop;
    timer.unregisterOnTick = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    host->runDueTimers();
    // Taken after the tick that unregistered the timer, so the run of 5 ms below must leave it
    // unchanged, though five periods of 1 ms pass.
    const int ticks = timer.ticks;
    EXPECT_EQ(host->timerCount(), 0u);
    EXPECT_EQ(timer.refs, 1);
    host->runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(timer.ticks, ticks);
    EXPECT_EQ(loop->unregisterTimer(&timer), kInvalidArgument);

    loop->release();
    app->release();
}

class CReadingHandler : public Linux::IEventHandler {
public:
    virtual ~CReadingHandler() = default;
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override {
        char c = 0;
        // Takes one byte per call, so "ab" arrives whole only if the loop calls again while the
        // descriptor stays readable.
        if (::read(fd, &c, 1) == 1) read.push_back(c);
    }
    tresult PLUGIN_API queryInterface(const TUID, void**) override { return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }
    std::string read;
    int refs = 1;
};

TEST(CHostContext, RunsADescriptorHandlerWhenItsDescriptorIsReadable) {
    CHostContext host;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    CReadingHandler handler;
    EXPECT_EQ(host.registerEventHandler(&handler, -1), kInvalidArgument);
    EXPECT_EQ(host.registerEventHandler(nullptr, fds[0]), kInvalidArgument);
    ASSERT_EQ(host.registerEventHandler(&handler, fds[0]), kResultOk);
    EXPECT_EQ(handler.refs, 2);

    host.runFor(std::chrono::milliseconds(5));
    EXPECT_TRUE(handler.read.empty()) << "not readable yet";
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    host.runFor(std::chrono::milliseconds(10));
    EXPECT_EQ(handler.read, "ab");

    EXPECT_EQ(host.unregisterEventHandler(&handler), kResultOk);
    EXPECT_EQ(handler.refs, 1);
    EXPECT_EQ(host.eventHandlerCount(), 0u);
    ASSERT_EQ(::write(fds[1], "c", 1), 1);
    host.runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(handler.read, "ab");
    EXPECT_EQ(host.unregisterEventHandler(&handler), kInvalidArgument);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(CHostPlugFrame, OffersTheHostsRunLoopAndAnswersResizeWithOnSize) {
    CHostContext host;
    CHostPlugFrame frame(&host);
    Linux::IRunLoop* loop = nullptr;
    ASSERT_EQ(frame.queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)), kResultOk);
    EXPECT_EQ(loop, static_cast<Linux::IRunLoop*>(&host));
    loop->release();

    CHostPlugFrame bare(nullptr);
    loop = nullptr;
    EXPECT_EQ(bare.queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)), kNoInterface);
    EXPECT_EQ(loop, nullptr);
    EXPECT_EQ(bare.resizeView(nullptr, nullptr), kInvalidArgument);
    // A refused call counts too: the one resizeView call above returned kInvalidArgument and still
    // brings the counter to 1.
    EXPECT_EQ(bare.resizeRequests(), 1);
}

TEST(CHostComponentHandler, LogsCallsInOrderWithTheThreadTheyCameOnThread) {
    CHostComponentHandler handler;
    handler.beginEdit(1);
    handler.performEdit(1, 0.25);
    // Joining at once puts endEdit in the log before notifyProgramListChange, which keeps the
    // indexes 2 and 3 below fixed.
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
