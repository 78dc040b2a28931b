// The readout on the test gain of a real instance: its children made from
// templates, the title and its fallbacks, typed commits as undo steps on
// the audio side, and what reaches the drag engine.
#include "UI/Controls/CReadOut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/ParamTestSupport.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CSharedAttribute.h"
#include "Other/InterfaceTestSupport.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControllerTestSupport.h"

namespace qor {
namespace {

using test::Lines;

constexpr const char* kGainPath = "plugin.modMain.gain";

class CReadOutTest : public test::CControllerFixture {
protected:
    void SetUp() override {
        CControllerFixture::SetUp();
        test::registerCreator("ui:readout", &CReadOut::create, &CReadOut::initHandlerTable);
        test::registerCreator("core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::initHandlerTable);
    }

    // Readouts "r0", "r1", ... in the root view "win", one per entry of
    // `attrs`; the bridges "gain", "trim" and "none" (listening to
    // nothing, so its ui-params stay inactive), the templates "p" and "c", and `extra`
    // beside them. `readout` is the first.
    void openReadOuts(const std::vector<std::string>& attrs, const std::string& extra = "") {
        std::string views;
        for (std::size_t i = 0; i < attrs.size(); ++i) {
            views += "<ui:readout name=\"r" + std::to_string(i) +
                     "\" ui-param-tag=\"p\" ui-param-controller-tag=\"c\" group-selector=\"0\" " + attrs[i] + "/>";
        }
        ASSERT_NO_FATAL_FAILURE(openWin(views, R"(<qor:template name="p" base="ui:ui-param"/>
                <qor:template name="c" base="ui:ui-param-controller" interface-client="client"/>
                <ui:param-bridge name="gain" interface-client="client" param="plugin.modMain.gain"/>
                <ui:param-bridge name="trim" interface-client="client" param="plugin.modMain.trim"/>
                <ui:param-bridge name="none" interface-client="client"/>)" + extra));
        readout = at(0);
        ASSERT_NE(readout, nullptr);
    }
    void openReadOut(const std::string& attrs, const std::string& extra = "") { openReadOuts({attrs}, extra); }
    CReadOut* at(std::size_t i) { return dynamic_cast<CReadOut*>(object(("win.r" + std::to_string(i)).c_str())); }
    std::string path(std::size_t i, const char* child) { return "win.r" + std::to_string(i) + "." + child; }
    std::string title(CReadOut* r = nullptr) { return test::str((r ? r : readout)->getAttrString("title")); }
    std::string valueText(CUIParam* p, std::int32_t element = 0) {
        CString text;
        p->getValueText(element, text, 0);
        return test::str(text);
    }
    // What the text view does when an edit ends with `text`.
    std::string type(const char* text) {
        readout->getWrapper()->setParagraphText(0, CString(text));
        CError* error = readout->emitTextChanged();
        return test::takeMessage(error);
    }

    CReadOut* readout = nullptr;
};

TEST_F(CReadOutTest, ChildrenComeFromTheTemplatesOnlyWhenBound) {
    struct Case {
        const char* attrs;
        bool param, definition, controller;
        std::int32_t element;
    };
    const Case cases[] = {
        {"", false, false, false, -1},
        {R"(bridge="gain")", true, false, false, 0},
        {R"(bridge="gain" needs-ui-param-controller="true")", true, false, true, 0},
        {R"(bridge="gain" bridge-def="trim" element="0")", true, true, false, 0},
        {R"(bridge-def="trim" needs-ui-param-controller="true")", false, true, false, -1},
    };
    std::vector<std::string> attrs;
    for (const Case& c : cases) attrs.emplace_back(c.attrs);
    openReadOuts(attrs);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.attrs);
        CReadOut* r = at(i);
        EXPECT_EQ(r->getUIParam() != nullptr, c.param);
        EXPECT_EQ(r->getDefinitionParam() != nullptr, c.definition);
        EXPECT_EQ(r->getController() != nullptr, c.controller);
        EXPECT_EQ(r->getElement(), c.element) << "without a ui-param no element is stored";
        if (c.controller) {
            EXPECT_EQ(test::str(r->getController()->getAttrString("ui-param")), path(i, "ui-param"));
        }
    }
}

TEST_F(CReadOutTest, AMissingTemplateFailsInitAndMakesNothingAfterIt) {
    CObject* root = new CObjectEventBridgeHandler;
    CError* error = test::loadDocument(root, R"(<document><test:group name="ui"><ui:window-shared-data name="window-shared-data"/>
          <test:palette name="palette"/></test:group>
        <test:view name="win" is-root-view="true">
          <ui:readout name="r" bridge="gain" bridge-def="trim" ui-param-tag="missing"/></test:view></document>)");
    const std::string message = test::takeMessage(error);
    EXPECT_NE(message.find("Run-time template 'missing' does not exist."), std::string::npos) << message;
    EXPECT_EQ(root->findObject("win.r.ui-param-def"), nullptr);
    root->release();
}

TEST_F(CReadOutTest, TheTitleFallsBackToTheDefaultValueThenToTheDefinition) {
    struct Case {
        const char* attrs;
        const char* expected;  // "=gain" / "=trim": that parameter's value text
        bool disabled;
    };
    const Case cases[] = {
        {R"(bridge="gain")", "=gain", false},
        {R"(bridge="none" default-value="n/a" bridge-def="trim")", "n/a", true},
        {R"(bridge="none" bridge-def="trim")", "=trim", true},
        {R"(bridge="gain" element="-1" default-value="n/a" bridge-def="trim")", "n/a", true},
        {R"(bridge="gain" element="-1" bridge-def="trim")", "", true},
    };
    std::vector<std::string> attrs;
    for (const Case& c : cases) attrs.emplace_back(c.attrs);
    openReadOuts(attrs);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.attrs);
        std::string expected = c.expected;
        if (expected == "=gain") expected = valueText(param(path(i, "ui-param").c_str()));
        if (expected == "=trim") expected = valueText(param(path(i, "ui-param-def").c_str()));
        EXPECT_FALSE(c.expected[0] == '=' && expected.empty()) << "a parameter's text is not empty";
        EXPECT_EQ(title(at(i)), expected);
        EXPECT_EQ(at(i)->isDisabled(), c.disabled);
    }
}

