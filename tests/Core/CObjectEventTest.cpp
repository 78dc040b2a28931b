#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <mutex>
#include <thread>

#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CObjectTestSupport.h"

namespace qor {
namespace {

using test::addChecked;
using test::addTest;
using test::journal;
using test::note;
using test::str;
using test::takeLines;
using test::takeMessage;

CError* failWith(CObject* object, const char* what) {
    return CError::add(nullptr, QOR_ERR_LOC, object->getFullName(),
                       CString("@qorstr_CTestObject_onNote_Fail Handler failed: %1."), CString(what));
}

// "name:event-name:value", written by a listener.
std::string heard(CObject* listener, CAttrMap& args) {
    return str(listener->getShortName()) + ":" + str(args.getString("event-name")) + ":" +
           str(args.getString("value"));
}

// root (owns this thread, queued bridge, server) ─ plugin ─ src, l1, l2, l3
class CObjectEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal().clear();
        root = test::makeOwnerRoot(true);
        bridge = test::bridgeOf(root);
        server = root->getNotifyServer();
        plugin = addTest(root, "plugin");
        src = addTest(plugin, "src");
        l1 = addTest(plugin, "l1");
        l2 = addTest(plugin, "l2");
        l3 = addTest(plugin, "l3");
        // Same-thread listeners are called in the order of their addresses.
        lo = std::less<CObject*>()(l1, l2) ? l1 : l2;
        hi = lo == l1 ? l2 : l1;
    }
    void TearDown() override { root->release(); }

    CError* emit(const char* event, const char* value, bool post = false) {
        CAttrMap args;
        args.setText("value", value);
        return src->emitEvent(event, args, post);
    }

    CObjectEventBridgeHandler* root = nullptr;
    CQueuedEventBridge* bridge = nullptr;
    CNotifyServer* server = nullptr;
    test::CTestObject* plugin = nullptr;
    test::CTestObject* src = nullptr;
    test::CTestObject* l1 = nullptr;
    test::CTestObject* l2 = nullptr;
    test::CTestObject* l3 = nullptr;
    test::CTestObject* lo = nullptr;
    test::CTestObject* hi = nullptr;
};

TEST_F(CObjectEventTest, SameThreadListenersRunAfterTheVisitInAddressOrder) {
    for (test::CTestObject* l : {l1, l2}) {
        l->listenObject("plugin.src", "changed", "note");
        l->noteHook = [this](test::CTestObject* self, CAttrMap& args) -> CError* {
            note(heard(self, args) + " pending=" + std::to_string(server->pendingCallCount("plugin.src")));
            EXPECT_EQ(str(args.getString("sender")), "plugin.src");
            return nullptr;
        };
    }
    ASSERT_EQ(emit("changed", "1"), nullptr);
    const std::string first = str(lo->getShortName());
    const std::string second = str(hi->getShortName());
    EXPECT_EQ(journal(), (std::vector<std::string>{first + ":changed:1 pending=1", second + ":changed:1 pending=0"}));
    EXPECT_EQ(bridge->pendingCount(), 0);
}

TEST_F(CObjectEventTest, PostFlagSendsEveryCallThroughTheBridge) {
    for (test::CTestObject* l : {l1, l2}) {
        l->listenObject("plugin.src", "changed", "note");
        l->noteHook = [](test::CTestObject* self, CAttrMap& args) -> CError* {
            note(heard(self, args));
            EXPECT_EQ(str(args.getString("listener")), str(self->getFullName()));
            EXPECT_EQ(args.getInt("listener-id", -1), self->getObjectId());
            EXPECT_EQ(str(args.getString("listener-proc")), "note");
            return nullptr;
        };
    }
    ASSERT_EQ(emit("changed", "2", true), nullptr);
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(bridge->pendingCount(), 2);
    EXPECT_EQ(bridge->pump(), 2);
    EXPECT_EQ(journal(), (std::vector<std::string>{str(lo->getShortName()) + ":changed:2",
                                                   str(hi->getShortName()) + ":changed:2"}));
}

