/*
 * Checks how CObjects are named and how they are found again: full names, indexes for repeated
 * names, path lookup, object ids, templates and the shared root. Most tests run a table of cases
 * against one small tree, with SCOPED_TRACE naming the row that failed. Lookups that can fail
 * return a CError, null meaning success, and takeMessage or takeLines turns it into text and
 * destroys it. The shared root is process-wide, so the tests install it through a scope object
 * that puts the previous one back.
 */
#include "Core/CObject.h"

#include <gtest/gtest.h>

#include "Core/CObjectTestSupport.h"
#include "Core/CStoredNodeData.h"

namespace qor {
namespace {

using test::addChecked;
using test::addTest;
using test::str;
using test::takeLines;
using test::takeMessage;

// root ─ plugin ─ modMain ─ io-params ─ sidechain
//               └ knob, knob#1, knob#2
class CObjectTreeTest : public ::testing::Test {
protected:
    // Builds only the branch down to sidechain; tests that need the knobs of the drawing add them
    // themselves. The root gets a notify server, which the test of inherited servers relies on.
    void SetUp() override {
        root = test::makePlainRoot(true);
        plugin = addTest(root, "plugin");
        modMain = addTest(plugin, "modMain");
        ioParams = addTest(modMain, "io-params");
        sidechain = addTest(ioParams, "sidechain");
    }
    // Releases whatever the test has added below the root as well.
    void TearDown() override { root->release(); }

    CObject* root = nullptr;
    CObject* plugin = nullptr;
    CObject* modMain = nullptr;
    CObject* ioParams = nullptr;
    CObject* sidechain = nullptr;
};

// The root adds nothing to a full name, not even a leading dot, and carries no "full-name"
// attribute at all.
TEST_F(CObjectTreeTest, FullNamesJoinTheNamesBelowTheRoot) {
    EXPECT_EQ(str(root->getFullName()), "");
    EXPECT_FALSE(root->hasAttr("full-name"));
    EXPECT_EQ(str(plugin->getFullName()), "plugin");
    EXPECT_EQ(str(modMain->getFullName()), "plugin.modMain");
    EXPECT_EQ(str(sidechain->getFullName()), "plugin.modMain.io-params.sidechain");
    EXPECT_EQ(str(sidechain->getShortName()), "sidechain");
    EXPECT_EQ(sidechain->getRoot(), root);
    EXPECT_EQ(sidechain->getNotifyServer(), root->getNotifyServer());
}

// A plain "knob" gets the first free form in turn: knob, knob#1, knob#2. Asking for "knob#5" gives
// 5 while that is free, and asking again moves on to 6.
TEST_F(CObjectTreeTest, RepeatedNamesTakeTheNextIndex) {
    CObject* k0 = addTest(plugin, "knob");
    CObject* k1 = addTest(plugin, "knob");
    CObject* k2 = addTest(plugin, "knob");
    CObject* k5 = addTest(plugin, "knob#5");
    CObject* k6 = addTest(plugin, "knob#5");
    CObject* odd = addTest(plugin, "dial#x");  // an index that does not parse counts as 0
    EXPECT_EQ(str(k0->getShortName()), "knob");
    EXPECT_EQ(str(k1->getShortName()), "knob#1");
    EXPECT_EQ(str(k2->getShortName()), "knob#2");
    EXPECT_EQ(str(k5->getShortName()), "knob#5");
    EXPECT_EQ(str(k6->getShortName()), "knob#6");
    EXPECT_EQ(str(odd->getShortName()), "dial");

    const struct {
        const char* name;
        CObject* expected;
    } cases[] = {
        {"knob", k0}, {"knob#", k6}, {"knob#1", k1}, {"knob#5", k5}, {"knob#0", k0},
        {"knob#x", nullptr}, {"knob#3", nullptr}, {"nothing", nullptr}, {"nothing#", nullptr},
    };
    // In a lookup, "knob#0" is the same as "knob", and "knob#" with no number finds knob#6, the
    // highest and newest. Unlike adding, a lookup does not read an unparsable index as 0, so
    // "knob#x" finds nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plugin->findChild(c.name), c.expected);
    }
}

// With 0 and 2 left after the release, a plain "knob" becomes knob#3 and does not fill the gap at
// 1. The explicit "knob#1" then takes the free number.
TEST_F(CObjectTreeTest, RemovedIndexIsReusedOnlyWhenAskedFor) {
    addTest(plugin, "knob");
    CObject* k1 = addTest(plugin, "knob");
    addTest(plugin, "knob");
    k1->release();
    EXPECT_EQ(plugin->findChild("knob#1"), nullptr);
    EXPECT_EQ(str(addTest(plugin, "knob")->getShortName()), "knob#3");
    EXPECT_EQ(str(addTest(plugin, "knob#1")->getShortName()), "knob#1");
}

// A path starts at the root unless it begins with "." for the starting object or "^" for its
// parent; a leading "/" also means the root. That is why "modMain" from plugin finds nothing while
// ".modMain" does. Each further "^" climbs one more level, and the dot after it is optional. An
// empty path finds nothing, whereas "." finds the start itself.
TEST_F(CObjectTreeTest, FindObjectFollowsPathsFromEachStart) {
    CObject* knob = addTest(plugin, "knob");
    const struct {
        CObject* from;
        const char* path;
        CObject* expected;
    } cases[] = {
        {sidechain, "plugin.modMain", modMain},
        {root, "plugin.modMain", modMain},
        {plugin, ".modMain", modMain},
        {plugin, "..modMain", modMain},
        {plugin, "modMain", nullptr},  // from the root
        {modMain, "^", plugin},
        {ioParams, "^^", plugin},
        {root, "^", nullptr},
        {modMain, "^.knob", knob},
        {modMain, "^knob", knob},
        {sidechain, "/plugin.knob", knob},
        {sidechain, ".", sidechain},
        {sidechain, "plugin.nothing", nullptr},
        {sidechain, "plugin.modMain.nothing.deeper", nullptr},
        {sidechain, "", nullptr},
        {root, "shared::plugin", nullptr},  // no shared root
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " from '" + str(c.from->getFullName()) + "'");
        EXPECT_EQ(c.from->findObject(c.path), c.expected);
        // fullNameOf has to agree with findObject: the name of the object found, or an empty
        // string if there is none.
        EXPECT_EQ(str(c.from->fullNameOf(c.path)), c.expected ? str(c.expected->getFullName()) : "");
    }
}

