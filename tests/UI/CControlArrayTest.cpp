#include "UI/CControlArray.h"

#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CHandlerTable.h"
#include "Other/InterfaceTestSupport.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewStateData.h"
#include "UI/LayoutTestSupport.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using test::Lines;

Lines& cellJournal() {
    static Lines lines;
    return lines;
}

// A control that writes down when it is hidden and when it goes.
class CCell : public CView {
public:
    static CObject* create() { return new CCell; }
    ~CCell() override { cellJournal().push_back("release " + test::str(getShortName())); }
    CError* attrIsHidden(CAttrValue& value) override {
        cellJournal().push_back("hide " + test::str(getShortName()));
        return CView::attrIsHidden(value);
    }
};

// Writes down each "ping" with the arguments a popup result carries and
// the first element of the ui-param named by "probe" at that moment.
class CPingRecorder : public CObject {
public:
    static CObject* create() { return new CPingRecorder; }
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER_ARGS(table, "ping", CPingRecorder, onPing);
        QOR_EVENT_HANDLER(table, "ready", CPingRecorder, onReady);
    }
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        const CString& sender = getAttrString("ready-sender");
        if (!sender.isEmpty()) listenObject(makeFullName(sender), "control-array-ready", "ready");
        return nullptr;
    }
    CError* onPing(CAttrMap& args) {
        auto* probe = dynamic_cast<CUIParam*>(findObject(getAttrString("probe")));
        cellJournal().push_back("ping value=" + test::str(args.getString("object-value")) + " text=" +
                            test::str(args.getString("object-value-string")) +
                            " element0=" + (probe ? std::to_string(probe->getValues(0)[0]) : "-"));
        return nullptr;
    }
    CError* onReady() {
        cellJournal().push_back("ready " + test::str(getShortName()));
        return nullptr;
    }
};

CUIParamValues firstValue(double v) {
    CUIParamValues out;
    out[0] = v;
    return out;
}

// "slots": five elements 1..5 (minimum 1, maximum 9); "count": one element, 5.
const char* const kArrayParams = R"(
  <audio:param name="slots" visual-name="Slots" element-size="1" converter="cvt.real" min-values="1" max-values="9"
               def-values="1,2,3,4,5" is-storable="1"/>
  <audio:param-alloc name="a3" param-name="slots" index="3" use-all-groups="true"/>
  <audio:param name="count" visual-name="Count" element-size="1" converter="cvt.real" min-values="-5"
               max-values="2000" def-values="5" is-storable="1"/>
  <audio:param-alloc name="a4" param-name="count" index="4" use-all-groups="true"/>)";

// Bridges, a knob on both params, the value lists, the templates and an
// empty root view "win" for the arrays of a test. The list "vals" carries
// the values 0, 1, 5 and 3; its texts test the cutting rules. Brace texts
// are set by the tests: a document's own texts are expanded as it loads.
const char* const kArrayDocument = R"(
  <ui:param-bridge name="slots" interface-client="client" param="plugin.modMain.slots"/>
  <ui:param-bridge name="count" interface-client="client" param="plugin.modMain.count"/>
  <ui:param-bridge name="idle" interface-client="client"/>
  <test:ui-param-owner name="knob">
    <ui:ui-param name="slots" bridge="slots" group-selector="0"/>
    <ui:ui-param name="count" bridge="count" group-selector="0"/>
  </test:ui-param-owner>
  <test:group name="ui"><ui:window-shared-data name="window-shared-data"/><test:palette name="palette"/></test:group>
  <ui:value-list-manual name="vals" separator-char="|">
    <ui:textview-p content="Off|0"/><ui:textview-p content="Low:a:b|1"/><ui:textview-p content="[N/A]Two|5"/>
    <ui:textview-p content="Three|3"/>
  </ui:value-list-manual>
  <ui:value-list-manual name="short" separator-char="|"><ui:textview-p content="A|0"/><ui:textview-p content="B|1"/></ui:value-list-manual>
  <ui:value-list-manual name="titles"><ui:textview-p content="Low"/><ui:textview-p content="Mid"/><ui:textview-p content="High"/></ui:value-list-manual>
  <qor:template name="dyn" base="ui:dynlist-value-list"/>
  <qor:template name="cell" base="test:cell">
    <ui:view-state name="bad" state-name="error" state-attrs="draw-opacity" draw-opacity="0.5"/>
  </qor:template>
  <qor:template name="lamp" base="test:cell" object-state-path=".led">
    <test:cell name="led"><ui:view-state name="bad" state-name="error" state-attrs="draw-opacity" draw-opacity="0.5"/></test:cell>
  </qor:template>
  <qor:template name="plain" base="test:group"/>
  <test:view name="win" is-root-view="true"/>)";

class CControlArrayTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerCreator("ui:control-array", &CControlArray::create, &CControlArray::initHandlerTable);
        test::registerCreator("test:cell", &CCell::create, &CView::initHandlerTable);
        test::registerCreator("test:ping-recorder", &CPingRecorder::create, &CPingRecorder::initHandlerTable);
        open(kArrayDocument, kArrayParams);
        cellJournal().clear();
    }

    // Loads `xml` into "win" and drains; the first line of its error.
    std::string load(const std::string& xml) {
        const std::string error = test::takeMessage(test::loadDocument(object("win"), "<document>" + xml + "</document>"));
        tick();
        return error;
    }
    CControlArray* array(const char* name) { return dynamic_cast<CControlArray*>(object(("win." + std::string(name)).c_str())); }
    // One attribute of every control, in index order.
    Lines controls(const char* name, const char* attr) {
        Lines out;
        CControlArray* a = array(name);
        for (std::int32_t i = 0; i < a->getObjectCount(); ++i) out.push_back(test::str(a->getControl(i)->getAttrString(attr)));
        return out;
    }
    // "E" where the control's state view holds "error", "." elsewhere.
    std::string errors(const char* name) {
        std::string out;
        CControlArray* a = array(name);
        for (std::int32_t i = 0; i < a->getObjectCount(); ++i) {
            CView* control = a->getControl(i);
            auto* led = dynamic_cast<CView*>(control->findChild("led"));
            CViewStateData* data = (led ? led : control)->getStateData();
            out += data && data->isActive("error") ? "E" : ".";
        }
        return out;
    }
    void setSlot(std::int32_t element, double value) {
        param("knob.slots")->setValue(element, -1, firstValue(value));
        tick();
    }
    double slot(std::int32_t element) { return param("knob.slots")->getValues(element)[0]; }
    std::string popup(const char* name, const char* source, std::int32_t index, bool combine = false) {
        CAttrMap args;
        if (source) args.setString("source", source);
        args.setInt("index", index);
        if (combine) args.setBool("combine-changes", true);
        return test::takeMessage(array(name)->runEvent("popup-result", args));
    }
};

TEST_F(CControlArrayTest, TheCountComesFromTitlesElseTheAttributeElseTheCountParam) {
    ASSERT_EQ(load(R"(<test:ping-recorder name="rt" ready-sender="^t"/><test:ping-recorder name="rn" ready-sender="^n"/>
                      <ui:control-array name="t" object-tag="cell" object-title-list="titles" object-count="7"
                                        unknown-value-char="?"/>
                      <ui:control-array name="c" object-tag="cell" object-count="2" unknown-value-char="?"/>
                      <ui:control-array name="n" object-tag="cell"/>
                      <ui:control-array name="p" object-tag="cell" object-count="2">
                        <ui:ui-param name="ui-param-count" bridge="count" group-selector="0"/>
                      </ui:control-array>)"),
              "");
    EXPECT_EQ(cellJournal(), (Lines{"ready rt", "ready rn"})) << "also an array without controls is ready";
    EXPECT_EQ(controls("t", "full-name"), (Lines{"win.t.object0", "win.t.object1", "win.t.object2"}));
    EXPECT_EQ(controls("t", "object-index"), (Lines{"0", "1", "2"}));
    EXPECT_EQ(controls("t", "object-index-incr"), (Lines{"1", "2", "3"}));
    EXPECT_EQ(controls("t", "object-title"), (Lines{"Low", "Mid", "High"}));
    EXPECT_EQ(controls("c", "object-title"), (Lines{"?", "?"}));
    EXPECT_EQ(array("n")->getObjectCount(), 0);
    EXPECT_EQ(array("p")->getObjectCount(), 5) << "the count param wins over the attribute";

    // A fourth title adds a control and rewrites every title, literally.
    CStringList items;
    for (const char* text : {"A", "B", "{^ object-index}", "D"}) items.appendCString(text);
    ASSERT_EQ(dynamic_cast<CValueList*>(object("titles"))->setItems(items), nullptr);
    EXPECT_EQ(controls("t", "object-title"), (Lines{"A", "B", "{^ object-index}", "D"}));
    EXPECT_EQ(controls("t", "object-index"), (Lines{"0", "1", "2", "3"}));
}