TEST_F(CReadOutTest, ElementChangesRebindAndTheSameElementChangesNothing) {
    openReadOut(R"(bridge="gain" default-value="n/a")");
    const std::string gain = title();
    ASSERT_NE(gain, "");
    EXPECT_FALSE(readout->isDisabled());
    ASSERT_EQ(readout->setAttrText("title", CString("stale"), true), nullptr);
    ASSERT_EQ(readout->setAttrInt("element", 0, true), nullptr);
    EXPECT_EQ(title(), "stale") << "the same element does not refresh the title";
    ASSERT_EQ(readout->setAttrInt("element", -1, true), nullptr);
    EXPECT_EQ(title(), "n/a");
    EXPECT_TRUE(readout->isDisabled());
    ASSERT_EQ(readout->setAttrInt("element", 0, true), nullptr);
    EXPECT_EQ(title(), gain);
    EXPECT_FALSE(readout->isDisabled());
}

TEST_F(CReadOutTest, TypedTextIsOneUndoStepOnlyWhenItDiffers) {
    openReadOut(R"(bridge="gain" default-value="3")");
    const std::string before = title();
    EXPECT_EQ(type(before.c_str()), "");
    EXPECT_TRUE(wire().empty()) << "the current text commits nothing";
    EXPECT_EQ(title(), before);

    EXPECT_EQ(type("2"), "");
    EXPECT_EQ(wire(), (Lines{"create-undo-data Gain change (MONO)", "change-param 0 0 1", "submit-undo-data"}));
    EXPECT_DOUBLE_EQ(number(kGainPath), 2.0);
    EXPECT_EQ(title(), valueText(param("win.r0.ui-param"))) << "the converter's text of the new value";

    // An emptied field commits the default value.
    EXPECT_EQ(type(""), "");
    EXPECT_EQ(wire(), (Lines{"create-undo-data Gain change (MONO)", "change-param 0 0 1", "submit-undo-data"}));
    EXPECT_DOUBLE_EQ(number(kGainPath), 3.0);

    EXPECT_EQ(history(), (Lines{"Undo history start", "Gain change (MONO)", "Gain change (MONO)"}));
    undoTo(1);
    EXPECT_DOUBLE_EQ(number(kGainPath), 2.0);
    EXPECT_EQ(title(), valueText(param("win.r0.ui-param"))) << "the undo reaches the title";
}

