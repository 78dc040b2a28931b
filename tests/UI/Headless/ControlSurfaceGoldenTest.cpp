// The curve editor drawn by the headless pass from the editor's "csurface"
// image set, against golden images at scales 1 and 2: a counted layer with
// its segments, marks and current point; anchors with their lines; an
// inactive layer and a band that is off; colorized bands with the snap
// marker; a simple-xy layer's horizon and end points; crosshair and rubber
// band; slider mode with two layers. The same frames drawn by several
// render threads, and a render that allocates nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Core/CApplication.h"
#include "UI/CLinearBitmap.h"
#include "UI/CColorSwatch.h"
#include "UI/CParamBridge.h"
#include "UI/CRenderJob.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControlSurfaceDrawSupport.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/EditorImageSetsSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using Pair = CControlSurfaceStructs::CPointPair;
using test::SurfacePoint;

// A surface: its name, box in window points, attributes, and what the
// scene does to it once loaded (layers, selection, gesture state).
struct Panel {
    // Becomes the view's name; surfaceOf finds the surface again as "win." plus this name.
    std::string name;
    // Written into the document through number(), which drops fractions, so these should be whole
    // points.
    double x, y, w, h;
    // Raw attribute text, pasted into the surface's tag as it stands; it may be empty.
    std::string attrs;
    // Runs after the first frame, when the surface has its area and the scene's objects can be
    // found by path.
    std::function<void(CControlSurface&)> setUp;
};

// "test:param-holder": what owns the scene's ui-params.
class CSurfaceParamHolder : public CObject, public CUIParamUpdateHandler {
public:
    using CObject::operator new;
    using CObject::operator delete;
    // The new here uses CObject's operators, which the using declarations select whatever the
    // second base declares.
    static CObject* create() { return new CSurfaceParamHolder(); }
};

void registerSurfaceCreators() {
    // The basic control tags come first; the tags below are what this document adds to them.
    test::registerControlCreators();
    test::registerSceneCreator("ui:control-surface", &CControlSurface::create, &CControlSurface::initHandlerTable);
    test::registerSceneCreator("ui:color-swatch", &CColorSwatch::create, &CObject::initHandlerTable);
    // A swatch entry needs no class of its own: it is a plain object that carries the is-color,
    // index and color attributes.
    test::registerSceneCreator("test:swatch-entry", &CApplication::createPlainObject, &CObject::initHandlerTable);
    test::registerSceneCreator("ui:ui-param", &CUIParam::create, &CUIParam::initHandlerTable);
    test::registerSceneCreator("test:param-holder", &CSurfaceParamHolder::create, &CObject::initHandlerTable);
    test::registerSceneCreator("ui:param-bridge", &CParamBridge::create, &CParamBridge::initHandlerTable);
    test::editorImageSetNames();
}

// Goes through an integer because std::to_string on a double would write "10.000000". Fractions
// are cut towards zero.
std::string number(double v) { return std::to_string(static_cast<std::int32_t>(v)); }