// Here the name is worked out from the path without the target having to exist. From modMain, "^x"
// climbs to plugin and appends x, giving "plugin.x"; from plugin, ".a.b" gives "plugin.a.b". A
// trailing dot is dropped, and climbing above the root gives an empty name.
TEST_F(CObjectTreeTest, MakeFullNameNamesObjectsThatDoNotExistYet) {
    const struct {
        CObject* from;
        const char* path;
        const char* expected;
    } cases[] = {
        {sidechain, "plugin.nothing.deeper", "plugin.nothing.deeper"},
        {sidechain, "plugin.modMain", "plugin.modMain"},
        {plugin, ".a.b", "plugin.a.b"},
        {modMain, "^x", "plugin.x"},
        {sidechain, "missing.x", "missing.x"},  // below the root: no leading "."
        {sidechain, "plugin.", "plugin"},
        {sidechain, "plugin.modMain/plugin", "plugin"},  // "/" starts again at the root
        {root, "^", ""},
        {sidechain, "", ""},
        {sidechain, "shared::audio", ""},  // no shared root
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(str(c.from->makeFullName(c.path)), c.expected);
    }
}

TEST_F(CObjectTreeTest, SharedPrefixResolvesInTheSharedRoot) {
    // Must be in place before the lookups below, since "shared::" resolves against the shared root
    // current at the time of the call.
    test::CSharedRootScope shared;
    CObject* audio = addTest(shared.root, "audio");
    CObject* sharedMain = addTest(audio, "modMain");
    EXPECT_EQ(sidechain->findObject("shared::audio.modMain"), sharedMain);
    // The prefix picks the tree but does not become part of the name, so a full name alone does
    // not tell which tree it belongs to.
    EXPECT_EQ(str(sidechain->makeFullName("shared::audio.modMain")), "audio.modMain");
    EXPECT_EQ(str(sidechain->makeFullName("shared::audio.other")), "audio.other");
    EXPECT_EQ(sidechain->findObject("shared::"), shared.root);
    // Same full name in both trees, no prefix in either.
    EXPECT_EQ(root->findObject("plugin.modMain"), modMain);
}

