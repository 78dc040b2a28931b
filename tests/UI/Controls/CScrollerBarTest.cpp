#include "UI/Controls/CScrollerBar.h"

#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CAttrMap.h"
#include "UI/CViewArea.h"
#include "UI/UIParamTestSupport.h"
#include "UI/ViewTreeTestSupport.h"

namespace qor {
namespace {

using test::takeMessage;

// A bar whose range lives in two of the instance's parameters: "Scale"
// holds the offset, "Trim" the ratio. The instance comes back from an
// earlier session with the range 0.5 + 0.25.
class CScrollerBarParamTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerCreator("ui:scroller-bar", &CScrollerBar::create, &CScrollerBar::initHandlerTable);
    }

    void prepareShared() override { setAudio(0.5, 0.25); }

    // As a restored state or a preset sets them on the audio side.
    void setAudio(double offset, double ratio) {
        CWrapperFixture::param("plugin.modMain.scale")->setValue(0, nullptr, nullptr, offset);
        CWrapperFixture::param("plugin.modMain.trim")->setValue(0, nullptr, nullptr, ratio);
    }

    void openBar() {
        ASSERT_NO_FATAL_FAILURE(open(
            R"(<test:group name="ui"><ui:window-shared-data name="window-shared-data"/><test:palette name="palette"/></test:group>
               <ui:param-bridge name="scale" interface-client="client" param="plugin.modMain.scale"/>
               <ui:param-bridge name="trim" interface-client="client" param="plugin.modMain.trim"/>
               <test:view name="win" is-root-view="true" width="300" height="200">
                 <test:view name="content" placement="overlay" width="200" height="100" is-scrollable="true"/>
                 <test:view name="strip" placement="overlay" outer-border="T150" width="200" height="12" scrolled-view="^.content">
                   <ui:scroller-bar name="bar" placement="overlay" width="200" height="12" is-resizeable="true">
                     <ui:ui-param name="ui-param-offset" bridge="scale" group-selector="0"/>
                     <ui:ui-param name="ui-param-ratio" bridge="trim" group-selector="0"/>
                   </ui:scroller-bar>
                 </test:view>
               </test:view>)"));
        bar = dynamic_cast<CScrollerBar*>(object("win.strip.bar"));
        content = dynamic_cast<CView*>(object("win.content"));
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(content, nullptr);
        CError* error = dynamic_cast<CView*>(object("win"))->updateArea();
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        // What a scrollable view does whenever its content changes.
        error = content->updateScroller();
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }

    double viewOffset() const { return content->getArea()->get(CViewArea::kScrollPosX); }
    double viewRatio() const { return content->getArea()->get(CViewArea::kVisibleRatioX); }
    void event(const char* name, const char* arg, double value) {
        CAttrMap args;
        args.setDouble(arg, value);
        CError* error = bar->runEvent(name, args);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }

    CScrollerBar* bar = nullptr;
    CView* content = nullptr;
};

TEST_F(CScrollerBarParamTest, TheRangeIsStoredInTheInstanceAndComesBackFromIt) {
    ASSERT_NO_FATAL_FAILURE(openBar());
    EXPECT_NEAR(viewOffset(), 0.5, 1e-9) << "the instance's range reached the view";
    EXPECT_NEAR(viewRatio(), 0.25, 1e-9);
    EXPECT_NEAR(bar->getOffset(), 0.5, 1e-9);
    EXPECT_NEAR(bar->getRatio(), 0.25, 1e-9);
    EXPECT_TRUE(wire().empty()) << "reading the stored range writes nothing back";

    // The user zooms out about the centre: both values go to the instance.
    ASSERT_NO_FATAL_FAILURE(event("mouse-wheel", "delta", 1));
    EXPECT_NEAR(viewRatio(), 0.35, 1e-9);
    EXPECT_NEAR(viewOffset(), 0.45, 1e-9);
    tick();
    EXPECT_NEAR(number("plugin.modMain.trim"), 0.35, 1e-6);
    EXPECT_NEAR(number("plugin.modMain.scale"), 0.45, 1e-6);

    // The instance's state replaced (a preset, the host restoring it).
    setAudio(0.1, 0.4);
    tick();
    EXPECT_NEAR(viewOffset(), 0.1, 1e-9);
    EXPECT_NEAR(viewRatio(), 0.4, 1e-9);
    EXPECT_NEAR(bar->getOffset(), 0.1, 1e-9);
    EXPECT_NEAR(bar->getRatio(), 0.4, 1e-9);
}

}  // namespace
}  // namespace qor
