#include "UI/Controls/CGraph.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Other/ColorConversion.h"
#include "UI/CMinMax.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/ViewTreeTestSupport.h"

namespace qor {
namespace {

using test::CViewTree;

// A calculator whose curves the test writes: filter f's dB values, its
// weighted values, and the sum of the filters (the last left out on request).
class CStubResponse : public CFilterResponse {
public:
    static CObject* create() { return new CStubResponse(); }
    CError* init() override { return CObject::init(); }
    CError* initChilds() override { return CObject::initChilds(); }

    std::int32_t getFilterCount() const override { return static_cast<std::int32_t>(filters.size()); }
    void setGrid(std::int32_t points, double lowest, double highest) override {
        grids.push_back({static_cast<double>(points), lowest, highest});
    }
    const CPoolList<double>* getFilterResponse(std::int32_t filter) override {
        return fill(mOut, filter >= 0 && filter < getFilterCount() ? filters[filter] : std::vector<double>{});
    }
    const CPoolList<double>* getWeightedResponse(std::int32_t filter) override {
        return fill(mWeightedOut, filter >= 0 && filter < static_cast<std::int32_t>(weighted.size())
                                      ? weighted[filter]
                                      : std::vector<double>{});
    }
    const CPoolList<double>* getSumResponse(bool withoutLast) override {
        sumRequests.push_back(withoutLast);
        if (!sum.empty()) return fill(mSumOut, sum);
        const std::size_t n = filters.size() - (withoutLast && !filters.empty() ? 1 : 0);
        std::vector<double> total;
        for (std::size_t f = 0; f < n; ++f) {
            if (f == 0) total = filters[0];
            for (std::size_t i = 0; f > 0 && i < total.size() && i < filters[f].size(); ++i) total[i] += filters[f][i];
        }
        return fill(mSumOut, total);
    }
    void invalidateSum() override { ++sumInvalidations; }
    void resetFilterWeight(std::int32_t filter) override { resets.push_back(filter); }

