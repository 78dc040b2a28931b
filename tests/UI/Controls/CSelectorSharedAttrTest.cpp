/*
 * Checks that a click stores the button's index plus the increment, and that a value from outside
 * only moves the mark. With an increment of 1, button 0 stores "1" and the value 3 marks button 2.
 * The value is bound to the shared attribute, so after a tick a click comes back to the selector
 * as its new value.
 */
#include "UI/Controls/CSelectorSharedAttr.h"

#include <string>

#include <gtest/gtest.h>

#include "UI/Controls/SelectorTestSupport.h"

namespace qor {
namespace {

class CSelectorSharedAttrTest : public test::CSelectorFixture {
protected:
    void SetUp() override {
        CSelectorFixture::SetUp();
        test::registerCreator("ui:selector-shared-attr", &CSelectorSharedAttr::create,
                              &CSelectorSharedAttr::initHandlerTable);
    }
};

TEST_F(CSelectorSharedAttrTest, TheIndexPlusTheIncrementIsStoredOnClicksOnly) {
    openButtons(R"(<ui:selector-shared-attr name="sel" button-count="4" value-incr="1" value="{*/ui.mode value}"
                                            shared-attribute="ui.mode" )" + std::string(test::rowAttrs()) + "/>"
                R"(<ui:selector-shared-attr name="free" button-count="2" value="1" )" + test::rowAttrs() + "/>",
                R"(<core:shared-attribute name="mode" storage-type="local" data-name="selector-mode" attribute="value" def-value="3"/>)");
    auto* sel = dynamic_cast<CSelectorSharedAttr*>(object("win.sel"));
    auto* free = dynamic_cast<CSelectorSharedAttr*>(object("win.free"));
    ASSERT_NE(sel, nullptr);
    ASSERT_NE(free, nullptr);
    CObject* shared = object("ui.mode");
    EXPECT_EQ(sel->getActiveButton(), 2) << "value 3, increment 1";

    click(sel, 0);
    tick();
    EXPECT_EQ(test::str(shared->getAttrString("value")), "1");
    EXPECT_EQ(sel->getAttrInt("value"), 1) << "the stored value came back";
    EXPECT_EQ(sel->getActiveButton(), 0);

    // This replaces the value without a click: 4 less the increment marks button 3, while the
    // shared attribute keeps the 1 from the click.
    ASSERT_EQ(sel->setAttribute("value", "4", true), nullptr);
    tick();
    EXPECT_EQ(sel->getActiveButton(), 3);
    EXPECT_EQ(test::str(shared->getAttrString("value")), "1") << "a value from outside is not stored";

    // No bound value can come back here, so the mark has to move from the click alone.
    click(free, 0);
    EXPECT_EQ(free->getActiveButton(), 0) << "without a shared attribute a click still moves the mark";
}

}  // namespace
}  // namespace qor
