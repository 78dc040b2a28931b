#include "UI/CValueListAudio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioInterfaceBase.h"
#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Other/InterfaceClientTestSupport.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynListColorSwatch.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using test::Lines;

// The routing bridges the lists find under "ui", and a per-group colour
// index for the group lists.
const char* const kValueListBridges = R"(
  <ui:param-bridge name="grouping-bridge" interface-client="ui.interface-client" param="plugin.modMain.io-params.grouping"/>
  <ui:param-bridge name="group-names-bridge" interface-client="ui.interface-client" param="plugin.modMain.io-params.group-names"/>
  <ui:param-bridge name="in-channel-names-bridge" interface-client="ui.interface-client" param="plugin.modMain.io-params.in-channel-names"/>
  <ui:param-bridge name="in-routing-bridge" interface-client="ui.interface-client" param="plugin.modMain.io-params.in-routing"/>
  <ui:param-bridge name="ms-pairs-bridge" interface-client="ui.interface-client" param="plugin.modMain.io-params.ms-pairs"/>
  <ui:param-bridge name="sidechain-bridge" interface-client="ui.interface-client" param="plugin.modMain.io-params.sidechain"/>
  <ui:param-bridge name="sidechain-mute-bridge" interface-client="ui.interface-client" param="plugin.modMain.io-params.sidechain-mute"/>
  <ui:param-bridge name="color-bridge" interface-client="ui.interface-client" param="plugin.modMain.group-color"/>
  <ui:param-bridge name="shape-bridge" interface-client="ui.interface-client" param="plugin.modMain.shape"/>
  <ui:param-bridge name="gain-bridge" interface-client="ui.interface-client" param="plugin.modMain.gain"/>
  <ui:param-bridge name="idle-bridge" interface-client="ui.interface-client"/>)";

// "group-color": the colour index of each group; "shape": an enumeration
// whose range reaches one value past its names.
const char* const kValueListParams = R"(
  <audio:param name="group-color" element-size="1" converter="cvt.real" min-values="0" max-values="16"
               def-values="0" is-storable="1"/>
  <audio:param-alloc name="a3" param-name="group-color" index="3" use-all-groups="true"/>
  <audio:param name="shape" element-size="1" converter="cvt.mode" min-values="0" max-values="3"
               def-values="0" is-storable="1"/>
  <audio:param-alloc name="a4" param-name="shape" index="4" use-all-groups="true"/>)";

const char* const kTemplate = R"(<qor:template name="list-param" base="ui:ui-param"/>)";

class CValueListAudioTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerCreator("ui:value-list", &CValueListAudio::create, &CValueListAudio::initHandlerTable);
        test::registerCreator("ui:color-swatch", &CColorSwatch::create);
        test::registerCreator("test:color-swatch-list", &CDynListColorSwatch::create);
        test::registerCreator("content", &CApplication::createPlainObject);
        uiObjects = kValueListBridges;
    }

    void openLists(const std::string& xml) { open(kTemplate + xml, kValueListParams); }

    CValueListAudio* list(const char* path) { return dynamic_cast<CValueListAudio*>(object(path)); }

    Lines items(const char* path) {
        Lines out;
        CValueListAudio* l = list(path);
        if (!l) return {"no list " + std::string(path)};
        for (const CString* text : l->texts) out.push_back(test::str(*text));
        return out;
    }

    // The host's layout as the audio side reports it to its editors.
    void layout(std::int32_t inputs, std::int32_t sidechain, std::int32_t outputs) {
        core->setChannelCounts(inputs, sidechain, outputs);
        core->getInterfaceBase()->sendIoChannelCounts(-1);
        tick();
    }

    // Replaces every element of group `group` of the bridge's parameter.
    void numbers(const char* name, const std::vector<double>& values, std::int32_t group = 0) {
        CParamBridge* b = bridge(("ui." + std::string(name) + "-bridge").c_str());
        ASSERT_NE(b, nullptr) << name;
        std::vector<CUIParamValues> normalized(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) normalized[i][0] = b->plainToNormalized(0, values[i]);
        b->setNormalizedValues(group, 0, static_cast<std::int32_t>(values.size()), normalized.data(), true);
        tick();
    }

    void names(const char* name, const Lines& texts) {
        CParamBridge* b = bridge(("ui." + std::string(name) + "-bridge").c_str());
        ASSERT_NE(b, nullptr) << name;
        for (std::size_t i = 0; i < texts.size(); ++i)
            b->setValueText(0, static_cast<std::int32_t>(i), 0, CString(texts[i].c_str()));
        tick();
    }
};