    std::vector<std::vector<double>> filters;
    std::vector<std::vector<double>> weighted;
    std::vector<double> sum;  // when set, the sum whatever the filters
    std::vector<std::vector<double>> grids;
    std::vector<bool> sumRequests;
    std::int32_t sumInvalidations = 0;
    std::vector<std::int32_t> resets;

private:
    static const CPoolList<double>* fill(CPoolList<double>& out, const std::vector<double>& values) {
        if (values.empty()) return nullptr;
        out.clear();
        for (const double v : values) out.append(v);
        return &out;
    }
    CPoolList<double> mOut;
    CPoolList<double> mWeightedOut;
    CPoolList<double> mSumOut;
};

// The curve editor: colorized bands from `selected` plus the given band;
// band b's hue is b / 4.
class CStubSurface : public CControlSurfaceExtern {
public:
    static CObject* create() { return new CStubSurface(); }
    bool isElementSelected(CUIParam*, std::int32_t) override { return true; }
    bool isColorizedBandsEnabled() override { return colorized; }
    double getPointPositionX(std::int32_t point) override { return point * 0.25; }
    bool updateActiveBandList(std::int32_t band, CPoolList<std::int32_t>& current,
                              CPoolList<std::int32_t>& previous) override {
        CPoolList<std::int32_t> list;
        for (const std::int32_t b : selected) list.append(b);
        if (band >= 0 && list.indexOf(band) < 0) list.append(band);
        bool same = list.count == current.count;
        for (std::int32_t i = 0; same && i < list.count; ++i) same = list[i] == current[i];
        if (same) return false;
        previous.clear();
        for (const std::int32_t b : current) previous.append(b);
        current.clear();
        for (const std::int32_t b : list) current.append(b);
        return true;
    }
    CError* refreshFromGraph() override {
        ++refreshes;
        return failRefresh ? CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_Test_refresh_Fail Refresh failed")
                           : nullptr;
    }
    bool colorized = false;
    bool failRefresh = false;
    std::vector<std::int32_t> selected;
    std::int32_t refreshes = 0;
};

constexpr std::int32_t kWidth = 100;  // grid points of an unzoomed graph
constexpr double kGraphLeft = 10.0;
constexpr double kTop = 5.0;

// Filter f, point i: distinct, non-zero shapes.
double filterDb(std::int32_t f, std::int32_t i) { return (f + 1) * std::sin(0.07 * (i + 3 * f)) + f - 1.5; }

std::vector<double> filterCurve(std::int32_t f, std::int32_t n = kWidth) {
    std::vector<double> v;
    for (std::int32_t i = 0; i < n; ++i) v.push_back(filterDb(f, i));
    return v;
}

// A graph 100 × 48 at window point (10, 5) over the calculators "resp",
// "alt-resp" and "alt-sum", the editor "surface", the group selector
// "sel" and the timer "timer"; `attrs` are the graph's further attributes.
class CGraphFixture : public ::testing::Test {
protected:
    void open(const std::string& attrs, const std::string& gain = R"(min="-24" max="24")",
              const std::string& size = R"(width="100" height="48")", const std::string& extra = "") {
        test::registerCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
        test::registerCreator("ui:graph", &CGraph::create, &CGraph::initHandlerTable);
        test::registerCreator("ui:ruler", &CRuler::create, &CRuler::initHandlerTable);
        test::registerCreator("ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::initHandlerTable);
        test::registerCreator("ui:param-group-selector", &CParamGroupSelector::create,
                              &CParamGroupSelector::initHandlerTable);
        test::registerCreator("test:stub-response", &CStubResponse::create, &CObject::initHandlerTable);
        test::registerCreator("test:graph-surface", &CStubSurface::create, &CView::initHandlerTable);
        tree.reset();  // the old tree gives the shared root back first
        tree = std::make_unique<CViewTree>(
            "<document><test:group name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
            "<test:palette name=\"palette\"/></test:group>"
            "<ui:min-max name=\"freq\" min=\"20\" max=\"20000\" is-log=\"1\"/><ui:min-max name=\"gain\" " +
            gain +
            "/><test:stub-response name=\"resp\"/><test:stub-response name=\"alt-resp\"/>"
            "<test:stub-response name=\"alt-sum\"/><ui:update-timer name=\"timer\"/>"
            "<ui:param-group-selector name=\"sel\"/>"
            "<test:view name=\"win\" is-root-view=\"true\" width=\"600\" height=\"200\">"
            "<test:graph-surface name=\"surface\" placement=\"overlay\" width=\"1\" height=\"1\"/>"
            "<ui:graph name=\"graph\" placement=\"overlay\" outer-border=\"L10 T5\" " +
            size +
            " filter-response=\"resp\" min-max-freq=\"freq\" min-max-gain=\"gain\" fade-timer=\"timer\" "
            "group-selector=\"sel\" control-surface=\"win.surface\" brush-size-current=\"1.5\" "
            "brush-size-summary=\"2\" brush-size-weighted=\"1\" " +
            attrs + "/>" + extra + "</test:view></document>");
        ASSERT_EQ(tree->loadText(), "");
        tree->layout();
        graph = dynamic_cast<CGraph*>(tree->root->findObject("win.graph"));
        resp = dynamic_cast<CStubResponse*>(tree->root->findObject("resp"));
        altResp = dynamic_cast<CStubResponse*>(tree->root->findObject("alt-resp"));
        altSum = dynamic_cast<CStubResponse*>(tree->root->findObject("alt-sum"));
        surface = dynamic_cast<CStubSurface*>(tree->root->findObject("win.surface"));
        ASSERT_TRUE(graph && resp && altResp && altSum && surface);
        loadTime = shared()->uiTime;
        for (std::int32_t f = 0; f < 4; ++f) resp->filters.push_back(filterCurve(f));
    }

    CWindowSharedData* shared() {
        return dynamic_cast<CWindowSharedData*>(tree->root->findObject("ui.window-shared-data"));
    }
    // Seconds after the load.
    void setTime(double seconds) { shared()->uiTime = loadTime + seconds; }
    void set(const char* name, const char* value) { EXPECT_EQ(tree->set("win.graph", name, value), ""); }
    void emit(const char* path, const char* event) {
        CError* error = tree->root->findObject(path)->emitEvent(event, false);
        EXPECT_EQ(error, nullptr) << CError::getText(error).c_str();
        CError::destroy(error);
    }
    // Rebuilds what is dirty; what prepare answered.
    bool prepare() { return graph->prepare(); }

    // "kind/key" of each curve in order, "h" marking hidden ones.
    std::vector<std::string> curveList() {
        std::vector<std::string> out;
        for (const CGraphCurve* c : graph->curves()) {
            out.push_back(std::to_string(c->kind) + "/" + std::to_string(c->bandKey) + (c->hidden ? "h" : ""));
        }
        return out;
    }
    const CGraphCurve* curveOf(std::int32_t key) {
        for (const CGraphCurve* c : graph->curves()) {
            if (c->bandKey == key && c->kind == CGraphCurve::kFilter) return c;
        }
        return nullptr;
    }

    std::unique_ptr<CViewTree> tree;
    double loadTime = 0.0;
    CGraph* graph = nullptr;
    CStubResponse* resp = nullptr;
    CStubResponse* altResp = nullptr;
    CStubResponse* altSum = nullptr;
    CStubSurface* surface = nullptr;
};

TEST_F(CGraphFixture, GridFollowsTheVisibleFrequencySpan) {
    open(R"(filter-response-alt-current="alt-resp")");
    prepare();
    ASSERT_EQ(resp->grids.size(), 1u);
    EXPECT_EQ(resp->grids[0][0], kWidth);
    EXPECT_NEAR(resp->grids[0][1], 20.0, 1e-9);
    EXPECT_NEAR(resp->grids[0][2], 20000.0, 1e-9);
    EXPECT_EQ(altResp->grids, resp->grids) << "a bound alternative calculator gets the same grid";
    EXPECT_TRUE(altSum->grids.empty()) << "an unbound one none";

    // Ranges that map to no interval leave the grids alone.
    struct Case {
        const char* min;
        const char* max;
        const char* log;
    };
    for (const Case& c : {Case{"0", "20000", "1"}, Case{"0", "1000", "0"}, Case{"500", "100", "0"}}) {
        SCOPED_TRACE(std::string(c.min) + ".." + c.max);
        EXPECT_EQ(tree->set("freq", "is-log", c.log), "");
        EXPECT_EQ(tree->set("freq", "min", c.min), "");
        EXPECT_EQ(tree->set("freq", "max", c.max), "");
        emit("freq", "min-max-update");
        prepare();
        EXPECT_EQ(resp->grids.size(), 1u);
    }
}

TEST_F(CGraphFixture, CurvesComeInDrawingOrderWithPixelPoints) {
    open(R"(current-graph="1" is-use-weights="1" filter-response-alt-current="alt-resp" current-alt-filter="0"
            current-alt-group="2" filter-response-alt-summary="alt-sum" summary-alt-group="0")");
    altResp->filters.push_back(filterCurve(3));
    altSum->filters.push_back(filterCurve(2));
    resp->weighted = {filterCurve(0), filterCurve(2)};
    EXPECT_TRUE(prepare());
    // Alternative filter and sum, the weighting sum and current band, the
    // shown filter, the main sum. Previous graph and bands are empty.
    EXPECT_EQ(curveList(), (std::vector<std::string>{"1/-1h", "3/-1h", "2/-1", "4/-1", "0/1", "2/-1"}));

    const CGraphCurve* filter = curveOf(1);
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->pointCount(), kWidth);
    for (std::int32_t i : {0, 17, 99}) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(filter->x(i), kGraphLeft + i);
        EXPECT_NEAR(filter->y(i), kTop + 24.0 - filterDb(1, i), 1e-12);
    }
    EXPECT_TRUE(filter->current);
    EXPECT_DOUBLE_EQ(filter->brushSize, 1.5);
    const CGraphCurve* weighted = graph->curves()[3];
    EXPECT_NEAR(weighted->y(5), kTop + 24.0 - filterDb(2, 5), 1e-12) << "the weighted values of band 1";
    const CGraphCurve* sum = graph->curves()[5];
    EXPECT_TRUE(sum->summary);
    EXPECT_FALSE(sum->flat);
    double total = 0.0;
    for (std::int32_t f = 0; f < 4; ++f) total += filterDb(f, 42);
    EXPECT_NEAR(sum->y(42), kTop + 24.0 - total, 1e-12);
    EXPECT_EQ(surface->refreshes, 1) << "the editor refreshes after each rebuild";

