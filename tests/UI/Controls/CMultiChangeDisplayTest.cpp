#include "UI/Controls/CMultiChangeDisplay.h"

#include <gtest/gtest.h>

#include <string>

#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewStateData.h"
#include "UI/Controls/ControllerTestSupport.h"

namespace qor {
namespace {

using test::Lines;

class CMultiChangeDisplayTest : public test::CControllerFixture {
protected:
    void SetUp() override {
        CControllerFixture::SetUp();
        project = {{"plugin-group-count", "3"}};
    }
    // The panel "win.mc" for element 2 of the knob "win.k", listing "groups".
    void make(const std::string& attrs = "active-audio-groups=\"groups\"") {
        ASSERT_NO_FATAL_FAILURE(openWin(
            knob("k", "bands", "active-audio-groups=\"groups\"") +
            "<ui:multichange-display name=\"mc\" owner-path=\"win.k\" ui-param-controller-path=\"win.k.ctl\" "
            "multichange-item-tag=\"item-tag\" element=\"2\" " +
            attrs +
            "><ui:view-state name=\"s\" state-name=\"show\" state-attrs=\"opacity\" opacity=\"1\"/>"
            "<test:view name=\"items\"/></ui:multichange-display>"));
        display = dynamic_cast<CMultiChangeDisplay*>(object("win.mc"));
        ASSERT_NE(display, nullptr);
        ctl = controller("win.k.ctl");
        ASSERT_NE(ctl, nullptr);
    }
    void update() {
        CError* error = display->update();
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }
    void show(bool on) {
        CError* error = display->setMultiChangeActive(on);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }
    // "group-name=value" of each live item, in order.
    Lines items() {
        Lines out;
        CObject* box = object("win.mc.items");
        for (std::int32_t i = 0; i < box->getChildCount(); ++i) {
            CObject* item = box->getChild(i);
            if (item->getAttrInt("is-hidden")) continue;
            out.push_back(test::str(item->getAttrString("group-name")) + "=" +
                          test::str(item->getAttrString("value")));
        }
        return out;
    }
    bool stateShown() {
        CViewStateData* data = display->getStateData();
        return data && data->isActive("show");
    }

