#include "Core/CObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/CObjectTestSupport.h"
#include "Core/CStoredNodeData.h"
#include "Core/DocumentTestSupport.h"

namespace qor {
namespace {

using test::addTest;
using test::compileFixture;
using test::embedDocument;
using test::journal;
using test::str;
using test::takeLines;
using test::takeMessage;

// Templates of the fixture: "amp" (gain 1, a "t") and "box" (a child that
// names another template directly and one that names it a level deeper).
const char* kTemplates = R"(<document>
    <qor:template name="amp" base="test:object" gain="1" a="t"/>
    <qor:template name="leaf" base="test:other"/>
    <qor:template name="box" base="test:object">
      <leaf name="direct"/>
      <test:object name="holder"><leaf name="nested"/></test:object>
    </qor:template>
  </document>)";

// root ─ plugin (holds the templates of kTemplates) ─ rack
class CObjectInitTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::registerTestCreators();
        shared = std::make_unique<test::CSharedRootScope>();
        root = test::makePlainRoot(false);
        plugin = addTest(root, "plugin");
        CError* error = CObject::loadXMLData(plugin, embedDocument(compileFixture(kTemplates)), false);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        rack = addTest(plugin, "rack");
        journal().clear();
    }
    void TearDown() override {
        root->release();
        shared.reset();
        journal().clear();
    }

    std::unique_ptr<test::CSharedRootScope> shared;
    CObject* root = nullptr;
    CObject* plugin = nullptr;
    CObject* rack = nullptr;
};

TEST_F(CObjectInitTest, StoredAttributesOverrideTheTemplateAndEachHandlerRunsOnceInInitContent) {
    CAttrMap stored;
    stored.setText("gain", "2");
    CObject* child = nullptr;
    ASSERT_EQ(rack->createChild(child, "amp", "amp1", true, &stored, nullptr), nullptr);
    ASSERT_NE(dynamic_cast<test::CTestObject*>(child), nullptr);
    EXPECT_EQ(child->getTemplate(), plugin->findTemplate("amp"));
    EXPECT_EQ(child->getAttrInt("gain"), 2);
    EXPECT_EQ(child->getState(), CObject::kComplete);
    // Handlers wait until every attribute is in place and run latest first.
    EXPECT_EQ(journal(), (std::vector<std::string>{"amp1.a=t", "amp1.gain=2"}));
}

TEST_F(CObjectInitTest, TemplateThenAttributeSetThenStoredAttributes) {
    struct Case {
        const char* attrsGain;   // null: no attribute set
        const char* storedGain;  // null: no stored attributes
        std::int32_t expected;
    };
    const Case cases[] = {{nullptr, nullptr, 1}, {"5", nullptr, 5}, {nullptr, "7", 7}, {"5", "7", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attrsGain ? c.attrsGain : "-") + "/" + (c.storedGain ? c.storedGain : "-"));
        CAttrMap attrs, stored;
        if (c.attrsGain) attrs.setText("gain", c.attrsGain);
        if (c.storedGain) stored.setText("gain", c.storedGain);
        CObject* child = nullptr;
        ASSERT_EQ(rack->createChild(child, "amp", "amp", true, c.storedGain ? &stored : nullptr,
                                    c.attrsGain ? &attrs : nullptr),
                  nullptr);
        EXPECT_EQ(child->getAttrInt("gain"), c.expected);
        EXPECT_EQ(str(child->getAttrString("a")), "t");
        child->release();
    }
}

TEST_F(CObjectInitTest, DeferredHandlersRunInReverseOrderOfFirstSetting) {
    // Template: gain, then a. Stored (name order): a again, b, c.
    CAttrMap stored;
    stored.setText("c", "3");
    stored.setText("b", "2");
    stored.setText("a", "A");
    CObject* child = nullptr;
    ASSERT_EQ(rack->createChild(child, "amp", "x", true, &stored, nullptr), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{"x.c=3", "x.b=2", "x.a=A", "x.gain=1"}));
}

TEST_F(CObjectInitTest, InitStepsAdvanceTheStateOneByOne) {
    test::CTestObject* t = addTest(rack, "t");
    ASSERT_EQ(t->init(), nullptr);
    EXPECT_EQ(t->getState(), CObject::kInitDone);
    ASSERT_EQ(t->initContent(), nullptr);
    EXPECT_EQ(t->getState(), CObject::kInContent);
    ASSERT_EQ(t->initChilds(), nullptr);
    EXPECT_EQ(t->getState(), CObject::kComplete);
    EXPECT_FALSE(t->isReadOnly());
}

TEST_F(CObjectInitTest, FailingStepKeepsThePartlyInitialisedChildAndItsState) {
    CAttrMap stored;
    stored.setText("fail-on", "gain");
    CObject* child = nullptr;
    const std::vector<std::string> lines = takeLines(rack->createChild(child, "amp", "bad", true, &stored, nullptr));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Handler of 'gain' failed.");
    EXPECT_EQ(lines.back().substr(lines.back().find(") // ")), ") // plugin.rack");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child, rack->findChild("bad"));
    EXPECT_EQ(child->getState(), CObject::kInitDone);
}

