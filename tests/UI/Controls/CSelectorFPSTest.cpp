/*
 * Checks a row of frame-rate buttons whose active button follows a numeric "value" and whose
 * clicks can store a title's text. Each test builds a window with a title list, the selector and
 * the shared attribute "ui.fps", then drives the selector by setting "value" or by clicking. A
 * click's store shows up in "ui.fps" only after tick(), and the live reference then carries it
 * back into "value".
 */
#include "UI/Controls/CSelectorFPS.h"

#include <string>

#include <gtest/gtest.h>

#include "UI/Controls/SelectorTestSupport.h"

namespace qor {
namespace {

class CSelectorFPSTest : public test::CSelectorFixture {
protected:
    void SetUp() override {
        CSelectorFixture::SetUp();
        test::registerCreator("ui:selector-fps", &CSelectorFPS::create, &CSelectorFPS::initHandlerTable);
    }
    // A frame-rate selector over the titles whose "value" mirrors the
    // shared attribute "ui.fps" (stored "60" by default).
    CSelectorFPS* openFps(const std::string& titles, const std::string& attrs) {
        openButtons(R"(<ui:value-list-manual name="titles">)" + titles +
                        R"(</ui:value-list-manual><ui:selector-fps name="sel" button-title-list="win.titles" )" +
                        test::rowAttrs() + " " + attrs + "/>",
                    R"(<core:shared-attribute name="fps" storage-type="local" data-name="selector-fps" attribute="value" def-value="60"/>)");
        // ASSERT_NE needs a void function, so this helper only records a failure and hands back
        // null. Each test repeats the check with ASSERT_NE to stop before using the pointer.
        auto* sel = dynamic_cast<CSelectorFPS*>(object("win.sel"));
        EXPECT_NE(sel, nullptr);
        return sel;
    }
    std::string stored() { return test::str(object("ui.fps")->getAttrString("value")); }
};

TEST_F(CSelectorFPSTest, TheActiveButtonIsTheFirstTitleThatReadsAsValue) {
    CSelectorFPS* sel = openFps(test::manualItems({"30", "60 fps", "60", "120"}), R"(value="{*/ui.fps value}")");
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(sel->getButtonCount(), 4);
    const struct {
        const char* value;
        std::int32_t active;
    } cases[] = {{"60", 2}, {"50", -1}, {"0", 1}, {"120", 3}, {"junk", 1}};  // "60 fps" reads as 0
    // The cases share one selector, so each starts from the mark the last one left: "junk" reads
    // as 0 and moves it from 3 back to 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(sel->setAttribute("value", c.value, true), nullptr);
        EXPECT_EQ(sel->getActiveButton(), c.active);
        EXPECT_EQ(stored(), "60") << "a value from outside is never stored";
    }
}

TEST_F(CSelectorFPSTest, AClickStoresTheTitleTextAndItsEchoStoresNothing) {
    CSelectorFPS* sel = openFps(test::manualItems({"30", "60", "0120"}), R"(value="{*/ui.fps value}" shared-attribute="ui.fps")");
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->getActiveButton(), 1) << "the stored 60 came in through the live reference";
    click(sel, 1);
    tick();
    EXPECT_EQ(stored(), "60");
    click(sel, 2);
    EXPECT_EQ(stored(), "60") << "the store reaches the mirror through its update";
    tick();
    EXPECT_EQ(stored(), "0120") << "the title text as it stands";
    // The stored "0120" returns through the reference as the number 120, which title 2 also reads
    // as, so the mark stays on the clicked button.
    EXPECT_EQ(sel->getAttrInt("value"), 120);
    EXPECT_EQ(sel->getActiveButton(), 2);
}

TEST_F(CSelectorFPSTest, WithoutASharedAttributeAClickOnlyMovesTheMark) {
    CSelectorFPS* sel = openFps(test::manualItems({"30", "60"}), R"(value="30")");
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->getActiveButton(), 0);
    click(sel, 1);
    tick();
    EXPECT_EQ(sel->getActiveButton(), 1);
    EXPECT_EQ(stored(), "60");
}

}  // namespace
}  // namespace qor