TEST_F(CReadOutTest, TextThatTheConverterRefusesLeavesTheValueAndItsText) {
    openReadOut(R"(bridge="gain")");
    const std::string before = title();
    EXPECT_EQ(type("loud"), "");
    EXPECT_DOUBLE_EQ(number(kGainPath), 1.0);
    EXPECT_EQ(title(), before);
}

TEST_F(CReadOutTest, WithoutAParamAnEditBecomesTheTitleUnlessASharedAttributeIsNamed) {
    openReadOut("");
    EXPECT_EQ(type("free text"), "");
    EXPECT_EQ(title(), "free text");
    EXPECT_TRUE(wire().empty());
}

TEST_F(CReadOutTest, ASharedAttributeIsFollowedThroughALiveReference) {
    openReadOut(R"(shared-attribute="shared" shared-attribute-name="value")",
                R"(<core:shared-attribute name="shared" storage-type="local" data-name="readout-live" attribute="value"
                                         def-value="0.25"/>)");
    CUIParam* p = param("win.r0.ui-param");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(title(), "0.25");
    auto* shared = dynamic_cast<CSharedAttribute*>(object("shared"));
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->storeValue("0.75"), nullptr);
    tick();
    EXPECT_EQ(test::str(p->getAttrString("shared-attribute-value")), "0.75");
    EXPECT_EQ(title(), "0.75");
}

// Readouts with an engine, with drags switched off, and without an engine.
const std::vector<std::string> kEngineReadOuts = {
    R"(bridge="gain" needs-ui-param-controller="true")",
    R"(bridge="gain" needs-ui-param-controller="true" is-ui-param-controller-drag-disabled="1")",
    R"(bridge="gain")"};

TEST_F(CReadOutTest, ADragReachesTheEngineUnlessDragsAreOff) {
    openReadOuts(kEngineReadOuts);
    for (std::size_t i = 0; i < kEngineReadOuts.size(); ++i) {
        SCOPED_TRACE(kEngineReadOuts[i]);
        CReadOut* r = at(i);
        auto pointer = [&](const char* event, double x) {
            pointAt(x, 5);
            CAttrMap args;
            args.setDouble("x", x);
            args.setDouble("y", 5);
            return test::takeMessage(r->runEvent(event, args));
        };
        const double before = number(kGainPath);
        EXPECT_EQ(pointer("mouse-press", 10), "");
        EXPECT_EQ(pointer("mouse-move", 14), "");
        EXPECT_EQ(pointer("mouse-release", 14), "");
        if (i == 0) {
            // 0.05 of the range per pixel: 0.2 of 0..4 more.
            EXPECT_NEAR(number(kGainPath), before + 0.8, 1e-9);
            // The engine's undo group submits its record and opens the next.
            EXPECT_EQ(wire(), (Lines{"change-param 0 0 1", "submit-undo-data Gain change (MONO)", "create-undo-data"}));
            EXPECT_EQ(history(), (Lines{"Undo history start", "Gain change (MONO)"}));
        } else {
            EXPECT_DOUBLE_EQ(number(kGainPath), before);
            EXPECT_TRUE(wire().empty());
        }
    }
}

TEST_F(CReadOutTest, TheWheelReachesTheEngineEvenWhenDragsAreOff) {
    openReadOuts(kEngineReadOuts);
    double last = number(kGainPath);
    for (std::size_t i = 0; i < kEngineReadOuts.size(); ++i) {
        SCOPED_TRACE(kEngineReadOuts[i]);
        CAttrMap wheel;
        wheel.setDouble("delta", 1.0);
        EXPECT_EQ(test::takeMessage(at(i)->runEvent("mouse-wheel", wheel)), "");
        if (at(i)->getController()) {
            const Lines w = wire();
            ASSERT_FALSE(w.empty());
            EXPECT_EQ(w.back(), "submit-undo-data");
            EXPECT_GT(number(kGainPath), last);
        } else {
            EXPECT_TRUE(wire().empty()) << "no engine, no wheel editing";
            EXPECT_DOUBLE_EQ(number(kGainPath), last);
        }
        last = number(kGainPath);
    }
}

}  // namespace
}  // namespace qor
