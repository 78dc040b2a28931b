// The curve editor's points following their parameters: counts, element
// ranges, the band named by "ui-param-sel", switches of a layer, the
// bridge's cached points of an empty simple-xy layer, the cursor that
// follows a band, and the draw order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/CColorSwatch.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControllerTestSupport.h"

namespace qor {
namespace {

using Pair = CControlSurfaceStructs::CPointPair;
using Record = CControlSurfaceStructs::CPointRecord;

// Eight bands: frequency 20..20000 (shown linearly), gain -24..24,
// bandwidth and mode; a count 0..8 (3), a selected band 0..8 (0) and two
// switches.
const char* const kParams = R"(
  <audio:param name="cs-freq" visual-name="Freq" element-size="1" converter="cvt.real" min-values="20"
               max-values="20000" def-values="20,10010,20000,5015,15005,20,20,20" is-storable="1"/>
  <audio:param-alloc name="a10" param-name="cs-freq" index="10" use-all-groups="true"/>
  <audio:param name="cs-gain" visual-name="Level" element-size="1" converter="cvt.real" min-values="-24"
               max-values="24" def-values="0,12,-12,24,-24,0,0,0" is-storable="1"/>
  <audio:param-alloc name="a11" param-name="cs-gain" index="11" use-all-groups="true"/>
  <audio:param name="cs-bw" visual-name="Width" element-size="1" converter="cvt.real" min-values="0"
               max-values="1" def-values="0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8" is-storable="1"/>
  <audio:param-alloc name="a12" param-name="cs-bw" index="12" use-all-groups="true"/>
  <audio:param name="cs-mode" visual-name="Mode" element-size="1" converter="cvt.real" min-values="0"
               max-values="4" def-values="1,1,1,1,1,1,1,1" is-storable="1"/>
  <audio:param-alloc name="a13" param-name="cs-mode" index="13" use-all-groups="true"/>
  <audio:param name="cs-count" visual-name="Count" element-size="1" converter="cvt.real" min-values="0"
               max-values="8" def-values="3" is-storable="1"/>
  <audio:param-alloc name="a14" param-name="cs-count" index="14" use-all-groups="true"/>
  <audio:param name="cs-sel" visual-name="Selected" element-size="1" converter="cvt.real" min-values="0"
               max-values="8" def-values="0" is-storable="1"/>
  <audio:param-alloc name="a15" param-name="cs-sel" index="15" use-all-groups="true"/>
  <audio:param name="cs-hide" visual-name="Hide" element-size="1" converter="cvt.real" min-values="0"
               max-values="1" def-values="0" is-storable="1"/>
  <audio:param-alloc name="a16" param-name="cs-hide" index="16" use-all-groups="true"/>
  <audio:param name="cs-free" visual-name="Freehand" element-size="1" converter="cvt.real" min-values="0"
               max-values="1" def-values="0" is-storable="1"/>
  <audio:param-alloc name="a17" param-name="cs-free" index="17" use-all-groups="true"/>)";

const char* const kBridges = R"(
  <ui:param-bridge name="cs-freq" interface-client="client" param="plugin.modMain.cs-freq"/>
  <ui:param-bridge name="cs-gain" interface-client="client" param="plugin.modMain.cs-gain"/>
  <ui:param-bridge name="cs-bw" interface-client="client" param="plugin.modMain.cs-bw"/>
  <ui:param-bridge name="cs-mode" interface-client="client" param="plugin.modMain.cs-mode"/>
  <ui:param-bridge name="cs-count" interface-client="client" param="plugin.modMain.cs-count"/>
  <ui:param-bridge name="cs-sel" interface-client="client" param="plugin.modMain.cs-sel"/>
  <ui:param-bridge name="cs-hide" interface-client="client" param="plugin.modMain.cs-hide"/>
  <ui:param-bridge name="cs-free" interface-client="client" param="plugin.modMain.cs-free"/>
  <ui:min-max name="lin" min="20" max="20000"/>
  <ui:min-max name="db" min="-24" max="24"/>
  <ui:color-swatch name="swatch"><content name="c0" is-color="true" index="0" color="Red"/></ui:color-swatch>)";

std::string uiParam(const char* role, const char* bridge) {
    return std::string("<ui:ui-param name=\"") + role + "\" bridge=\"" + bridge + "\" group-selector=\"0\"/>";
}