    CMultiChangeDisplay* display = nullptr;
    CUIParamController* ctl = nullptr;
};

TEST_F(CMultiChangeDisplayTest, ShowingSwitchesTheControllerToMultiGroupEditsOnce) {
    ASSERT_NO_FATAL_FAILURE(make());
    struct Step {
        bool on;
        bool shown;
    };
    const Step steps[] = {{false, false}, {true, true}, {true, true}, {false, false}, {false, false}};
    for (const Step& s : steps) {
        ASSERT_NO_FATAL_FAILURE(show(s.on));
        EXPECT_EQ(display->isShown(), s.shown);
        EXPECT_EQ(stateShown(), s.shown);
        EXPECT_EQ(ctl->isMultiChange(), s.shown);
    }
}

TEST_F(CMultiChangeDisplayTest, ListsTheValueOfEveryActiveGroup) {
    ASSERT_NO_FATAL_FAILURE(make());
    ASSERT_NO_FATAL_FAILURE(preset("win.k.value", 2, 0.25, 1));
    ASSERT_NO_FATAL_FAILURE(preset("win.k.value", 2, 0.75, 2));
    ASSERT_NO_FATAL_FAILURE(setItems("groups", {"Low;1", "Bad", "Mid;2", "x;y;3", "High;3"}));
    ASSERT_NO_FATAL_FAILURE(update());
    EXPECT_TRUE(items().empty()) << "nothing while hidden";
    ASSERT_NO_FATAL_FAILURE(show(true));
    ASSERT_NO_FATAL_FAILURE(update());
    CString low, mid, high;
    CUIParam* param = ctl->getUIParam();
    param->getValueText(2, low, 0, 0, 0);
    param->getValueText(2, mid, 0, 1, 0);
    param->getValueText(2, high, 0, 2, 0);
    EXPECT_EQ(items(), (Lines{"Low=" + test::str(low), "Mid=" + test::str(mid), "High=" + test::str(high)}))
        << "items without exactly one ';' are skipped";
    EXPECT_NE(test::str(low), test::str(mid));
    EXPECT_NE(test::str(mid), test::str(high));
}

TEST_F(CMultiChangeDisplayTest, FewerGroupsHideAndReleaseTheSurplusItems) {
    ASSERT_NO_FATAL_FAILURE(make());
    ASSERT_NO_FATAL_FAILURE(show(true));
    ASSERT_NO_FATAL_FAILURE(setItems("groups", {"Low;1", "Mid;2", "High;3"}));
    ASSERT_NO_FATAL_FAILURE(update());
    EXPECT_EQ(object("win.mc.items")->getChildCount(), 3);
    ASSERT_NO_FATAL_FAILURE(setItems("groups", {"Mid;2"}));
    ASSERT_NO_FATAL_FAILURE(update());
    EXPECT_EQ(items().size(), 1u) << "the others are hidden at once";
    ASSERT_NO_FATAL_FAILURE(setItems("groups", {"Mid;2", "High;3"}));
    ASSERT_NO_FATAL_FAILURE(update());
    EXPECT_EQ(items().size(), 2u) << "items waiting for their release are not reused";
    ASSERT_NO_FATAL_FAILURE(setItems("groups", {"Low;1"}));
    ASSERT_NO_FATAL_FAILURE(update());
    tick();
    EXPECT_EQ(object("win.mc.items")->getChildCount(), 1) << "every surplus item is released";
    EXPECT_EQ(items().size(), 1u);
}

TEST_F(CMultiChangeDisplayTest, ThePanelIsCentredOnItsOwnerAndKeptInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(make("active-audio-groups=\"groups\" offset-y=\"7\""));
    ASSERT_NO_FATAL_FAILURE(setItems("groups", {"Low;1"}));
    ASSERT_NO_FATAL_FAILURE(show(true));
    CError* error = object("win.k")->setAttribute("width", "60", true);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    struct Case {
        const char* width;
        bool outside;  // wider than the root view
    };
    const Case cases[] = {{"20", false}, {"500", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        error = display->setAttribute("width", c.width, true);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        ASSERT_NO_FATAL_FAILURE(update());
        CViewArea* owner = dynamic_cast<CView*>(object("win.k"))->getArea();
        CViewArea* root = dynamic_cast<CView*>(object("win"))->getArea();
        CViewArea* panel = display->getArea();
        const double xo = owner->get(CViewArea::kAreaX);
        const double wo = owner->get(CViewArea::kAreaWidth);
        const double wd = panel->get(CViewArea::kAreaWidth);
        const double wr = root->get(CViewArea::kAreaWidth);
        ASSERT_EQ(wo, 60.0);
        ASSERT_EQ(wr, 400.0);
        ASSERT_EQ(wd, std::stod(c.width));
        const double left = panel->get(CViewArea::kOuterBorderLeft);
        if (c.outside) {
            EXPECT_EQ(left, wr - wd - xo) << "its left edge sits Wd - Wr left of the window's";
        } else {
            EXPECT_EQ(left, 20.0) << "(60 - 20) / 2";
        }
        EXPECT_EQ(panel->get(CViewArea::kOuterBorderTop), 7.0);
    }
}

TEST_F(CMultiChangeDisplayTest, AnEmptyGroupListAttributeFailsTheUpdate) {
    ASSERT_NO_FATAL_FAILURE(make(""));
    ASSERT_NO_FATAL_FAILURE(show(true));
    std::string message;
    for (const std::string& line : test::takeLines(display->update())) message += line + "\n";
    EXPECT_NE(message.find("'active-audio-groups' cannot be empty"), std::string::npos) << message;
    EXPECT_NE(message.find("CMultiChangeDisplay"), std::string::npos) << "with the display's location";
}

TEST_F(CMultiChangeDisplayTest, WithoutItsControllerThePanelDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(make());
    CError* error = display->setAttribute("ui-param-controller-path", "win.none", true);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    ASSERT_NO_FATAL_FAILURE(show(true));
    EXPECT_FALSE(display->isShown());
    EXPECT_FALSE(stateShown());
    ASSERT_NO_FATAL_FAILURE(update());
}

}  // namespace
}  // namespace qor
