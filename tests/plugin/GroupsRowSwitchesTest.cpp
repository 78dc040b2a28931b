// The group row's Solo and Bypass as drawn: a box a user can see and whose
// face follows the switch, not a bare word.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProductEditorHeadlessSupport.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"

namespace qor {
namespace {

class GroupsRowSwitches : public test::CHeadlessEditorFixture {
protected:
    // The pixels of the square at the left end of `v`, where its box sits.
    std::vector<std::uint32_t> boxOf(const CView* v) const {
        const CViewRect& r = v->getArea()->totalRect;
        const auto side = static_cast<std::int32_t>(r.h);
        std::vector<std::uint32_t> out;
        for (std::int32_t y = static_cast<std::int32_t>(r.y); y < static_cast<std::int32_t>(r.y) + side; ++y) {
            for (std::int32_t x = static_cast<std::int32_t>(r.x); x < static_cast<std::int32_t>(r.x) + side; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width()) + x) * 4;
                out.push_back(pixels()[at] | pixels()[at + 1] << 8 | pixels()[at + 2] << 16);
            }
        }
        return out;
    }
};

TEST_F(GroupsRowSwitches, SoloAndBypassShowABoxThatFollowsAClick) {
    ASSERT_NO_FATAL_FAILURE(openHeadless("1.0", 4));
    ASSERT_NO_FATAL_FAILURE(splitGroups(3));
    advance(300);
    for (const char* name : {"solo", "bypass"}) {
        SCOPED_TRACE(name);
        CView* button = view(std::string("main-window.groups.") + name);
        ASSERT_TRUE(button && button->getArea());
        ASSERT_EQ(frame(), "");
        const std::vector<std::uint32_t> off = boxOf(button);
        EXPECT_GT(std::set<std::uint32_t>(off.begin(), off.end()).size(), 2u) << "a box is drawn";
        ASSERT_EQ(send(button, "mouse-press"), "");
        ASSERT_EQ(send(button, "mouse-release"), "");
        advance(100);
        EXPECT_EQ(button->getAttrInt("is-active"), 1);
        ASSERT_EQ(frame(), "");
        EXPECT_TRUE(boxOf(button) != off) << "the box shows the switch on";
    }
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