TEST_F(CObjectEventTest, SenderKeysAreWrittenOnlyWhenTheSenderHasAnEntry) {
    CAttrMap args;
    ASSERT_EQ(src->emitEvent("changed", args, false), nullptr);
    EXPECT_EQ(args.count(), 0);

    l1->listenObject("plugin.src", "other", "note");
    ASSERT_EQ(src->emitEvent("changed", args, false), nullptr);
    EXPECT_EQ(str(args.getString("sender")), "plugin.src");
    EXPECT_EQ(str(args.getString("event-name")), "changed");
    EXPECT_TRUE(journal().empty());
}

TEST(CObjectEvents, TreeWithoutServerEmitsNothing) {
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    CObject* a = addTest(root, "a");
    test::CTestObject* b = addTest(root, "b");
    b->listenObject("a", "changed", "note");
    CAttrMap args;
    EXPECT_EQ(a->emitEvent("changed", args, false), nullptr);
    EXPECT_EQ(args.count(), 0);
    EXPECT_EQ(a->getEventRouterId(), -1);
}

TEST(CObjectEvents, ListenerWithoutThreadOwnerIsSkipped) {
    journal().clear();
    CObject* root = test::makePlainRoot(true);
    test::CRootGuard guard(root);
    CObject* a = addTest(root, "a");
    test::CTestObject* b = addTest(root, "b");
    b->listenObject("a", "changed", "ping");
    EXPECT_EQ(a->emitEvent("changed", false), nullptr);
    EXPECT_EQ(a->emitEvent("changed", true), nullptr);
    EXPECT_TRUE(journal().empty());
}

TEST_F(CObjectEventTest, UnlisteningAPendingListenerCancelsItsCall) {
    lo->listenObject("plugin.src", "changed", "note");
    hi->listenObject("plugin.src", "changed", "note");
    lo->noteHook = [this](test::CTestObject* self, CAttrMap& args) -> CError* {
        note(heard(self, args));
        EXPECT_EQ(server->pendingCallCount("plugin.src"), 1);
        hi->unlistenObject("plugin.src", "changed");
        EXPECT_EQ(server->pendingCallCount("plugin.src"), 0);
        return nullptr;
    };
    ASSERT_EQ(emit("changed", "1"), nullptr);
    EXPECT_EQ(journal(), std::vector<std::string>{str(lo->getShortName()) + ":changed:1"});
    EXPECT_TRUE(server->hasSenderEntry("plugin.src"));
    lo->unlistenObject("plugin.src", "changed");
    EXPECT_FALSE(server->hasSenderEntry("plugin.src"));
}

TEST_F(CObjectEventTest, UnlisteningOneEventKeepsTheListenersOtherPendingCalls) {
    // hi has a call for "first" still pending while lo's handler drops hi's
    // registration for "second" only.
    lo->listenObject("plugin.src", "first", "note");
    hi->listenObject("plugin.src", "first", "note");
    hi->listenObject("plugin.src", "second", "ping");
    lo->noteHook = [this](test::CTestObject* self, CAttrMap& args) -> CError* {
        note(heard(self, args));
        hi->unlistenObject("plugin.src", "second");
        return nullptr;
    };
    ASSERT_EQ(emit("first", "1"), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{str(lo->getShortName()) + ":first:1",
                                                   str(hi->getShortName()) + ":note:1"}));
}

TEST_F(CObjectEventTest, SecondListenForTheSameEventKeepsTheFirstHandler) {
    l1->listenObject("plugin.src", "changed", "note");
    l1->listenObject("plugin.src", "changed", "ping");
    ASSERT_EQ(emit("changed", "3"), nullptr);
    EXPECT_EQ(journal(), std::vector<std::string>{"l1:note:3"});
}

TEST_F(CObjectEventTest, ListenWithAnUnknownHandlerOnlyLogs) {
    test::CCapturingConsole console;
    l1->listenObject("plugin.src", "changed", "nope");
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Event handler 'nope' not found in listenObject(). // plugin.l1"});
    EXPECT_FALSE(server->hasSenderEntry("plugin.src"));
}

TEST_F(CObjectEventTest, RunEventCallsTheNamedHandlerDirectly) {
    CAttrMap args;
    args.setText("value", "6");
    ASSERT_EQ(l1->runEvent("note", args), nullptr);
    ASSERT_EQ(l1->runEvent("note"), nullptr);
    ASSERT_EQ(l1->runEvent("ping"), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{"l1:note:6", "l1:note:", "l1:ping"}));

    for (bool withArgs : {true, false}) {
        SCOPED_TRACE(withArgs);
        const auto lines = takeLines(withArgs ? l1->runEvent("nope", args) : l1->runEvent("nope"));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Unknown event 'nope'.");
        EXPECT_NE(lines[1].find(" ) // plugin.l1"), std::string::npos);
    }
}