// A band layer "bands" with every role bound, counted by "cs-count".
std::string bandLayer(const std::string& attrs = "") {
    return "<ui:control-surface-layer name=\"bands\" is-editable=\"1\" min-max-x=\"lin\" min-max-y=\"db\" " + attrs +
           ">" + uiParam("ui-param-count", "cs-count") + uiParam("ui-param-x", "cs-freq") +
           uiParam("ui-param-y", "cs-gain") + uiParam("ui-param-bw", "cs-bw") +
           uiParam("ui-param-filter-mode", "cs-mode") + uiParam("ui-param-sel", "cs-sel") +
           uiParam("ui-param-hide-points", "cs-hide") + uiParam("ui-param-freeform-drawing", "cs-free") +
           "</ui:control-surface-layer>";
}

class CControlSurfaceParamsTest : public test::CControllerFixture {
protected:
    void SetUp() override {
        CControllerFixture::SetUp();
        test::registerCreator("ui:control-surface", &CControlSurface::create, &CControlSurface::initHandlerTable);
        test::registerCreator("ui:control-surface-layer", &CControlSurfaceLayer::create,
                              &CControlSurfaceLayer::initHandlerTable);
        test::registerCreator("ui:color-swatch", &CColorSwatch::create, &CObject::initHandlerTable);
    }

    // A 200 × 100 surface at (10, 20) in the window holding `layers`.
    void openSurface(const std::string& layers, const std::string& attrs = "") {
        ASSERT_NO_FATAL_FAILURE(openWin("<ui:control-surface name=\"cs\" placement=\"overlay\" outer-border=\"L10 T20\" "
                                        "width=\"200\" height=\"100\" interface-client=\"client\" color-swatch=\"swatch\" " +
                                            attrs + ">" + layers + "</ui:control-surface>",
                                        kBridges, kParams));
        cs = dynamic_cast<CControlSurface*>(object("win.cs"));
        ASSERT_NE(cs, nullptr);
        ASSERT_GE(cs->layerCount(), 1);
        layer = cs->getLayer(0);
    }
    Record& point(std::int32_t i) { return *layer->points[i]; }
    // Sets a plain value (of a 0..max parameter) from the audio side's view.
    void setPlain(const char* role, std::int32_t element, double plain, double max) {
        preset((std::string("win.cs.bands.") + role).c_str(), element, plain / max);
    }

    CControlSurface* cs = nullptr;
    CControlSurfaceStructs::CLayerRecord* layer = nullptr;
};

TEST_F(CControlSurfaceParamsTest, PointsFollowTheirParametersOnOpening) {
    ASSERT_NO_FATAL_FAILURE(openSurface(bandLayer()));
    ASSERT_EQ(layer->pointCount, 3);
    struct Expect {
        double x, y, bandwidth;
        std::int32_t mode;
    };
    const Expect expect[] = {{0.0, 0.5, 0.1, 1}, {0.5, 0.75, 0.2, 1}, {1.0, 0.25, 0.3, 1}};
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(point(i).x, expect[i].x, 1e-9);
        EXPECT_NEAR(point(i).lookupX, expect[i].x, 1e-9);
        EXPECT_NEAR(point(i).y, expect[i].y, 1e-9);
        EXPECT_NEAR(point(i).bandwidth, expect[i].bandwidth, 1e-9);
        EXPECT_EQ(point(i).filterMode, expect[i].mode);
    }
}

