/*
 * Checks which handlers a class's table ends up with, and which class, tag and template an object
 * gets when a parent adds a child. The table tests fill tables directly through the static
 * initialisers and compare the entries found. The others build a small tree under a plain root,
 * add children by tag and look at the resulting object, the captured console lines or the returned
 * error lines. A tag can lead to a registered creator, to a template found from the parent
 * upwards, or to a plain CObject. Creator registrations are shared by the whole process, while
 * trees are built anew for each test.
 */
#include "Core/CHandlerTable.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "Core/CObject.h"
#include "Core/CObjectTestSupport.h"
#include "Core/CStoredNodeData.h"

namespace qor {
namespace {

using test::addChecked;
using test::addTest;
using test::str;
using test::takeLines;
using test::takeMessage;

// The two tables are filled separately and compared by the handlerArgs pointer of the same event,
// so a replacement shows as a different pointer without running any handler.
TEST(CHandlerTable, DerivedInitialiserReplacesABaseHandlerInItsOwnTableOnly) {
    CHandlerTable base;
    CHandlerTable derived;
    test::CTestObject::initHandlerTable(&base);
    test::CTestDerived::initHandlerTable(&derived);

    const CEventHandlerEntry* baseEntry = base.findEventHandler("release-child-bridged");
    const CEventHandlerEntry* derivedEntry = derived.findEventHandler("release-child-bridged");
    ASSERT_NE(baseEntry, nullptr);
    ASSERT_NE(derivedEntry, nullptr);
    EXPECT_NE(baseEntry->handlerArgs, derivedEntry->handlerArgs);
    // The base class leaves this event as the global table has it. The check runs after the
    // derived table was filled, so it would also notice if that had written into the base's entry.
    EXPECT_EQ(base.findEventHandler("release-child-bridged")->handlerArgs,
              CHandlerTable::global()->findEventHandler("release-child-bridged")->handlerArgs);
    // The base's other handlers are inherited unchanged.
    EXPECT_EQ(base.findAttrHandler("gain"), derived.findAttrHandler("gain"));
    // The equality above would hold for two null results as well. This line makes sure the handler
    // was really found.
    EXPECT_NE(derived.findAttrHandler("gain"), nullptr);
}

TEST(CHandlerTable, GlobalTableHoldsOnlyReleaseChildBridged) {
    CHandlerTable* table = CHandlerTable::global();
    EXPECT_EQ(table->eventHandlers.count(), 1);
    EXPECT_EQ(table->attrHandlers.count(), 0);
    const CEventHandlerEntry* entry = table->findEventHandler("release-child-bridged");
    ASSERT_NE(entry, nullptr);
    // The event takes arguments, so its function sits in handlerArgs, the field compared in the
    // test above, and the plain handler stays null.
    EXPECT_EQ(entry->takesArgs, 1);
    EXPECT_EQ(entry->handler, nullptr);
}

TEST(CHandlerTable, ThunksCallTheOverrideAndAddTheirLocation) {
    test::registerTestCreators();
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    CObject* object = addChecked(root, "test:derived", "d");
    CAttrMap args;
    args.setString("sender", "nothing");
    EXPECT_EQ(object->runEvent("release-child-bridged", args), nullptr);
    // Calling back() on an empty journal would be undefined, so the test stops here if no handler
    // wrote an entry.
    ASSERT_FALSE(test::journal().empty());
    EXPECT_EQ(test::journal().back(), "d:own-release:nothing");

    // Setting fail-on to gain makes the next write of gain fail in its handler, which gives the
    // error whose lines are examined below.
    ASSERT_EQ(object->setAttribute("fail-on", "gain", true), nullptr);
    const auto lines = takeLines(object->setAttribute("gain", "2", true));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Handler of 'gain' failed.");
    // The thunk's own line comes right after the handler's.
    EXPECT_NE(lines[2].find("CObjectTestSupport.cpp( "), std::string::npos) << lines[2];
}

TEST(CObjectCreators, SecondRegistrationOfATagFailsAndKeepsTheFirst) {
    test::registerTestCreators();
    // Registrations last for the process: a fresh tag for every run.
    static int runs = 0;
    // The counter gives test:dup-knob-1 on the first run and test:dup-knob-2 when the test is
    // repeated in one process. With a fixed tag the first registration below would already fail on
    // the second run.
    const std::string tag = "test:dup-knob-" + std::to_string(++runs);
    CHandlerTable* table = CHandlerTable::create();
    CObject::initHandlerTable(table);
    CError* first = CObject::registerCreator(tag.c_str(), &test::CTestObject::create, table);
    ASSERT_EQ(first, nullptr) << takeMessage(first);
    const auto lines = takeLines(CObject::registerCreator(tag.c_str(), &test::CTestOther::create, table));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Creator for '" + tag + "' has already been registered.");
    // The location line ends with its closing bracket. Errors raised on an object carry its name
    // after that, as in the " ) // plugin" endings checked further down.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), " )");  // no context

    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    // Creating an object after the refused call shows which of the two creators the tag still
    // leads to.
    EXPECT_NE(dynamic_cast<test::CTestObject*>(addChecked(root, tag.c_str(), "k")), nullptr);
}

TEST(CObjectCreators, RegisteredTagGivesItsClassAndTable) {
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    CObject* object = addChecked(root, "test:object", "k");
    EXPECT_NE(dynamic_cast<test::CTestObject*>(object), nullptr);
    EXPECT_EQ(str(object->getTag()), "test:object");
    // A registered tag brings the table given at registration. Objects without a creator get the
    // global one, as the next test shows.
    EXPECT_NE(object->getHandlerTable(), CHandlerTable::global());
    EXPECT_NE(object->getHandlerTable()->findAttrHandler("gain"), nullptr);
    EXPECT_EQ(object->getTemplate(), nullptr);
    EXPECT_EQ(object->getState(), CObject::kCreated);
}

TEST(CObjectCreators, UnknownTagGivesAPlainObjectAndALogLine) {
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    CObject* plugin = addTest(root, "plugin");
    test::CCapturingConsole console;

    // The parent's full name follows " // " in the log line, and root contributes no name, so a
    // child placed directly under root gets no suffix. The tags template and content also give
    // plain objects, but silently.
    const struct {
        CObject* parent;
        const char* tag;
        const char* name;
        const char* log;  // null: nothing logged
    } cases[] = {
        {plugin, "foo:bar", "x", "Creating CObject 'x' (tag 'foo:bar') // plugin"},
        {root, "foo:bar", "top", "Creating CObject 'top' (tag 'foo:bar')"},
        {plugin, "template", "t", nullptr},
        {plugin, "content", "c", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // Clearing per case keeps the line count below about this child alone.
        console.clear();
        CObject* child = addChecked(c.parent, c.tag, c.name);
        ASSERT_NE(child, nullptr);
        // typeid compares the exact dynamic type. A dynamic_cast to CObject would succeed for
        // derived classes too and prove nothing.
        EXPECT_EQ(typeid(*child), typeid(CObject));
        EXPECT_EQ(str(child->getTag()), c.tag);
        EXPECT_EQ(child->getHandlerTable(), CHandlerTable::global());
        const auto lines = console.lines();
        if (c.log) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.log);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
    EXPECT_EQ(str(plugin->findChild("x")->getFullName()), "plugin.x");
}

// The name is shortened, not the end of the line: a 5000-character name must give a line below
// 1280 characters that still closes with the parent's name. The suffix " // plugin" is 10
// characters long, hence the position checked last.
TEST(CObjectCreators, LongNamesInTheCreationLogAreCutNotOverrun) {
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    CObject* plugin = addTest(root, "plugin");
    test::CCapturingConsole console;
    const std::string longName(5000, 'n');
    addChecked(plugin, "foo:long", longName.c_str());
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LT(lines[0].size(), 1280u);
    EXPECT_EQ(lines[0].rfind(" // plugin"), lines[0].size() - 10);
}

// Templates named "tpl" at three levels, each instantiating another class.
class CObjectTemplateTest : public ::testing::Test {
protected:
    // Two templates share the name tpl, one held by root and one by inner, and the third level is
    // added by the shared root test. Their base tags differ, so the class of a created object
    // tells which template was found.
    void SetUp() override {
        test::registerTestCreators();
        root = test::makePlainRoot(false);
        plugin = addTest(root, "plugin");
        inner = addTest(plugin, "inner");
        outerTpl = makeTemplate(root, "tpl", "test:other");
        innerTpl = makeTemplate(inner, "tpl", "test:derived");
    }
    void TearDown() override { root->release(); }

    // Builds a template in three steps: a child with the tag template, a stored node carrying the
    // base tag, and the entry in the holder's templates. The false argument switches the template
    // search off for the child itself.
    static CObject* makeTemplate(CObject* holder, const char* name, const char* baseTag) {
        CObject* tpl = addChecked(holder, "template", name, false);
        auto* node = new CStoredNodeData;
        node->setBaseTag(baseTag);
        tpl->setStoredNode(node);
        holder->addTemplate(tpl);
        return tpl;
    }

    CObject* root = nullptr;
    CObject* plugin = nullptr;
    CObject* inner = nullptr;
    CObject* outerTpl = nullptr;
    CObject* innerTpl = nullptr;
};

// The search starts at the parent that receives the child and goes upwards. Under inner it meets
// innerTpl first; under plugin it passes on to root and finds outerTpl. The object then carries
// the template's base tag, not the requested tpl.
TEST_F(CObjectTemplateTest, NearestTemplateWinsAndGivesItsBaseTag) {
    CObject* near = addChecked(inner, "tpl", "near");
    EXPECT_NE(dynamic_cast<test::CTestDerived*>(near), nullptr);
    EXPECT_EQ(near->getTemplate(), innerTpl);
    EXPECT_EQ(str(near->getTag()), "test:derived");

    CObject* far = addChecked(plugin, "tpl", "far");  // inner's template is below plugin
    EXPECT_NE(dynamic_cast<test::CTestOther*>(far), nullptr);
    EXPECT_EQ(far->getTemplate(), outerTpl);
}

// The name tpl exists both in the tree and in the shared root, and the tree's template must win.
// The name only-shared exists in the shared root alone, so finding it proves that the search does
// go on there.
TEST_F(CObjectTemplateTest, SharedRootTemplatesComeAfterTheTree) {
    test::CSharedRootScope shared;
    CObject* sharedTpl = makeTemplate(shared.root, "tpl", "test:object");
    CObject* sharedOnly = makeTemplate(shared.root, "only-shared", "test:object");

    EXPECT_EQ(addChecked(plugin, "tpl", "a")->getTemplate(), outerTpl);
    CObject* b = addChecked(plugin, "only-shared", "b");
    EXPECT_EQ(b->getTemplate(), sharedOnly);
    EXPECT_EQ(typeid(*b), typeid(test::CTestObject));
    (void)sharedTpl;
}

TEST_F(CObjectTemplateTest, TemplateSearchCanBeTurnedOff) {
    test::CCapturingConsole console;
    // With the search on, this call would find innerTpl. With it off, tpl is just a tag without a
    // creator, so a plain object and one log line result.
    CObject* plain = addChecked(inner, "tpl", "p", false);
    EXPECT_EQ(typeid(*plain), typeid(CObject));
    EXPECT_EQ(plain->getTemplate(), nullptr);
    EXPECT_EQ(console.lines().size(), 1u);
}

// A template can name a base tag that has no creator. The object is then plain, keeps the
// requested tag and still refers to its template, while the log names the base tag. The base tag
// content logs nothing, so the two additions give one line together.
TEST_F(CObjectTemplateTest, TemplateWithoutCreatorKeepsTheRequestedTag) {
    makeTemplate(plugin, "gadget", "foo:none");
    makeTemplate(plugin, "holder", "content");
    test::CCapturingConsole console;
    CObject* g = addChecked(plugin, "gadget", "g");
    EXPECT_EQ(typeid(*g), typeid(CObject));
    EXPECT_EQ(str(g->getTag()), "gadget");
    EXPECT_NE(g->getTemplate(), nullptr);
    CObject* h = addChecked(plugin, "holder", "h");
    EXPECT_EQ(str(h->getTag()), "holder");
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Creating CObject 'g' (tag 'foo:none') // plugin");
}

TEST(CObjectCreators, ReadOnlyParentRefusesEveryChild) {
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    CObject* plugin = addTest(root, "plugin");
    // The outcome of initChilds depends on the shared root, so a shared root left set by another
    // test must stop this one here.
    ASSERT_EQ(CObject::getSharedRoot(), nullptr);
    ASSERT_EQ(plugin->initChilds(), nullptr);  // no shared root: closes read-only
    ASSERT_TRUE(plugin->isReadOnly());
    // One tag has a creator and the other has none: the refusal must not depend on what would have
    // been created.
    for (const char* tag : {"test:object", "foo:bar"}) {
        SCOPED_TRACE(tag);
        // Starting from a known pointer that is not null lets the last check in the loop show that
        // a refused call leaves the caller's variable alone.
        CObject* child = root;
        const auto lines = takeLines(plugin->addChild(child, tag, "x"));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Error adding child to read-only object.");
        EXPECT_NE(lines[1].find(" ) // plugin"), std::string::npos);
        EXPECT_EQ(child, root);
    }
    EXPECT_EQ(plugin->getChildCount(), 0);
}

// Unlike a read-only refusal, a failure in the parent's own step comes after the child was linked.
// The caller gets an error and a valid child pointer together, so an error alone does not mean
// that nothing was added.
TEST(CObjectCreators, FailingOnAddChildKeepsTheChildLinked) {
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    test::CTestObject* plugin = addTest(root, "plugin");
    plugin->failOnAddChild = true;
    CObject* child = nullptr;
    const auto lines = takeLines(plugin->addChild(child, "test:object", "k"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Child 'plugin.k' refused.");
    EXPECT_NE(lines.back().find(" ) // plugin"), std::string::npos);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(plugin->findChild("k"), child);
    EXPECT_EQ(plugin->getChildCount(), 1);
}

// Children may share a name. The form item#7 picks the one with index 7 among those named item,
// and the bare name gives the first. All 40 children have the same name, so that index equals the
// position in the whole list.
TEST(CObjectCreators, ChildListGrowsPastItsInlineRoom) {
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    CObject* plugin = addTest(root, "plugin");
    std::vector<CObject*> made;
    for (int i = 0; i < 40; ++i) made.push_back(addChecked(plugin, "foo:item", "item"));
    ASSERT_EQ(plugin->getChildCount(), 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(plugin->getChild(i), made[static_cast<std::size_t>(i)]);
        EXPECT_EQ(plugin->findChild(CString("item#", CString::fromInt(i))), made[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(plugin->findChild("item"), made[0]);
}

}  // namespace
}  // namespace qor
