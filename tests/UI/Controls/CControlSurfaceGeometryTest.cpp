// The curve editor's point geometry and the operations the response graph
// and value controls call: the mapping between parameter values and view
// positions, point records, and the glued points and band highlights
// against a real graph.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UI/CGlobalSettings.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/CGraph.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using Pair = CControlSurfaceStructs::CPointPair;
constexpr auto kX = CControlSurfaceBase::kAxisX;
constexpr auto kY = CControlSurfaceBase::kAxisY;

// Ranges over the frequency parameter's display ends, 20 and 20000.
const char* const kRanges = R"(
  <ui:min-max name="lin" min="20" max="20000"/>
  <ui:min-max name="pow2" min="20" max="20000" scale-power="2"/>
  <ui:min-max name="pow2-narrow" min="1000" max="20000" scale-power="2"/>
  <ui:min-max name="log0" min="0" max="20000" is-log="1"/>
  <ui:min-max name="log-gain" min="1" max="24" is-log="1"/>)";

// A calculator whose curves the test writes (dB per grid point).
class CFixedResponse : public CFilterResponse {
public:
    // Matches the creator signature that registerCreator takes in SetUp, so the XML loader can
    // build this class under the tag "test:fixed-response".
    static CObject* create() { return new CFixedResponse(); }
    // Goes straight to CObject, past CFilterResponse's own setup, so the element in the XML can be
    // written with nothing but a name. initChilds does the same.
    CError* init() override { return CObject::init(); }
    CError* initChilds() override { return CObject::initChilds(); }
    // The number of bands is however many vectors the test wrote. An index past it has no curve,
    // which is how a test gives a layer point without one.
    std::int32_t getFilterCount() const override { return static_cast<std::int32_t>(filters.size()); }
    // The grid is ignored, so the test itself must write one value per grid column. With the 200
    // pixel wide graph that means vectors of 200 entries.
    void setGrid(std::int32_t, double, double) override {}
    // A null result stands for "no curve", both for an index out of range and for a band whose
    // vector is empty. The list returned is the shared mOut, so read it before asking for another
    // curve.
    const CPoolList<double>* getFilterResponse(std::int32_t filter) override {
        return filter >= 0 && filter < getFilterCount() ? fill(filters[filter]) : nullptr;
    }
    const CPoolList<double>* getWeightedResponse(std::int32_t) override { return nullptr; }
    const CPoolList<double>* getSumResponse(bool) override { return fill(sum); }
    void invalidateSum() override {}
    void resetFilterWeight(std::int32_t) override {}

    std::vector<std::vector<double>> filters;
    std::vector<double> sum;

private:
    // Copies the test's values into the one output list and hands out its address. Each call
    // overwrites what an earlier call returned, whichever getter made it.
    const CPoolList<double>* fill(const std::vector<double>& values) {
        if (values.empty()) return nullptr;
        mOut.clear();
        for (const double v : values) mOut.append(v);
        return &mOut;
    }
    // Holds the last curve asked for. It is a member because the getters return a pointer that
    // must outlive the call.
    CPoolList<double> mOut;
};

class CControlSurfaceGeometryTest : public test::CControlSurfaceFixture {
protected:
    // Both tags have to be registered before openSurface loads XML that names them. The fixed
    // response takes CObject's handler table, as it adds no attributes of its own.
    void SetUp() override {
        CControlSurfaceFixture::SetUp();
        test::registerCreator("ui:graph", &CGraph::create, &CGraph::initHandlerTable);
        test::registerCreator("test:fixed-response", &CFixedResponse::create, &CObject::initHandlerTable);
    }

    // The 200 × 100 surface with one editable band layer "bands" bound on
    // x, y and filter mode; `graph` adds a graph over the surface's area
    // whose curves come from "resp".
    void openSurface(const std::string& surfaceAttrs, const std::string& layerAttrs, bool graph = false) {
        // The graph is written as a child of the surface and points back to it with
        // control-surface="^", while the surface's graph=".graph" points down to it. Both links
        // are needed: the surface reads curves from the graph, and the graph takes its band
        // highlights from the surface.
        const std::string graphXml =
            graph ? "<ui:graph name=\"graph\" placement=\"overlay\" width=\"200\" height=\"100\" "
                    "filter-response=\"resp\" min-max-freq=\"freq-range\" min-max-gain=\"gain-range\" "
                    "control-surface=\"^\" group-selector=\"sel\" fade-timer=\"timer\" is-show-all-graphs=\"1\"/>"
                  : "";
        // A fatal assertion in a helper only returns from that helper. The wrapper makes this
        // function stop as well, so cs and layer are not read from a surface that failed to open.
        ASSERT_NO_FATAL_FAILURE(CControlSurfaceFixture::openSurface(
            (graph ? std::string("graph=\".graph\" ") : std::string()) + surfaceAttrs,
            bandLayer("bands", "is-editable=\"1\" " + layerAttrs, "x y filter-mode") + graphXml,
            std::string(kRanges) + (graph ? "<test:fixed-response name=\"resp\"/><ui:update-timer name=\"timer\"/>"
                                            "<ui:param-group-selector name=\"sel\"/>"
                                          : "")));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        ASSERT_EQ(cs->layerCount(), 1);
        layer = cs->getLayer(0);
    }