std::string document(const std::vector<Panel>& panels, double width, double height) {
    std::string body;
    for (const Panel& p : panels) {
        // The panel's own attributes come last in the tag, after those that all the surfaces
        // share.
        body += "<ui:control-surface name=\"" + p.name + "\" placement=\"overlay\" outer-border=\"L" + number(p.x) +
                " T" + number(p.y) + "\" width=\"" + number(p.w) + "\" height=\"" + number(p.h) +
                "\" image-set=\"ui.csurface\" image-set-range=\"Surface\" color-swatch=\"ui.swatch\" "
                "segment-underlay-color=\"/SegUnder\" colorized-bands-color-modifier=\"/Modifier\" " +
                p.attrs + "/>";
    }
    std::string xml = test::sceneDocument(body, width, height);
    // What the surfaces refer to by path: the image set, a swatch with indices 0 to 4 and two
    // parameters. "off" is a plain value in the range 0 to 4 that stands at 0, and the "faded"
    // panel uses it to switch a band off; "xy" goes through the bridge and serves the "simple-xy"
    // panel.
    const std::string beside =
        "<ui:global-settings name=\"global-settings\"/>"
        "<imageset name=\"csurface\" file=\"" + test::editorImageSetResource("csurface") + "\"/>"
        "<ui:color-swatch name=\"swatch\"><test:swatch-entry name=\"c0\" is-color=\"true\" index=\"0\" color=\"Off\"/>"
        "<test:swatch-entry name=\"c1\" is-color=\"true\" index=\"1\" color=\"Red\"/>"
        "<test:swatch-entry name=\"c2\" is-color=\"true\" index=\"2\" color=\"Gold\"/>"
        "<test:swatch-entry name=\"c3\" is-color=\"true\" index=\"3\" color=\"Teal\"/>"
        "<test:swatch-entry name=\"c4\" is-color=\"true\" index=\"4\" color=\"Green\"/></ui:color-swatch>"
        "<ui:param-bridge name=\"xy\"/><test:param-holder name=\"params\"><ui:ui-param name=\"xy\" bridge=\"ui.xy\"/>"
        "<ui:ui-param name=\"off\" is-simple-attr=\"true\" simple-min-value=\"0\" simple-max-value=\"4\" "
        "shared-attribute-value=\"0\"/></test:param-holder>";
    const std::string root = "<test:draw-view name=\"win\"";
    // Placed in front of the root view as its siblings, so the objects precede the surfaces that
    // name them.
    xml.insert(xml.find(root), beside);
    const std::string list = "colors=\"";
    // The search starts at the palette's tag, so a "colors" attribute further up can't be hit. The
    // new entries go to the front of the list, and their trailing comma joins them to the entries
    // already there. Red, Gold, Teal and Green aren't added here, so the swatch depends on
    // sceneDocument's palette for them.
    xml.insert(xml.find(list, xml.find("test:rgb-palette")) + list.size(),
               "Off 120 120 120, Red_Hover 255 150 150, CSSliderBarPit 15 25 40, Shadow 0 0 0 0.6, "
               "CSPoint 255 255 255, CSSelectLine 255 255 255, CSSelectBG 150 190 255 0.25, CSSegment 210 210 210, "
               "SegUnder 90 110 130, CrosshairLine 250 190 40, GraphCurrentLines 160 170 180, Modifier 255 0 0, ");
    return xml;
}

CControlSurface* surfaceOf(const test::CViewScene& scene, const std::string& name) {
    // Null if the view isn't a control surface; load() checks for that before any test uses the
    // pointer.
    return dynamic_cast<CControlSurface*>(scene.view(("win." + name).c_str()));
}

// Loads the panels, lets each set itself up, and runs their geometry pass.
std::unique_ptr<test::CViewScene> load(const std::vector<Panel>& panels, double width, double height) {
    // The tags have to be known before the scene is constructed, because its constructor loads the
    // document.
    registerSurfaceCreators();
    auto scene = std::make_unique<test::CViewScene>(document(panels, width, height), width, height);
    // Only EXPECT_ works here, since ASSERT_ needs a function that returns void. A scene that
    // failed to load is returned as it is, and the callers stop on its loadError.
    EXPECT_EQ(scene->loadError, "");
    if (!scene->loadError.empty()) return scene;
    // This frame lays out the surfaces; the area read in the loop below depends on it.
    EXPECT_EQ(scene->render(1.0, 0), "");
    for (const Panel& p : panels) {
        CControlSurface* surface = surfaceOf(*scene, p.name);
        EXPECT_NE(surface, nullptr) << p.name;
        if (!surface) continue;
        // Layers and selection are written straight into the surface's members, so the area update
        // that follows is needed to compute the geometry again from them.
        p.setUp(*surface);
        const CViewArea* area = surface->getArea();
        EXPECT_EQ(test::errorText(surface->handleViewAreaUpdate(area->totalRect, area->clipRect)), "") << p.name;
    }
    // The set-up may change what a surface shows without marking it dirty, so the whole scene is
    // redrawn in the next frame.
    scene->invalidateAll();
    return scene;
}

// Window points to the surface's view pixels at scale 1.
void place(CControlSurface& s, std::int32_t sub, double x, double y, double w, double h) {
    s.setSubArea(sub, CViewRect{x, y, w, h});
}