TEST_F(CObjectEventTest, FailingHandlerStopsTheDispatchAndReturnsItsError) {
    lo->listenObject("plugin.src", "changed", "note");
    hi->listenObject("plugin.src", "changed", "note");
    lo->noteHook = [](test::CTestObject* self, CAttrMap&) { return failWith(self, "lo"); };
    const auto lines = takeLines(emit("changed", "1"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Handler failed: lo.");
    EXPECT_NE(lines.back().find(" ) // plugin.src"), std::string::npos);
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(server->pendingCallCount("plugin.src"), 1);
}

TEST_F(CObjectEventTest, LeftoverCallRunsLaterWithItsOwnEmissionsArguments) {
    lo->listenObject("plugin.src", "changed", "note");
    hi->listenObject("plugin.src", "changed", "note");
    lo->noteHook = [](test::CTestObject* self, CAttrMap&) { return failWith(self, "lo"); };
    hi->noteHook = [](test::CTestObject* self, CAttrMap& args) -> CError* {
        note(heard(self, args));
        return nullptr;
    };
    {
        CAttrMap first;  // gone before the leftover call runs
        first.setText("value", "1");
        EXPECT_EQ(takeMessage(src->emitEvent("changed", first, false)), "Handler failed: lo.");
    }
    EXPECT_TRUE(journal().empty());

    // The next dispatch of the sender on this thread runs the leftover call.
    ASSERT_EQ(emit("unheard", "2"), nullptr);
    EXPECT_EQ(journal(), std::vector<std::string>{str(hi->getShortName()) + ":changed:1"});
    EXPECT_EQ(server->pendingCallCount("plugin.src"), 0);
}

TEST_F(CObjectEventTest, NestedEmissionRunsOuterCallsWithTheOuterArguments) {
    lo->listenObject("plugin.src", "outer", "note");
    hi->listenObject("plugin.src", "outer", "note");
    l3->listenObject("plugin.src", "inner", "note");
    auto record = [](test::CTestObject* self, CAttrMap& args) -> CError* {
        note(heard(self, args));
        return nullptr;
    };
    hi->noteHook = record;
    l3->noteHook = record;
    lo->noteHook = [this](test::CTestObject* self, CAttrMap& args) -> CError* {
        note(heard(self, args));
        CAttrMap inner;
        inner.setText("value", "2");
        // Same sender, same thread: the entry lock is taken again.
        return src->emitEvent("inner", inner, false);
    };
    ASSERT_EQ(emit("outer", "1"), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{str(lo->getShortName()) + ":outer:1",
                                                   str(hi->getShortName()) + ":outer:1", "l3:inner:2"}));
}

TEST_F(CObjectEventTest, PostEventRunsLaterEvenOnTheOwnersThread) {
    CAttrMap args;
    args.setText("value", "5");
    l1->noteHook = [](test::CTestObject* self, CAttrMap& a) -> CError* {
        note(heard(self, a) + " from " + str(a.getString("sender")));
        return nullptr;
    };
    l1->postEvent("someone", "note", args);
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(str(args.getString("listener")), "plugin.l1");
    EXPECT_EQ(bridge->pump(), 1);
    EXPECT_EQ(journal(), std::vector<std::string>{"l1::5 from someone"});
}

TEST_F(CObjectEventTest, PostedCallForAVanishedOrReplacedObjectIsDropped) {
    CAttrMap args;
    l1->postEvent("someone", "ping", args);
    l2->postEvent("someone", "ping", args);
    l1->release();
    l2->release();
    test::CTestObject* replacement = addTest(plugin, "l1");
    ASSERT_EQ(str(replacement->getFullName()), "plugin.l1");
    journal().clear();
    test::CCapturingConsole console;
    EXPECT_EQ(bridge->pump(), 2);
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(CObjectEventTest, FailingPostedCallIsPrintedToTheLog) {
    l1->noteHook = [](test::CTestObject* self, CAttrMap&) { return failWith(self, "posted"); };
    CAttrMap args;
    l1->postEvent("someone", "note", args);
    test::CCapturingConsole console;
    EXPECT_EQ(bridge->pump(), 1);
    const auto lines = console.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Handler failed: posted.");
}

TEST_F(CObjectEventTest, SendByIdPostsToTheTreeOfThatServer) {
    l1->listenObject("plugin.src", "picked", "note");
    CAttrMap args;
    args.setText("value", "4");
    const std::int32_t id = root->getEventRouterId();
    ASSERT_EQ(CNotifyServer::sendById(id, "plugin.src", "picked", args), nullptr);
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(bridge->pump(), 1);
    EXPECT_EQ(journal(), std::vector<std::string>{"l1:note:4"});

    CAttrMap untouched;
    EXPECT_EQ(CNotifyServer::sendById(id + 100000, "plugin.src", "picked", untouched), nullptr);
    EXPECT_EQ(untouched.count(), 0);

    CObject* other = test::makePlainRoot(true);
    const std::int32_t otherId = other->getEventRouterId();
    EXPECT_GT(otherId, id);
    const std::int32_t before = CNotifyServer::registeredCount();
    other->release();
    EXPECT_EQ(CNotifyServer::registeredCount(), before - 1);
    EXPECT_EQ(CNotifyServer::sendById(otherId, "a", "b", untouched), nullptr);
}

TEST_F(CObjectEventTest, ListenerOwnedByAnotherThreadGetsAPostedCall) {
    CObject* worker = nullptr;
    std::thread owner([&] { worker = addChecked(root, "test:bridge", "worker"); });
    owner.join();
    ASSERT_NE(worker, nullptr);
    ASSERT_FALSE(worker->isEventTransparent());
    test::CTestObject* far = addTest(worker, "far");
    far->listenObject("plugin.src", "changed", "note");
    l1->listenObject("plugin.src", "changed", "note");

    ASSERT_EQ(emit("changed", "1"), nullptr);
    EXPECT_EQ(journal(), std::vector<std::string>{"l1:note:1"});
    EXPECT_EQ(bridge->pendingCount(), 0);
    EXPECT_EQ(test::bridgeOf(worker)->pendingCount(), 1);
    EXPECT_EQ(test::bridgeOf(worker)->pump(), 1);
    EXPECT_EQ(journal().back(), "far:note:1");
}

TEST(CObjectEvents, ThreadsEmittingForOneSenderEachRunOnlyTheirOwnCalls) {
    constexpr int kEmits = 300;
    test::registerTestCreators();
    CObjectEventBridgeHandler* root = test::makeOwnerRoot(true);
    test::CRootGuard guard(root);
    CObject* src = addTest(root, "src");

    std::mutex treeLock;
    std::barrier sync(2);
    std::atomic<int> wrongThread{0};
    std::atomic<int> calls[2] = {0, 0};
    std::atomic<int> errors{0};

    auto run = [&](int index) {
        CObject* owner = nullptr;
        test::CTestObject* listener = nullptr;
        const pthread_t self = pthread_self();
        {
            std::lock_guard<std::mutex> guard(treeLock);
            owner = addChecked(root, "test:bridge", index ? "worker-b" : "worker-a");
            listener = addTest(owner, "listener");
            listener->noteHook = [&, index, self](test::CTestObject*, CAttrMap&) -> CError* {
                if (!pthread_equal(pthread_self(), self)) ++wrongThread;
                ++calls[index];
                return nullptr;
            };
            listener->listenObject("src", "tick", "note");
        }
        sync.arrive_and_wait();
        for (int i = 0; i < kEmits; ++i) {
            CAttrMap args;
            if (CError* error = src->emitEvent("tick", args, false)) {
                ++errors;
                CError::destroy(error);
            }
            if (i % 16 == 0) test::bridgeOf(owner)->pump();
        }
        sync.arrive_and_wait();
        test::bridgeOf(owner)->pumpAll();
        sync.arrive_and_wait();
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();

    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(wrongThread.load(), 0);
    // Each listener hears both threads' emissions: its own directly, the
    // other's through its bridge.
    EXPECT_EQ(calls[0].load(), 2 * kEmits);
    EXPECT_EQ(calls[1].load(), 2 * kEmits);
    EXPECT_EQ(root->getNotifyServer()->pendingCallCount("src"), 0);
}

}  // namespace
}  // namespace qor