TEST_F(CControlSurfaceParamsTest, AGrowingCountFillsTheNewPointsAndAShrinkingOneKeepsTheirRecords) {
    ASSERT_NO_FATAL_FAILURE(openSurface(bandLayer()));
    ASSERT_EQ(layer->pointCount, 3);
    ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-count", 0, 5, 8));
    ASSERT_EQ(layer->pointCount, 5);
    EXPECT_NEAR(point(3).x, 0.25, 1e-9);
    EXPECT_NEAR(point(3).y, 1.0, 1e-9);
    EXPECT_NEAR(point(3).bandwidth, 0.4, 1e-9);
    EXPECT_NEAR(point(4).x, 0.75, 1e-9);
    EXPECT_NEAR(point(4).y, 0.0, 1e-9);
    EXPECT_NEAR(point(4).bandwidth, 0.5, 1e-9);
    EXPECT_EQ(std::vector<std::int32_t>(layer->sortOrder.begin(), layer->sortOrder.end()),
              (std::vector<std::int32_t>{0, 1, 2, 3, 4}));

    // A smaller count only hides the records beyond it.
    point(4).x = 0.9;
    ASSERT_EQ(test::takeMessage(cs->setPointCount(0, 3)), "");
    EXPECT_EQ(layer->pointCount, 3);
    ASSERT_GE(layer->points.count, 5);
    EXPECT_DOUBLE_EQ(point(4).x, 0.9);
    EXPECT_EQ(layer->sortOrder.count, 3);
    EXPECT_EQ(cs->getPointRecord(Pair{0, 4}), nullptr);

    ASSERT_EQ(test::takeMessage(cs->setPointCount(0, -2)), "");
    EXPECT_EQ(layer->pointCount, 0) << "a negative count shows no points";
    ASSERT_EQ(test::takeMessage(cs->setPointCount(5, 2)), "") << "no such layer";
}

TEST_F(CControlSurfaceParamsTest, AChangedElementRangeBeyondThePointsUpdatesEveryPoint) {
    ASSERT_NO_FATAL_FAILURE(openSurface(bandLayer()));
    struct Case {
        const char* what;
        std::int32_t first, count;
        std::vector<bool> updated;
    };
    const Case cases[] = {
        {"inside", 1, 1, {false, true, false}},
        {"elements 2..4 of 3 points", 2, 3, {true, true, true}},
        {"negative first", -1, 2, {true, true, true}},
        {"everything", 0, 0, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::int32_t i = 0; i < 3; ++i) point(i).x = point(i).lookupX = -5.0;
        ASSERT_EQ(test::takeMessage(cs->applyParamChange(0, layer->uiParamX, c.first, c.count)), "");
        for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(point(i).x != -5.0, c.updated[i]) << i;
    }
    // Only positions are limited to the plot; the lookup keeps the value.
    cs->getLayer(0)->minMaxX.bind(cs, "db");
    ASSERT_EQ(test::takeMessage(cs->applyParamChange(0, layer->uiParamX, 2, 1)), "");
    EXPECT_DOUBLE_EQ(point(2).x, 1.0);
    EXPECT_GT(point(2).lookupX, 1.0);
}

TEST_F(CControlSurfaceParamsTest, TheSelectedBandParameterNamesTheBandForTheNextPass) {
    ASSERT_NO_FATAL_FAILURE(openSurface(bandLayer() + "<ui:control-surface-layer name=\"other\" point-count=\"2\"/>"));
    ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-sel", 0, 2, 8));
    EXPECT_EQ(cs->pendingPoint, (Pair{0, 1}));
    cs->pendingPoint = Pair{};

    // 0 clears the current band only when it lies in this layer.
    cs->currentPoint = Pair{1, 0};
    ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-sel", 0, 0, 8));
    EXPECT_EQ(cs->currentPoint, (Pair{1, 0}));
    cs->currentPoint = Pair{0, 2};
    cs->pendingPoint = Pair{0, 1};
    ASSERT_EQ(test::takeMessage(cs->applyParamChange(0, layer->uiParamSel, 0, 0)), "");
    EXPECT_TRUE(cs->currentPoint.isNone());
    EXPECT_TRUE(cs->pendingPoint.isNone());
}

TEST_F(CControlSurfaceParamsTest, LayerSwitchesComeFromTheirParameters) {
    ASSERT_NO_FATAL_FAILURE(openSurface(bandLayer()));
    cs->selection->add(Pair{0, 1}, false);
    ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-freeform-drawing", 0, 1, 1));
    EXPECT_TRUE(layer->isFreeformDrawing);
    ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-freeform-drawing", 0, 0, 1));
    EXPECT_FALSE(layer->isFreeformDrawing);
    EXPECT_EQ(cs->selection->selected.count, 1);

    ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-hide-points", 0, 1, 1));
    EXPECT_TRUE(layer->isPointsHidden);
    EXPECT_EQ(cs->selection->selected.count, 0) << "hidden points are not selected";
    ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-hide-points", 0, 0, 1));
    EXPECT_FALSE(layer->isPointsHidden);
}