TEST_F(CControlArrayTest, ShrinkingHidesFirstThenReleasesFromTheEnd) {
    ASSERT_EQ(load(R"(<ui:control-array name="a" object-tag="cell">
                        <ui:ui-param name="ui-param-count" bridge="count" group-selector="0"/>
                      </ui:control-array>)"),
              "");
    ASSERT_EQ(array("a")->getObjectCount(), 5);
    cellJournal().clear();
    ASSERT_EQ(array("a")->setObjectCount(2), nullptr);
    EXPECT_EQ(array("a")->getObjectCount(), 2);
    EXPECT_TRUE(array("a")->getArea()->hasUnclipLevel) << "the area reports even if its size stays";
    EXPECT_EQ(cellJournal(), (Lines{"hide object2", "hide object3", "hide object4"})) << "released later";
    tick();
    EXPECT_EQ(cellJournal(), (Lines{"hide object2", "hide object3", "hide object4", "release object4", "release object3",
                                "release object2"}));
    EXPECT_EQ(object("win.a.object2"), nullptr);

    // The count param drives it; out-of-range counts are cut.
    cellJournal().clear();
    param("knob.count")->setValue(0, -1, firstValue(3));
    tick();
    EXPECT_EQ(controls("a", "full-name"), (Lines{"win.a.object0", "win.a.object1", "win.a.object2"}));
    param("knob.count")->setValue(0, -1, firstValue(-4));
    tick();
    EXPECT_EQ(array("a")->getObjectCount(), 0) << "a negative count builds nothing";
    test::CLogCapture log;
    ASSERT_EQ(array("a")->setObjectCount(100000), nullptr);
    EXPECT_EQ(array("a")->getObjectCount(), CControlArray::kMaxObjects);
    EXPECT_EQ(log.countContaining("Control count 100000 cut to 1024 // win.a"), 1);
    ASSERT_EQ(array("a")->setObjectCount(-1), nullptr);
    EXPECT_EQ(array("a")->getObjectCount(), 0);
}