TEST_F(CObjectInitTest, TemplateOnlyRequestForAMissingTemplateCreatesNothing) {
    CObject* child = rack;
    const std::vector<std::string> lines = takeLines(rack->createChild(child, "test:object", "x", true));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Run-time template 'test:object' does not exist.");
    EXPECT_NE(lines[1].find("Core/CObject.cpp( "), std::string::npos);
    EXPECT_NE(lines[1].find(") // plugin.rack"), std::string::npos);
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(rack->getChildCount(), 0);
    // Without the flag the creator registry is enough.
    ASSERT_EQ(rack->createChild(child, "test:object", "x", false), nullptr);
    EXPECT_EQ(child->getState(), CObject::kComplete);
}

TEST_F(CObjectInitTest, TypedCreateChildRefusesAnotherClassAndReleasesIt) {
    test::CTestOther* other = nullptr;
    const std::string message = takeMessage(rack->createChild(other, "amp", "wrong", true));
    EXPECT_EQ(message, "Object of invalid class created (child tag 'amp', child name 'wrong').");
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(rack->findChild("wrong"), nullptr);
    EXPECT_EQ(journal(), (std::vector<std::string>{"~wrong"}));

    test::CTestObject* amp = nullptr;
    ASSERT_EQ(rack->createChild(amp, "amp", "right", true), nullptr);
    ASSERT_NE(amp, nullptr);
    EXPECT_EQ(amp, rack->findChild("right"));
    EXPECT_EQ(amp->getState(), CObject::kComplete);
}

TEST_F(CObjectInitTest, TemplateContentNamesOtherTemplatesOnlyBelowItsTopLevel) {
    test::CCapturingConsole console;
    CObject* box = nullptr;
    ASSERT_EQ(rack->createChild(box, "box", "box", true), nullptr);
    CObject* direct = box->findChild("direct");
    CObject* nested = box->findObject(".holder.nested");
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(direct->getTemplate(), nullptr);
    EXPECT_EQ(str(direct->getTag()), "leaf");
    EXPECT_EQ(nested->getTemplate(), plugin->findTemplate("leaf"));
    EXPECT_NE(dynamic_cast<test::CTestOther*>(nested), nullptr);
    for (CObject* o : {direct, nested, box->findChild("holder")}) EXPECT_EQ(o->getState(), CObject::kLoaded);
    // The template object itself never builds its content.
    EXPECT_EQ(plugin->findTemplate("box")->getChildCount(), 0);
}

TEST_F(CObjectInitTest, TemplatesAreVisibleFromBelowAndFromTheSharedRootOnly) {
    CError* error = CObject::loadXMLData(
        shared->root, embedDocument(compileFixture(R"(<document><qor:template name="global" base="test:object"/></document>)")),
        true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    CObject* sibling = addTest(root, "sibling");
    CObject* deep = addTest(rack, "deep");
    struct Case {
        CObject* from;
        const char* name;
        bool visible;
    };
    const Case cases[] = {
        {plugin, "amp", true},   {rack, "amp", true},      {deep, "amp", true},    // held by an ancestor
        {root, "amp", false},    {sibling, "amp", false},                          // held by a child, a sibling's child
        {sibling, "global", true}, {deep, "global", true}, {root, "global", true},  // held by the shared root
        {deep, "nothing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(str(c.from->getFullName()) + " " + c.name);
        EXPECT_EQ(c.from->hasTemplate(c.name), c.visible);
    }
    CObject* child = nullptr;
    ASSERT_EQ(sibling->createChild(child, "global", "g", true), nullptr);
    EXPECT_EQ(child->getTemplate(), shared->root->findTemplate("global"));
}

TEST(CObjectReadOnly, ObjectCompletedWithoutSharedRootIgnoresSettersAndRefusesChildren) {
    test::registerTestCreators();
    ASSERT_EQ(CObject::getSharedRoot(), nullptr);
    CObject* root = test::makePlainRoot(false);
    test::CRootGuard guard(root);
    test::CTestObject* t = addTest(root, "t");
    ASSERT_EQ(t->init(), nullptr);
    ASSERT_EQ(t->initContent(), nullptr);
    ASSERT_EQ(t->initChilds(), nullptr);
    ASSERT_TRUE(t->isReadOnly());

    EXPECT_EQ(t->setAttribute("x", "1", true), nullptr);
    EXPECT_FALSE(t->hasAttr("x"));
    CObject* child = nullptr;
    EXPECT_EQ(takeMessage(t->addChild(child, "test:object", "c")), "Error adding child to read-only object.");
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(takeMessage(t->createChild(child, "test:object", "c")), "Error adding child to read-only object.");
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(t->getChildCount(), 0);

    // A document loaded while no shared root exists ends read-only too.
    CObject* doc = addTest(root, "doc");
    ASSERT_EQ(CObject::loadXMLData(doc, embedDocument(compileFixture("<d><test:object name=\"c\"/></d>")), true), nullptr);
    EXPECT_TRUE(doc->isReadOnly());
    EXPECT_TRUE(doc->findChild("c")->isReadOnly());
}

}  // namespace
}  // namespace qor
