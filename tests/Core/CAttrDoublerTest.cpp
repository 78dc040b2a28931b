/*
 * Checks an object that copies each change of its "value" attribute to a named attribute on a list
 * of other objects. Every test builds a small object tree, adds a doubler beside its targets, and
 * reads the shared journal, in which the test objects note the "gain" values they receive, in
 * order. The order of calls matters: "target" and "attr" are read by init(), and a value set
 * before that reaches nobody. Helpers clear the journal after their own setup, so that a test
 * compares only what its own steps caused.
 */
#include "Core/CAttrDoubler.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Core/CObjectTestSupport.h"

namespace qor {
namespace {

using test::addTest;
using test::journal;
using test::str;
using test::takeLines;
using test::takeMessage;

// The creator registry outlives a single test, so registration must happen once per process. The
// once flag covers repeated calls from this fixture, and the hasCreator() check covers a
// registration made elsewhere in the same program.
void registerDoublerCreator() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (CObject::hasCreator("core:attr-doubler")) return;
        CHandlerTable* table = CHandlerTable::create();
        CAttrDoubler::initHandlerTable(table);
        CError* error = CObject::registerCreator("core:attr-doubler", &CAttrDoubler::create, table);
        // The streamed takeMessage() is evaluated only when the check fails, so it never runs on a
        // null error here. The same pattern is used throughout these tests.
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    });
}

// root ─ plugin ─ a, b, c (test objects noting their "gain"), doubler
class CAttrDoublerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The creator must be known before a test adds a doubler, since addChild() looks it up by
        // its type name.
        registerDoublerCreator();
        journal().clear();
        root = test::makeOwnerRoot(true);
        plugin = addTest(root, "plugin");
        a = addTest(plugin, "a");
        b = addTest(plugin, "b");
        c = addTest(plugin, "c");
    }
    void TearDown() override {
        root->release();
        // Cleared after the release, so that notes made while the tree goes down do not stay in
        // the shared journal.
        journal().clear();
    }

    // A doubler with the given attributes (null: absent), not initialised.
    CAttrDoubler* makeDoubler(const char* target, const char* attr) {
        CObject* child = nullptr;
        CError* error = plugin->addChild(child, "core:attr-doubler", "doubler");
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        auto* doubler = dynamic_cast<CAttrDoubler*>(child);
        if (target) setAttr(doubler, "target", target);
        if (attr) setAttr(doubler, "attr", attr);
        return doubler;
    }
    // Clears the journal after init(), so the entries a test sees come from its later steps alone.
    CAttrDoubler* makeInitialised(const char* target, const char* attr) {
        CAttrDoubler* doubler = makeDoubler(target, attr);
        CError* error = doubler->init();
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        journal().clear();
        return doubler;
    }
    // Passing true makes the attribute's handler run at once. A test that needs the value stored
    // without that passes false itself.
    static void setAttr(CObject* object, const char* name, const char* text) {
        CError* error = object->setAttribute(name, text, true);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }

    CObjectEventBridgeHandler* root = nullptr;
    test::CTestObject* plugin = nullptr;
    test::CTestObject* a = nullptr;
    test::CTestObject* b = nullptr;
    test::CTestObject* c = nullptr;
};

TEST_F(CAttrDoublerTest, ValueDrivesTheAttributeOfEveryTargetInListOrder) {
    // Absolute, parent-relative and repeated names, with runs of blanks.
    CAttrDoubler* doubler = makeInitialised("  plugin.c  ^.a plugin.b   plugin.c ", "gain");
    // The repeated plugin.c counts twice and is driven twice, as the journal below shows. "^.a"
    // starts at the doubler's parent, which is plugin, and so finds the same object as "plugin.a".
    // Runs of blanks add no empty entries.
    EXPECT_EQ(doubler->getTargetCount(), 4);
    setAttr(doubler, "value", "0.5");
    EXPECT_EQ(journal(), (std::vector<std::string>{"c.gain=0.5", "a.gain=0.5", "b.gain=0.5", "c.gain=0.5"}));
    setAttr(doubler, "value", "-6");
    for (test::CTestObject* t : {a, b, c}) {
        SCOPED_TRACE(str(t->getFullName()));
        EXPECT_EQ(str(t->getAttrString("gain")), "-6");
    }
}