std::vector<Panel> pointPanels() {
    // Six panels of 120 × 90 in three columns and two rows. With margins of 10 the last one ends
    // at (390, 205), inside the 400 × 215 scene.
    return {
        {"counted", 10, 10, 120, 90, R"(is-draw-segments="1" brush-size-segment="1" brush-size-hovered-segment="2")",
         [](CControlSurface& s) {
             // addDrawnLayer returns the layer's index, and a Pair is that layer index plus a
             // point index. Here point 1 is current, point 3 is selected and segment 2, between
             // points 2 and 3, is hovered, so each state falls on a different element.
             const std::int32_t l = test::addDrawnLayer(s, {{0.1, 0.3, 0, 1}, {0.35, 0.7, 0, 2}, {0.6, 0.5, 0, 3}, {0.85, 0.2, 0, 4}});
             s.getLayer(l)->isDragSegments = true;
             s.currentPoint = Pair{l, 1};
             s.selection->selected.append(Pair{l, 3});
             s.hoveredSegment = 2;
         }},
        {"anchors", 140, 10, 120, 90, "",
         [](CControlSurface& s) {
             const std::int32_t l = test::addDrawnLayer(s, {{0.2, 0.6, 3, 1}, {0.5, 0.3, 3, 2}, {0.8, 0.8, 3, 3}});
             // Only the middle anchor has a fixed y; point 2 is current and point 0 selected, so
             // the three anchors differ in state.
             s.getLayer(l)->points[1]->isFixedY = true;
             s.currentPoint = Pair{l, 2};
             s.selection->selected.append(Pair{l, 0});
         }},
        {"faded", 270, 10, 120, 90, "",
         [](CControlSurface& s) {
             // Left an inactive layer, right a layer whose only band is off.
             const std::int32_t inactive = test::addDrawnLayer(s, {{0.15, 0.4, 0, 1}, {0.4, 0.6, 0, 2}});
             s.getLayer(inactive)->isInactive = true;
             const std::int32_t off = test::addDrawnLayer(s, {{0.75, 0.5, 0, 3}});
             // The parameter's value is 0, which turns the layer's only band off. The points test
             // checks this through isOff as well as through the image.
             s.getLayer(off)->uiParamFilterMode = dynamic_cast<CUIParam*>(s.findObject("ui.params.off"));
         }},
        {"colorized", 10, 115, 120, 90, R"(colorized-bands-enable="1" is-snap-add-band="1")",
         [](CControlSurface& s) {
             test::addDrawnLayer(s, {{0.1, 0.5}, {0.3, 0.7}, {0.5, 0.4}, {0.7, 0.6}, {0.9, 0.3}});
             s.snapMarker[0] = 0.4;
             s.snapMarker[1] = 0.2;
         }},
        {"simple-xy", 140, 115, 120, 90,
         R"(is-simple-xy-param-mode="1" is-draw-segments="1" brush-size-horizon-segment="1")",
         [](CControlSurface& s) {
             // Tying the layer to the "xy" parameter goes together with the panel's
             // is-simple-xy-param-mode attribute; this panel covers the horizon and end points.
             const std::int32_t l = test::addDrawnLayer(s, {{0.15, 0.3}, {0.4, 0.65}, {0.65, 0.55}, {0.9, 0.8}});
             s.getLayer(l)->uiParamXY = dynamic_cast<CUIParam*>(s.findObject("ui.params.xy"));
         }},
        {"overlays", 270, 115, 120, 90, "",
         [](CControlSurface& s) {
             test::addDrawnLayer(s, {{0.2, 0.7, 0, 1}, {0.5, 0.4, 0, 2}, {0.8, 0.6, 0, 3}});
             // The crosshair is two sub-areas one pixel thick, crossing at (90, 60) in the view.
             // These sizes hold for scale 1, and placeBandEdges sets them again for the scale
             // being rendered.
             s.isCrosshairShown = true;
             place(s, s.crosshairHSubArea, 0, 60, 120, 1);
             place(s, s.crosshairVSubArea, 90, 0, 1, 90);
             // The rubber band from (40, 20) to (100, 60) of the view.
             s.isRectDragActive = true;
             // The rectangle and its sub-area describe the same band and have to be changed
             // together.
             s.selectionRect = CViewRect{40, 20, 60, 40};
             place(s, s.selectionSubArea, 40, 20, 60, 40);
         }},
    };
}

