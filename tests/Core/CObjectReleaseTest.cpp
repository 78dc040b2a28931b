/*
 * Checks what goes away when a CObject is released: its subtree, its template entry, its attribute
 * bindings, its listener registrations and, for a root, its notify server. Destroyed test objects
 * write "~name" into the shared journal, so the order of destruction can be compared as plain
 * text. The later tests cover the posted release, which is queued on the root's bridge and carried
 * out when the test calls pump(). Between the two calls the tree can change, and several tests use
 * that gap.
 */
#include <gtest/gtest.h>

#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CObjectTestSupport.h"
#include "Core/CStoredNodeData.h"

namespace qor {
namespace {

using test::addChecked;
using test::addTest;
using test::journal;
using test::note;
using test::str;

// Gives each test a root with a queued bridge and one child, "plugin", below which the test builds
// its own objects.
class CObjectReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The journal outlives a single test, and the previous TearDown has just added "~plugin"
        // to it, so it is emptied first.
        journal().clear();
        root = test::makeOwnerRoot(true);
        bridge = test::bridgeOf(root);
        plugin = addTest(root, "plugin");
    }
    // Takes the whole tree with it, so a test needs no clean-up for objects it leaves below the
    // root.
    void TearDown() override { root->release(); }

    CObjectEventBridgeHandler* root = nullptr;
    CQueuedEventBridge* bridge = nullptr;
    test::CTestObject* plugin = nullptr;
};

// The subtree is p with a, b and c, and a holds a1 and a2. Release walks it backwards: c, then b,
// then into a, where a2 precedes a1, and p last. A parent therefore still exists while its
// children are being destroyed.
TEST_F(CObjectReleaseTest, ChildrenGoFirstAndInReverseCreationOrder) {
    test::CTestObject* p = addTest(plugin, "p");
    test::CTestObject* a = addTest(p, "a");
    addTest(a, "a1");
    addTest(a, "a2");
    addTest(p, "b");
    addTest(p, "c");
    p->release();
    EXPECT_EQ(journal(), (std::vector<std::string>{"~c", "~b", "~a2", "~a1", "~a", "~p"}));
    EXPECT_EQ(plugin->findChild("p"), nullptr);
    // The path lookup from the root is checked as well as the parent's child lookup, both for p
    // and for an object deeper in the released subtree.
    EXPECT_EQ(root->findObject("plugin.p"), nullptr);
    EXPECT_EQ(root->findObject("plugin.p.a"), nullptr);
    EXPECT_EQ(plugin->getChildCount(), 0);
}

TEST_F(CObjectReleaseTest, ReleasedChildLeavesItsSiblingsInPlace) {
    CObject* a = addTest(plugin, "a");
    CObject* b = addTest(plugin, "b");
    CObject* c = addTest(plugin, "c");
    // Taking out the middle child closes the gap: c moves from index 2 to 1, while a stays at 0.
    b->release();
    ASSERT_EQ(plugin->getChildCount(), 2);
    EXPECT_EQ(plugin->getChild(0), a);
    EXPECT_EQ(plugin->getChild(1), c);
    EXPECT_EQ(root->findObject("plugin.c"), c);
}

TEST_F(CObjectReleaseTest, ReleasedTemplateIsNoLongerFound) {
    CObject* tpl = addChecked(plugin, "template", "gadget", false);
    auto* node = new CStoredNodeData;
    node->setBaseTag("test:object");
    tpl->setStoredNode(node);
    plugin->addTemplate(tpl);
    // Shows that the entry existed, so the same question after the release has meaning. The tag
    // "gadget" is no registered creator here and works through the template's base tag,
    // "test:object".
    ASSERT_TRUE(plugin->hasTemplate("gadget"));
    EXPECT_EQ(addChecked(plugin, "gadget", "g1")->getTemplate(), tpl);

    tpl->release();
    EXPECT_FALSE(plugin->hasTemplate("gadget"));
    test::CCapturingConsole console;
    // The child is still created without an error, but it has no template, and the unknown tag
    // costs exactly one console line. The console has to be capturing before this call.
    CObject* plain = addChecked(plugin, "gadget", "g2");
    EXPECT_EQ(plain->getTemplate(), nullptr);
    EXPECT_EQ(console.lines().size(), 1u);  // no creator for "gadget" itself
}

