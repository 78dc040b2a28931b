#include "UI/CUIParamUndoGroup.h"

#include <gtest/gtest.h>

#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using test::Lines;

// Two knobs on the test gain showing groups 0 and 1, one on the trim in
// group 0 and one on the single-group scale.
const char* const kKnobs = R"(
  <ui:param-bridge name="gain" interface-client="client" param="plugin.modMain.gain"/>
  <ui:param-bridge name="scale" interface-client="client" param="plugin.modMain.scale"/>
  <ui:param-bridge name="trim" interface-client="client" param="plugin.modMain.trim"/>
  <test:ui-param-owner name="o">
    <ui:ui-param name="g0" bridge="gain" group-selector="0"/>
    <ui:ui-param name="g1" bridge="gain" group-selector="1"/>
    <ui:ui-param name="scale" bridge="scale"/>
    <ui:ui-param name="t0" bridge="trim" group-selector="0"/>
  </test:ui-param-owner>)";

using test::values;

class CUIParamUndoGroupTest : public test::CUIParamFixture {
protected:
    // One gesture over `params`, writing `write` of them.
    void gesture(std::initializer_list<const char*> params, std::initializer_list<const char*> write) {
        for (const char* name : params) {
            group.addParam(param(name));
            param(name)->beginEdit(false, -1, nullptr, true);
        }
        for (const char* name : write) param(name)->setNormalizedValue(0, -1, values(0.5));
        for (const char* name : params) param(name)->endEdit(true);
    }
    CUIParamUndoGroup group;
};

TEST_F(CUIParamUndoGroupTest, TheTitleNamesWhatChanged) {
    open(kKnobs);
    group.start(client);
    EXPECT_EQ(wire(), (Lines{"create-undo-data"}));
    struct Case {
        const char* label;
        std::initializer_list<const char*> params;
        std::initializer_list<const char*> write;
        const char* title;
        Lines wire;
    };
    const Case cases[] = {
        {"nothing sent", {"o.g0", "o.g1"}, {}, "", {"remove-undo-data", "create-undo-data"}},
        {"one group", {"o.g0"}, {"o.g0"}, "", {"change-param 0 0 1", "submit-undo-data Gain change (MONO)",
                                                "create-undo-data"}},
        {"a given title, one name", {"o.g0"}, {"o.g0"}, "T",
         {"change-param 0 0 1", "submit-undo-data Gain change (MONO)", "create-undo-data"}},
        {"two names in one group", {"o.g0", "o.t0"}, {"o.g0", "o.t0"}, "",
         {"change-param 0 0 1", "change-param 0 0 1", "submit-undo-data Gain change (MONO)", "create-undo-data"}},
        {"two names and a title", {"o.t0", "o.g0"}, {"o.g0", "o.t0"}, "T",
         {"change-param 0 0 1", "change-param 0 0 1", "submit-undo-data T (MONO)", "create-undo-data"}},
        {"two groups in key order", {"o.g1", "o.g0"}, {"o.g1", "o.g0"}, "",
         {"change-param 1 0 1", "change-param 0 0 1", "submit-undo-data Gain change (G-2) (MONO)",
          "create-undo-data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        gesture(c.params, c.write);
        group.submit(c.title);
        EXPECT_EQ(wire(), c.wire);
        EXPECT_EQ(group.getParamCount(), 0);
        EXPECT_EQ(bridge("gain")->getOpenUndoId(), -1) << "between steps the bridges send without the group's id";
    }
}

TEST_F(CUIParamUndoGroupTest, ParticipantsTakePartOnceAndSingleGroupTitlesHaveNoSuffix) {
    open(kKnobs);
    group.start(client);
    group.addParam(param("o.g0"));
    group.addParam(param("o.g0"));
    EXPECT_EQ(group.getParamCount(), 1);
    group.detachAll();
    wire();

    gesture({"o.scale"}, {"o.scale"});
    group.submit("");
    EXPECT_EQ(wire(), (Lines{"change-param 0 0 1", "submit-undo-data Scale change", "create-undo-data"}));

    group.restart();
    EXPECT_EQ(wire(), (Lines{"remove-undo-data", "create-undo-data", "remove-undo-data",
                             "create-undo-data (mergeable)"}));
    group.cancel();
    EXPECT_EQ(wire(), (Lines{"remove-undo-data", "create-undo-data"}));
}

}  // namespace
}  // namespace qor