    // A gain range of zero width gives no curves and nothing to draw.
    EXPECT_EQ(tree->set("gain", "max", "-24"), "");
    emit("gain", "min-max-update");
    EXPECT_FALSE(prepare());
    EXPECT_TRUE(graph->curves().count == 0);
    EXPECT_EQ(graph->drawRecords().count, 0);
}

TEST_F(CGraphFixture, ZoomedGraphPlacesPointsFromTheVisibleCorner) {
    // A graph taller than the window: its clip ends at the root's bottom.
    open(R"(current-graph="0")", R"(min="-24" max="24")", R"(width="100" height="390")");
    prepare();
    const CViewArea* area = graph->getArea();
    ASSERT_LT(area->clipRect.h, area->totalRect.h);
    const CGraphCurve* filter = curveOf(0);
    ASSERT_NE(filter, nullptr);
    // The gain maximum sits at the total top Y, whatever part is visible.
    EXPECT_NEAR(filter->y(3), area->totalRect.y + 390.0 * (24.0 - filterDb(0, 3)) / 48.0, 1e-9);
}

TEST_F(CGraphFixture, BandChangesSetOpacitiesAndFadeOnTheFrameClock) {
    struct Case {
        const char* name;
        bool showAll;
        // from / to opacity of filters 0, 1, 2 after a change from 0 to 2;
        // -1 where the filter gets no curve.
        double from[3];
        double to[3];
    };
    const Case cases[] = {
        {"shown bands only", false, {1.0, -1, 0.0}, {0.0, -1, 1.0}},
        {"all bands", true, {1.0, 0.5, 0.5}, {0.5, 0.5, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(std::string(R"(current-graph="0" fade-time="0.5")") + (c.showAll ? R"( is-show-all-graphs="1")" : ""));
        prepare();
        EXPECT_EQ(graph->fadeFraction(), 1.0) << "the document's band shows at once";
        EXPECT_FALSE(graph->isFading());

        setTime(10.0);
        set("current-graph", "2");
        EXPECT_EQ(graph->previousGraph(), 0);
        EXPECT_TRUE(graph->isFading());
        EXPECT_EQ(graph->fadeFraction(), 0.0);
        prepare();
        for (std::int32_t f = 0; f < 3; ++f) {
            SCOPED_TRACE(f);
            const CGraphCurve* curve = curveOf(f);
            if (c.from[f] < 0) {
                EXPECT_EQ(curve, nullptr);
                continue;
            }
            ASSERT_NE(curve, nullptr);
            EXPECT_EQ(curve->opacityFrom, c.from[f]);
            EXPECT_EQ(curve->opacityTo, c.to[f]);
            EXPECT_EQ(curve->fill, f != 1) << "bands in either list are filled when colorized";
        }

        setTime(10.25);
        emit("timer", "tick");
        EXPECT_DOUBLE_EQ(graph->fadeFraction(), 0.5);
        EXPECT_TRUE(graph->isFading());
        setTime(10.6);
        emit("timer", "tick");
        EXPECT_EQ(graph->fadeFraction(), 1.0);
        EXPECT_FALSE(graph->isFading());
        EXPECT_EQ(graph->previousGraph(), -1);
        EXPECT_EQ(graph->previousBands().count, 0);
        EXPECT_NE(curveOf(0), nullptr) << "the leaving band stays until the next rebuild";

        // The same band again starts nothing.
        setTime(11.0);
        set("current-graph", "2");
        EXPECT_FALSE(graph->isFading());
        EXPECT_FALSE(graph->isCurvesDirty());
    }
}

TEST_F(CGraphFixture, BandChangeRightAfterAGroupChangeShowsAtOnce) {
    open(R"(current-graph="1" fade-time="0.5")");
    prepare();
    setTime(20.0);
    emit("sel", "group-change");
    EXPECT_EQ(graph->currentGraph(), 1) << "the attribute's band again";
    EXPECT_EQ(graph->previousGraph(), -1);
    EXPECT_EQ(graph->previousBands().count, 0);
    setTime(20.05);
    set("current-graph", "3");
    EXPECT_EQ(graph->fadeFraction(), 1.0);
    EXPECT_FALSE(graph->isFading());
    setTime(20.2);
    set("current-graph", "0");
    EXPECT_EQ(graph->fadeFraction(), 0.0);
    EXPECT_TRUE(graph->isFading());
}

TEST_F(CGraphFixture, ColorizedEditorKeepsTheBandListsAndFillsThem) {
    open(R"(current-graph="1" colorized-bands-opacity="0.4")");
    surface->colorized = true;
    surface->selected = {3};
    emit("win.surface", "colorized-bands-enable-changed");
    EXPECT_EQ(graph->currentBands().count, 2);
    EXPECT_EQ(graph->currentBands()[0], 3);
    EXPECT_EQ(graph->currentBands()[1], 1);
    EXPECT_EQ(graph->previousBands().count, 1) << "the one-entry list it had";
    EXPECT_TRUE(prepare());
    EXPECT_EQ(curveList(), (std::vector<std::string>{"0/1", "0/3", "2/-1"}));

    // Fills of the two bands under the lines of all curves, in curve order.
    const CPoolList<CCurveDrawInfo>& records = graph->drawRecords();
    ASSERT_EQ(records.count, 5);
    ASSERT_EQ(graph->colorStates().count, 3);
    for (std::int32_t r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        const std::int32_t curve = r < 2 ? r : r - 2;
        EXPECT_EQ(records[r].points, graph->curves()[curve]->points.begin());
        EXPECT_EQ(records[r].rampEntry, 255);
        EXPECT_EQ(records[r].brush == nullptr, r < 2) << "fills have no brush";
        EXPECT_DOUBLE_EQ(records[r].opacity, r < 2 ? 0.4 : 1.0);
        if (r < 4) {
            EXPECT_EQ(records[r].color, &graph->colorStates()[curve]->color) << "the band's tinted hue";
        }
    }
    EXPECT_DOUBLE_EQ(records[0].peakValue, 0.0) << "damping 0: nothing at the 0 dB row";
    EXPECT_DOUBLE_EQ(records[0].edgeValue, 1.0);
    EXPECT_DOUBLE_EQ(records[0].peakPosition, 0.5) << "without a ruler the zero level stays in the middle";
    EXPECT_NE(records[4].color, &graph->colorStates()[2]->color) << "the sum keeps its slot colour";
    for (std::int32_t j = 0; j < 2; ++j) {
        double rgb[3];
        hueToRgb(j == 0 ? 0.25 : 0.75, rgb);
        for (std::int32_t c = 0; c < 3; ++c) EXPECT_EQ(graph->colorStates()[j]->input[c], rgb[c]) << "hue of band " << j;
    }

    surface->colorized = false;
    EXPECT_TRUE(prepare());
    EXPECT_EQ(graph->drawRecords().count, 3) << "no fills without colorized bands";
}

TEST_F(CGraphFixture, ZeroLevelComesFromTheGainRuler) {
    // 0 dB a quarter down a -36..12 dB ruler beside the graph.
    open(R"(current-graph="0" zero-level-ruler="win.ruler" colorized-bands-opacity="1")", R"(min="-24" max="24")",
         R"(width="100" height="48")",
         R"(<ui:min-max name="ruler-range" min="-36" max="12"/><ui:ruler name="ruler" placement="left"
              ruled-view="^.graph" min-max="^.ruler-range" hairline-lengths="4 6 8 10" ruler-size="20" label-size="10"/>)");
    surface->colorized = true;
    tree->layout();
    EXPECT_TRUE(prepare());
    EXPECT_NEAR(graph->zeroLevel(), 0.25, 1.0 / 48.0);
    ASSERT_GT(graph->drawRecords().count, 0);
    EXPECT_EQ(graph->drawRecords()[0].peakPosition, graph->zeroLevel()) << "the fill's damped row";
}

TEST_F(CGraphFixture, FadeOfZeroLengthEndsOnceTimeMovesOn) {
    open(R"(current-graph="0")");
    setTime(1.0);
    set("current-graph", "1");
    ASSERT_TRUE(graph->isFading());
    emit("timer", "tick");
    EXPECT_EQ(graph->fadeFraction(), 1.0);
    EXPECT_TRUE(graph->isFading()) << "no time has passed yet";
    setTime(1.01);
    emit("timer", "tick");
    EXPECT_FALSE(graph->isFading());
    EXPECT_EQ(graph->previousBands().count, 0);
}

TEST_F(CGraphFixture, SweepModeShowsTheLastFilter) {
    open(R"(current-graph="0" is-sum-ignores-current-graph="1")");
    set("is-sweep-mode", "1");
    EXPECT_EQ(graph->currentGraph(), 3);
    resp->sumRequests.clear();
    const std::int32_t before = resp->sumInvalidations;
    prepare();
    EXPECT_GT(resp->sumInvalidations, before);
    ASSERT_FALSE(resp->sumRequests.empty());
    EXPECT_TRUE(resp->sumRequests.back()) << "the sum leaves the swept filter out";
    set("current-graph", "1");
    EXPECT_EQ(graph->currentGraph(), 3);
}

TEST_F(CGraphFixture, WeightedCurvesOfCurrentAndPreviousBand) {
    open(R"(current-graph="1" is-use-weights="1" fade-time="1")");
    resp->weighted = resp->filters;
    prepare();
    EXPECT_EQ(curveList(), (std::vector<std::string>{"2/-1", "4/-1", "0/1", "2/-1"}));
    setTime(5.0);
    set("current-graph", "2");
    prepare();
    // While fading: weighted current, weighted previous (to 0), both filters.
    EXPECT_EQ(curveList(), (std::vector<std::string>{"2/-1", "4/-1", "4/-1", "0/1", "0/2", "2/-1"}));
    EXPECT_EQ(graph->curves()[2]->opacityFrom, 1.0);
    EXPECT_EQ(graph->curves()[2]->opacityTo, 0.0);
}

TEST_F(CGraphFixture, GluedCurvesHangFromTheSum) {
    open(R"(current-graph="1" is-glued-mode="1" is-sum-ignores-current-graph="1")");
    prepare();
    const CGraphCurve* filter = curveOf(1);
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(filter->gluedCount(), kWidth);
    for (std::int32_t i : {0, 50, 99}) {
        SCOPED_TRACE(i);
        double all = 0.0;
        for (std::int32_t f = 0; f < 4; ++f) all += filterDb(f, i);
        EXPECT_NEAR(filter->y(i), kTop + 24.0 - (all - filterDb(1, i)), 1e-12);
        EXPECT_NEAR(filter->gluedPoints[2 * i + 1], kTop + 24.0 - all, 1e-12) << "all filters, the last included";
    }

    // A shorter glued response: the points beyond it use the filter alone.
    resp->sum = filterCurve(0, 10);
    emit("resp", "update");
    prepare();
    filter = curveOf(1);
    ASSERT_EQ(filter->gluedCount(), 10);
    EXPECT_NEAR(filter->y(9), kTop + 24.0 - (filterDb(0, 9) - filterDb(1, 9)), 1e-12);
    EXPECT_NEAR(filter->y(10), kTop + 24.0 - filterDb(1, 10), 1e-12);
}

TEST_F(CGraphFixture, ResponsesWithoutValues) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        open(std::string(R"(current-graph="0")") + (shown ? R"( is-empty-filter-response-shown="1")" : ""));
        resp->filters = {{}, {0.0, 0.0}};  // the sum is empty too
        set("current-graph", "1");
        set("is-show-all-graphs", "1");
        EXPECT_TRUE(prepare()) << "filter 1 has two points";
        EXPECT_EQ(graph->drawRecords().count, shown ? 2 : 0) << "flat filter 1 is not drawn with all graphs shown";
        const CGraphCurve* empty = curveOf(0);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(curveOf(1)->flat, true);
        if (shown) {
            ASSERT_EQ(empty->pointCount(), 2);
            EXPECT_FALSE(empty->flat);
            EXPECT_FALSE(empty->hasData);
            EXPECT_DOUBLE_EQ(empty->y(0), kTop + 24.0);
            EXPECT_DOUBLE_EQ(empty->x(1), kGraphLeft + 100.0);
        } else {
            EXPECT_EQ(empty->pointCount(), 0);
            EXPECT_TRUE(empty->flat);
        }
    }
}

// Catmull-Rom through the normalised gains (v - min) / span of `values`.
double catmullRom(const std::vector<double>& values, double t) {
    const auto m = static_cast<std::int32_t>(values.size());
    auto at = [&](std::int32_t i) { return (values[std::clamp(i, 0, m - 1)] + 24.0) / 48.0; };
    const double u = (m - 1) * t;
    const auto g = static_cast<std::int32_t>(std::floor(u));
    const double f = u - g;
    const double p0 = at(g - 1), p1 = at(g), p2 = at(g + 1), p3 = at(g + 2);
    const double f2 = f * f, f3 = f2 * f;
    return 0.5 * (2 * p1 + (p2 - p0) * f + (2 * p0 - 5 * p1 + 4 * p2 - p3) * f2 + (3 * p1 - p0 - 3 * p2 + p3) * f3);
}

TEST_F(CGraphFixture, CurveValuesFollowCatmullRom) {
    open(R"(current-graph="2" filter-response-alt-summary="alt-sum" summary-alt-group="0")");
    altSum->sum = filterCurve(3);
    prepare();
    struct Case {
        std::int32_t key;
        const std::vector<double> values;
    };
    const Case cases[] = {{2, filterCurve(2)}, {-1, filterCurve(3)}};  // -1: the first sum, the hidden one
    for (const Case& c : cases) {
        for (const double x : {0.0, 0.123, 0.5, 0.777, 0.99, 1.0}) {
            SCOPED_TRACE(std::to_string(c.key) + " at " + std::to_string(x));
            bool found = false;
            EXPECT_NEAR(graph->getCurveValueAt(c.key, &found, x, -7.0), catmullRom(c.values, x), 1e-12);
            EXPECT_TRUE(found);
        }
    }
    bool found = true;
    EXPECT_EQ(graph->getCurveValueAt(2, &found, 1.02, -7.0), -7.0) << "right of the graph";
    EXPECT_FALSE(found);
    EXPECT_NEAR(graph->getCurveValueAt(2, &found, -0.3, -7.0), (filterDb(2, 0) + 24.0) / 48.0, 1e-12);
    EXPECT_TRUE(found) << "left of it: the first point";
    EXPECT_NEAR(graph->getCurveValueAt(2, nullptr, 1.0, -7.0), (filterDb(2, 99) + 24.0) / 48.0, 1e-12);
    EXPECT_EQ(graph->getCurveValueAt(0, &found, 0.5, -7.0), -7.0) << "band 0 has no curve";
    EXPECT_FALSE(found);
}

TEST_F(CGraphFixture, NearestPointOfSumOrCurrentCurve) {
    open(R"(current-graph="1")");
    resp->sum = std::vector<double>(kWidth, 0.0);  // a line at 24 pixels below the top
    resp->filters[1] = std::vector<double>(kWidth, 10.0);
    prepare();
    double nx = -1, ny = -1;
    EXPECT_NEAR(graph->findNearestCurvePoint(50.25, 10.0, nx, ny, false, 40.0), 14.0, 1e-12);
    EXPECT_NEAR(nx, 50.25, 1e-12);
    EXPECT_NEAR(ny, 24.0, 1e-12);
    EXPECT_NEAR(graph->findNearestCurvePoint(50.25, 10.0, nx, ny, true, 40.0), 4.0, 1e-12) << "the current filter";
    EXPECT_NEAR(ny, 14.0, 1e-12);
    // Beyond the last point: the distance to the end.
    EXPECT_NEAR(graph->findNearestCurvePoint(102.0, 28.0, nx, ny, false, 40.0), 5.0, 1e-12);
    EXPECT_NEAR(nx, 99.0, 1e-12);
    // Nothing within the maximum.
    EXPECT_EQ(graph->findNearestCurvePoint(50.0, 47.0, nx, ny, false, 12.0), 12.0);
    EXPECT_EQ(nx, 0.0);
    EXPECT_EQ(ny, 0.0);
}

TEST_F(CGraphFixture, BandModeChangeResetsTheWeightOfAnExistingFilter) {
    open("");
    for (const std::int32_t index : {2, 4, -1, 0}) {
        CAttrMap args;
        args.setInt("index", index);
        CError* error = graph->runEvent("band-mode-changed", args);
        EXPECT_EQ(error, nullptr);
        CError::destroy(error);
    }
    EXPECT_EQ(resp->resets, (std::vector<std::int32_t>{2, 0}));
}

TEST_F(CGraphFixture, EmptyGraphWaitsForItsSize) {
    open(R"(current-graph="0")", R"(min="-24" max="24")", R"(width="0" height="48")");
    EXPECT_FALSE(prepare());
    EXPECT_TRUE(resp->grids.empty());
    EXPECT_EQ(graph->curves().count, 0);
    EXPECT_TRUE(graph->isCurvesDirty()) << "the rebuild is still owed";
    EXPECT_EQ(surface->refreshes, 0);
}

TEST_F(CGraphFixture, MissingMainCalculatorBuildsNothing) {
    open(R"(current-graph="0" filter-response="nowhere" filter-response-alt-summary="alt-sum" summary-alt-group="0")");
    altSum->filters.push_back(filterCurve(1));
    EXPECT_TRUE(prepare()) << "the alternative sum alone";
    EXPECT_EQ(curveList(), (std::vector<std::string>{"3/-1h"}));
    set("is-sweep-mode", "1");
    EXPECT_EQ(graph->currentGraph(), 0);
    CAttrMap args;
    args.setInt("index", 0);
    CError::destroy(graph->runEvent("band-mode-changed", args));
}

TEST_F(CGraphFixture, RefreshErrorIsPrintedAfterAllCurves) {
    open(R"(current-graph="0")");
    surface->failRefresh = true;
    CError* error = graph->rebuildCurves();
    ASSERT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_EQ(curveList(), (std::vector<std::string>{"0/0", "2/-1"}));
    emit("resp", "update");
    EXPECT_TRUE(prepare()) << "prepare prints it and draws";
}

}  // namespace
}  // namespace qor
