#include "UI/CUIParam.h"

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CApplication.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CSharedAttribute.h"
#include "Other/InterfaceClientTestSupport.h"
#include "Other/InterfaceTestSupport.h"
#include "UI/CParamBridge.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using test::Lines;

constexpr const char* kGain = "plugin.modMain.gain";

// A knob on the test gain, fixed to group 0.
const char* const kKnob = R"(
  <ui:param-bridge name="gain" interface-client="client" param="plugin.modMain.gain"/>
  <test:ui-param-owner name="knob">
    <ui:ui-param name="value" bridge="gain" group-selector="0"/>
  </test:ui-param-owner>)";

std::string lastOf(const Lines& lines) { return lines.empty() ? "" : lines.back(); }

using test::values;

class CUIParamTest : public test::CUIParamFixture {};

TEST_F(CUIParamTest, AGestureIsOneUndoStepThatTheHistoryTakesBack) {
    open(kKnob);
    CUIParam* knob = param("knob.value");
    ASSERT_NE(knob, nullptr);
    ASSERT_TRUE(knob->checkActive()) << "the bridge has its information after the first drain";
    owner("knob")->take();

    knob->beginEdit(false, -1, nullptr, false);
    for (double v : {0.25, 0.5, 0.75}) knob->setNormalizedValue(0, -1, values(v));
    knob->endEdit(false);
    EXPECT_EQ(wire(), (Lines{"create-undo-data Gain change (MONO)", "change-param 0 0 1", "change-param 0 0 1",
                             "change-param 0 0 1", "submit-undo-data"}));
    EXPECT_DOUBLE_EQ(number(kGain), 3.0) << "0.75 of 0..4";
    EXPECT_DOUBLE_EQ(knob->getValues()[0], 3.0);
    // Each write reaches the owner at once; the audio side's confirmation,
    // drained before the write returns, changes nothing and stays quiet.
    EXPECT_EQ(owner("knob")->take(), (Lines(3, "changed value 0 1")));

    tick();
    EXPECT_EQ(test::textsOf(client->getUndoHistory()), (Lines{"Undo history start", "Gain change (MONO)"}));
    owner("knob")->take();
    client->setUndoHistoryPos(0);
    tick();
    EXPECT_DOUBLE_EQ(number(kGain), 1.0);
    EXPECT_DOUBLE_EQ(knob->getValues()[0], 1.0) << "the audio side's update reached the cache";
    EXPECT_FALSE(owner("knob")->take().empty()) << "and the owner";
}

TEST_F(CUIParamTest, NestedEditsAndLinkedGroupsMakeOneRecord) {
    open(kKnob);
    CUIParam* knob = param("knob.value");
    CPoolList<std::int32_t> linked;
    linked.append(0);
    linked.append(1);
    knob->beginEdit(false, -1, &linked, false);
    knob->beginEdit(false, -1, nullptr, false);
    knob->setNormalizedValue(0, -1, values(0.5));
    knob->endEdit(false);
    EXPECT_EQ(wire(), (Lines{"create-undo-data Gain change (MONO, G-2)", "change-param 0 0 1"}))
        << "the inner end submits nothing";
    knob->setNormalizedValue(0, -1, values(0.25));
    knob->endEdit(false);
    EXPECT_EQ(wire(), (Lines{"change-param 0 0 1", "submit-undo-data"}));

    // An edit that writes nothing opens no record.
    knob->beginEdit(false, -1, nullptr, false);
    knob->endEdit(false);
    EXPECT_TRUE(wire().empty());
}

TEST_F(CUIParamTest, GroupCopiesAreOneStepAndNegativeGroupsSendNothing) {
    open(kKnob);
    CUIParam* knob = param("knob.value");
    knob->copyToGroup(1);
    EXPECT_EQ(wire(), (Lines{"create-undo-data Gain change (G-2)", "change-param 1 0 1", "submit-undo-data"}));
    knob->copyFromGroup(1);
    EXPECT_EQ(wire(), (Lines{"create-undo-data Gain change (MONO)", "change-param 0 0 1", "submit-undo-data"}));
    for (std::int32_t group : {0, -1, -7}) {
        SCOPED_TRACE(group);
        knob->copyToGroup(group);
        knob->copyFromGroup(group);
        EXPECT_TRUE(wire().empty());
    }
    bridge("gain")->copyGroup(-1, 1, -1);
    bridge("gain")->copyGroup(0, -2, -1);
    EXPECT_TRUE(wire().empty());
}

TEST_F(CUIParamTest, BindingAndInitFailures) {
    struct Case {
        const char* label;
        const char* xml;
        const char* message;
    };
    const Case cases[] = {
        {"parent without the owner interface", R"(<core:object name="o"><ui:ui-param name="p"/></core:object>)",
         "Parent object does not support ui-param."},
        {"shared attribute that names nothing",
         R"(<test:ui-param-owner name="o"><ui:ui-param name="p" shared-attribute="no.such"/></test:ui-param-owner>)",
         "Invalid parameter shared attribute 'no.such'."},
    };
    test::registerCreator("core:object", &CApplication::createPlainObject);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CObject* root = new CObjectEventBridgeHandler;
        CError* error = test::loadDocument(root, std::string("<document>") + c.xml + "</document>");
        EXPECT_NE(test::takeMessage(error).find(c.message), std::string::npos);
        root->release();
    }
}

