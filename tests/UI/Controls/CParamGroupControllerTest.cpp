#include "UI/Controls/CParamGroupController.h"

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CApplication.h"
#include "UI/CParamGroupSelector.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using test::Lines;

class CParamGroupControllerTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerCreator("core:object", &CApplication::createPlainObject);
        open(R"(
          <ui:param-bridge name="gain" interface-client="client" param="plugin.modMain.gain"/>
          <ui:param-group-selector name="sel" interface-client="client"/>
          <ui:param-group-controller name="ctl" interface-client="client" group-selector="sel" title="EQ">
            <core:object name="b1" bridge="gain"/>
            <core:object name="b2" bridge="missing"/>
            <core:object name="other"/>
          </ui:param-group-controller>
          <ui:param-group-controller name="all" interface-client="client" group-selector="sel">
            <core:object name="more" object="ctl"/>
          </ui:param-group-controller>)");
    }
    CParamGroupController* controller(const char* path) { return dynamic_cast<CParamGroupController*>(object(path)); }
    std::string name(std::int32_t group) { return test::str(client->getGroupName(group)); }
    CError* copy(const char* text, const char* path = "ctl") {
        CAttrMap args;
        args.setString("text", text);
        return controller(path)->runEvent("copy-group-from", args);
    }
};

TEST_F(CParamGroupControllerTest, CopyTakesTheGroupNamedAtTheEndOfTheText) {
    EXPECT_EQ(controller("ctl")->getBridgeLinkCount(), 2) << "one link per child naming a bridge";
    EXPECT_EQ(controller("all")->getBridgeLinkCount(), 2) << "links taken over from the other controller";
    struct Case {
        const char* text;
        std::int32_t selected;
        Lines wire;
    };
    const std::string count = std::to_string(bridge("gain")->getElementCount(1));
    const Case cases[] = {
        {"Band 2;2", 1, {}},
        {"Band 2;2", 0,
         {"create-undo-data Group " + name(1) + " to " + name(0) + " copy (EQ)", "change-param 0 0 " + count,
          "submit-undo-data"}},
        {"3", 0, {"create-undo-data Group " + name(2) + " to " + name(0) + " copy (EQ)", "change-param 0 0 0",
                  "submit-undo-data"}},
        {"x;0", 0, {}},
        {"x;", 0, {}},
        {"abc", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " into " + std::to_string(c.selected));
        ASSERT_EQ(dynamic_cast<CParamGroupSelector*>(object("sel"))->setSelectedGroup(c.selected), nullptr);
        EXPECT_EQ(copy(c.text), nullptr);
        EXPECT_EQ(wire(), c.wire);
    }
}

TEST_F(CParamGroupControllerTest, ResetIsOneTitledStep) {
    ASSERT_EQ(controller("ctl")->runEvent("reset-group"), nullptr);
    EXPECT_EQ(wire(), (Lines{"create-undo-data EQ (" + name(0) + ") reset", "reset-param 0 -1", "submit-undo-data"}));
    ASSERT_EQ(dynamic_cast<CParamGroupSelector*>(object("sel"))->setSelectedGroup(1), nullptr);
    ASSERT_EQ(controller("all")->runEvent("reset-group"), nullptr);
    EXPECT_EQ(wire(), (Lines{"create-undo-data Group " + name(1) + " reset", "reset-param 1 -1", "submit-undo-data"}));
}

}  // namespace
}  // namespace qor