TEST_F(CAttrDoublerTest, InitFailsWithoutTargets) {
    const char* targets[] = {nullptr, "", "   "};
    for (const char* target : targets) {
        SCOPED_TRACE(target ? std::string("'") + target + "'" : std::string("absent"));
        CAttrDoubler* doubler = makeDoubler(target, "gain");
        const std::vector<std::string> lines = takeLines(doubler->init());
        // Two lines are expected: the message, then the source location followed by the full name
        // of the failing object.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "No target objects specified.");
        EXPECT_NE(lines[1].find("Core/CAttrDoubler.cpp( "), std::string::npos) << lines[1];
        EXPECT_NE(lines[1].find(" ) // plugin.doubler"), std::string::npos) << lines[1];
        // Each round adds a child named "doubler" to the same parent, so the previous one is
        // released first.
        doubler->release();
    }
}

TEST_F(CAttrDoublerTest, MissingTargetFailsInitAndKeepsTheTargetsFoundBeforeIt) {
    struct Case {
        const char* target;
        const char* named;
        std::int32_t kept;
    };
    // The last number is how many targets stay in the list. Lookup stops at the first name not
    // found: with a, missing, b only a is kept, and b is never tried.
    const Case cases[] = {
        {"plugin.a plugin.missing plugin.b", "plugin.missing", 1},
        {"plugin.nothing", "plugin.nothing", 0},
        // Only blanks separate names; a tab belongs to the name.
        {"plugin.a\tplugin.b", "plugin.a\tplugin.b", 0},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.target);
        CAttrDoubler* doubler = makeDoubler(cs.target, "gain");
        EXPECT_EQ(takeMessage(doubler->init()), std::string("Target object '") + cs.named + "' not found.");
        EXPECT_EQ(doubler->getTargetCount(), cs.kept);
        // Without a completed init the name to set is unknown: nothing is set.
        journal().clear();
        setAttr(doubler, "value", "1");
        EXPECT_TRUE(journal().empty());
        doubler->release();
    }
}

TEST_F(CAttrDoublerTest, ValueFromTheDocumentReachesTargetsOnlyAfterInit) {
    CAttrDoubler* doubler = makeDoubler("plugin.a plugin.b", "gain");
    // As the loader stores it: the handler waits for initContent.
    CError* error = doubler->setAttribute("value", "3", false);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    // init() resolves the targets but leaves the stored value alone. Only initContent() runs the
    // waiting handler, which then finds the list ready.
    error = doubler->init();
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_TRUE(journal().empty());
    error = doubler->initContent();
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(journal(), (std::vector<std::string>{"a.gain=3", "b.gain=3"}));
}

TEST_F(CAttrDoublerTest, ValueBeforeInitDoesNothing) {
    CAttrDoubler* doubler = makeDoubler("plugin.a", "gain");
    setAttr(doubler, "value", "9");
    EXPECT_TRUE(journal().empty());
    // The value is not merely missing from the journal: the target never got the attribute.
    EXPECT_FALSE(a->hasAttr("gain"));
}

TEST_F(CAttrDoublerTest, TargetAndAttrAreNotLookedUpAgainAfterInit) {
    CAttrDoubler* doubler = makeInitialised("plugin.a", "gain");
    // Both attributes can still be changed, but the doubler goes on using what init() resolved, so
    // the value below goes to a and to "gain".
    setAttr(doubler, "target", "plugin.b");
    setAttr(doubler, "attr", "value");
    setAttr(doubler, "value", "2");
    EXPECT_EQ(journal(), (std::vector<std::string>{"a.gain=2"}));
}

TEST_F(CAttrDoublerTest, AbsentAttrSetsNothingEvenWhenGivenLater) {
    // A missing "attr" does not make init() fail, unlike a missing target. The doubler just has no
    // name to set, and adding one later has no effect without another init().
    CAttrDoubler* doubler = makeInitialised("plugin.a plugin.b", nullptr);
    setAttr(doubler, "attr", "gain");
    setAttr(doubler, "value", "4");
    EXPECT_TRUE(journal().empty());
    EXPECT_FALSE(a->hasAttr("gain"));
    EXPECT_FALSE(b->hasAttr("gain"));
}

