#include "UI/CUIEventBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Audio/ParamTestSupport.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CStdEventBridge.h"

namespace qor {
namespace {

using platform::HeadlessWindowSystem;

// What the listeners ran, in order.
struct CJournal {
    std::mutex lock;
    std::vector<std::string> lines;
    void note(const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    }
};

CJournal& listenerJournal() {
    static CJournal j;
    return j;
}

// A listener whose "note" handler writes "name:value"; with "repost" set it
// posts "note" to itself again from inside the handler.
class CNoteObject : public CObject {
public:
    static CObject* create() { return new CNoteObject; }
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER_ARGS(table, "note", CNoteObject, onNote);
    }
    CError* onNote(CAttrMap& args) {
        const std::string value = test::str(args.getString("value"));
        listenerJournal().note(test::str(getShortName()) + ":" + value + (value == "first" ? ":begin" : ""));
        if (value == "first") {
            CAttrMap again;
            again.setString("value", "second");
            postEvent(getFullName(), "note", again);
            listenerJournal().note(test::str(getShortName()) + ":first:end");
        }
        return nullptr;
    }
};

void registerBridgeCreators() {
    static std::once_flag once;
    std::call_once(once, [] {
        const struct {
            const char* tag;
            CCreateFn create;
            CInitHandlerTableFn init;
        } creators[] = {{"ui:ui-event-bridge", &CStdEventBridge::create, &CObject::initHandlerTable},
                        {"test:note", &CNoteObject::create, &CNoteObject::initHandlerTable}};
        for (const auto& c : creators) {
            if (CObject::hasCreator(c.tag)) continue;  // the window-service tests register it too
            CHandlerTable* table = CHandlerTable::create();
            c.init(table);
            CError* error = CObject::registerCreator(c.tag, c.create, table);
            EXPECT_EQ(error, nullptr);
            CError::destroy(error);
        }
    });
}

// A window system that also notes the id of every delivery it is asked for.
class CIdNotingSystem : public HeadlessWindowSystem {
public:
    void post(const platform::PostedTask& task) override {
        {
            std::lock_guard<std::mutex> guard(idLock);
            ids.push_back(task.value);
        }
        HeadlessWindowSystem::post(task);
    }
    std::mutex idLock;
    std::vector<std::int64_t> ids;
};

// A UI root holding the window system, an event bridge and listeners.
class CUIEventBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerBridgeCreators();
        listenerJournal().lines.clear();
        root = new CObject;
        root->attachEventRouter(new CNotifyServer);
        ASSERT_EQ(root->setAttrPointer("WindowSystemPtr", &system, true), nullptr);
        bridge = makeBridge("ui");
    }
    void TearDown() override {
        if (root) root->release();
    }

    CStdEventBridge* makeBridge(const char* name) {
        CStdEventBridge* made = nullptr;
        CError* error = root->createChild(made, "ui:ui-event-bridge", name);
        EXPECT_EQ(error, nullptr) << test::str(CError::getText(error));
        CError::destroy(error);
        // Finished objects are closed to new children outside an application.
        if (made) made->setReadOnly(false);
        return made;
    }
    CNoteObject* makeListener(CObject* parent, const char* name) {
        CNoteObject* made = nullptr;
        CError* error = parent->createChild(made, "test:note", name);
        EXPECT_EQ(error, nullptr) << test::str(CError::getText(error));
        CError::destroy(error);
        return made;
    }
    void post(CObject* listener, const char* value) {
        CAttrMap args;
        args.setString("value", value);
        listener->postEvent(root->getFullName(), "note", args);
    }

    CIdNotingSystem system;
    CObject* root = nullptr;
    CStdEventBridge* bridge = nullptr;
};

