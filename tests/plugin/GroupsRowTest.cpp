// The group row of the product's editor: hidden while the inputs make one
// channel group, a button per group otherwise; a click on a button chooses
// that group, and Solo works on the chosen group.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CControlArray.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

// Drives the product's editor in a test display and checks the group row against both the layout
// and the audio side's parameter values. One test feeds routing and grouping values to the editor
// and measures row heights; the other clicks group buttons and Solo, then reads the result back
// from the selector, the buttons and the parameter. The helpers rely on an editor already opened
// by openWithInputs, since they look up live views and the wrapper's parameters.
class GroupsRow : public test::CProductEditorFixture {
protected:
    // Gives -1 when the view or its area is missing, which matches no expected height, so the
    // comparison fails instead of the test crashing.
    double height(const char* row) {
        CView* v = view(std::string("main-window.") + row);
        return v && v->getArea() ? v->getArea()->get(CViewArea::kAreaHeight) : -1.0;
    }
    // A click on the view at "ui.<path>", and the editor's answer to it.
    void press(const std::string& path) {
        ASSERT_EQ(click(path), "");
        // Gives the editor time to act on the click before the caller checks its effects.
        run(200ms);
    }
    // Reads element 0 of the group under the parameter's lock; -12345 is the fallback, distinct
    // from both switch values, 0 and 1.
    double solo(std::int32_t group) {
        CAudioParam* p = wrapper->getParamCollector()->getParam(CString("plugin.modMain.solo"));
        CAudioParamLock lock(p);
        return p->getValues().readValue(group, 0, 0, -12345.0);
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        auto* array = dynamic_cast<CControlArray*>(ui("main-window.groups.buttons"));
        EXPECT_NE(array, nullptr);
        // Stops at the first index without a button, so the length of the list is the number of
        // buttons. EXPECT_NE does not end the function, hence the null check here.
        for (std::int32_t i = 0; array && ui("main-window.groups.buttons.object" + std::to_string(i)); ++i) {
            CObject* text = ui("main-window.groups.buttons.object" + std::to_string(i) + ".text");
            out.push_back(text ? text->getAttrString("title").c_str() : "?");
        }
        return out;
    }
    // The sum is 310, so a 640 high editor leaves the graph 330, or 302 while the 28 high group
    // row shows.
    static constexpr double kFixedRows = 36 + 132 + 120 + 22;  // top, comp, sidechain, status
};

TEST_F(GroupsRow, OneGroupHidesTheRowAndTheGraphRowTakesItsHeight) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openWithInputs(4));
    using Values = std::vector<double>;
    struct Step {
        const char* what;
        Values inRouting, grouping;  // empty: as the audio side set it
        bool shown;
    } const steps[] = {
        {"four inputs in the first group", {}, {}, false},
        {"three groups", {1, 2, 3, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 3, 3, 3, 3}, true},
        {"back to one group", {}, {0, 0, 0, 3, 3, 3, 3, 3}, false},
        {"one group, not the first", {}, {2, 2, 2, 2, 0, 0, 0, 0}, false},
        {"the first channel alone", {}, {5, 0, 0, 0, 5, 5, 5, 5}, true},
        {"the last input's channel apart", {1, 2, 3, 4, 0, 0, 0, 0}, {5, 5, 5, 7, 5, 5, 5, 5}, true},
    };
    // The steps build on each other: an empty list keeps what an earlier step set. "back to one
    // group" still has the routing {1, 2, 3, 0, ...}, so the channels in group 3 have no input and
    // do not count, and the row hides.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (!s.inRouting.empty()) {
            ASSERT_NO_FATAL_FAILURE(setPlain("in-routing-bridge", s.inRouting));
        }
        if (!s.grouping.empty()) {
            ASSERT_NO_FATAL_FAILURE(setPlain("grouping-bridge", s.grouping));
        }
        const double groups = s.shown ? 28.0 : 0.0;
        EXPECT_EQ(view("main-window.groups")->getAttrBool("is-hidden"), !s.shown);
        EXPECT_EQ(height("graph"), 640.0 - kFixedRows - groups);
        if (s.shown) {
            EXPECT_EQ(height("groups"), 28.0);
        }
    }
    EXPECT_EQ(faults(), "");
}

TEST_F(GroupsRow, AButtonPerGroupChoosesItsGroupAndSoloFollowsTheChoice) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openWithInputs(4));
    ASSERT_NO_FATAL_FAILURE(splitGroups(3));
    EXPECT_EQ(titles(), (std::vector<std::string>{"MULTI", "G-2", "G-3"}));
    auto* selector = dynamic_cast<CParamGroupSelector*>(ui("group-selector"));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getSelectedGroup(), 0);

    // Ends on group 1, which the Solo checks below depend on.
    for (std::int32_t group : {2, 1}) {
        SCOPED_TRACE(group);
        ASSERT_NO_FATAL_FAILURE(press("main-window.groups.buttons.object" + std::to_string(group)));
        EXPECT_EQ(selector->getSelectedGroup(), group);
        for (std::int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(ui("main-window.groups.buttons.object" + std::to_string(i))->getAttrInt("is-active"), i == group)
                << "only the chosen group's button is lit: " << i;
        }
    }
    // Solo switches the chosen group's solo and leaves the first group's.
    ASSERT_NO_FATAL_FAILURE(press("main-window.groups.solo"));
    EXPECT_EQ(solo(1), 1.0);
    EXPECT_EQ(solo(0), 0.0);
    // Going back to the first group must redraw Solo from that group's value, although group 1's
    // solo stays on.
    ASSERT_NO_FATAL_FAILURE(press("main-window.groups.buttons.object0"));
    EXPECT_EQ(selector->getSelectedGroup(), 0);
    EXPECT_EQ(view("main-window.groups.solo")->getAttrInt("is-active"), 0) << "the first group's solo is off";
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