TEST_F(CControlSurfaceParamsTest, TheCurrentEditableLayerKeysTheSelectionByGroupAndBridge) {
    ASSERT_NO_FATAL_FAILURE(openSurface(bandLayer()));
    const std::string bridgeName = bridge("cs-freq")->getFullName().c_str();
    ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-y", 1, 6, 24));
    EXPECT_EQ(std::string(cs->requestedSelectionKey.c_str()), "Group=0,Bridge=" + bridgeName);
    EXPECT_EQ(std::string(cs->selectionKey.c_str()), "Group=0,Bridge=" + bridgeName);

    cs->requestedSelectionKey = CString("kept");
    layer->isEditable = false;
    ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-y", 1, 12, 24));
    EXPECT_EQ(std::string(cs->requestedSelectionKey.c_str()), "kept") << "not editable";
    layer->isEditable = true;
    cs->currentLayer = 1;
    ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-y", 1, 6, 24));
    EXPECT_EQ(std::string(cs->requestedSelectionKey.c_str()), "kept") << "not the current layer";
}

TEST_F(CControlSurfaceParamsTest, AFollowingBandTakesTheCursorAndTheSelection) {
    ASSERT_NO_FATAL_FAILURE(openSurface(bandLayer()));
    struct Case {
        bool glued;
        double y;  // the height the cursor goes to
    };
    for (const Case c : {Case{false, 0.75}, Case{true, 0.25}}) {
        SCOPED_TRACE(c.glued);
        cs->isGlued = c.glued;
        point(1).gluedY = 0.25;
        point(1).followCursor = true;
        pointAt(0, 0);
        ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-filter-mode", 1, c.glued ? 2 : 3, 4));
        EXPECT_FALSE(point(1).followCursor);
        const CViewRect& plot = cs->plotRect;
        EXPECT_NEAR(hid->pointer.x, 10 + plot.x + (plot.w - 1) * 0.5, 1e-6);
        EXPECT_NEAR(hid->pointer.y, 20 + plot.y + (1 - c.y) * plot.h, 1e-6);
        EXPECT_EQ(std::vector<Pair>(cs->selection->selected.begin(), cs->selection->selected.end()),
                  std::vector<Pair>{(Pair{0, 1})});
    }
    // Without the flag the cursor stays.
    pointAt(3, 4);
    ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-filter-mode", 1, 1, 4));
    EXPECT_DOUBLE_EQ(hid->pointer.x, 3);
}

TEST_F(CControlSurfaceParamsTest, SortedLayersDrawByPositionWithTiesInIndexOrder) {
    ASSERT_NO_FATAL_FAILURE(openSurface(bandLayer()));
    ASSERT_NO_FATAL_FAILURE(setPlain("ui-param-count", 0, 5, 8));
    const double xs[] = {0.9, 0.1, 0.5, 0.1, 0.3};
    const double ys[] = {0.2, 0.2, 0.1, 0.9, 0.2};
    for (std::int32_t i = 0; i < 5; ++i) {
        point(i).x = xs[i];
        point(i).y = ys[i];
    }
    const auto order = [this] { return std::vector<std::int32_t>(layer->sortOrder.begin(), layer->sortOrder.end()); };
    using V = std::vector<std::int32_t>;
    cs->rebuildDrawOrder(0);
    EXPECT_EQ(order(), (V{0, 1, 2, 3, 4})) << "unsorted";
    cs->setLayerSorted(0, true);
    EXPECT_EQ(order(), (V{1, 3, 4, 2, 0}));
    cs->setLayerVertical(0, true);
    EXPECT_EQ(order(), (V{2, 0, 1, 4, 3}));
    cs->setLayerSorted(0, false);
    EXPECT_EQ(order(), (V{2, 0, 1, 4, 3})) << "switching off keeps the order until the next rebuild";
    cs->rebuildDrawOrder(0);
    EXPECT_EQ(order(), (V{0, 1, 2, 3, 4}));
}