TEST_F(CUIParamTest, GroupSelectorTextFixesTheGroup) {
    const std::pair<const char*, std::int32_t> cases[] = {{"2", 2}, {"0x10", 16}, {"", 0}};
    std::string xml = "<test:ui-param-owner name=\"o\">";
    for (const auto& [text, group] : cases)
        xml += std::string("<ui:ui-param name=\"p") + std::to_string(group) + "\" group-selector=\"" + text + "\"/>";
    open(xml + "</test:ui-param-owner>");
    for (const auto& [text, group] : cases) {
        SCOPED_TRACE(text);
        CUIParam* p = param(("o.p" + std::to_string(group)).c_str());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getCurrentGroup(), group);
    }
}

TEST_F(CUIParamTest, SimpleAttributeScalesAndWritesFourDecimals) {
    open(R"(<test:ui-param-owner name="o">
              <ui:ui-param name="p" is-simple-attr="1" simple-min-value="0" simple-max-value="100"
                           simple-def-value="40" shared-attribute-value="25"/>
            </test:ui-param-owner>
            <test:event-observer name="ears"/>)");
    CUIParam* p = param("o.p");
    auto* ears = dynamic_cast<test::CEventObserver*>(object("ears"));
    ears->listenObject("o.p", "value-changed", "heard");
    EXPECT_DOUBLE_EQ(p->getValues()[0], 25.0);
    EXPECT_DOUBLE_EQ(p->getNormalizedValues()[0], 0.25);
    EXPECT_EQ(p->getMaxValue(), 1.0);
    EXPECT_EQ(p->getMinValue(), 0.0);
    EXPECT_EQ(p->getComponentCount(), 1);
    EXPECT_EQ(p->getElementCount(), 1);
    struct Write {
        const char* label;
        bool plain;
        double value;
        const char* text;
    };
    const Write writes[] = {{"normalized half", false, 0.5, "50.0000"},
                            {"normalized beyond 1", false, 1.7, "100.0000"},
                            {"plain beyond the maximum", true, 250.0, "100.0000"},
                            {"normalized, rounded", false, 0.0012345, "0.1235"}};
    for (const Write& w : writes) {
        SCOPED_TRACE(w.label);
        if (w.plain) {
            p->setValue(0, -1, values(w.value));
        } else {
            p->setNormalizedValue(0, -1, values(w.value));
        }
        EXPECT_EQ(test::str(p->getAttrString("shared-attribute-value")), w.text);
    }
    EXPECT_EQ(ears->events.size(), 4u) << "every write announces itself";
    p->resetValue(0, true, false, -1, -1);
    EXPECT_EQ(test::str(p->getAttrString("shared-attribute-value")), "40.0000");
    for (const auto& [text, number] : {std::pair<const char*, double>{"true", 1.0}, {"false", 0.0}, {"abc", 0.0}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(p->setAttribute("shared-attribute-value", text, true), nullptr);
        EXPECT_DOUBLE_EQ(p->getValues()[0], number);
    }
}

TEST_F(CUIParamTest, DeferredChangesFlushAsRunsOfElements) {
    open(R"(<test:ui-param-owner name="o"><ui:ui-param name="p" is-simple-attr="1"/></test:ui-param-owner>)");
    CUIParam* p = param("o.p");
    auto change = [p](std::int32_t first, std::int32_t count) {
        CAttrMap args;
        args.setInt("group", 0);
        args.setInt("element-offset", first);
        args.setInt("element-count", count);
        EXPECT_EQ(p->onParamChange(args), nullptr);
    };
    EXPECT_TRUE(p->checkActive());
    owner("o")->take();
    p->deferUpdates();
    change(5, 1);
    change(2, 2);
    EXPECT_TRUE(owner("o")->calls.empty());
    EXPECT_EQ(p->flushUpdates(), nullptr);
    EXPECT_EQ(owner("o")->take(), (Lines{"changed p 2 2", "changed p 5 1"}));

    p->deferUpdates();
    change(5, 1);
    change(0, 0);
    change(7, 1);
    EXPECT_EQ(p->flushUpdates(), nullptr);
    EXPECT_EQ(owner("o")->take(), (Lines{"changed p 0 0"})) << "everything once -1 is pending";
    EXPECT_EQ(p->flushUpdates(), nullptr);
    EXPECT_TRUE(owner("o")->calls.empty()) << "not deferring: nothing to flush";
}

TEST_F(CUIParamTest, ParamChangesOfOtherGroupsAreFiltered) {
    open(std::string(kKnob) + R"(
      <test:ui-param-owner name="any">
        <ui:ui-param name="value" bridge="gain" group-selector="0" is-update-on-any-group="1"/>
      </test:ui-param-owner>)");
    struct Case {
        std::int32_t group;
        bool replacing;
        const char* knob;
        const char* any;
    };
    const Case cases[] = {{0, false, "changed value 3 2", "changed value 3 2"},
                          {1, false, "", "changed value 3 2"},
                          {9999, false, "changed value 3 2", "changed value 3 2"},
                          {0, true, "changed value 3 0", "changed value 3 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + (c.replacing ? " replacing" : ""));
        owner("knob")->take();
        owner("any")->take();
        CAttrMap args;
        args.setInt("group", c.group);
        args.setInt("element-offset", 3);
        args.setInt("element-count", 2);
        args.setBool("is-replacing", c.replacing);
        EXPECT_EQ(bridge("gain")->emitEvent("param-change", args, false), nullptr);
        EXPECT_EQ(lastOf(owner("knob")->take()), c.knob);
        EXPECT_EQ(lastOf(owner("any")->take()), c.any);
    }
}

}  // namespace
}  // namespace qor