std::vector<Panel> sliderPanels() {
    return {
        {"vertical", 10, 10, 180, 100, R"(is-slider-mode="1" ui-style-shadow-hidden="0")",
         [](CControlSurface& s) {
             // Two layers of three points each give the six sliders the test counts. Their x
             // positions interleave (0.1, 0.25, 0.4, 0.55, 0.7, 0.9), so sliders of both layers
             // alternate.
             test::addDrawnLayer(s, {{0.1, 0.2, 0, 1}, {0.4, 0.8, 0, 2}, {0.7, 0.5, 0, 3}}, true);
             const std::int32_t second = test::addDrawnLayer(s, {{0.25, 0.6, 0, 4}, {0.55, 0.3, 0, 4}, {0.9, 0.9, 0, 4}}, true);
             s.selection->selected.append(Pair{second, 1});
         }},
        {"horizontal", 200, 10, 150, 100, R"(is-slider-mode="1" ui-style-shadow-hidden="0")",
         [](CControlSurface& s) { test::addDrawnLayer(s, {{0.3, 0.75, 0, 1}, {0.8, 0.25, 0, 2}}); }},
    };
}

// The rubber band's edges follow its sub-area; at scale 2 the view's
// pixels double.
void placeBandEdges(CControlSurface& s) {
    // Only the "overlays" panel starts a rectangle drag, so the other surfaces leave here
    // unchanged.
    if (!s.isRectDragActive) return;
    const CViewArea* area = s.getArea();
    const double k = area->windowScaleValue();
    // Edges are in window pixels, while sub-areas are relative to the view. At scale 2 the
    // "overlays" panel starts at (540, 230), so the band's corner is 540 + 80 = 620 and 230 + 40 =
    // 270.
    const double x = area->totalRect.x + 40 * k, y = area->totalRect.y + 20 * k;
    const double w = 60 * k, h = 40 * k;
    s.selectionRect = CViewRect{40 * k, 20 * k, w, h};
    s.setSubArea(s.selectionSubArea, s.selectionRect);
    const auto i = [](double v) { return static_cast<std::int32_t>(v); };
    // The top, bottom and left edges start at the band's left side; the top, left and right edges
    // start at its top.
    s.bandEdgeTop[0] = s.bandEdgeBottom[0] = s.bandEdgeLeft[0] = i(x);
    s.bandEdgeTop[1] = s.bandEdgeLeft[1] = s.bandEdgeRight[1] = i(y);
    // An edge is one point thick, or k pixels, and lies inside the band, so the far edges are
    // moved back by k. At scale 2 the bottom edge is at 270 + 80 - 2 = 348 and the right edge at
    // 620 + 120 - 2 = 738.
    s.bandEdgeBottom[1] = i(y + h - k);
    s.bandEdgeRight[0] = i(x + w - k);
    // The crosshair lines span the whole view and grow with the scale: at scale 2 they are 2
    // pixels thick, at y 120 and x 180.
    s.setSubArea(s.crosshairHSubArea, CViewRect{0, 60 * k, area->totalRect.w, k});
    s.setSubArea(s.crosshairVSubArea, CViewRect{90 * k, 0, k, area->totalRect.h});
}

// Renders twice and leaves the second frame in the scene. An ASSERT_ in here ends only this
// function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void renderAt(test::CViewScene& scene, const std::vector<Panel>& panels, double scale, std::int32_t workers) {
    // The first frame at this scale lays the views out anew.
    ASSERT_EQ(scene.render(scale, workers), "");
    // This has to wait for the first frame, since it reads the area and scale that frame has set.
    // Redrawing everything then brings the moved overlays into the second frame.
    for (const Panel& p : panels) placeBandEdges(*surfaceOf(scene, p.name));
    scene.invalidateAll();
    ASSERT_EQ(scene.render(scale, workers), "");
}

