/*
 * Lays out rulers around a filled graph and compares hairlines, labels and end read-outs with
 * stored images at scales 1 and 2. String helpers write the markup: one for a ruler, one for the
 * frame that holds the rulers and the graph, with the value ranges placed beside the frame so that
 * rulers find them by absolute path. The label tests also load a font and give it to the rulers
 * before anything is drawn. Creators have to be registered before a scene is built, since loading
 * the document looks its elements up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/CMinMax.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/TextTestSupport.h"
#include "UI/Controls/CRuler.h"
#include "UI/Headless/CHeadlessRenderDriver.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "Core/CError.h"

namespace qor {
namespace {

using test::CViewScene;

void registerRulerCreators() {
    test::registerSceneCreators();
    test::registerSceneCreator("ui:ruler", &CRuler::create, &CRuler::initHandlerTable);
    test::registerSceneCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    // The ruler area is registered with the handler table of CView rather than one of its own.
    test::registerSceneCreator("ui:ruler-area", &CRulerArea::create, &CView::initHandlerTable);
}

// A frame of rulers docked around a filled graph; `graph` sizes the graph
// to the space the rulers leave.
std::string frame(const std::string& range, const std::string& rulers, const char* graphSize) {
    // The range goes in front of the frame and thus directly into the window, where the rulers
    // look it up as "ui.win.range". The graph comes after the rulers, so it is docked into what
    // they have left over.
    return range + R"(<test:draw-view name="frame" placement="overlay" outer-border="L20 T20" width="280" height="200">)" +
           rulers + R"(<test:draw-view name="graph" placement="full" )" + graphSize +
           R"( color="Blue" fill="90"/></test:draw-view>)";
}

std::string ruler(const char* name, const char* placement, const std::string& more) {
    // Only the first letter decides: "left" and "right" stretch over the full height, while "top"
    // and "bottom" stretch over the full width.
    const std::string along = placement[0] == 'l' || placement[0] == 'r' ? "height" : "width";
    return std::string("<ui:ruler name=\"") + name + "\" placement=\"" + placement + "\" " + along + "=\"100%" +
           "\" ruled-view=\"^.graph\" min-max=\"ui.win.range\" hairline-lengths=\"3 5 7 9\" ruler-size=\"16\" "
           "label-size=\"12\" label-format=\"%g\" is-show-hairlines=\"true\" color=\"White\" " + more + "/>";
}

struct RulerScene {
    const char* name;
    std::string body;
};

std::vector<RulerScene> rulerScenes() {
    // The graph sizes follow from the frame's 280 × 200 and rulers 16 thick. With all four sides
    // that is 280 − 32 = 248 by 200 − 32 = 168; with the bottom ruler alone the width stays 280
    // and the height is 200 − 16 = 184.
    return {
        {"ruler-sides",
         frame(R"(<ui:min-max name="range" min="-10" max="10"/>)",
               ruler("top", "top", "ruler-stepping=\"1/5/10\" is-hairline-inward=\"true\"") +
                   ruler("bottom", "bottom", "ruler-stepping=\"1/5/10\"") +
                   ruler("left", "left", "ruler-stepping=\"2/4/10\"") +
                   ruler("right", "right", "ruler-stepping=\"2/4/10\" is-hairline-inward=\"true\""),
               R"(width="248" height="168")")},
        {"ruler-log-frequency",
         frame(R"(<ui:min-max name="range" min="20" max="20000" is-log="true"/>)",
               ruler("bottom", "bottom", "ruler-stepping=\"1/1/1\""), R"(width="280" height="184")")},
    };
}

TEST(RulerGolden, HairlinesMatchTheirGoldens) {
    registerRulerCreators();
    for (const RulerScene& s : rulerScenes()) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(scale));
            CViewScene scene(test::sceneDocument(s.body, 320, 240), 320, 240);
            ASSERT_EQ(scene.loadError, "");
            ASSERT_EQ(scene.render(scale, 0), "");
            // The scale becomes a percentage in the image name, as in "ruler-sides-100" and
            // "ruler-sides-200".
            test::expectMatchesGolden(scene.surface(),
                                      std::string(s.name) + "-" + std::to_string(static_cast<int>(scale * 100)));
        }
    }
}

// Labels in DejaVu Sans 10: a level ruler left of the graph, a log
// frequency ruler below it with its labels thinned out, and a maxed ruler
// that writes its labels inside the graph's right edge (hiding the end
// labels that would stick out of it).
TEST(RulerGolden, LabelsMatchTheirGoldens) {
    registerRulerCreators();
    // Shared by the left and right rulers only. The bottom one writes its own attributes, without
    // a text alignment.
    const std::string labels = "is-show-labels=\"true\" label-text-align=\"right\" ";
    // The left ruler is 28 thick and the bottom one 16, so the graph gets 280 − 28 = 252 by 200 −
    // 16 = 184. The maxed right ruler lies inside the graph and takes no space from it. The label
    // areas stand outside the frame, directly in the window, which is where the "ui.win." paths
    // lead.
    const std::string body =
        frame(R"(<ui:min-max name="range" min="-10" max="10"/><ui:min-max name="freq" min="20" max="20000" is-log="true"/>)",
              ruler("left", "left",
                    labels + "ruler-stepping=\"2/4/10\" ruler-size=\"28\" label-shift=\"12\" label-area-path=\"ui.win.left-labels\"") +
                  ruler("bottom", "bottom",
                        "is-show-labels=\"true\" label-shift=\"12\" min-max=\"ui.win.freq\" ruler-stepping=\"1/1/1\" label-size=\"24\" "
                        "label-format=\"%.0f\" is-hide-overlapping-labels=\"true\" label-area-path=\"ui.win.bottom-labels\"") +
                  ruler("right", "right",
                        labels + "is-maxed=\"true\" ruler-stepping=\"5/5/5\" label-shift=\"2\" "
                                 "label-area-path=\"ui.win.right-labels\""),
              R"(width="252" height="184")") +
        R"(<ui:ruler-area name="left-labels" placement="overlay" text-color="/White"/>
           <ui:ruler-area name="bottom-labels" placement="overlay" text-color="/Gold"/>
           <ui:ruler-area name="right-labels" placement="overlay" text-color="/Red"/>)";
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        CViewScene scene(test::sceneDocument(body, 320, 240), 320, 240);
        ASSERT_EQ(scene.loadError, "");
        ASSERT_EQ(test::loadFontFile("dejavu", std::string(QOR_FONT_DIR) + "/small.fnt"), "");
        // The font is set on the rulers and not on the label areas, although the areas carry the
        // text colours.
        for (const char* name : {"left", "bottom", "right"}) {
            CError* error = scene.view((std::string("win.frame.") + name).c_str())->setAttribute("font-name", "shared::dejavu", true);
            ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
        }
        ASSERT_EQ(scene.render(scale, 0), "");
        // The picture compared is that of a second pass that redraws everything, not of the first
        // one.
        scene.invalidateAll();
        ASSERT_EQ(scene.render(scale, 0), "");
        test::expectMatchesGolden(scene.surface(), "ruler-labels-" + std::to_string(static_cast<int>(scale * 100)),
                                  0);
    }
}

// A maxed ruler inside the graph's left edge with its end readouts shown
// (as while their edit boxes are open): the readouts sit on the end labels'
// boxes, moved in by the inside offset and along by their own offsets.
TEST(RulerGolden, MaxedRulerWithEndReadoutsMatchesItsGoldens) {
    registerRulerCreators();
    // The only ruler is maxed, so the graph keeps the frame's full 280 × 200. The two read-out
    // paths point at views that are not in this text yet; they are inserted below.
    const std::string body =
        frame(R"(<ui:min-max name="range" min="-30" max="6"/>)",
              ruler("left", "left",
                    "is-maxed=\"true\" is-show-labels=\"true\" label-text-align=\"left\" ruler-stepping=\"3/6/12\" "
                    "label-shift=\"4\" label-area-path=\"ui.win.labels\" readout-min=\"ui.win.frame.rmin\" "
                    "readout-max=\"ui.win.frame.rmax\" maxed-readout-offset-inside=\"-6\" maxed-readout-offset-min=\"-14\" "
                    "maxed-readout-offset-max=\"8\" maxed-readout-width-incr=\"10\""),
              R"(width="280" height="200")") +
        R"(<ui:ruler-area name="labels" placement="overlay" text-color="/White"/>)";
    // The readouts go into the frame, beside the ruler.
    const std::size_t close = body.rfind("</test:draw-view>");
    // The last closing tag is the frame's own, because the graph and the label area after it close
    // themselves. Inserting in front of it makes the read-outs children of the frame, as the paths
    // "ui.win.frame.rmin" and "ui.win.frame.rmax" require.
    const std::string withReadouts =
        body.substr(0, close) +
        R"(<test:draw-view name="rmin" placement="overlay" height="12" color="Teal" fill="200"/>
           <test:draw-view name="rmax" placement="overlay" height="12" color="Gold" fill="200"/>)" +
        body.substr(close);
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        CViewScene scene(test::sceneDocument(withReadouts, 320, 240), 320, 240);
        ASSERT_EQ(scene.loadError, "");
        ASSERT_EQ(test::loadFontFile("dejavu", std::string(QOR_FONT_DIR) + "/small.fnt"), "");
        auto* ruler = dynamic_cast<CRuler*>(scene.view("win.frame.left"));
        ASSERT_NE(ruler, nullptr);
        CError* error = ruler->setAttribute("font-name", "shared::dejavu", true);
        ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
        // Called directly in place of opening a real edit box. It comes before the first render,
        // so both passes already lay out and draw the read-outs as shown.
        ASSERT_EQ(ruler->onReadoutEditboxShown(), nullptr);
        ASSERT_EQ(scene.render(scale, 0), "");
        scene.invalidateAll();
        ASSERT_EQ(scene.render(scale, 0), "");
        // Confirms that the lower read-out is fully opaque, so a hidden one is reported here and
        // not just as a differing image.
        EXPECT_EQ(scene.view("win.frame.rmin")->getOpacity(), 1.0);
        test::expectMatchesGolden(scene.surface(), "ruler-maxed-readouts-" + std::to_string(static_cast<int>(scale * 100)));
    }
}

}  // namespace
}  // namespace qor
