#include "UI/CStateSwitch.h"

#include <string>

#include <gtest/gtest.h>

#include "Audio/ParamTestSupport.h"
#include "Core/CApplication.h"
#include "Core/CHandlerTable.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/LayoutTestSupport.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using test::Lines;

// Bridges "a" (gain 0..4, default 1), "b" (in-routing, element 0 is 1) and
// "g" (grouping 0,0,1,1,...), a knob that writes the gain and an empty
// holder for the switches of a test.
const char* const kSwitchDocument = R"(
  <ui:param-bridge name="a" interface-client="client" param="plugin.modMain.gain"/>
  <ui:param-bridge name="b" interface-client="client" param="plugin.modMain.io-params.in-routing"/>
  <ui:param-bridge name="g" interface-client="client" param="plugin.modMain.io-params.grouping"/>
  <test:ui-param-owner name="knob"><ui:ui-param name="gain" bridge="a" group-selector="0"/></test:ui-param-owner>
  <test:group name="holder"/>)";

// Writes each set of "a" and "b" down as "name.attr=value".
class CJournalObject : public CObject {
public:
    static CObject* create() { return new CJournalObject; }
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_ATTR_HANDLER(table, "a", CJournalObject, onA);
        QOR_ATTR_HANDLER(table, "b", CJournalObject, onB);
    }
    CError* onA(CAttrValue& value) { return note("a", value); }
    CError* onB(CAttrValue& value) { return note("b", value); }
    static Lines& journal() {
        static Lines lines;
        return lines;
    }

private:
    CError* note(const char* name, CAttrValue& value) {
        journal().push_back(test::str(getShortName()) + "." + name + "=" + test::str(value.getString()));
        return nullptr;
    }
};

using test::values;

class CStateSwitchTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerCreator("test:journal", &CJournalObject::create, &CJournalObject::initHandlerTable);
        test::registerCreator("ui:state-switch", &CStateSwitch::create);
        test::registerCreator("ui:state-data", &CApplication::createPlainObject);
        test::registerCreator("test:kind-a", &CApplication::createPlainObject);
        test::registerCreator("test:kind-b", &CApplication::createPlainObject);
        CJournalObject::journal().clear();
    }

    // Loads `xml` (children of the holder); the first line of its error.
    std::string load(const std::string& xml) {
        return test::takeMessage(test::loadDocument(object("holder"), "<document>" + xml + "</document>"));
    }
    void setGain(double v) {
        param("knob.gain")->setValue(0, -1, values(v));
        tick();
    }
    CStateSwitch* stateSwitch(const char* path) { return dynamic_cast<CStateSwitch*>(object(path)); }
    // The names of the ui-params below `path`.
    Lines uiParams(const char* path) {
        Lines names;
        CObject* o = object(path);
        for (std::int32_t i = 0; i < o->getChildCount(); ++i) {
            if (o->getChild(i)->getTag() == "ui:ui-param") names.push_back(test::str(o->getChild(i)->getShortName()));
        }
        return names;
    }
};