// The bindings form a chain, source.value to target.level to follower.level, so the released
// object is a target on one side and a source on the other. The initial 1 runs through to
// follower; the later 2 stops at source, and follower keeps its 1.
TEST_F(CObjectReleaseTest, ReleaseEndsBindingsInBothDirections) {
    test::CTestObject* source = addTest(plugin, "source");
    test::CTestObject* target = addTest(plugin, "target");
    test::CTestObject* follower = addTest(plugin, "follower");
    ASSERT_EQ(source->setAttribute("value", "1", true), nullptr);
    ASSERT_EQ(target->setAttribute("level", "{*source value}", true), nullptr);
    ASSERT_EQ(follower->setAttribute("level", "{*target level}", true), nullptr);
    ASSERT_TRUE(source->hasAttrTarget(target));

    target->release();
    EXPECT_FALSE(source->hasAttrTarget(target));
    EXPECT_FALSE(follower->hasAttrSource(target));
    ASSERT_EQ(source->setAttrInt("value", 2, true), nullptr);  // reaches nobody
    EXPECT_EQ(follower->getAttrInt("level"), 1);
}

TEST_F(CObjectReleaseTest, ReleaseDropsTheListenerRegistrations) {
    test::CTestObject* src = addTest(plugin, "src");
    test::CTestObject* listener = addTest(plugin, "listener");
    listener->listenObject("plugin.src", "changed", "ping");
    // Two events from the same sender: the sender's entry disappears only if the release drops
    // both registrations, not just the first.
    listener->listenObject("plugin.src", "other", "ping");
    CNotifyServer* server = root->getNotifyServer();
    ASSERT_TRUE(server->hasSenderEntry("plugin.src"));
    listener->release();
    EXPECT_FALSE(server->hasSenderEntry("plugin.src"));
    // Releasing the listener wrote "~listener"; without this clear the final check for an empty
    // journal would fail.
    journal().clear();
    EXPECT_EQ(src->emitEvent("changed", false), nullptr);
    EXPECT_TRUE(journal().empty());
}

// The "sender" argument is a full object name. One that finds nothing, or an empty one, counts as
// nothing to do rather than as an error.
TEST_F(CObjectReleaseTest, ReleaseChildBridgedIgnoresAnUnknownSender) {
    CAttrMap args;
    args.setString("sender", "plugin.nothing");
    EXPECT_EQ(plugin->runEvent("release-child-bridged", args), nullptr);
    args.setString("sender", "");
    EXPECT_EQ(plugin->runEvent("release-child-bridged", args), nullptr);
    EXPECT_EQ(root->findObject("plugin"), plugin);
}

// The event runs on child, once naming child itself and once naming its parent. Releasing either
// would destroy the object whose handler is still running, so both requests leave the tree as it
// was.
TEST_F(CObjectReleaseTest, ReleaseChildBridgedNeverReleasesItsOwnObjectOrAnAncestor) {
    test::CTestObject* child = addTest(plugin, "child");
    for (const char* sender : {"plugin.child", "plugin"}) {
        SCOPED_TRACE(sender);
        CAttrMap args;
        args.setString("sender", sender);
        EXPECT_EQ(child->runEvent("release-child-bridged", args), nullptr);
        EXPECT_EQ(root->findObject("plugin.child"), child);
    }
}