TEST_F(CAttrDoublerTest, FailingTargetStopsTheMirroringAndPassesItsErrorOn) {
    CAttrDoubler* doubler = makeInitialised("plugin.a plugin.b plugin.c", "gain");
    // Gives c a recognisable value, so that the end of the test can show it was left untouched.
    // These setup steps also write to the journal, hence the clearing before the real call.
    setAttr(c, "gain", "old");
    setAttr(b, "fail-on", "gain");
    journal().clear();
    const std::vector<std::string> lines = takeLines(doubler->setAttribute("value", "7", true));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Handler of 'gain' failed.");
    bool locatedInDoubler = false;
    for (const std::string& line : lines) {
        // Searches all lines, because the doubler adds its own location to an error that started
        // in the target, and the number of lines between is not fixed here.
        locatedInDoubler = locatedInDoubler || (line.find("Core/CAttrDoubler.cpp( ") != std::string::npos &&
                                                line.find(" ) // plugin.doubler") != std::string::npos);
    }
    EXPECT_TRUE(locatedInDoubler);
    // The failing b appears because it notes the value before its handler reports the error.
    // Nothing is rolled back: a keeps 7, and c is never reached.
    EXPECT_EQ(journal(), (std::vector<std::string>{"a.gain=7", "b.gain=7"}));
    EXPECT_EQ(str(c->getAttrString("gain")), "old");
}

TEST_F(CAttrDoublerTest, ReleasedTargetIsSkippedAndARecreatedOneIsDriven) {
    CAttrDoubler* doubler = makeInitialised("plugin.a plugin.b plugin.c", "gain");
    // The fixture's b pointer must not be used from here on; the recreated object is reached
    // through its own variable.
    b->release();
    journal().clear();
    setAttr(doubler, "value", "1");
    EXPECT_EQ(journal(), (std::vector<std::string>{"a.gain=1", "c.gain=1"}));

    test::CTestObject* again = addTest(plugin, "b");
    journal().clear();
    setAttr(doubler, "value", "2");
    EXPECT_EQ(journal(), (std::vector<std::string>{"a.gain=2", "b.gain=2", "c.gain=2"}));
    // The new object takes the place of the released one at index 1, not a place at the end, so
    // the order of the original list is kept without another init().
    EXPECT_EQ(doubler->getTarget(1), again);
}

TEST_F(CAttrDoublerTest, LongTargetListsGrowPastTheInlineRoom) {
    // Beyond 8 pointers the list moves to a pool block, beyond 510 to the
    // system heap.
    std::string list;
    std::vector<test::CTestObject*> many;
    // 600 names exceed both limits, so the list moves twice while init() fills it. The blank after
    // the last name adds no entry.
    for (int i = 0; i < 600; ++i) {
        std::string name = "t";  // appended, not operator+: g++ 12 warns falsely on it
        name += std::to_string(i);
        many.push_back(addTest(plugin, name.c_str()));
        list += "plugin.";
        list += name;
        list += ' ';
    }
    CAttrDoubler* doubler = makeInitialised(list.c_str(), "gain");
    ASSERT_EQ(doubler->getTargetCount(), 600);
    setAttr(doubler, "value", "5");
    EXPECT_EQ(journal().size(), 600u);
    // Samples indexes 0, 97 and so on up to 582, covering entries stored before and after the
    // moves. Each must still refer to the object created for that index.
    for (int i = 0; i < 600; i += 97) {
        EXPECT_EQ(doubler->getTarget(i), many[static_cast<std::size_t>(i)]);
        EXPECT_EQ(str(many[static_cast<std::size_t>(i)]->getAttrString("gain")), "5");
    }
}

TEST_F(CAttrDoublerTest, SecondInitResolvesTheListAfresh) {
    CAttrDoubler* doubler = makeInitialised("plugin.a", "gain");
    setAttr(doubler, "target", "plugin.b");
    ASSERT_EQ(doubler->init(), nullptr);
    // The count is 1 and not 2: a second init() replaces the old list instead of adding to it, so
    // a is no longer driven.
    EXPECT_EQ(doubler->getTargetCount(), 1);
    journal().clear();
    setAttr(doubler, "value", "8");
    EXPECT_EQ(journal(), (std::vector<std::string>{"b.gain=8"}));
}

}  // namespace
}  // namespace qor