TEST_F(CStateSwitchTest, ConditionGrammarAndItsErrors) {
    open(kSwitchDocument);
    struct Row {
        const char* expression;
        bool simpleDefault;  // else no default bridge
        const char* simpleValue;
        const char* expected;  // "1": holds, "0": does not, else the error
    };
    const Row rows[] = {
        {"a=1|b=2", true, "0", "1"},
        {"a=2|b=1", true, "0", "1"},
        {"a=1&b=2", true, "0", "0"},
        {"a=1&b=1", true, "0", "1"},
        {"a=1 2 3", true, "0", "1"},
        {"a=2 3 4", true, "0", "0"},
        {"a!=1", true, "0", "0"},
        {"a!=2", true, "0", "1"},
        {"a=!1", true, "0", "0"},
        {"a!=!1", true, "0", "0"},
        {"a!=!2", true, "0", "1"},
        {"a=1 !2", true, "0", "The '!' sign is only allowed before the list of values: '1 !2'"},
        {"2", true, "2", "1"},
        {"2", true, "3", "0"},
        {"2", false, "2", "Default bridge name is not set."},
        {"a=", true, "0", "Invalid integer value 'a'"},
        {"a=", false, "0", "Default bridge name is not set."},
        {"=5", true, "5", "1"},
        {"a=b=c", true, "0", "Invalid 'if' attribute syntax."},
        {" \t=5", true, "5", "Invalid 'if' attribute syntax."},
        {"g[2]=1", true, "0", "1"},
        {"g[x]=1", true, "0", "0"},
        {"g[x]=0", true, "0", "1"},
        {"0x10", true, "16", "1"},
        {"#10", true, "16", "1"},
        {"$10", true, "16", "1"},
        {"3", true, "2.5", "1"},
        {"-3", true, "-2.5", "1"},
        {"2", true, "2.49", "1"},
        {"a=1||b=2", true, "0", "1"},
        {"|", true, "0", "Condition group list cannot be empty: '|'"},
        {"a=1|&", true, "0", "Condition list cannot be empty: '&'"},
        {"a=!", true, "0", "Value list cannot be empty: 'a=!'"},
        {"a=1 x", true, "0", "Invalid integer value 'x'"},
        {"^^a=1", true, "0", "1"},
        {"nothing=1", true, "0", "Unable to find object 'nothing' ('nothing') at holder.s35."},
        {"knob=1", true, "0", "Incompatible type of object 'knob' ('knob') at holder.s36."},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expression + std::string(" with ") + row.simpleValue);
        const std::string name = "s" + std::to_string(index++);
        const std::string error = load("<ui:state-switch name=\"" + name + "\"" +
                                       (row.simpleDefault ? " is-simple-value=\"1\"" : "") +
                                       R"(>
              <ui:ui-param name="v" is-simple-attr="1" simple-min-value="-10" simple-max-value="20"
                           shared-attribute-value=")" + row.simpleValue +
                                       R"("/>
              <test:group name="out"/>
              <ui:state-data if=")" + row.expression +
                                       R"(" state-target=".out" state-attrs="hit" hit="1"/>
              <ui:state-data state-target=".out" state-attrs="hit" hit="0"/>
            </ui:state-switch>)");
        if (std::string(row.expected).size() > 1) {
            EXPECT_EQ(error, row.expected);
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_EQ(test::str(object(("holder." + name + ".out").c_str())->getAttrString("hit")), row.expected);
    }
}

TEST_F(CStateSwitchTest, StateDataErrorsAndWhereItMayStand) {
    open(kSwitchDocument);
    EXPECT_EQ(load(R"(<ui:state-switch name="s1" bridge="a"><ui:state-data name="d" if="1"/></ui:state-switch>)"),
              "Both state-attrs and state-tag are empty in holder.s1.d");
    for (const char* reserved : {"if", "full-name", "state-tag", "state-target", "state-attrs"}) {
        SCOPED_TRACE(reserved);
        EXPECT_EQ(load(std::string(R"(<ui:state-switch name="s2" bridge="a">
                                        <ui:state-data name="d" if="1" state-attrs="x )") +
                       reserved + R"(" x="1"/></ui:state-switch>)"),
                  "Reserved attribute name specified in state-attrs in holder.s2.d");
    }
    // Nested data counts; several default nodes merge by state-target.
    ASSERT_EQ(load(R"(<ui:state-switch name="s3" bridge="a">
                        <test:group name="deep"><ui:state-data if="2" state-tag="test:kind-a"/></test:group>
                        <ui:state-data state-target=".x" state-attrs="p q" p="1" q="2"/>
                        <ui:state-data state-target=".x" state-attrs="q" q="3"/>
                        <ui:state-data state-tag="test:kind-b"/>
                        <test:group name="x"/>
                      </ui:state-switch>)"),
              "");
    CStateSwitch* s = stateSwitch("holder.s3");
    ASSERT_EQ(s->getEntries().count, 1);
    EXPECT_EQ(test::str(s->getEntries()[0]->stateTag), "test:kind-a");
    EXPECT_EQ(test::str(s->getDefaultEntry().stateTag), "test:kind-b");
    EXPECT_EQ(test::str(object("holder.s3.x")->getAttrString("p")), "1");
    EXPECT_EQ(test::str(object("holder.s3.x")->getAttrString("q")), "3") << "the later node overwrites";
}

TEST_F(CStateSwitchTest, HoldingEntriesApplyInDocumentOrderElseTheDefault) {
    open(kSwitchDocument);
    ASSERT_EQ(load(R"(<test:kind-a name="box"/>
                      <ui:state-switch name="s" target="^box" bridge="a">
                        <ui:state-data if="1" state-tag="test:kind-a" state-target=".x" state-attrs="a" a="first"/>
                        <ui:state-data if="0 1" state-tag="test:kind-b" state-target=".x" state-attrs="a" a="second"/>
                        <ui:state-data state-tag="test:kind-a" state-target=".x .y" state-attrs="a" a="default"/>
                        <test:journal name="x"/><test:journal name="y"/>
                      </ui:state-switch>)"),
              "");
    EXPECT_EQ(CJournalObject::journal(), (Lines{"x.a=first", "x.a=second"})) << "the default is not applied";
    EXPECT_EQ(test::str(object("holder.box")->getTag()), "test:kind-b") << "the last non-empty tag stays";
    EXPECT_EQ(test::str(stateSwitch("holder.s")->getCurrentStateTag()), "test:kind-b");

    CJournalObject::journal().clear();
    setGain(3.0);
    EXPECT_EQ(CJournalObject::journal(), (Lines{"x.a=default", "y.a=default"}));
    EXPECT_EQ(test::str(object("holder.box")->getTag()), "test:kind-a");

    // The same tag again leaves the target alone, yet attributes are set again.
    ASSERT_EQ(object("holder.box")->setAttribute("old", "1", true), nullptr);
    CJournalObject::journal().clear();
    setGain(4.0);
    EXPECT_TRUE(object("holder.box")->hasAttr("old"));
    EXPECT_EQ(CJournalObject::journal(), (Lines{"x.a=default", "y.a=default"}));
}