    // Rebinds the layer's x range to the min-max at `path`.
    void useRangeX(const char* path) {
        // Goes through the attribute, as the XML would, instead of writing the layer's reference
        // directly.
        ASSERT_NO_FATAL_FAILURE(set("win.cs.bands", "min-max-x", path));
        // A misspelt name would leave the layer without a range, and the mapping then passes
        // values through unchanged. Rows such as "lin" 0.5 to 0.5 would still succeed, so the
        // lookup is checked here.
        ASSERT_NE(layer->minMaxX.find(), nullptr) << path;
    }

    CControlSurface* cs = nullptr;
    // Points at the surface's own record of layer 0, so writes through it change what the
    // surface's methods read next.
    CControlSurfaceStructs::CLayerRecord* layer = nullptr;
};

TEST_F(CControlSurfaceGeometryTest, ParameterValuesMapOntoTheRangeOfTheAxis) {
    ASSERT_NO_FATAL_FAILURE(openSurface("", "point-count=\"3\""));
    struct Case {
        const char* range;
        double value;     // parameter-normalised
        double position;  // view-normalised
        bool invertible;
    };
    // The parameter's ends 20 and 20000 give the display value, and the range turns that into a
    // position. For "pow2" at 0.5 the display is 20 + 0.5 * 19980 = 10010, the base (10010 - 20) /
    // 19980 = 0.5 and the position 0.5 squared = 0.25. For "pow2-narrow" at 0 the base is (20 -
    // 1000) / 19000, about -0.05, which gives 0. On the log range, 0.5 is 20 * sqrt(1000) =
    // 632.4555.
    const Case cases[] = {
        {"lin", 0.5, 0.5, true},   // display 10010, halfway
        {"lin", 0.0, 0.0, true},
        {"lin", 1.0, 1.0, true},
        {"freq-range", 0.5, 0.5, true},   // log: display 632.4555 on both scales
        {"freq-range", 0.25, 0.25, true},
        {"pow2", 0.5, 0.25, true},  // base 0.5 squared
        {"pow2", 1.0, 1.0, true},
        {"pow2-narrow", 0.0, 0.0, false},  // display 20 is below the range: a negative base gives 0
        {"log0", 0.5, 0.0, false},  // a log range from 0 has no positions
        {"log0", 1.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " " + std::to_string(c.value));
        ASSERT_NO_FATAL_FAILURE(useRangeX(c.range));
        EXPECT_NEAR(cs->paramToView(kX, 0, c.value), c.position, 1e-12);
        // Where the mapping flattens to 0, many values share that position, so there is no single
        // value to come back to and only the forward direction is checked.
        if (c.invertible) {
            EXPECT_NEAR(cs->viewToParam(kX, 0, c.position), c.value, 1e-12);
        }
    }
    // The gain axis is linear over the parameter's own ends.
    EXPECT_NEAR(cs->paramToView(kY, 0, 0.75), 0.75, 1e-12);

    // Degenerate log ends give 0 rather than a value that is not a number.
    ASSERT_NO_FATAL_FAILURE(useRangeX("log0"));
    EXPECT_DOUBLE_EQ(cs->viewToParam(kX, 0, 0.5), 0.0);
    // Here the range itself, 1 to 24, is fine for a logarithm; it is the parameter's lower end
    // that has none. With "log0" it was the other way round, so both sources of bad ends are
    // covered.
    ASSERT_NO_FATAL_FAILURE(set("win.cs.bands", "min-max-y", "log-gain"));
    EXPECT_DOUBLE_EQ(cs->paramToView(kY, 0, 0.5), 0.0) << "the gain's display ends are not positive";
    EXPECT_DOUBLE_EQ(cs->viewToParam(kY, 0, 0.5), 0.0);
}