TEST_F(CControlSurfaceParamsTest, ReplacedRecordsKeepTheStateOfExistingPointsOnFreeAxes) {
    ASSERT_NO_FATAL_FAILURE(openSurface("<ui:control-surface-layer name=\"plain\" point-count=\"3\"/>"));
    for (std::int32_t i = 0; i < 3; ++i) {
        point(i).x = point(i).lookupX = 0.1 * (i + 1);
        point(i).y = point(i).lookupY = 0.5 + 0.1 * i;
        point(i).filterMode = i + 2;
        point(i).dragItem = i + 5;
    }
    cs->currentPoint = Pair{0, 1};
    cs->hoveredPoint = Pair{0, 2};
    cs->draggedPoints.append(Pair{0, 2});
    CPoolList<Record*> fresh;
    for (std::int32_t i = 0; i < 4; ++i) {
        auto* r = new Record(layer->pointTemplate);
        r->x = r->lookupX = 0.9;
        r->y = r->lookupY = 0.05;
        r->isFixedX = i == 1;
        r->isFixedY = i == 2;
        fresh.append(r);
    }
    cs->replacePointRecords(0, fresh);
    EXPECT_EQ(fresh.count, 0) << "the surface took the records";
    ASSERT_EQ(layer->points.count, 4);
    struct Expect {
        double x, y;
        std::int32_t filterMode, dragItem;
    };
    const Expect expect[] = {{0.1, 0.5, 2, 5}, {0.9, 0.6, 3, 6}, {0.3, 0.05, 4, 7}, {0.9, 0.05, -1, 0}};
    for (std::int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(point(i).x, expect[i].x);
        EXPECT_DOUBLE_EQ(point(i).lookupX, expect[i].x);
        EXPECT_DOUBLE_EQ(point(i).y, expect[i].y);
        EXPECT_DOUBLE_EQ(point(i).lookupY, expect[i].y);
        EXPECT_EQ(point(i).filterMode, expect[i].filterMode);
        EXPECT_EQ(point(i).dragItem, expect[i].dragItem);
    }
    EXPECT_TRUE(cs->hoveredPoint.isNone());
    EXPECT_EQ(cs->draggedPoints.count, 0);
    EXPECT_TRUE(cs->isCurrentGraphPointDirty);
    EXPECT_GE(cs->selection->selected.indexOf(Pair{0, 1}), 0) << "the current band is selected again";
}

TEST_F(CControlSurfaceParamsTest, AnEmptySimpleXYLayerShowsTheFirstCachedGroupOfItsBridge) {
    ASSERT_NO_FATAL_FAILURE(openSurface("<ui:control-surface-layer name=\"xy\" is-editable=\"1\">" +
                                            uiParam("ui-param-xy", "pair") + "</ui:control-surface-layer>",
                                        "is-simple-xy-param-mode=\"1\" is-simple-xy-ignore-minmax=\"1\""));
    CUIParam* xy = layer->uiParamXY;
    ASSERT_NE(xy, nullptr);
    // "pair" runs 0..0.5 and 0..1: group 2 holds (0.1, 0.3) and (0.4, 0.9).
    CUIParamValues values[2];
    values[0][0] = 0.2;
    values[0][1] = 0.3;
    values[1][0] = 0.8;
    values[1][1] = 0.9;
    xy->setNormalizedValues(0, 2, values, true, 2);
    xy->setNormalizedValues(0, 0, nullptr, true, 0);
    tick();
    wire();
    ASSERT_EQ(xy->getElementCount(0), 0);
    ASSERT_EQ(xy->getElementCount(2), 2);
    cs->isBridgeCacheShown = false;
    ASSERT_EQ(test::takeMessage(cs->applyParamChange(0, xy, 0, 0)), "");
    EXPECT_TRUE(cs->isBridgeCacheShown);
    ASSERT_EQ(layer->pointCount, 2);
    const double expect[2][2] = {{0.2, 0.3}, {0.8, 0.9}};
    for (std::int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(point(i).x, expect[i][0], 1e-9);
        EXPECT_NEAR(point(i).lookupX, expect[i][0], 1e-9);
        EXPECT_NEAR(point(i).y, expect[i][1], 1e-9);
        EXPECT_NEAR(point(i).lookupY, expect[i][1], 1e-9);
    }
    EXPECT_EQ(layer->sortOrder.count, 2);

    // Values of its own replace the cached ones.
    xy->setNormalizedValues(0, 1, values, true, 0);
    tick();
    wire();
    EXPECT_FALSE(cs->isBridgeCacheShown);
    EXPECT_EQ(layer->pointCount, 1);
}

}  // namespace
}  // namespace qor