TEST_F(CUIEventBridgeTest, IdsCountFromOneAcrossBridges) {
    CUIEventBridge::setNextId(1);
    CStdEventBridge* second = makeBridge("ui2");
    CNoteObject* a = makeListener(bridge, "a");
    CNoteObject* b = makeListener(second, "b");
    post(a, "1");
    post(b, "2");
    post(a, "3");
    EXPECT_EQ(system.ids, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(listenerJournal().lines.size(), 0u) << "nothing runs inside post";
    system.drainPosts();
    EXPECT_EQ(listenerJournal().lines, (std::vector<std::string>{"a:1", "b:2", "a:3"}));
}

TEST_F(CUIEventBridgeTest, AUIThreadPostRunsAfterTheCurrentHandler) {
    CNoteObject* a = makeListener(bridge, "a");
    post(a, "first");
    system.drainPosts();
    EXPECT_EQ(listenerJournal().lines, (std::vector<std::string>{"a:first:begin", "a:first:end", "a:second"}));
}

TEST_F(CUIEventBridgeTest, CallsQueuedAtReleaseDoNothing) {
    CNoteObject* a = makeListener(bridge, "a");
    post(a, "1");
    post(a, "2");
    EXPECT_EQ(bridge->getUIBridge()->pendingCount(), 2);
    bridge->release();
    bridge = nullptr;
    EXPECT_EQ(system.pendingPosts(), 2) << "the deliveries are still queued";
    system.drainPosts();
    EXPECT_TRUE(listenerJournal().lines.empty());
}

TEST_F(CUIEventBridgeTest, AListenerMadeAgainUnderTheSameNameIsNotCalled) {
    CNoteObject* a = makeListener(bridge, "a");
    post(a, "old");
    a->release();
    makeListener(bridge, "a");
    system.drainPosts();
    EXPECT_TRUE(listenerJournal().lines.empty());
}

TEST_F(CUIEventBridgeTest, CallsPostedBeforeTheWindowSystemWaitForIt) {
    CObject* bare = new CObject;
    bare->attachEventRouter(new CNotifyServer);
    CStdEventBridge* owner = nullptr;
    CError* error = bare->createChild(owner, "ui:ui-event-bridge", "ui");
    ASSERT_EQ(error, nullptr);
    owner->setReadOnly(false);
    CNoteObject* a = makeListener(owner, "a");
    post(a, "early");
    EXPECT_EQ(owner->getUIBridge()->pendingCount(), 1);
    EXPECT_EQ(system.pendingPosts(), 0);
    owner->setWindowSystem(&system);
    system.drainPosts();
    EXPECT_EQ(listenerJournal().lines, (std::vector<std::string>{"a:early"}));
    bare->release();
}

TEST_F(CUIEventBridgeTest, AfterTheCounterWrapsPendingIdsAreSkipped) {
    CNoteObject* a = makeListener(bridge, "a");
    CUIEventBridge::setNextId(1);
    post(a, "one");
    CUIEventBridge::setNextId(INT_MAX);
    post(a, "max");
    post(a, "wrapped");
    EXPECT_EQ(system.ids, (std::vector<std::int64_t>{1, INT_MAX, 2}));
    system.drainPosts();
    EXPECT_EQ(listenerJournal().lines, (std::vector<std::string>{"a:one", "a:max", "a:wrapped"}));
}

TEST_F(CUIEventBridgeTest, EightPosterThreadsDeliverEveryCallOnce) {
    CNoteObject* a = makeListener(bridge, "a");
    // What the event router adds for a listener, as plain text for the threads.
    const std::string listener = test::str(a->getFullName());
    const std::int32_t listenerId = a->getObjectId();
    CUIEventBridge* uiBridge = bridge->getUIBridge();
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                CAttrMap args;
                args.setString("listener", CString(listener.c_str()));
                args.setInt("listener-id", listenerId);
                args.setString("listener-proc", CString("note"));
                args.setString("value", CString::fromInt(t * kEach + i));
                CError* error = uiBridge->post(args);
                EXPECT_EQ(error, nullptr);
            }
            ++done;
        });
    }
    // The UI thread delivers while the posters post.
    while (done.load() < kThreads) system.drainPosts();
    for (std::thread& t : posters) t.join();
    system.drainPosts();
    EXPECT_EQ(uiBridge->pendingCount(), 0);
    std::vector<int> seen(kThreads * kEach, 0);
    for (const std::string& line : listenerJournal().lines) ++seen.at(static_cast<std::size_t>(std::stoi(line.substr(2))));
    for (int i = 0; i < kThreads * kEach; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], 1) << "call " << i;
}

}  // namespace
}  // namespace qor
