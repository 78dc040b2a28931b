#include "UI/CParamGroupSelector.h"

#include <gtest/gtest.h>

#include "Core/CApplication.h"
#include "Other/InterfaceClientTestSupport.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using test::Lines;

class CParamGroupSelectorTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerCreator("content", &CApplication::createPlainObject);
    }
    CParamGroupSelector* selector(const char* path) { return dynamic_cast<CParamGroupSelector*>(object(path)); }
    void setItems(const Lines& texts) {
        CStringList items;
        for (const std::string& text : texts) items.appendCString(text.c_str());
        CError* error = dynamic_cast<CValueList*>(object("active"))->setItems(items);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    }
};

TEST_F(CParamGroupSelectorTest, ParseGroupIndexReadsTheTailAfterTheLastSemicolon) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"Low band;1", 0}, {"High;3", 2}, {"A", 0}, {"B;x", -1}, {"B;", -1}, {"a;b;2", 1}, {"A;0", -1}};
    for (const auto& [item, group] : cases) {
        SCOPED_TRACE(item);
        EXPECT_EQ(CParamGroupSelector::parseGroupIndex(item), group);
    }
}

TEST_F(CParamGroupSelectorTest, TheStoredGroupIsAnnouncedOnlyWhenItChanges) {
    open(R"(<ui:param-group-selector name="sel" interface-client="client"/>
            <test:event-observer name="ears"/>
            <test:ui-param-owner name="o"><ui:ui-param name="p" group-selector="sel"/></test:ui-param-owner>)");
    auto* ears = dynamic_cast<test::CEventObserver*>(object("ears"));
    ears->listenObject("sel", "group-change", "heard");
    CParamGroupSelector* sel = selector("sel");
    for (const char* text : {"2", "2"}) ASSERT_EQ(sel->setAttribute("group-index", text, true), nullptr);
    EXPECT_EQ(sel->getSelectedGroup(), 2);
    EXPECT_EQ(ears->events.size(), 1u) << "setting 2 again announces nothing";
    EXPECT_EQ(param("o.p")->getCurrentGroup(), 2) << "a ui-param follows its selector";
    ASSERT_EQ(sel->setAttribute("group-index", "-1", true), nullptr);
    EXPECT_EQ(sel->getSelectedGroup(), -1);
}

TEST_F(CParamGroupSelectorTest, TheActiveGroupsListRestrictsTheChoice) {
    open(R"(<ui:value-list-manual name="active"/>
            <ui:param-group-selector name="sel" interface-client="client" active-groups-list="active"/>)");
    CParamGroupSelector* sel = selector("sel");
    struct Case {
        Lines items;
        std::int32_t stored;
        std::int32_t shown;
    };
    const Case cases[] = {
        {{"A;1", "B;3"}, 2, 2}, {{"A;1", "B;3"}, 0, 0}, {{"A;1", "B;3"}, 1, 0},
        {{"A", "B;x"}, 5, 0},   {{"A;0", "B;"}, 3, 0},  {{"A;1", "B;3"}, -1, -1},
        {{}, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.items) + " " + std::to_string(c.stored));
        setItems(c.items);
        ASSERT_EQ(sel->setSelectedGroup(c.stored), nullptr);
        EXPECT_EQ(sel->getSelectedGroup(), c.shown);
    }
    setItems({"A;1", "B;3", "C;3", "D;x", "E;2"});
    CPoolList<std::int32_t> groups;
    sel->collectActiveGroups(groups);
    EXPECT_EQ(std::vector<std::int32_t>(groups.begin(), groups.end()), (std::vector<std::int32_t>{0, 2, 1}));
}

TEST_F(CParamGroupSelectorTest, AGroupUiParamHoldsTheGroup) {
    open(R"(<ui:param-group-selector name="sel" interface-client="client">
              <ui:ui-param name="ui-param-group" is-simple-attr="1" simple-min-value="-10" simple-max-value="10"
                           shared-attribute-value="1.5"/>
            </ui:param-group-selector>)");
    CParamGroupSelector* sel = selector("sel");
    EXPECT_EQ(sel->getSelectedGroup(), 2) << "1.5 rounds half away from zero";
    ASSERT_EQ(param("sel.ui-param-group")->setAttribute("shared-attribute-value", "-1.5", true), nullptr);
    EXPECT_EQ(sel->getSelectedGroup(), -2);
    ASSERT_EQ(param("sel.ui-param-group")->setAttribute("shared-attribute-value", "1e300", true), nullptr);
    EXPECT_EQ(sel->getSelectedGroup(), INT32_MAX) << "limited to the int32 range";
    ASSERT_EQ(sel->setSelectedGroup(3), nullptr);
    EXPECT_EQ(test::str(param("sel.ui-param-group")->getAttrString("shared-attribute-value")), "3.0000");
    EXPECT_EQ(sel->getSelectedGroup(), 3);
}

}  // namespace
}  // namespace qor