TEST_F(CValueListAudioTest, CountModesFollowTheInterfaceClient) {
    openLists(R"(<ui:param-group-selector name="sel" interface-client="ui.interface-client"/>
                 <ui:value-list name="outs" mode="audio-outs"/>
                 <ui:value-list name="outs-empty" mode="audio-outs" add-empty-value="1"/>
                 <ui:value-list name="ins" mode="audio-ins" ui-param-tag="list-param"/>
                 <ui:value-list name="chans" mode="audio-channels"/>
                 <ui:value-list name="groups" mode="audio-groups" ui-param-tag="list-param"/>
                 <ui:value-list name="cur" mode="audio-curgroup" ui-param-tag="list-param" group-selector="sel"/>
                 <ui:value-list name="manual" mode="manual"><ui:textview-p content="A"/><ui:textview-p content="B"/></ui:value-list>)");
    layout(4, 2, 4);
    names("in-channel-names", {"L", "R", "SL", "SR"});
    EXPECT_EQ(items("outs"), (Lines{"OUT1", "OUT2", "OUT3", "OUT4"}));
    EXPECT_EQ(items("ins"), (Lines{"L", "R", "(SL)", "(SR)"})) << "the sidechain inputs come last";
    EXPECT_EQ(items("chans"), (Lines{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(items("groups"), (Lines{"MONO", "G-2"}));
    EXPECT_EQ(items("cur"), (Lines{"MONO"}));
    ASSERT_EQ(dynamic_cast<CParamGroupSelector*>(object("sel"))->setSelectedGroup(1), nullptr);
    EXPECT_EQ(items("cur"), (Lines{"G-2"}));
    ASSERT_EQ(dynamic_cast<CParamGroupSelector*>(object("sel"))->setSelectedGroup(-1), nullptr);
    EXPECT_EQ(items("cur"), (Lines{"?"})) << "no group selected";

    EXPECT_EQ(items("manual"), (Lines{"A", "B"}));

    layout(0, 0, 0);
    EXPECT_EQ(items("outs"), Lines{});
    EXPECT_EQ(items("outs-empty"), (Lines{"---"}));
}

TEST_F(CValueListAudioTest, MinMaxFormatsEvenlySpacedValues) {
    openLists(R"(<test:event-observer name="ears"/>
                 <ui:value-list name="one-decimal" mode="audio-min-max" value-count="3" min-value="0" max-value="10"
                                format="%.1f"/>
                 <ui:value-list name="middle" mode="audio-min-max" value-count="1" min-value="0" max-value="10"
                                format="%.2f dB"/>
                 <ui:value-list name="none" mode="audio-min-max" min-value="0" max-value="10" format="%g"/>
                 <ui:value-list name="string" mode="audio-min-max" value-count="3" max-value="10" format="%s"/>
                 <ui:value-list name="two" mode="audio-min-max" value-count="2" max-value="1" format="%.1f%n"/>
                 <ui:value-list name="wide" mode="audio-min-max" value-count="2" max-value="1" format="%99999.1f"/>
                 <ui:value-list name="percent" mode="audio-min-max" value-count="2" max-value="100" format="%.0f%%"/>
                 <ui:value-list name="param" mode="audio-min-max" value-count="3" bridge="ui.gain-bridge"
                                ui-param-tag="list-param" format-id="knob-circle"/>
                 <ui:value-list name="texts" mode="audio-min-max" value-count="2" bridge="ui.gain-bridge"
                                ui-param-tag="list-param"/>)");
    EXPECT_EQ(items("one-decimal"), (Lines{"0.0", "5.0", "10.0"}));
    EXPECT_EQ(items("middle"), (Lines{"5.00 dB"})) << "one value sits in the middle";
    EXPECT_EQ(items("none"), Lines{});
    EXPECT_EQ(items("percent"), (Lines{"0%", "100%"}));
    // Formats that would hand printf anything but one number fall back to %g.
    EXPECT_EQ(items("string"), (Lines{"0", "5", "10"}));
    EXPECT_EQ(items("two"), (Lines{"0", "1"}));
    EXPECT_EQ(items("wide"), (Lines{"0", "1"}));
    EXPECT_EQ(items("param"), (Lines{"0", "2", "4"})) << "the bridge's text of 0, 0.5 and 1";
    EXPECT_EQ(items("texts"), (Lines{"1", "1"})) << "element texts; past its one element the default";

    auto* ears = dynamic_cast<test::CEventObserver*>(object("ears"));
    ears->listenObject("one-decimal", "values-changed", "heard");
    ASSERT_EQ(object("one-decimal")->setAttribute("value-count", "3", true), nullptr);
    EXPECT_TRUE(ears->events.empty()) << "the same count again";
    ASSERT_EQ(object("one-decimal")->setAttribute("value-count", "5", true), nullptr);
    EXPECT_EQ(items("one-decimal"), (Lines{"0.0", "2.5", "5.0", "7.5", "10.0"}));
    EXPECT_EQ(ears->events.size(), 1u);
}

TEST_F(CValueListAudioTest, EnumerationTexts) {
    openLists(R"(<ui:value-list name="texts" mode="audio-enum-value" bridge="ui.shape-bridge" ui-param-tag="list-param"/>
                 <ui:value-list name="hidden" mode="audio-enum-value" bridge="ui.shape-bridge" ui-param-tag="list-param"
                                is-hide-reserve="1"/>
                 <ui:value-list name="values" mode="audio-param-values" bridge="ui.shape-bridge" ui-param-tag="list-param"/>
                 <ui:value-list name="indexed" mode="audio-enum-value" bridge="ui.shape-bridge" ui-param-tag="list-param"
                                is-enum-index-mode="1" enum-min-index="0" enum-max-index="1"/>)");
    EXPECT_EQ(items("texts"), (Lines{"Smooth", "Peak", "Dual", "Reserve"}));
    EXPECT_EQ(items("hidden"), (Lines{"Smooth", "Peak", "Dual"})) << "the first Reserve ends the list";
    EXPECT_EQ(items("values"), (Lines{"Smooth"}));
    EXPECT_EQ(items("indexed"), (Lines{"Smooth", "Smooth"})) << "element 1 reads the default element";
}

TEST_F(CValueListAudioTest, AnEnumerationStartingWithReserveListsNumbers) {
    // The converter lives in the shared definition of the main process.
    open(kTemplate + std::string(R"(
        <ui:value-list name="numbers" mode="audio-enum-value" bridge="ui.shape-bridge" ui-param-tag="list-param"/>
        <ui:value-list name="valued" mode="audio-enum-value" bridge="ui.shape-bridge" ui-param-tag="list-param"
                       add-empty-value="1" separator-char=";"/>)"),
         R"(<audio:cvt-enum name="reserved" state-names="Reserve;Low;High" is-discrete="true"/>
            <audio:param name="shape" element-size="1" converter="audio.modMain.reserved" min-values="-1"
                         max-values="2" def-values="0" is-storable="1"/>
            <audio:param-alloc name="a4" param-name="shape" index="4" use-all-groups="true"/>)");
    EXPECT_EQ(items("numbers"), (Lines{"-1", "0", "1", "2"}));
    CValueListAudio* valued = list("valued");
    ASSERT_NE(valued, nullptr);
    EXPECT_EQ(items("valued"), (Lines{"---", "-1", "1", "2"})) << "0 is the empty item";
    ASSERT_EQ(valued->items.count(), 4);
    EXPECT_EQ(test::str(*valued->items[2]), "1;1");
}

TEST_F(CValueListAudioTest, AListIsEmptyWhileAParamIsInactive) {
    openLists(R"(<test:event-observer name="ears"/>
                 <ui:value-list name="groups" mode="audio-groups" ui-param-tag="list-param" add-empty-value="1"/>
                 <ui:value-list name="untemplated" mode="audio-groups" ui-param-tag="no-such-template"/>)");
    auto* ears = dynamic_cast<test::CEventObserver*>(object("ears"));
    ears->listenObject("groups", "values-changed", "heard");
    EXPECT_EQ(items("groups"), (Lines{"---", "MONO", "G-2"}));
    EXPECT_EQ(items("untemplated"), Lines{}) << "no ui-param, no items";

    CObject* names = object("groups.ui-param-group-names");
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->setAttribute("bridge", "ui.idle-bridge", true), nullptr);
    EXPECT_EQ(items("groups"), Lines{}) << "the empty item goes too";
    EXPECT_EQ(ears->events.size(), 1u);
    ASSERT_EQ(names->setAttribute("bridge", "ui.group-names-bridge", true), nullptr);
    EXPECT_EQ(items("groups"), (Lines{"---", "MONO", "G-2"}));
    EXPECT_EQ(ears->events.size(), 2u);
}

TEST_F(CValueListAudioTest, InitRefusesBadModes) {
    openLists("");
    const std::pair<const char*, const char*> cases[] = {
        {R"(mode="audio-everything")", "Invalid value list mode specified: audio-everything"},
        {R"(mode="")", "Invalid value list mode specified: "},
        {R"(mode="audio-routing-labels" routing-label-mode="loud")", "Invalid routing label mode specified: loud"},
        {R"(mode="audio-routing-labels")", "Invalid routing label mode specified: "},
    };
    for (const auto& [attrs, message] : cases) {
        SCOPED_TRACE(attrs);
        const std::string text = test::takeMessage(
            test::loadDocument(editor, std::string("<document><ui:value-list name=\"bad\" ") + attrs + "/></document>"));
        EXPECT_NE(text.find(message), std::string::npos) << text;
        if (CObject* bad = object("bad")) bad->release();
    }
}

TEST_F(CValueListAudioTest, ModesThatCountChannelsNeedTheInterfaceClient) {
    uiObjects.clear();
    open("");
    for (const char* mode : {"audio-groups", "audio-channels", "audio-ins", "audio-outs", "audio-routing-labels"}) {
        SCOPED_TRACE(mode);
        const std::string text = test::takeMessage(test::loadDocument(
            editor, std::string("<document><ui:value-list name=\"lost\" mode=\"") + mode + "\"/></document>"));
        EXPECT_NE(text.find("Unable to locate interface client."), std::string::npos) << text;
        if (CObject* lost = object("lost")) lost->release();
    }
    const std::string text = test::takeMessage(test::loadDocument(
        editor, R"(<document><ui:value-list name="range" mode="audio-min-max" value-count="2" format="%g"/></document>)"));
    EXPECT_EQ(text, "") << "a range needs no client";
}

// ---------------------------------------------------------------------------
// Routing labels

// One list per label mode over the same routing; the selector shows group 0.
const char* const kLabelLists = R"(
  <ui:param-group-selector name="sel" interface-client="ui.interface-client"/>
  <ui:value-list name="full" mode="audio-routing-labels" routing-label-mode="full" ui-param-tag="list-param" group-selector="sel"/>
  <ui:value-list name="chans" mode="audio-routing-labels" routing-label-mode="active-channels" ui-param-tag="list-param" group-selector="sel"/>
  <ui:value-list name="names" mode="audio-routing-labels" routing-label-mode="active-channel-names" ui-param-tag="list-param" group-selector="sel"/>
  <ui:value-list name="labels" mode="audio-routing-labels" routing-label-mode="active-in-channel-labels" ui-param-tag="list-param" group-selector="sel"/>
  <ui:value-list name="groups" mode="audio-routing-labels" routing-label-mode="active-groups" ui-param-tag="list-param"/>
  <ui:value-list name="used" mode="audio-routing-labels" routing-label-mode="active-groups-with-channels" ui-param-tag="list-param"/>
  <ui:value-list name="per" mode="audio-routing-labels" routing-label-mode="active-group-per-channel" ui-param-tag="list-param" group-selector="sel"/>)";

TEST_F(CValueListAudioTest, RoutingLabelsInEveryMode) {
    struct Case {
        const char* name;
        Lines inputs;
        std::int32_t sidechainInputs;
        std::vector<double> inRouting, grouping, msPairs, sidechain, mute;
        Lines full, chans, names, labels, groups, used, per;
    };
    const std::vector<double> plainSidechain{0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> noMute(8, 0.0);
    const std::vector<double> noPairs(8, 0.0);
    const std::vector<double> twoPerGroup{0, 0, 1, 1, 2, 2, 3, 3};
    const Case cases[] = {
        {"stereo into one channel, keyed by a muted sidechain channel",
         {"L", "R", "SC"}, 1, {1, 1, 2}, twoPerGroup, noPairs, {1, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 0, 0, 0, 0, 0},
         {"(L+R)/SC[SUP]1[/SUP]"}, {"1"}, {"L"}, {"L;1"},
         {"MONO;1", "G-2;2", "G-3;3", "G-4;4"}, {"MONO;1"},
         {"0", "-1", "-1", "-1", "-1", "-1", "-1", "-1"}},
        {"a mid/side pair",
         {"L", "R"}, 0, {1, 2}, twoPerGroup, {1, 1, 0, 0, 0, 0, 0, 0}, plainSidechain, noMute,
         {"m(L & R)[SUP]1[/SUP]", "s(L & R)[SUP]2[/SUP]"}, {"1", "2"}, {"L", "R"}, {"L;1", "R;2"},
         {"MONO;1", "G-2;2", "G-3;3", "G-4;4"}, {"MONO;1"},
         {"0", "0", "-1", "-1", "-1", "-1", "-1", "-1"}},
        {"a pair number on three channels gives no roles",
         {"L", "R", "C"}, 0, {1, 2, 3}, {0, 0, 0, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 0, 0, 0, 0}, plainSidechain, noMute,
         {"L[SUP]1[/SUP]", "R[SUP]2[/SUP]", "C[SUP]3[/SUP]"}, {"1", "2", "3"}, {"L", "R", "C"},
         {"L;1", "R;2", "C;3"}, {"MONO;1", "G-2;2"}, {"MONO;1"},
         {"0", "0", "0", "-1", "-1", "-1", "-1", "-1"}},
        {"a channel keyed by itself has no sidechain source; group 1 is not shown",
         {"L", "R"}, 0, {1, 3}, twoPerGroup, noPairs, plainSidechain, noMute,
         {"L[SUP]1[/SUP]"}, {"1"}, {"L"}, {"L;1"},
         {"MONO;1", "G-2;2", "G-3;3", "G-4;4"}, {"MONO;1", "G-2;2"},
         {"0", "-1", "-1", "-1", "-1", "-1", "-1", "-1"}},
        {"every channel muted",
         {"L", "R"}, 0, {1, 2}, twoPerGroup, noPairs, plainSidechain, {1, 1, 1, 1, 1, 1, 1, 1},
         {}, {}, {}, {}, {}, {}, {"-1", "-1", "-1", "-1", "-1", "-1", "-1", "-1"}},
    };
    openLists(kLabelLists);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layout(static_cast<std::int32_t>(c.inputs.size()), c.sidechainInputs, 2);
        names("in-channel-names", c.inputs);
        numbers("in-routing", c.inRouting);
        numbers("grouping", c.grouping);
        numbers("ms-pairs", c.msPairs);
        numbers("sidechain", c.sidechain);
        numbers("sidechain-mute", c.mute);
        EXPECT_EQ(items("full"), c.full);
        EXPECT_EQ(items("chans"), c.chans);
        EXPECT_EQ(items("names"), c.names);
        EXPECT_EQ(items("labels"), c.labels);
        EXPECT_EQ(items("groups"), c.groups);
        EXPECT_EQ(items("used"), c.used);
        EXPECT_EQ(items("per"), c.per);
    }
}

TEST_F(CValueListAudioTest, ChannelsFromTheTenthAreWrittenInDecimal) {
    openLists(kLabelLists);
    layout(2, 0, 2);
    names("in-channel-names", {"L", "R"});
    numbers("grouping", std::vector<double>(12, 0.0));
    numbers("in-routing", {10, 12});
    numbers("sidechain", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(items("full"), (Lines{"L[SUP]10[/SUP]", "R[SUP]12[/SUP]"}));
    EXPECT_EQ(items("chans"), (Lines{"10", "12"}));
    EXPECT_EQ(items("labels"), (Lines{"L;10", "R;12"}));
    EXPECT_EQ(items("per").size(), 12u);
}

TEST_F(CValueListAudioTest, TheGroupSelectorChoosesTheChannelsShown) {
    openLists(kLabelLists + std::string(R"(
        <ui:value-list name="all" mode="audio-routing-labels" routing-label-mode="active-channels"
                       ui-param-tag="list-param" group-selector="sel" routing-label-show-all-groups="1"/>)"));
    layout(4, 0, 4);
    names("in-channel-names", {"A", "B", "C", "D"});
    numbers("in-routing", {1, 2, 3, 4});
    test::CEventObserver* ears = nullptr;
    CObject* made = nullptr;
    ASSERT_EQ(test::buildObject(editor, "test:event-observer", "ears", {}, made), nullptr);
    ears = dynamic_cast<test::CEventObserver*>(made);
    ears->listenObject("chans", "values-changed", "heard");
    EXPECT_EQ(items("chans"), (Lines{"1", "2"}));
    EXPECT_EQ(items("all"), (Lines{"1", "2", "3", "4"}));
    auto* sel = dynamic_cast<CParamGroupSelector*>(object("sel"));
    ASSERT_EQ(sel->setSelectedGroup(1), nullptr);
    EXPECT_EQ(items("chans"), (Lines{"3", "4"}));
    EXPECT_EQ(items("per"), (Lines{"-1", "-1", "1", "1", "-1", "-1", "-1", "-1"}));
    EXPECT_EQ(ears->events.size(), 1u);
    CAttrMap same;
    same.setInt("index", 1);
    ASSERT_EQ(object("chans")->runEvent("group-change", same), nullptr);
    EXPECT_EQ(ears->events.size(), 1u) << "the group it has already";
    CAttrMap noIndex;
    ASSERT_EQ(object("chans")->runEvent("group-change", noIndex), nullptr);
    EXPECT_EQ(items("chans"), Lines{}) << "no index: no group";
    ASSERT_EQ(object("chans")->setAttribute("routing-label-show-all-groups", "1", true), nullptr);
    EXPECT_EQ(items("chans"), (Lines{"1", "2", "3", "4"}));
}

TEST_F(CValueListAudioTest, GroupListsMarkTheCurrentGroupAndTakeColours) {
    openLists(R"(
        <ui:param-group-selector name="sel" interface-client="ui.interface-client"/>
        <ui:color-swatch name="swatch">
          <content name="a" is-color="1" index="0" color="[C=red]"/>
          <content name="b" is-color="1" index="3" color="[C=green]"/>
        </ui:color-swatch>
        <test:color-swatch-list name="colors" color-swatch="swatch"/>
        <ui:value-list name="groups" mode="audio-routing-labels" routing-label-mode="active-groups"
                       ui-param-tag="list-param" group-selector="sel" routing-label-disable-current="1"
                       group-color-swatch="colors">
          <list-param name="ui-param-group-color" bridge="ui.color-bridge" is-update-on-any-group="1"/>
        </ui:value-list>
        <ui:value-list name="plain" mode="audio-routing-labels" routing-label-mode="active-groups"
                       ui-param-tag="list-param" group-selector="sel"/>
        <ui:value-list name="unswatched" mode="audio-routing-labels" routing-label-mode="active-groups"
                       ui-param-tag="list-param" group-color-swatch="sel">
          <list-param name="ui-param-group-color" bridge="ui.color-bridge"/>
        </ui:value-list>)");
    layout(2, 0, 2);
    numbers("grouping", {0, 0, 1, 1, 1, 1, 1, 1});
    numbers("color", {1}, 0);
    numbers("color", {5}, 1);
    EXPECT_EQ(items("groups"), (Lines{"[N/A][C=green] MONO;1", "G-2;2"}))
        << "colour 1 is the second in the list; 5 is not in it: no prefix";
    EXPECT_EQ(dynamic_cast<CDynListColorSwatch*>(object("colors"))->getItemValue(0, 1), 3) << "the swatch index";
    EXPECT_EQ(items("plain"), (Lines{"MONO;1", "G-2;2"})) << "without routing-label-disable-current no group is marked";
    ASSERT_EQ(dynamic_cast<CParamGroupSelector*>(object("sel"))->setSelectedGroup(1), nullptr);
    EXPECT_EQ(items("groups"), (Lines{"[C=green] MONO;1", "[N/A]G-2;2"}));

    // The swatch object must be a colour list; the list keeps what it had.
    const Lines before = items("unswatched");
    CError* error = list("unswatched")->updateValues();
    EXPECT_NE(test::takeMessage(error).find("incompatible type"), std::string::npos);
    EXPECT_EQ(items("unswatched"), before);
}

}  // namespace
}  // namespace qor