// The path is emitEvent on src, the "note" handler of self, the hook, postReleaseChild and finally
// pump. The object must outlive its own handler, so the hook only queues the release, and "~self"
// appears after pump, not after emitEvent.
TEST_F(CObjectReleaseTest, ObjectReleasesItselfFromItsOwnHandlerThroughItsParent) {
    test::CTestObject* src = addTest(plugin, "src");
    test::CTestObject* self = addTest(plugin, "self");
    self->listenObject("plugin.src", "close", "note");
    self->noteHook = [](test::CTestObject* object, CAttrMap&) -> CError* {
        note("closing");
        object->postReleaseChild();
        EXPECT_EQ(object->getParent()->findChild("self"), object);  // still alive here
        return nullptr;
    };
    ASSERT_EQ(src->emitEvent("close", false), nullptr);
    EXPECT_EQ(journal(), std::vector<std::string>{"closing"});
    EXPECT_EQ(plugin->findChild("self"), self);
    // One release is waiting, and self can still be found although emitEvent has returned.
    EXPECT_EQ(bridge->pendingCount(), 1);

    EXPECT_EQ(bridge->pump(), 1);
    EXPECT_EQ(journal(), (std::vector<std::string>{"closing", "~self"}));
    EXPECT_EQ(plugin->findChild("self"), nullptr);
    EXPECT_FALSE(root->getNotifyServer()->hasSenderEntry("plugin.src"));
    // The event can be emitted again: nobody is left to hear it.
    EXPECT_EQ(src->emitEvent("close", false), nullptr);
}

// Releasing an object does not withdraw a release already posted for it: pump still counts both
// entries but destroys nothing. The second case adds a new "child" before pumping, so matching by
// name alone would destroy the wrong object.
TEST_F(CObjectReleaseTest, PostedReleaseOfAnObjectAlreadyGoneIsIgnored) {
    test::CTestObject* gone = addTest(plugin, "gone");
    gone->postReleaseChild();
    gone->release();
    test::CTestObject* child = addTest(plugin, "child");
    child->postReleaseChild();
    child->release();
    test::CTestObject* again = addTest(plugin, "child");  // a namesake, not the object meant
    journal().clear();
    EXPECT_EQ(bridge->pump(), 2);
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(plugin->findChild("child"), again);
}

TEST_F(CObjectReleaseTest, ARenamedChildFreesItsNameAndIsStillReleasedLater) {
    test::CTestObject* old = addTest(plugin, "button0");
    test::CTestObject* inner = addTest(addTest(old, "params"), "param");
    // Occupies the name "retired", which forces the rename below to settle for "retired#1".
    addTest(plugin, "retired");
    old->rename("retired");
    EXPECT_EQ(str(old->getFullName()), "plugin.retired#1") << "a taken name gets the next index";
    EXPECT_EQ(str(inner->getFullName()), "plugin.retired#1.params.param");
    EXPECT_EQ(plugin->findObject("plugin.retired#1.params.param"), inner);
    EXPECT_EQ(plugin->findChild("button0"), nullptr);
    // Posted after the rename and pumped after a successor has taken "button0". The release must
    // reach the renamed object and leave the new holder of the old name alone.
    old->postReleaseChild();
    test::CTestObject* successor = addTest(plugin, "button0");
    EXPECT_EQ(str(successor->getFullName()), "plugin.button0") << "no #1 for the successor";
    journal().clear();
    EXPECT_EQ(bridge->pump(), 1);
    EXPECT_EQ(journal(), (std::vector<std::string>{"~param", "~params", "~retired#1"}));
    EXPECT_EQ(plugin->findChild("button0"), successor);
    EXPECT_EQ(plugin->findChild("retired#1"), nullptr);
}

TEST(CObjectRelease, PostReleaseChildWithoutThreadOwnerPostsNothing) {
    CObject* root = test::makePlainRoot(true);
    test::CRootGuard guard(root);
    CObject* plugin = addTest(root, "plugin");
    CObject* child = addTest(plugin, "child");
    // The root here has no bridge to queue on. The call must not fall back to releasing the child
    // at once.
    child->postReleaseChild();
    EXPECT_EQ(plugin->findChild("child"), child);
}

TEST(CObjectRelease, RootTakesItsServerWithIt) {
    // Compared as a difference, since servers from elsewhere in the process may be counted too.
    // Three objects add just one, because the children use the server of their root.
    const std::int32_t before = CNotifyServer::registeredCount();
    CObject* root = test::makeOwnerRoot(true);
    addTest(addTest(root, "plugin"), "child");
    EXPECT_EQ(CNotifyServer::registeredCount(), before + 1);
    root->release();
    EXPECT_EQ(CNotifyServer::registeredCount(), before);
}

}  // namespace
}  // namespace qor