// Uses the curved "pow2" range because a pass-through then shows: 0.5 stays 0.5, where the range
// would have made it 0.25. On a linear range the two could not be told apart.
TEST_F(CControlSurfaceGeometryTest, MappingPassesValuesThroughWithoutARangeOrInIgnoredSimpleXYMode) {
    ASSERT_NO_FATAL_FAILURE(openSurface("", "point-count=\"3\""));
    ASSERT_NO_FATAL_FAILURE(useRangeX("pow2"));
    EXPECT_DOUBLE_EQ(cs->paramToView(kX, 3, 0.5), 0.5) << "no such layer";
    EXPECT_DOUBLE_EQ(cs->viewToParam(kX, -1, 0.3), 0.3);
    ASSERT_NO_FATAL_FAILURE(set("win.cs.bands", "min-max-x", ""));
    EXPECT_DOUBLE_EQ(cs->paramToView(kX, 0, 0.5), 0.5) << "no range";

    ASSERT_NO_FATAL_FAILURE(useRangeX("pow2"));
    // The two switches are set on the surface directly and only work as a pair. The last check
    // turns one off again and expects the mapped 0.25 to return.
    cs->isSimpleXYParamMode = true;
    cs->isSimpleXYIgnoreMinMax = true;
    EXPECT_DOUBLE_EQ(cs->paramToView(kX, 0, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(cs->viewToParam(kX, 0, 0.25), 0.25);
    cs->isSimpleXYIgnoreMinMax = false;
    EXPECT_NEAR(cs->paramToView(kX, 0, 0.5), 0.25, 1e-12) << "the range applies unless both switches are on";
}

TEST_F(CControlSurfaceGeometryTest, PositionsOutsideThePlotMapBeyondTheParameterWithoutNaN) {
    // Glued points leave the plot; their positions still give values.
    ASSERT_NO_FATAL_FAILURE(openSurface("", "point-count=\"3\""));
    ASSERT_NO_FATAL_FAILURE(useRangeX("lin"));
    // A linear scale simply runs on past its ends: 1.2 is display 20 + 1.2 * 19980 = 23996, which
    // is 1.2 of the parameter. Nothing is clamped at this stage.
    EXPECT_NEAR(cs->viewToParam(kX, 0, 1.2), 1.2, 1e-12);
    EXPECT_NEAR(cs->viewToParam(kX, 0, -0.1), -0.1, 1e-12);
    ASSERT_NO_FATAL_FAILURE(useRangeX("pow2"));
    // Going back over a power scale takes a root, and a negative base has no real one, so the
    // result is held at 0.
    EXPECT_NEAR(cs->viewToParam(kX, 0, -0.1), 0.0, 1e-12) << "no root below 0 on a curved scale";

    // limitPosition clamps to 0..1 only while isGlued is off. Glued points follow a curve that may
    // leave the plot, so their positions pass unchanged.
    cs->isGlued = false;
    EXPECT_DOUBLE_EQ(cs->limitPosition(1.3), 1.0);
    EXPECT_DOUBLE_EQ(cs->limitPosition(-0.2), 0.0);
    cs->isGlued = true;
    EXPECT_DOUBLE_EQ(cs->limitPosition(1.3), 1.3);
}

// Two limits are at work. getPointRecord refuses an index at or past pointCount and creates
// nothing for it, while ensurePointRecord ignores pointCount and grows the list until the index
// exists.
TEST_F(CControlSurfaceGeometryTest, PointRecordsAreMadeFromTheTemplateUpToTheIndexAsked) {
    ASSERT_NO_FATAL_FAILURE(openSurface("", "point-count=\"3\""));
    ASSERT_EQ(layer->pointCount, 3);
    // Marks the template after the layer was opened, so that records made from now on can be told
    // from those that exist already.
    layer->pointTemplate.color = 7;
    layer->pointTemplate.filterMode = 2;
    const std::int32_t before = layer->points.count;
    EXPECT_EQ(cs->getPointRecord(Pair{0, 3}), nullptr) << "beyond the point count";
    EXPECT_EQ(cs->getPointRecord(Pair{0, -1}), nullptr);
    EXPECT_EQ(cs->getPointRecord(Pair{1, 0}), nullptr) << "no such layer";
    EXPECT_EQ(layer->points.count, before) << "a refused pair makes no records";

    // Index 9 is far past the point count of 3; the list must end up with 10 records, with the gap
    // filled too.
    CControlSurfaceStructs::CPointRecord* far = cs->ensurePointRecord(*layer, 9);
    ASSERT_NE(far, nullptr);
    ASSERT_EQ(layer->points.count, 10);
    // Starts at the old count because records made before the template was changed keep their
    // earlier values.
    for (std::int32_t i = before; i < 10; ++i) {
        EXPECT_EQ(layer->points[i]->color, 7) << i;
        EXPECT_EQ(layer->points[i]->filterMode, 2) << i;
    }
    EXPECT_EQ(cs->getPointRecord(Pair{0, 9}), nullptr) << "records beyond the count stay hidden";
    layer->pointCount = 10;
    // Raising the count uncovers the same record at the same address; it is not made anew, so what
    // was stored in it is kept.
    EXPECT_EQ(cs->getPointRecord(Pair{0, 9}), far);
}

TEST_F(CControlSurfaceGeometryTest, FilterModeIsTheRoundedValueOfTheBandsElement) {
    ASSERT_NO_FATAL_FAILURE(openSurface("", "point-count=\"3\""));
    struct Case {
        double normalized;  // of 0..8
        std::int32_t mode;
    };
    // The value times 8 is rounded, with halves going up: 0.0625 is 0.5 and gives 1, 0.185 is 1.48
    // and gives 1, 0.1875 is 1.5 and gives 2.
    const Case cases[] = {{0.0, 0}, {0.0625, 1}, {0.185, 1}, {0.1875, 2}, {1.0, 8}};
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(preset("win.cs.bands.ui-param-filter-mode", 1, c.normalized));
        EXPECT_EQ(cs->getPointFilterMode(Pair{0, 1}), c.mode) << c.normalized;
    }
    // -1 means that no mode can be read. It must stay distinct from 0, which is a real mode: the
    // one of a band that is switched off.
    EXPECT_EQ(cs->getPointFilterMode(Pair{1, 0}), -1) << "no such layer";
    EXPECT_EQ(cs->getPointFilterMode(Pair{-1, 0}), -1);
    layer->uiParamFilterMode = nullptr;
    EXPECT_EQ(cs->getPointFilterMode(Pair{0, 1}), -1) << "no filter-mode parameter";
}

// getPointPositionX takes only a point index and reads the layer from currentLayer. The stored x
// may lie outside 0..1; the limit is applied on reading, and a missing record or layer gives 0.
TEST_F(CControlSurfaceGeometryTest, PointPositionXIsLimitedAndZeroOutsideTheRecords) {
    ASSERT_NO_FATAL_FAILURE(openSurface("", "point-count=\"3\""));
    layer->points[0]->x = 1.3;
    layer->points[1]->x = -0.2;
    layer->points[2]->x = 0.4;
    EXPECT_DOUBLE_EQ(cs->getPointPositionX(0), 1.0);
    EXPECT_DOUBLE_EQ(cs->getPointPositionX(1), 0.0);
    EXPECT_DOUBLE_EQ(cs->getPointPositionX(2), 0.4);
    EXPECT_DOUBLE_EQ(cs->getPointPositionX(layer->points.count), 0.0);
    EXPECT_DOUBLE_EQ(cs->getPointPositionX(-1), 0.0);
    // The surface has one layer, so index 1 names none, although the point index 2 was valid a
    // moment ago.
    cs->currentLayer = 1;
    EXPECT_DOUBLE_EQ(cs->getPointPositionX(2), 0.0) << "no current layer";
}

// updateActiveBandList rebuilds current from the selection plus the band asked for, with -1 asking
// for none. It returns whether the list differs from the one passed in, and on a change the old
// list ends up in previous. The calls below share both lists, so each one depends on the one
// before.
TEST_F(CControlSurfaceGeometryTest, ActiveBandListFollowsTheSelectionAndTheBandAsked) {
    ASSERT_NO_FATAL_FAILURE(openSurface("", "point-count=\"5\""));
    CPoolList<std::int32_t> current;
    CPoolList<std::int32_t> previous;
    const auto list = [](const CPoolList<std::int32_t>& l) { return std::vector<std::int32_t>(l.begin(), l.end()); };
    using V = std::vector<std::int32_t>;

    EXPECT_TRUE(cs->updateActiveBandList(3, current, previous));
    EXPECT_EQ(list(current), V{3});
    EXPECT_FALSE(cs->updateActiveBandList(3, current, previous)) << "unchanged";
    EXPECT_TRUE(cs->updateActiveBandList(-1, current, previous));
    EXPECT_EQ(list(current), V{});
    EXPECT_EQ(list(previous), V{3});
    EXPECT_FALSE(cs->updateActiveBandList(-1, current, previous)) << "two empty lists do not differ";

    // Selected bands in selection order, the band asked for once; a band
    // that is off has no curve to light.
    cs->selection->add(Pair{0, 4}, false);
    cs->selection->add(Pair{0, 1}, false);
    cs->selection->add(Pair{0, 2}, false);
    // Band 2 is selected but its mode becomes 0, so it drops out. Band 1 is both selected and
    // asked for and must appear once, which leaves 4, 1 from the selection 4, 1, 2.
    ASSERT_NO_FATAL_FAILURE(preset("win.cs.bands.ui-param-filter-mode", 2, 0.0));
    EXPECT_TRUE(cs->updateActiveBandList(1, current, previous));
    EXPECT_EQ(list(current), (V{4, 1}));
    EXPECT_EQ(list(previous), V{});
    // A band that is not selected goes after the selected ones, so 0 comes last although it is the
    // lowest index.
    EXPECT_TRUE(cs->updateActiveBandList(0, current, previous));
    EXPECT_EQ(list(current), (V{4, 1, 0}));
    EXPECT_EQ(list(previous), (V{4, 1}));

    cs->currentLayer = 1;
    EXPECT_TRUE(cs->updateActiveBandList(-1, current, previous)) << "other layers' points do not count";
    EXPECT_EQ(list(current), V{});
}

// With an empty selection the answer is true whatever the arguments, even for a null parameter or
// for element 7 of a three-point layer. One selected point is enough to make the check strict.
TEST_F(CControlSurfaceGeometryTest, ElementsCountAsSelectedWhileNothingIsOrWhenTheirPointIs) {
    ASSERT_NO_FATAL_FAILURE(openSurface("", "point-count=\"3\""));
    for (std::int32_t element : {0, 2, 7}) {
        EXPECT_TRUE(cs->isElementSelected(layer->uiParamY, element)) << element;
        EXPECT_TRUE(cs->isElementSelected(nullptr, element)) << element;
    }
    // Then only selected points of a layer whose gain is that parameter.
    cs->selection->add(Pair{0, 1}, false);
    EXPECT_TRUE(cs->isElementSelected(layer->uiParamY, 1));
    EXPECT_FALSE(cs->isElementSelected(layer->uiParamY, 2));
    // Point 1 is selected, but the x parameter is not the layer's gain, so its element 1 does not
    // count.
    EXPECT_FALSE(cs->isElementSelected(layer->uiParamX, 1));
    EXPECT_FALSE(cs->isColorizedBandsEnabled());
    ASSERT_EQ(test::takeMessage(cs->setAttribute("colorized-bands-enable", "1", true)), "");
    // Once enabled, the result follows isColorizedBands. It is compared with that field and not
    // with true, since this test does not set the field.
    EXPECT_EQ(cs->isColorizedBandsEnabled(), cs->isColorizedBands);
}

TEST_F(CControlSurfaceGeometryTest, SliderHighlightsRepaintOnlyStripsWhoseStateChanged) {
    ASSERT_NO_FATAL_FAILURE(openSurface("is-slider-mode=\"1\" hairlines-tag=\"test:view\"", "point-count=\"3\""));
    const CViewArea* area = cs->getArea();
    // The geometry pass fills drawnPoints and sliderCount. The highlight update goes over the
    // drawn points, so without this pass there would be nothing to cache.
    ASSERT_EQ(test::takeMessage(cs->handleViewAreaUpdate(area->totalRect, area->clipRect)), "");
    ASSERT_EQ(cs->drawnPoints.size(), 3u);
    ASSERT_EQ(cs->sliderCount, 3);
    // Finds a point's cached strip by layer and index, so the checks do not depend on the order of
    // the cache.
    const auto cached = [this](std::int32_t point) -> const CControlSurfaceBase::CSliderCacheRecord& {
        for (const auto& r : cs->sliderCache)
            if (r.layer == 0 && r.point == point) return r;
        // A static record gives the reference something to refer to when the point is missing; the
        // failure is still reported and the test can run on.
        static const CControlSurfaceBase::CSliderCacheRecord none;
        ADD_FAILURE() << "point " << point << " not cached";
        return none;
    };

    cs->sliderCache.clear();
    cs->updateSliderHighlights();
    ASSERT_EQ(cs->sliderCache.count, 3) << "one record per drawn point";
    EXPECT_DOUBLE_EQ(cached(2).x, layer->points[2]->x);

    struct Step {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture and get the surface
        // as an argument.
        void (*change)(CControlSurface&);
        bool dirty;
    };
    // The steps build on each other and their order matters: nothing is undone between them. The
    // closing "nothing changed again" shows that each earlier change was written to the cache;
    // otherwise it would still count as a difference and mark the visuals dirty.
    const Step steps[] = {
        {"nothing changed", [](CControlSurface&) {}, false},
        {"selected", [](CControlSurface& s) { s.selection->add(Pair{0, 1}, false); }, true},
        {"dragged", [](CControlSurface& s) { s.draggedPoints.append(Pair{0, 0}); }, true},
        {"moved", [](CControlSurface& s) { s.getLayer(0)->points[2]->x = 0.123; }, true},
        {"nothing changed again", [](CControlSurface&) {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The update only ever needs to raise the flag, so it is cleared before each step to show
        // what that step alone did.
        cs->isVisualsDirty = false;
        step.change(*cs);
        cs->updateSliderHighlights();
        EXPECT_EQ(cs->isVisualsDirty, step.dirty);
    }
    EXPECT_TRUE(cached(1).isSelected);
    // Selected and active are separate states: point 1 was only selected, point 0 only dragged.
    EXPECT_FALSE(cached(1).isActive);
    EXPECT_TRUE(cached(0).isActive);
    EXPECT_DOUBLE_EQ(cached(2).x, 0.123);

    ASSERT_EQ(test::takeMessage(cs->setAttribute("is-slider-mode", "0", true)), "");
    layer->points[2]->x = 0.5;
    cs->isVisualsDirty = false;
    cs->updateSliderHighlights();
    EXPECT_FALSE(cs->isVisualsDirty);
    EXPECT_DOUBLE_EQ(cached(2).x, 0.123) << "no slider mode, no cache update";
}

// ---- against a real graph ----

// Grid of 200 columns; gain -24..24 over 100 pixels; every band's curve
// drawn.
class CControlSurfaceGraphTest : public CControlSurfaceGeometryTest {
protected:
    void openGraph(const std::string& surfaceAttrs) {
        ASSERT_NO_FATAL_FAILURE(openSurface(surfaceAttrs, "point-count=\"3\"", true));
        graph = dynamic_cast<CGraph*>(object("win.cs.graph"));
        resp = dynamic_cast<CFixedResponse*>(object("resp"));
        // Both casts must succeed, as a creator registered for another class would otherwise show
        // up as a null pointer in the tests.
        ASSERT_TRUE(graph && resp);
        // Curves are laid out over the graph's area, so a graph without width would make the later
        // checks meaningless.
        ASSERT_GT(graph->getArea()->totalRect.w, 0.0);
    }
    // Builds the graph's curves from the calculator on the graph's grid.
    void rebuild() {
        // The range comes first because the curves are built on the grid it sets. Call rebuild
        // after each change to resp: writing its vectors does not tell the graph.
        graph->updateFrequencyRange();
        ASSERT_EQ(test::takeMessage(graph->rebuildCurves()), "");
    }

    CGraph* graph = nullptr;
    CFixedResponse* resp = nullptr;
};

// Each point's gluedY is taken from the sum curve at its x, while glueFactor comes from the slope
// of the band's own curve: 1 on flat ground or without a curve, smaller where the curve is steep.
TEST_F(CControlSurfaceGraphTest, GluedPointsFollowTheSumCurveAndSlowDownOnSteepBands) {
    ASSERT_NO_FATAL_FAILURE(openGraph("is-glued-mode=\"1\""));
    // Sum: a ramp from -24 dB to +24 dB across the grid. Band 0 rises
    // steeply, band 1 is flat, band 2 has no curve.
    std::vector<double> ramp;
    std::vector<double> steep;
    for (std::int32_t i = 0; i < 200; ++i) {
        // In normalised gain this is (dB + 24) / 48 = i / 199, so the height of the curve is
        // nearly equal to x. At x = 0.25 the expected height is about 0.25.
        ramp.push_back(-24.0 + 48.0 * i / 199.0);
        steep.push_back(i * 2.0);
    }
    resp->sum = ramp;
    // Two vectors for three points: index 2 is out of range, so getFilterResponse returns null for
    // band 2.
    resp->filters = {steep, std::vector<double>(200, 3.0)};
    ASSERT_NO_FATAL_FAILURE(rebuild());

    const double xs[] = {0.25, 0.5, 0.75};
    for (std::int32_t i = 0; i < 3; ++i) {
        layer->points[i]->lookupX = layer->points[i]->x = xs[i];
        // A height far from the ramp at the three x values, so that a point left unglued is
        // noticed. It is also the fallback looked for at the end.
        layer->points[i]->lookupY = 0.123;
    }
    ASSERT_EQ(test::takeMessage(cs->refreshFromGraph()), "");
    EXPECT_TRUE(cs->isGlued);
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        bool found = false;
        // The key -1 asks for the sum curve, not for a band.
        const double expected = graph->getCurveValueAt(-1, &found, xs[i], -1.0);
        ASSERT_TRUE(found);
        // The next check compares the surface with the graph's own answer, so that answer is first
        // held against the ramp. The tolerance of 0.02 allows for the grid.
        EXPECT_NEAR(expected, xs[i], 0.02) << "the ramp's gain, normalised, is about x";
        EXPECT_DOUBLE_EQ(layer->points[i]->gluedY, expected);
    }
    // With the slope held at 3, the length of the step is sqrt(1 + 3 * 3) = sqrt(10). Its inverse
    // is about 0.316, and the root of that, the factor, about 0.562.
    EXPECT_NEAR(layer->points[0]->glueFactor, std::sqrt(1.0 / std::sqrt(10.0)), 1e-9) << "slope limited to 3";
    EXPECT_DOUBLE_EQ(layer->points[1]->glueFactor, 1.0) << "flat band";
    EXPECT_DOUBLE_EQ(layer->points[2]->glueFactor, 1.0) << "no curve of its own";

    // Without curves the points keep their own height.
    resp->sum.clear();
    // Empty vectors make the calculator return null, so after the rebuild neither the sum nor a
    // band has a curve, and gluedY falls back to lookupY.
    resp->filters.clear();
    ASSERT_NO_FATAL_FAILURE(rebuild());
    ASSERT_EQ(test::takeMessage(cs->glueToCurve()), "");
    EXPECT_DOUBLE_EQ(layer->points[0]->gluedY, 0.123);
}

TEST_F(CControlSurfaceGraphTest, NothingIsGluedOutsideGluedBandMode) {
    ASSERT_NO_FATAL_FAILURE(openGraph("is-glued-mode=\"1\""));
    // A flat 12 dB is (12 + 24) / 48 = 0.75 of the height. The points are preset to 0.5 below, so
    // gluing by mistake would visibly move them.
    resp->sum = std::vector<double>(200, 12.0);
    ASSERT_NO_FATAL_FAILURE(rebuild());
    struct Case {
        const char* what;
        bool glued, simpleXY;
        std::int32_t currentLayer;
    };
    const Case cases[] = {
        {"glued mode off", false, false, 0},
        {"simple-xy mode", true, true, 0},
        {"no current layer", true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row sets all three conditions, so nothing carries over from the row before; only
        // one of them stands in the way of gluing at a time.
        cs->isGluedMode = c.glued;
        cs->isSimpleXYParamMode = c.simpleXY;
        cs->currentLayer = c.currentLayer;
        cs->isGlued = false;
        layer->points[0]->gluedY = 0.5;
        ASSERT_EQ(test::takeMessage(cs->refreshFromGraph()), "");
        EXPECT_FALSE(cs->isGlued);
        EXPECT_DOUBLE_EQ(layer->points[0]->gluedY, 0.5);
    }
}

TEST_F(CControlSurfaceGraphTest, ColorizedGraphLightsTheSelectedBandsThatAreOn) {
    ASSERT_NO_FATAL_FAILURE(openGraph("colorized-bands-enable=\"1\""));
    // Four curves for a layer of three points, so that one band exists which is neither selected
    // nor made current.
    resp->filters = std::vector<std::vector<double>>(4, std::vector<double>(200, 1.0));
    ASSERT_NO_FATAL_FAILURE(rebuild());
    cs->selection->add(Pair{0, 2}, false);
    cs->selection->add(Pair{0, 0}, false);
    // The order is the one updateActiveBandList gives: selected bands as they were selected, 2 and
    // 0, then the current band 1.
    graph->setCurrentGraph(1);
    EXPECT_EQ(std::vector<std::int32_t>(graph->currentBands().begin(), graph->currentBands().end()),
              (std::vector<std::int32_t>{2, 0, 1}));
    // The highlight list alone does not alter the existing curves; they are rebuilt so that their
    // fill can be read.
    ASSERT_NO_FATAL_FAILURE(rebuild());
    std::vector<std::int32_t> filled;
    for (const CGraphCurve* c : graph->curves()) {
        // Collected in the order in which the graph keeps its curves, by band, hence 0, 1, 2 here
        // and not the 2, 0, 1 of the highlight list.
        if (c->kind == CGraphCurve::kFilter && c->fill) filled.push_back(c->bandKey);
    }
    EXPECT_EQ(filled, (std::vector<std::int32_t>{0, 1, 2})) << "band 3 is neither selected nor current";

    // Band 0 switched off leaves the list; the old one becomes previous.
    ASSERT_NO_FATAL_FAILURE(preset("win.cs.bands.ui-param-filter-mode", 0, 0.0));
    // Band 1 is current already, yet setting it again still refreshes the list, so the change of
    // mode is picked up.
    graph->setCurrentGraph(1);
    EXPECT_EQ(std::vector<std::int32_t>(graph->currentBands().begin(), graph->currentBands().end()),
              (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(std::vector<std::int32_t>(graph->previousBands().begin(), graph->previousBands().end()),
              (std::vector<std::int32_t>{2, 0, 1}));
}

TEST_F(CControlSurfaceGraphTest, SnapMarkerSitsOnTheNearestCurvePointWhileAddingIsPossible) {
    ASSERT_NO_FATAL_FAILURE(openGraph("is-snap-add-band=\"1\""));
    std::vector<double> ramp;
    for (std::int32_t i = 0; i < 200; ++i) ramp.push_back(-24.0 + 48.0 * i / 199.0);
    resp->sum = ramp;
    ASSERT_NO_FATAL_FAILURE(rebuild());
    auto* settings = dynamic_cast<CGlobalSettings*>(object("ui.global-settings"));
    ASSERT_NE(settings, nullptr);
    auto* window = dynamic_cast<CWindowRenderer*>(object("win.window"));
    ASSERT_NE(window, nullptr);
    window->isShown = true;  // the pointer is read from a shown window only

    struct Case {
        const char* what;
        void (*change)(CControlSurface&, CGlobalSettings&);
        double pointerX, pointerY;  // in the view
        bool shown;
    };
    // The ramp is the line y = 100 - x / 2 in view pixels. From (100, 60) its nearest point is
    // about (96, 52), some 9 pixels away and within the reach of 12, so the marker shows near
    // (0.48, 0.48). From (5, 5) the line is over 80 pixels away. Each row between changes one
    // condition that hides the marker.
    const Case cases[] = {
        {"armed", [](CControlSurface&, CGlobalSettings&) {}, 100, 60, true},
        {"curve drags add no points", [](CControlSurface&, CGlobalSettings& g) { g.isCurveDragAddsPoints = 0; },
         100, 60, false},
        {"no snapping", [](CControlSurface& s, CGlobalSettings&) { s.isSnapAddBand = false; }, 100, 60, false},
        {"points dragged", [](CControlSurface& s, CGlobalSettings&) { s.draggedPoints.append(Pair{0, 0}); }, 100, 60,
         false},
        {"a point grabbed", [](CControlSurface& s, CGlobalSettings&) { s.grabbedPoint = Pair{0, 1}; }, 100, 60, false},
        {"pointer outside", [](CControlSurface& s, CGlobalSettings&) { s.isMouseOutside = true; }, 100, 60, false},
        {"panning", [](CControlSurface& s, CGlobalSettings&) { s.isPanActive = true; }, 100, 60, false},
        {"points hidden", [](CControlSurface& s, CGlobalSettings&) { s.getLayer(0)->isPointsHidden = true; }, 100,
         60, false},
        {"far from the curve", [](CControlSurface&, CGlobalSettings&) {}, 5, 5, false},
        {"a point on the spot",
         [](CControlSurface& s, CGlobalSettings&) {
             // Placed 4 pixels from the curve point (96, 52), close enough to count as a point
             // already on the spot.
             CControlSurfaceStructs::CDrawnPointRecord drawn;
             drawn.x = 100;
             drawn.y = 52;
             drawn.layer = 0;
             drawn.point = 0;
             s.drawnPoints.push_back(drawn);
         },
         100, 60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the armed state before each row's change, so that a row is hidden by its own
        // condition and not by one left over. A new condition in the table needs its reset here.
        cs->isMouseOutside = false;
        cs->isSnapAddBand = true;
        cs->isPanActive = false;
        cs->draggedPoints.clear();
        cs->grabbedPoint = Pair{};
        layer->isPointsHidden = false;
        cs->drawnPoints.clear();
        settings->isCurveDragAddsPoints = 1;
        c.change(*cs, *settings);
        // The table gives view coordinates, while the pointer is placed in the window, so the
        // area's origin is added.
        pointAt(cs->getArea()->totalRect.x + c.pointerX, cs->getArea()->totalRect.y + c.pointerY);
        // A value that is neither 0 nor the expected position, so a marker that was not updated
        // fails both kinds of row.
        cs->snapMarker[0] = cs->snapMarker[1] = 0.3;
        cs->updateSnapMarker();
        // A hidden marker is stored as (0, 0); there is no separate flag to check.
        if (!c.shown) {
            EXPECT_DOUBLE_EQ(cs->snapMarker[0], 0.0);
            EXPECT_DOUBLE_EQ(cs->snapMarker[1], 0.0);
            continue;
        }
        double nearX = 0.0;
        double nearY = 0.0;
        graph->findNearestCurvePoint(c.pointerX, c.pointerY, nearX, nearY, false, 12.0);
        // Makes sure that the search really found a curve point, as comparing against the initial
        // zeros would prove nothing.
        ASSERT_TRUE(nearX != 0.0 || nearY != 0.0);
        EXPECT_DOUBLE_EQ(cs->snapMarker[0], nearX / 200.0);
        // View y grows downwards and the marker's y upwards, hence the flip: a curve point at y =
        // 52 becomes 1 - 52 / 100 = 0.48.
        EXPECT_DOUBLE_EQ(cs->snapMarker[1], 1.0 - nearY / 100.0);
        EXPECT_NEAR(cs->snapMarker[1], cs->snapMarker[0], 0.02) << "on the ramp";
    }
}

}  // namespace
}  // namespace qor