TEST(ControlSurfaceGolden, PointsMarksSegmentsAndOverlaysMatchTheirGoldensAtScalesOneAndTwo) {
    const std::vector<Panel> panels = pointPanels();
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // Each scale gets its own scene, so no state or cached drawing carries over from scale 1
        // to scale 2.
        auto scene = load(panels, 400, 215);
        if (!scene->loadError.empty()) return;
        ASSERT_NO_FATAL_FAILURE(renderAt(*scene, panels, scale, 0));
        test::expectMatchesGolden(scene->surface(), scale == 1.0 ? "control-surface-points-100" : "control-surface-points-200");
        CControlSurface* counted = surfaceOf(*scene, "counted");
        // Four points joined in order give three segments. The counts tell a missing element from
        // one that is merely drawn differently.
        ASSERT_EQ(counted->drawnPoints.size(), 4u);
        EXPECT_EQ(counted->segments.size(), 3u);
        CControlSurface* faded = surfaceOf(*scene, "faded");
        // The off layer was added second, but its band is entry 0, so the layers are visited from
        // last to first.
        EXPECT_TRUE(faded->drawnPoints[0].isOff) << "the band of the off layer (visited first)";
    }
}

TEST(ControlSurfaceGolden, SliderModeWithTwoLayersMatchesItsGoldensAtScalesOneAndTwo) {
    const std::vector<Panel> panels = sliderPanels();
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto scene = load(panels, 360, 120);
        if (!scene->loadError.empty()) return;
        ASSERT_NO_FATAL_FAILURE(renderAt(*scene, panels, scale, 0));
        test::expectMatchesGolden(scene->surface(), scale == 1.0 ? "control-surface-sliders-100" : "control-surface-sliders-200");
        // Counts sliders over all the layers of a surface: 3 + 3 here, and 2 in the single layer
        // of the other panel.
        EXPECT_EQ(surfaceOf(*scene, "vertical")->sliderCount, 6);
        EXPECT_EQ(surfaceOf(*scene, "horizontal")->sliderCount, 2);
    }
}

TEST(ControlSurfaceGolden, ThreadedRenderWorkersDrawTheFramesTheUIThreadDraws) {
    for (const bool sliders : {false, true}) {
        SCOPED_TRACE(sliders ? "sliders" : "points");
        const std::vector<Panel> panels = sliders ? sliderPanels() : pointPanels();
        std::vector<std::uint8_t> frames[2];
        for (const std::int32_t workers : {0, 4}) {
            // Each worker count starts from a newly loaded scene, so the second frame can't reuse
            // pixels that the first run drew.
            auto scene = load(panels, 400, 215);
            if (!scene->loadError.empty()) return;
            ASSERT_NO_FATAL_FAILURE(renderAt(*scene, panels, 2.0, workers));
            // Slot 0 holds the frame drawn without workers and slot 1 the one drawn with four.
            frames[workers ? 1 : 0] = scene->pixels();
        }
        // Compared as a plain bool, so a mismatch doesn't print two whole frames of bytes.
        EXPECT_TRUE(frames[0] == frames[1]) << "four render threads draw what the UI thread alone draws";
    }
}

TEST(ControlSurfaceGolden, RenderAllocatesNothing) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counter in this build";
    for (const bool sliders : {false, true}) {
        SCOPED_TRACE(sliders ? "sliders" : "points");
        const std::vector<Panel> panels = sliders ? sliderPanels() : pointPanels();
        auto scene = load(panels, 400, 215);
        if (!scene->loadError.empty()) return;
        // Brings the surfaces to their scale 2 geometry before one of them is rendered directly,
        // outside the scene's own pass.
        ASSERT_NO_FATAL_FAILURE(renderAt(*scene, panels, 2.0, 0));
        for (const Panel& p : panels) {
            SCOPED_TRACE(p.name);
            CControlSurface* surface = surfaceOf(*scene, p.name);
            // Preparation comes before rendering and isn't part of the count; only render() has to
            // do without allocations.
            ASSERT_TRUE(surface->prepare());
            // A surface with nothing to draw would pass the allocation check without proving
            // anything.
            ASSERT_GT(surface->drawItemCount(), 0);
            CLinearBitmap tile;
            CRenderJob job;
            // The tile and the job are made once and used for both renders, so that the second one
            // finds its buffers in place.
            ASSERT_EQ(test::tileJobOver(*surface, tile, job), nullptr);
            // A tile keeps the coverage buffer its first brush stroke makes.
            surface->render(&job);
            // Created after the warm-up render, so it sees only the allocations of the repeated
            // one.
            test::CAllocationCounter counter;
            surface->render(&job);
            EXPECT_EQ(counter.count(), 0);
        }
    }
}

}  // namespace
}  // namespace qor
