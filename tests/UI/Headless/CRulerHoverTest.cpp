// A maxed ruler in a headless window: its end readouts show while the
// pointer is near either of them, and a held button keeps what was shown.
#include <gtest/gtest.h>

#include <string>

#include "UI/CHIDInfo.h"
#include "UI/CMinMax.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CRuler.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

// Walks the pointer through one sequence on a single ruler. The steps build on each other: the
// held button is only meaningful because the step before it left the readouts shown.
TEST(CRulerHover, EndReadoutsShowWhileThePointerIsNearOne) {
    test::registerSceneCreators();
    test::registerSceneCreator("ui:ruler", &CRuler::create, &CRuler::initHandlerTable);
    test::registerSceneCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    const std::string body = R"(<ui:min-max name="range" min="0" max="10"/>
        <ui:update-timer name="hover" fps="1"/>
        <test:draw-view name="frame" placement="overlay" outer-border="L20 T20" width="200" height="160">
          <ui:ruler name="ruler" placement="left" height="100%" ruled-view="^.graph" min-max="ui.win.range"
                    hairline-lengths="3 5 7 9" ruler-size="30" label-size="12" label-format="%g" is-maxed="true"
                    is-show-labels="true" is-label-readout="true" label-readout-tag="test:draw-view"
                    readout-min="ui.win.frame.rmin" readout-max="ui.win.frame.rmax" hover-update-timer="ui.win.hover"
                    maxed-readout-hover-threshold="5"/>
          <test:draw-view name="graph" placement="full" width="200" height="160"/>
          <test:draw-view name="rmin" placement="overlay" height="12"/>
          <test:draw-view name="rmax" placement="overlay" height="12"/>
        </test:draw-view>)";
    test::CViewScene scene(test::sceneDocument(body, 240, 200), 240, 200);
    ASSERT_EQ(scene.loadError, "");
    ASSERT_EQ(scene.render(1.0, 0), "");
    auto* ruler = dynamic_cast<CRuler*>(scene.view("win.frame.ruler"));
    CView* rmin = scene.view("win.frame.rmin");
    CView* rmax = scene.view("win.frame.rmax");
    ASSERT_NE(ruler, nullptr);
    ASSERT_NE(rmin, nullptr);
    CWindowSharedData* shared = ruler->getWindowSharedData();
    ASSERT_NE(shared, nullptr);
    const double* origin = scene.window()->getActualPos();
    // Taken after the first render, when the layout has given the readout its place. An empty
    // rectangle would make the steps around it meaningless, so its size is checked.
    const CViewRect r = rmax->getArea()->clipRect;
    ASSERT_GT(r.w, 0);
    ASSERT_GT(r.h, 0);
    // The input record holds desktop positions, so the window's origin is added. The timer handler
    // is called directly instead of waiting for the timer, and the rebuild follows it so that
    // opacities are up to date when read.
    auto pointAt = [&](double x, double y) {
        shared->hidInfo.pointer.x = origin[0] + x;
        shared->hidInfo.pointer.y = origin[1] + y;
        ASSERT_EQ(ruler->onHoverUpdateTimer(), nullptr);
        ASSERT_EQ(ruler->rebuild(), nullptr);
    };
    struct Step {
        const char* what;
        double x, y;
        bool button;
        bool shown;
    };
    // The threshold of 5 counts for each axis: 5 left and 5 above is still near, although the
    // straight distance is about 7.1, while 6 to the left alone is too far. The last two steps
    // share one position, so only the button makes the difference.
    const Step steps[] = {
        {"far away", r.x + r.w + 40, r.y + r.h + 40, false, false},
        {"inside the max readout", r.x + 1, r.y + 1, false, true},
        {"just within the threshold", r.x - 5, r.y - 5, false, true},
        {"just beyond it", r.x - 6, r.y, false, false},
        {"back near it", r.x + r.w + 4, r.y, false, true},
        {"away with a button held", 2, 2, true, true},
        {"released", 2, 2, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        shared->hidInfo.isButtonL = s.button;
        // An ASSERT inside the lambda leaves only the lambda; this wrapper ends the test as well.
        ASSERT_NO_FATAL_FAILURE(pointAt(s.x, s.y));
        EXPECT_EQ(ruler->isHovered(), s.shown);
        EXPECT_EQ(rmax->getOpacity(), s.shown ? 1.0 : 0.0);
        // Both readouts are expected to change together, although the pointer only ever visits the
        // max one.
        EXPECT_EQ(rmin->getOpacity(), s.shown ? 1.0 : 0.0);
    }
}

}  // namespace
}  // namespace qor