TEST_F(CControlArrayTest, ShownValuesTheirErrorStateAndTheDisabledRule) {
    CStringList items;
    for (const char* text : {"Off|0", "Low:a:b|1", "[N/A]Two|5", "{full-name}|3"}) items.appendCString(text);
    ASSERT_EQ(dynamic_cast<CValueList*>(object("vals"))->setItems(items), nullptr);
    ASSERT_EQ(load(R"(<ui:control-array name="a" object-tag="lamp" object-count="5" object-value-list="vals"
                                        dynlist-value-list-tag="dyn" unknown-value-char="?" value-separator-char=":">
                        <ui:ui-param name="ui-param-values" bridge="slots" group-selector="0"/>
                      </ui:control-array>
                      <ui:control-array name="none" object-tag="cell" object-count="2" unknown-value-char="?">
                        <ui:ui-param name="ui-param-values" bridge="slots" group-selector="0"/>
                      </ui:control-array>)"),
              "");
    // Elements 1..5 less the minimum 1 are the values 0..4; the list has no 2 or 4.
    EXPECT_EQ(controls("a", "object-value"), (Lines{"0", "1", "-1", "3", "-1"}));
    EXPECT_EQ(controls("a", "object-value-title"), (Lines{"Off", "Low:a:b", "?", "{full-name}", "?"}))
        << "at creation the texts are not cut";
    EXPECT_EQ(controls("a", "object-value-list"), Lines(5, "win.a.dynlist-value-list"));
    EXPECT_EQ(errors("a"), "..E.E") << "on the view that object-state-path names";
    EXPECT_EQ(controls("none", "object-value"), (Lines{"0", "1"}));
    EXPECT_EQ(controls("none", "object-value-title"), (Lines{"?", "?"})) << "no list: no texts";
    EXPECT_EQ(errors("none"), "EE");

    // Updated texts are cut at the last separator and lose the unavailable
    // mark; a value that gains a text loses the error.
    setSlot(2, 6.0);
    EXPECT_EQ(controls("a", "object-value-title"), (Lines{"Off", "Low:a", "Two", "{full-name}", "?"}));
    EXPECT_EQ(errors("a"), "....E");

    struct Step {
        const char* label;
        const char* disabledAttr;
        const char* bridge;
        bool disabled;
        Lines titles;
    };
    const Step steps[] = {
        {"disabled by the attribute", "1", "slots", true, Lines(5, "")},
        {"enabled again", "0", "slots", false, {"Off", "Low:a", "Two", "{full-name}", "?"}},
        {"an inactive values param", "0", "idle", true, Lines(5, "")},
        {"active again", "0", "slots", false, {"Off", "Low:a", "Two", "{full-name}", "?"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        ASSERT_EQ(array("a")->setAttribute("is-disabled", s.disabledAttr, true), nullptr);
        ASSERT_EQ(object("win.a.ui-param-values")->setAttribute("bridge", s.bridge, true), nullptr);
        tick();
        EXPECT_EQ(array("a")->isDisabled(), s.disabled);
        EXPECT_EQ(controls("a", "object-value-title"), s.titles);
        EXPECT_EQ(errors("a"), "....E") << "the state stays while disabled";
    }

    // Controls made while disabled get the empty title and the error state.
    ASSERT_EQ(array("none")->setAttribute("is-disabled", "1", true), nullptr);
    ASSERT_EQ(array("none")->setObjectCount(3), nullptr);
    EXPECT_EQ(controls("none", "object-value-title"), Lines(3, ""));
    EXPECT_EQ(errors("none"), "EEE");
}

TEST_F(CControlArrayTest, InitAndCreationFailures) {
    const struct {
        const char* xml;
        const char* message;
    } cases[] = {
        {R"(<ui:control-array name="e1" object-count="1"/>)", "Object tag not defined."},
        {R"(<ui:control-array name="e2" object-tag="nope" object-count="1"/>)", "Run-time template 'nope' does not exist."},
        {R"(<ui:control-array name="e3" object-tag="plain" object-count="1"/>)",
         "Object of invalid class created (child tag 'plain', child name 'object0')."},
        {R"(<ui:control-array name="e4" object-tag="cell" object-count="1" object-value-list="vals"/>)",
         "Run-time template '' does not exist."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(load(c.xml), c.message);
    }
}

TEST_F(CControlArrayTest, APopupResultSetsOneElementAsOneUndoStep) {
    ASSERT_EQ(load(R"(<test:group name="neg" object-index="-1"/><test:group name="far" object-index="5"/>
                      <ui:control-array name="a" object-tag="cell" object-count="5" object-value-list="vals"
                                        dynlist-value-list-tag="dyn" is-call-popup-result="1">
                        <ui:ui-param name="ui-param-values" bridge="slots" group-selector="0"/>
                        <ui:view-command name="c" on-event="popup-result" run-event="ping" run-event-target="win.rec"/>
                      </ui:control-array>
                      <ui:control-array name="s" object-tag="cell" object-count="5" object-value-list="short"
                                        dynlist-value-list-tag="dyn">
                        <ui:ui-param name="ui-param-values" bridge="slots" group-selector="0"/>
                      </ui:control-array>
                      <ui:control-array name="bare" object-tag="cell" object-count="5">
                        <ui:ui-param name="ui-param-values" bridge="slots" group-selector="0"/>
                      </ui:control-array>
                      <test:ping-recorder name="rec"/>)"),
              "");
    const Lines step = {"create-undo-data Slots change (MONO)", "change-param 0 1 1", "submit-undo-data"};
    const struct {
        const char* label;
        const char* array;
        const char* source;
        std::int32_t index;
        Lines wire;
        double element1;
        bool logsNullUsage;
    } cases[] = {
        {"item 2 carries 5, plus the minimum", "a", "win.a.object1", 2, step, 6.0, false},
        {"no item 2: the index itself", "s", "win.s.object1", 2, step, 3.0, false},
        {"no list at all: the index itself", "bare", "win.bare.object1", 2, step, 3.0, true},
        {"a negative object-index", "a", "win.neg", 2, {}, 2.0, false},
        {"an object-index beyond the elements", "a", "win.far", 2, {}, 2.0, false},
        {"no source: element 0", "a", nullptr, 1, {"create-undo-data Slots change (MONO)", "change-param 0 0 1",
                                                   "submit-undo-data"}, 2.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        setSlot(1, 2.0);
        wire();
        cellJournal().clear();
        test::CLogCapture log;
        EXPECT_EQ(popup(c.array, c.source, c.index), "");
        EXPECT_EQ(wire(), c.wire);
        tick();
        EXPECT_DOUBLE_EQ(slot(1), c.element1);
        EXPECT_EQ(log.countContaining("NULL pointer usage detected!"), c.logsNullUsage ? 1 : 0);
        EXPECT_EQ(cellJournal().size(), c.array == std::string("a") && !c.wire.empty() ? 1u : 0u)
            << "the command list runs unless the result is ignored";
    }
    EXPECT_EQ(test::textsOf(client->getUndoHistory()).back(), "Slots change (MONO)");
}

// A group the audio side holds no values for yet reads as the defaults; a
// pick there writes it like any other, and elements past the defaults stay
// out of range.
TEST_F(CControlArrayTest, APopupResultWritesAGroupWithoutValuesYet) {
    ASSERT_EQ(load(R"(<test:group name="far" object-index="5"/>
                      <ui:control-array name="g" object-tag="cell" object-count="5" object-value-list="vals"
                                        dynlist-value-list-tag="dyn">
                        <ui:ui-param name="ui-param-values" bridge="slots" group-selector="1"/>
                      </ui:control-array>)"),
              "");
    ASSERT_EQ(bridge("slots")->getElementCount(1), 0) << "the second group holds nothing";
    wire();
    EXPECT_EQ(popup("g", "win.far", 2), "");
    EXPECT_EQ(wire(), Lines{});
    EXPECT_EQ(popup("g", "win.g.object1", 2), "");
    // The gap before the element goes out as its defaults.
    EXPECT_EQ(wire(), (Lines{"create-undo-data Slots change (G-2)", "change-param 1 0 2", "submit-undo-data"}));
    tick();
    CUIParamValues second;
    bridge("slots")->getValues(1, 0, second);
    EXPECT_DOUBLE_EQ(second[0], 1.0);
    bridge("slots")->getValues(1, 1, second);
    EXPECT_DOUBLE_EQ(second[0], 6.0) << "item 2 carries 5, plus the minimum";
    EXPECT_DOUBLE_EQ(slot(1), 2.0) << "the first group keeps its value";
}

TEST_F(CControlArrayTest, UniqueValuesClearTheOtherHolderInTheSameUndoStep) {
    ASSERT_EQ(load(R"(<ui:control-array name="plain" object-tag="cell" object-count="5" is-unique-values-only="1">
                        <ui:ui-param name="ui-param-values" bridge="slots" group-selector="0"/>
                      </ui:control-array>
                      <ui:control-array name="grouped" object-tag="cell" object-count="5" is-unique-values-only="1"
                                        interface-client="client">
                        <ui:ui-param name="ui-param-values" bridge="slots" group-selector="0"/>
                      </ui:control-array>)"),
              "");
    const struct {
        const char* array;
        bool combine;
    } cases[] = {{"plain", false}, {"plain", true}, {"grouped", false}, {"grouped", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.array) + (c.combine ? " combining" : ""));
        // Element 3 holds 4; element 0 chooses the item that means 4 too.
        for (std::int32_t e = 0; e < 5; ++e) setSlot(e, e + 1.0);
        const std::int32_t before = client->getUndoHistory().count();
        EXPECT_EQ(popup(c.array, (std::string("win.") + c.array + ".object0").c_str(), 3, c.combine), "");
        tick();
        EXPECT_DOUBLE_EQ(slot(0), 4.0);
        EXPECT_DOUBLE_EQ(slot(3), 1.0) << "the other holder is cleared: 0, held at the minimum";
        const Lines history = test::textsOf(client->getUndoHistory());
        ASSERT_EQ(static_cast<std::int32_t>(history.size()), before + 1) << "one step for both changes";
        EXPECT_EQ(history.back(), "Slots change (MONO)");
        client->setUndoHistoryPos(before - 1);
        tick();
        EXPECT_DOUBLE_EQ(slot(0), 1.0);
        EXPECT_DOUBLE_EQ(slot(3), 4.0) << "one undo takes both back";
        client->setUndoHistoryPos(before);
        tick();
    }
}

TEST_F(CControlArrayTest, AttributeModeRunsTheCommandListAroundTheChange) {
    const char* const arrays = R"(
      <ui:control-array name="both" object-tag="cell" object-count="2" object-value-list="vals"
                        dynlist-value-list-tag="dyn" is-attr-mode="1" is-call-popup-result="1" unknown-value-char="?">
        <ui:ui-param name="ui-param-values" bridge="slots" group-selector="0"/>
        <ui:view-command name="c" on-event="popup-result" run-event="ping" run-event-target="win.rec"
                         run-event-forward-params="object-value object-value-string"/>
      </ui:control-array>
      <ui:control-array name="fixed" object-tag="cell" object-count="2" object-value-list="vals"
                        dynlist-value-list-tag="dyn" is-attr-mode="1" is-disable-values-update="1">
        <ui:ui-param name="ui-param-values" bridge="slots" group-selector="0"/>
        <ui:view-command name="c" on-event="popup-result" run-event="ping" run-event-target="win.rec"
                         run-event-forward-params="object-value object-value-string"/>
      </ui:control-array>
      <test:ping-recorder name="rec" probe="knob.slots"/>)";
    ASSERT_EQ(load(arrays), "");
    wire();
    EXPECT_EQ(popup("both", nullptr, 1), "");
    EXPECT_EQ(cellJournal(), (Lines{"ping value=1 text=Low:a:b element0=1.000000", "ping value=1 text=Low:a:b element0=2.000000"}))
        << "before and after the parameter change";
    EXPECT_EQ(controls("both", "object-value"), (Lines{"1", "1"}));
    EXPECT_EQ(controls("both", "object-value-title"), (Lines{"Low:a:b", "Low:a:b"}));
    EXPECT_EQ(wire().size(), 3u);

    cellJournal().clear();
    EXPECT_EQ(popup("fixed", nullptr, 2), "");
    EXPECT_EQ(cellJournal(), (Lines{"ping value=5 text= element0=2.000000"})) << "item 2 carries 5, which has no text";
    EXPECT_EQ(test::str(array("fixed")->getAttrString("object-value")), "5");
    EXPECT_TRUE(wire().empty()) << "values update disabled";

    // By text: the array's own value, shown by every control. The value is
    // first written unseen, so an update of the controls shows.
    const struct {
        const char* text;
        const char* shown;
    } byText[] = {{"Off", "0"}, {"Low:a:b", "1"}, {"Low", "3"}, {"Nope", "3"}};
    for (const auto& c : byText) {
        SCOPED_TRACE(c.text);
        array("both")->attributes().findOrInsert("object-value").setInt(3);
        CAttrMap args;
        args.setString("string", c.text);
        EXPECT_EQ(test::takeMessage(array("both")->runEvent("set-object-value-by-string", args)), "");
        EXPECT_EQ(controls("both", "object-value"), Lines(2, c.shown));
    }
}

TEST_F(CControlArrayTest, ToggleSwitchesBetweenTheDefaultAndTheRememberedValue) {
    ASSERT_EQ(load(R"(<ui:control-array name="a" object-tag="cell" object-count="5">
                        <ui:ui-param name="ui-param-values" bridge="slots" group-selector="0"/>
                      </ui:control-array>)"),
              "");
    const auto toggle = [&](std::int32_t element) {
        CAttrMap args;
        args.setInt("object-index", element);
        EXPECT_EQ(test::takeMessage(array("a")->runEvent("toggle-default-value", args)), "");
        tick();
    };
    toggle(2);
    EXPECT_DOUBLE_EQ(slot(2), 3.0) << "at the default before any toggle: the default again";
    setSlot(2, 7.0);
    wire();
    toggle(2);
    EXPECT_DOUBLE_EQ(slot(2), 3.0);
    EXPECT_EQ(wire(), (Lines{"change-param 0 2 1"})) << "a plain change, no undo step";
    toggle(2);
    EXPECT_DOUBLE_EQ(slot(2), 7.0) << "the remembered value comes back";
    wire();
    toggle(-1);
    toggle(5);
    toggle(2000000000);
    EXPECT_TRUE(wire().empty()) << "elements the param does not have are ignored";
    EXPECT_DOUBLE_EQ(slot(2), 7.0);
}

}  // namespace
}  // namespace qor
