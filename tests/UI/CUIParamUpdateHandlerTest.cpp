#include "UI/CUIParamUpdateHandler.h"

#include <gtest/gtest.h>

#include "Other/InterfaceTestSupport.h"
#include "UI/CUIParam.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using test::Lines;

const char* const kHandlerBridges = R"(
  <ui:param-bridge name="gain" interface-client="client" param="plugin.modMain.gain"/>
  <ui:param-bridge name="idle" interface-client="client"/>
  <test:group name="ui"><ui:window-shared-data name="window-shared-data"/><test:palette name="palette"/></test:group>)";

class CUIParamUpdateHandlerTest : public test::CUIParamFixture {
protected:
    void detach(const char* path) {
        ASSERT_EQ(object(path)->setAttribute("bridge", "idle", true), nullptr);
    }
    void attach(const char* path) {
        ASSERT_EQ(object(path)->setAttribute("bridge", "gain", true), nullptr);
    }
    bool disabled(const char* path) { return dynamic_cast<CView*>(object(path))->isDisabled(); }
};

TEST_F(CUIParamUpdateHandlerTest, DirectModeHandsEveryUiParamOver) {
    open(std::string(kHandlerBridges) + R"(
      <test:ui-param-owner name="o"><ui:ui-param name="a" bridge="gain"/></test:ui-param-owner>)");
    // Inactive until the first drain brings the information, then the
    // layout and the values.
    EXPECT_EQ(owner("o")->take(), (Lines{"registered a", "inactive a", "changed a 0 0", "active a", "changed a 0 0",
                                         "changed a 0 0"}));
    detach("o.a");
    EXPECT_EQ(owner("o")->take(), (Lines{"inactive a", "changed a 0 0"}));
}

TEST_F(CUIParamUpdateHandlerTest, RequiredUiParamsDecideTheActivity) {
    open(std::string(kHandlerBridges) + R"(
      <test:ui-param-owner name="o" required=".a" optional=".b">
        <ui:ui-param name="a" bridge="gain"/><ui:ui-param name="b" bridge="idle"/><ui:ui-param name="c" bridge="gain"/>
      </test:ui-param-owner>
      <test:ui-param-owner name="missing" required=".a .gone"><ui:ui-param name="a" bridge="gain"/></test:ui-param-owner>
      <test:ui-param-owner name="allowed" required=".a .gone" is-absent-allowed="1">
        <ui:ui-param name="a" bridge="gain"/>
      </test:ui-param-owner>)");
    EXPECT_TRUE(owner("o")->isUIParamHandlerActive()) << "the optional b may be inactive";
    EXPECT_FALSE(owner("missing")->isUIParamHandlerActive()) << "a required ui-param never attached";
    EXPECT_TRUE(owner("allowed")->isUIParamHandlerActive());
    EXPECT_EQ(owner("o")->getRegisteredUIParam(0), param("o.a"));
    EXPECT_EQ(owner("o")->registerUIParam(".x", false), 2) << "indices count on";

    owner("o")->take();
    ASSERT_EQ(param("o.c")->runEvent("param-change"), nullptr);
    EXPECT_TRUE(owner("o")->take().empty()) << "a ui-param matching no name reaches no slot";
    ASSERT_EQ(param("o.a")->runEvent("param-change"), nullptr);
    EXPECT_EQ(owner("o")->take(), (Lines{"index 0 0 0"}));
    detach("o.a");
    EXPECT_EQ(owner("o")->take(), (Lines{"owner inactive"}));
    owner("missing")->take();
    ASSERT_EQ(param("missing.a")->runEvent("param-change"), nullptr);
    EXPECT_TRUE(owner("missing")->take().empty()) << "an inactive owner hears no change";
    attach("o.a");
    EXPECT_EQ(owner("o")->take(), (Lines{"owner active", "index 0 0 0"}));
}

TEST_F(CUIParamUpdateHandlerTest, AViewOwnerIsDisabledWhileARequiredUiParamIsInactive) {
    open(std::string(kHandlerBridges) + R"(
      <test:ui-param-view name="win" is-root-view="true">
        <test:ui-param-view name="v" required=".a"><ui:ui-param name="a" bridge="gain"/></test:ui-param-view>
        <test:ui-param-view name="keep" required=".a" is-keep-enabled="1">
          <ui:ui-param name="a" bridge="gain"/>
        </test:ui-param-view>
        <test:ui-param-view name="off" required=".a" is-disabled="1"><ui:ui-param name="a" bridge="gain"/></test:ui-param-view>
      </test:ui-param-view>)");
    EXPECT_FALSE(disabled("win.v"));
    EXPECT_TRUE(disabled("win.off")) << "the view's own setting stays";
    detach("win.v.a");
    detach("win.keep.a");
    EXPECT_TRUE(disabled("win.v"));
    EXPECT_FALSE(disabled("win.keep")) << "without the disable options the state is never touched";
    attach("win.v.a");
    EXPECT_FALSE(disabled("win.v"));
}

}  // namespace
}  // namespace qor