// "pluginX.a" begins with the text "plugin" but is not below it, so a bare prefix comparison would
// be wrong: the match has to end at a name boundary. The empty name stands for the root and has
// plugin as a descendant.
TEST_F(CObjectTreeTest, DescendantTestsCompareWholeNames) {
    CObject* pluginX = addTest(root, "pluginX");
    CObject* pluginXa = addTest(pluginX, "a");
    const struct {
        CObject* object;
        const char* name;
        bool descendant;
        bool selfOrDescendant;
    } cases[] = {
        {modMain, "plugin", true, true},
        {plugin, "plugin", false, true},
        {pluginXa, "plugin", false, false},
        {pluginX, "plugin", false, false},
        {sidechain, "plugin.modMain", true, true},
        {plugin, "", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(str(c.object->getFullName()) + " / " + c.name);
        EXPECT_EQ(c.object->isDescendantOf(c.name), c.descendant);
        EXPECT_EQ(c.object->isSelfOrDescendantOf(c.name), c.selfOrDescendant);
    }
}

TEST_F(CObjectTreeTest, FindObjectCheckedReportsPathAndWhereItLooked) {
    CObject* found = nullptr;
    EXPECT_EQ(modMain->findObjectChecked(".io-params", found), nullptr);
    EXPECT_EQ(found, ioParams);

    // Set to a real object beforehand, so that a failed lookup that wrote null into it would be
    // noticed.
    CObject* untouched = plugin;
    const auto lines = takeLines(modMain->findObjectChecked("plugin.nothing", untouched));
    ASSERT_EQ(lines.size(), 2u);
    // The message gives the path as written, then the full name it resolves to, then the object
    // that was asked.
    EXPECT_EQ(lines[0], "Unable to find object 'plugin.nothing' ('plugin.nothing') at plugin.modMain.");
    // The location line is matched in two pieces around the source line number, so the test does
    // not depend on where the code stands in its file.
    EXPECT_NE(lines[1].find("Sources/Core/CObject.cpp( "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" ) // plugin.modMain"), std::string::npos) << lines[1];
    EXPECT_EQ(untouched, plugin);

    test::CTestObject* typed = nullptr;
    EXPECT_EQ(modMain->findObjectChecked(".io-params", typed), nullptr);
    EXPECT_EQ(typed, ioParams);
    // The object exists but is not a CTestOther. That is reported as a different error from a
    // missing object, and the typed pointer stays null.
    test::CTestOther* other = nullptr;
    EXPECT_EQ(takeMessage(modMain->findObjectChecked(".io-params", other)),
              "Incompatible type of object '.io-params' ('plugin.modMain.io-params') at plugin.modMain.");
    EXPECT_EQ(other, nullptr);
}

// An absent attribute is fine when it is optional and then yields null; the same absence is an
// error when it is required. A name that leads nowhere is an error even when the attribute is
// optional.
TEST_F(CObjectTreeTest, FindObjectByAttrResolvesTheAttributeAsAPath) {
    const struct {
        const char* text;  // null: attribute absent
        bool required;
        const char* error;
        CObject* expected;
    } cases[] = {
        {nullptr, false, "", nullptr},
        {nullptr, true, "Object name attribute 'target' cannot be empty at plugin.", nullptr},
        {".modMain", true, "", modMain},
        {"^", false, "", root},
        {".nothing", false,
         "Name attribute 'target' refers to a non-existent object '.nothing' ('plugin.nothing') at plugin.", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        // Removes the text of the row before, so the rows do not depend on their order.
        plugin->attributes().erase("target");
        if (c.text) {
            ASSERT_EQ(plugin->setAttribute("target", c.text, true), nullptr);
        }
        // No row expects sidechain, so it tells apart a pointer left alone after an error and one
        // set to null by a successful lookup of an absent attribute.
        CObject* out = sidechain;
        const std::string message = takeMessage(plugin->findObjectByAttr("target", out, c.required));
        EXPECT_EQ(message, c.error);
        // A failure leaves the out-parameter alone.
        EXPECT_EQ(out, message.empty() ? c.expected : sidechain);
    }

    ASSERT_EQ(plugin->setAttribute("target", ".modMain", true), nullptr);
    // The path resolves, but to an object of another type, which has a message of its own.
    test::CTestOther* other = nullptr;
    EXPECT_EQ(takeMessage(plugin->findObjectByAttr("target", other, true)),
              "Name attribute 'target' refers to object '.modMain' ('plugin.modMain') of incompatible type at plugin.");
    test::CTestObject* typed = nullptr;
    EXPECT_EQ(plugin->findObjectByAttr("target", typed, true), nullptr);
    EXPECT_EQ(typed, modMain);
}

TEST(CObject, ChildOfARootIsNamedByItsOwnName) {
    // Built without a notify server. Ids come from the server, so both objects keep -1.
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    CObject* child = addTest(root, "plugin");
    EXPECT_EQ(str(child->getFullName()), "plugin");
    EXPECT_EQ(child->getObjectId(), -1);
    EXPECT_EQ(root->getObjectId(), -1);
}

// The root draws 0, and the children follow in order of creation, whatever their depth: a is 1 and
// b, below a, is 2.
TEST(CObject, ObjectsDrawConsecutiveIdsFromTheirServer) {
    CObject* root = test::makePlainRoot(true);
    test::CRootGuard guard(root);
    EXPECT_EQ(root->getObjectId(), 0);
    CObject* a = addTest(root, "a");
    CObject* b = addTest(a, "b");
    EXPECT_EQ(a->getObjectId(), 1);
    EXPECT_EQ(b->getObjectId(), 2);
    EXPECT_EQ(b->getEventRouterId(), root->getEventRouterId());
}

// The dot is also the path separator, yet findChild takes "a.b" as one whole name. Removal must
// clear it under that same whole name, or a stale entry would still be found.
TEST(CObject, NamesWithDotsLeaveNoEntryBehindWhenRemoved) {
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    CObject* plugin = addTest(root, "plugin");
    CObject* dotted = addTest(plugin, "a.b");
    EXPECT_EQ(plugin->findChild("a.b"), dotted);
    dotted->release();
    EXPECT_EQ(plugin->findChild("a.b"), nullptr);
    EXPECT_EQ(plugin->getChildCount(), 0);
}

// A template is visible to the object that holds it, but not to that object's parent or siblings.
// One held by the shared root can be used from any place in the tree that asks here, for as long
// as that root is installed.
TEST(CObject, TemplateObjectsAreFoundFromBelowAndFromTheSharedRoot) {
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    CObject* plugin = addTest(root, "plugin");
    CObject* sibling = addTest(plugin, "sibling");
    CObject* child = addTest(plugin, "child");
    CObject* tpl = addTest(sibling, "tpl");
    tpl->setStoredNode(new CStoredNodeData);
    sibling->addTemplate(tpl);

    EXPECT_TRUE(sibling->hasTemplate("tpl"));
    EXPECT_FALSE(plugin->hasTemplate("tpl"));  // held by a child
    EXPECT_FALSE(child->hasTemplate("tpl"));   // held by a sibling
    {
        // The inner block ends the scope early, so the last check runs with the shared root gone
        // again.
        test::CSharedRootScope shared;
        CObject* sharedTpl = addTest(shared.root, "shared-tpl");
        sharedTpl->setStoredNode(new CStoredNodeData);
        shared.root->addTemplate(sharedTpl);
        EXPECT_TRUE(child->hasTemplate("shared-tpl"));
    }
    EXPECT_FALSE(child->hasTemplate("shared-tpl"));
}

}  // namespace
}  // namespace qor