TEST_F(CStateSwitchTest, TheFirstTagAlwaysReplacesAndAMissingTargetIsSkipped) {
    open(kSwitchDocument);
    ASSERT_EQ(load(R"(<test:kind-a name="box" old="1"/>)"), "");
    test::CLogCapture log;
    ASSERT_EQ(load(R"(<ui:state-switch name="s" target="^gone ^box" bridge="a">
                        <ui:state-data state-tag="test:kind-a"/>
                      </ui:state-switch>)"),
              "");
    EXPECT_FALSE(object("holder.box")->hasAttr("old")) << "the current tag starts empty";
    EXPECT_EQ(test::str(object("holder.box")->getTag()), "test:kind-a");
    EXPECT_EQ(log.countContaining("State target skipped: ^gone // holder.s"), 1);
    EXPECT_EQ(log.countContaining("Target object not found"), 0);
}

TEST_F(CStateSwitchTest, ParameterChangesReevaluateOnlyAfterInit) {
    open(kSwitchDocument);
    test::CLogCapture log;
    ASSERT_EQ(load(R"(<ui:state-switch name="s" bridge="a">
                        <ui:state-data if="a=1 &amp; ^^a=1" state-target=".x" state-attrs="a" a="one"/>
                        <ui:state-data if="3" state-target=".x" state-attrs="a" a="three"/>
                        <ui:state-data if="b=1" state-target=".x" state-attrs="b" b="routed"/>
                        <ui:state-data state-target=".x" state-attrs="a" a="other"/>
                        <test:journal name="x"/>
                      </ui:state-switch>)"),
              "");
    // The ui-params deliver their first values while the switch loads; only
    // the forced evaluation at the end of its init counts.
    EXPECT_EQ(CJournalObject::journal(), (Lines{"x.a=one", "x.b=routed"}));
    EXPECT_EQ(uiParams("holder.s"), (Lines{"ui-param-dynamic", "ui-param-dynamic-2"}))
        << "relative and full names of one bridge share a ui-param";
    CStateSwitch* s = stateSwitch("holder.s");
    EXPECT_EQ(s->findBridgeParam("a"), param("holder.s.ui-param-dynamic"));
    EXPECT_EQ(s->findBridgeParam("b"), param("holder.s.ui-param-dynamic-2"));

    CJournalObject::journal().clear();
    setGain(2.5);
    EXPECT_EQ(CJournalObject::journal(), (Lines{"x.a=three", "x.b=routed"})) << "2.5 rounds to 3";
    CJournalObject::journal().clear();
    setGain(2.0);
    EXPECT_EQ(CJournalObject::journal(), (Lines{"x.b=routed"}));
    EXPECT_EQ(test::str(object("holder.s.x")->getAttrString("a")), "three") << "only holding entries apply";
    EXPECT_EQ(log.countContaining("No UIParam"), 0);
}

TEST_F(CStateSwitchTest, AUiParamThatLeavesIsPassedOver) {
    open(kSwitchDocument);
    ASSERT_EQ(load(R"(<ui:state-switch name="s" bridge="a">
                        <ui:state-data if="a=3 &amp; b=5" state-target=".x" state-attrs="a" a="hit"/>
                        <ui:state-data state-target=".x" state-attrs="a" a="default"/>
                        <test:journal name="x"/>
                      </ui:state-switch>)"),
              "");
    object("holder.s.ui-param-dynamic-2")->release();
    EXPECT_EQ(stateSwitch("holder.s")->findBridgeParam("b"), nullptr);
    test::CLogCapture log;
    CJournalObject::journal().clear();
    setGain(3.0);
    EXPECT_EQ(CJournalObject::journal(), (Lines{"x.a=hit"})) << "the condition without a ui-param neither holds nor fails";
    EXPECT_EQ(log.countContaining("No UIParam for b // holder.s"), 1);
}

}  // namespace
}  // namespace qor
