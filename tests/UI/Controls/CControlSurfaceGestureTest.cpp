// Pointer gestures end to end: events through the surface's handler table,
// points found where the drawing pass put them, values on the audio side,
// the undo history, and the next drawing pass.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CInterpTable.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterGenArrayItem.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CFilterGenParams.h"
#include "UI/CFilterResponse.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CGraph.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using test::Lines;

// At precision 0 a wheel step of 1 is 0.2 of the bandwidth's range.
constexpr double kWheelStep = 0.2;

// "test:db-peak": the cookbook's generator with its "gain" read in dB, as
// the band parameters hold it.
class CDbGainRBJGen : public CAudioFilterRBJGen {
public:
    static CObject* create() { return new CDbGainRBJGen(); }
    void generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                  double sampleRate) override {
        std::vector<double> values(params.values, params.values + params.valueCount);
        const auto* gain = params.names ? params.names->find("gain") : nullptr;
        if (gain && gain->value >= 0 && gain->value < params.valueCount) {
            values[static_cast<std::size_t>(gain->value)] = std::pow(10.0, values[gain->value] / 20.0);
        }
        CFilterGenParams linear = params;
        linear.values = values.data();
        CAudioFilterRBJGen::generate(program, linear, context, sampleRate);
    }
};

// A band layer "L" with bands at 100, 200 and 400 Hz and 0 dB over the
// 20 Hz..20 kHz log range and ±24 dB.
class CControlSurfaceGestureTest : public test::CControlSurfaceFixture {
protected:
    // `graph`: a response graph over the surface whose curves the band
    // parameters' peaking filters make.
    void openBands(bool graph = false) {
        if (graph) {
            test::registerCreator("ui:graph", &CGraph::create, &CGraph::initHandlerTable);
            test::registerCreator("ui:filter-response", &CFilterResponse::create, &CFilterResponse::initHandlerTable);
            test::registerCreator("audio:fltgen-array", &CAudioFilterGenArray::create);
            test::registerCreator("audio:fltgen-array-item", &CAudioFilterGenArrayItem::create);
            test::registerCreator("test:db-peak", &CDbGainRBJGen::create);
        }
        const std::string graphXml =
            graph ? R"(<ui:graph name="graph" placement="overlay" width="200" height="100" filter-response="resp"
                                 min-max-freq="freq-range" min-max-gain="gain-range" control-surface="^"
                                 group-selector="sel" fade-timer="timer" is-show-all-graphs="1"/>)"
                  : "";
        const std::string responseXml =
            graph ? R"(<test:db-peak name="peak" type="6"/>
                       <audio:fltgen-array name="gens"><audio:fltgen-array-item name="i1" gen="peak" index="1"/>
                       </audio:fltgen-array>
                       <ui:filter-response name="resp" combo-mode="max" combo-mode-peak="max" gen-array="gens">
                         <ui:ui-param name="filter-count-param" bridge="csCount" group-selector="0"/>
                         <ui:ui-param name="filter-type-param" bridge="csMode" group-selector="0"/>
                         <ui:ui-param name="freq" bridge="csFreq" group-selector="0" genname="freq"/>
                         <ui:ui-param name="gain" bridge="csGain" group-selector="0" genname="gain"/>
                         <ui:ui-param name="bw" bridge="csBw" group-selector="0" genname="bw"/>
                       </ui:filter-response>
                       <ui:update-timer name="timer"/><ui:param-group-selector name="sel"/>)"
                  : "";
        ASSERT_NO_FATAL_FAILURE(openSurface(graph ? R"(graph=".graph")" : "",
                                            bandLayer("L", R"(is-editable="1")") + graphXml, responseXml));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        ASSERT_EQ(record(0)->pointCount, 3);
        // Apart: at their default frequencies the bands share pixels.
        preset("win.cs.L.ui-param-x", 0, std::log(40.0 / 20.0) / std::log(1000.0));
        preset("win.cs.L.ui-param-x", 2, std::log(4000.0 / 20.0) / std::log(1000.0));
        ASSERT_NO_FATAL_FAILURE(frame());
    }
    // The layout's geometry pass and the next frame's preparation. The
    // test has no point images, so each drawn point gets a hit box of 8
    // pixels.
    void frame() {
        const CViewArea* area = cs->getArea();
        ASSERT_NE(area, nullptr);
        ASSERT_EQ(test::takeMessage(cs->handleViewAreaUpdate(area->totalRect, area->clipRect)), "");
        cs->prepare();
        for (CControlSurfaceStructs::CDrawnPointRecord& drawn : cs->drawnPoints) {
            drawn.hitX = drawn.x - 4.0;
            drawn.hitY = drawn.y - 4.0;
            drawn.hitWidth = drawn.hitHeight = 8.0;
        }
    }
    const CControlSurfaceStructs::CDrawnPointRecord* drawn(std::int32_t point) {
        for (const auto& d : cs->drawnPoints) {
            if (d.layer == 0 && d.point == point) return &d;
        }
        ADD_FAILURE() << "band " << point << " not drawn";
        return nullptr;
    }
    void send(const char* event, double x, double y, const std::string& params = "") {
        ASSERT_EQ(pointer(event, x, y, params), "") << event;
    }
    // A click, or the two clicks of a double click, at (x, y).
    void click(double x, double y, bool twice = false) {
        ASSERT_NO_FATAL_FAILURE(send("mouse-press", x, y, "button=76 is-button-l"));
        ASSERT_NO_FATAL_FAILURE(send("mouse-release", x, y, "button=76"));
        if (twice) {
            ASSERT_NO_FATAL_FAILURE(send("mouse-press", x, y, "button=76 is-button-l is-double-click"));
            ASSERT_NO_FATAL_FAILURE(send("mouse-release", x, y, "button=76"));
        }
        drain();
        ASSERT_NO_FATAL_FAILURE(frame());
    }
    void drag(double x, double y, double dx, double dy) {
        ASSERT_NO_FATAL_FAILURE(send("mouse-press", x, y, "button=76 is-button-l"));
        ASSERT_NO_FATAL_FAILURE(send("mouse-move", x + dx / 2, y + dy / 2, "button=76 is-button-l"));
        ASSERT_NO_FATAL_FAILURE(send("mouse-move", x + dx, y + dy, "button=76 is-button-l"));
        ASSERT_NO_FATAL_FAILURE(send("mouse-release", x + dx, y + dy, "button=76"));
        drain();
        ASSERT_NO_FATAL_FAILURE(frame());
    }

    CControlSurface* cs = nullptr;
};

TEST_F(CControlSurfaceGestureTest, DraggingABandMovesItOnTheAudioSideAsOneUndoStepAndRedrawsIt) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    const auto* before = drawn(1);
    ASSERT_NE(before, nullptr);
    const double x = before->x;
    const double y = before->y;
    const double w = cs->plotRect.w;
    const double h = cs->plotRect.h;
    const Lines history0 = history();

    ASSERT_NO_FATAL_FAILURE(send("mouse-move", x, y));
    ASSERT_NO_FATAL_FAILURE(send("mouse-press", x, y, "button=76 is-button-l"));
    // Thirty pixels right and up, in three steps.
    for (std::int32_t step = 1; step <= 3; ++step) {
        ASSERT_NO_FATAL_FAILURE(send("mouse-move", x + 10.0 * step, y - 10.0 * step, "button=76 is-button-l"));
    }
    ASSERT_NO_FATAL_FAILURE(send("mouse-release", x + 30.0, y - 30.0, "button=76"));
    drain();

    // 30 px of the plot's width on the log range, 30 px of its height on ±24 dB.
    EXPECT_NEAR(audio("csFreq", 1), 200.0 * std::pow(1000.0, 30.0 / w), 1e-6 * 200.0);
    EXPECT_NEAR(audio("csGain", 1), 48.0 * 30.0 / h, 1e-6);
    EXPECT_NEAR(audio("csFreq", 0), 40.0, 1e-6) << "the other bands stay";
    EXPECT_NEAR(audio("csGain", 2), 0.0, 1e-9);
    const Lines history1 = history();
    ASSERT_EQ(history1.size(), history0.size() + 1);
    EXPECT_EQ(history1.back().rfind("Control point position change", 0), 0u) << history1.back();

    ASSERT_NO_FATAL_FAILURE(frame());
    const auto* after = drawn(1);
    ASSERT_NE(after, nullptr);
    // The drawn x spans the plot's width less one pixel.
    EXPECT_NEAR(after->x, x + 30.0 * (w - 1.0) / w, 1e-6);
    EXPECT_NEAR(after->y, y - 30.0, 1e-6);
}

// On a counted layer the graph's curves come from the band parameters
// through the filter generators: a dragged band's peak follows it.
TEST_F(CControlSurfaceGestureTest, DraggingABandMovesThePeakOfTheResponseCurves) {
    ASSERT_NO_FATAL_FAILURE(openBands(true));
    auto* graph = dynamic_cast<CGraph*>(object("win.cs.graph"));
    ASSERT_NE(graph, nullptr);
    const auto sumAt = [&](double frequency) {
        graph->updateFrequencyRange();
        EXPECT_EQ(test::takeMessage(graph->rebuildCurves()), "");
        bool found = false;
        const double v = graph->getCurveValueAt(-1, &found, std::log(frequency / 20.0) / std::log(1000.0), -1.0);
        EXPECT_TRUE(found) << frequency << " Hz";
        return v * 48.0 - 24.0;  // dB
    };
    const double to = 200.0 * std::pow(1000.0, 30.0 / cs->plotRect.w);
    EXPECT_NEAR(sumAt(to), 0.0, 1e-6) << "flat while every band is at 0 dB";

    const auto* band = drawn(1);
    ASSERT_NE(band, nullptr);
    ASSERT_NO_FATAL_FAILURE(drag(band->x, band->y, 30.0, -30.0));
    const double gain = audio("csGain", 1);
    ASSERT_NEAR(audio("csFreq", 1), to, 1e-6 * to);
    ASSERT_GT(gain, 10.0);
    // The sum's grid steps a few tenths of a percent past the centre.
    EXPECT_NEAR(sumAt(to), gain, 0.05) << "the peak sits on the band's new place";
    EXPECT_LT(sumAt(200.0), gain - 1.0) << "the old place is off the peak";
    EXPECT_NEAR(sumAt(10000.0), 0.0, 0.05) << "far from every band";

    // Down below zero: the peak turns into a dip.
    band = drawn(1);
    ASSERT_NE(band, nullptr);
    ASSERT_NO_FATAL_FAILURE(drag(band->x, band->y, 0.0, 60.0));
    const double cut = audio("csGain", 1);
    ASSERT_LT(cut, -5.0);
    EXPECT_NEAR(sumAt(to), cut, 0.05);
}

TEST_F(CControlSurfaceGestureTest, WheelOverABandChangesItsBandwidthOnTheAudioSide) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    const auto* band = drawn(2);
    ASSERT_NE(band, nullptr);
    const double x = band->x;
    const double y = band->y;
    const Lines history0 = history();

    ASSERT_NO_FATAL_FAILURE(send("mouse-move", x, y));
    ASSERT_EQ(cs->hoveredPoint, (CControlSurfaceStructs::CPointPair{0, 2}));
    ASSERT_NO_FATAL_FAILURE(send("mouse-wheel", x, y, "delta=1"));
    drain();
    EXPECT_NEAR(audio("csBw", 2), 0.5 + kWheelStep, 1e-9);
    EXPECT_NEAR(audio("csBw", 1), 0.5, 1e-9) << "only the hovered band";

    ASSERT_NO_FATAL_FAILURE(send("mouse-wheel", x, y, "delta=-2 is-shift"));
    drain();
    EXPECT_NEAR(audio("csBw", 2), 0.5 + kWheelStep - 2.0 * kWheelStep / 1.5, 1e-9) << "shift: finer steps";
    // The second event closed the first one's step.
    EXPECT_EQ(history().size(), history0.size() + 1);
}

using Points = std::vector<std::pair<double, double>>;

// The curve a generator samples from the points: cubic, density 0.5.
std::vector<double> curveOf(const Points& points) {
    constexpr std::int32_t kGrid = 64;
    std::vector<double> xs, ys, out(kGrid);
    for (const auto& [x, y] : points) {
        xs.push_back(x);
        ys.push_back(y);
    }
    CInterpTable table;
    table.init(kGrid, false, 0.5);
    table.interpolate(xs.data(), ys.data(), static_cast<std::int32_t>(points.size()), out.data(), kGrid, 0.0, 1);
    return out;
}

TEST_F(CControlSurfaceGestureTest, SimpleXYPointsAddedMovedAndRemovedByThePointerReachTheCurve) {
    ASSERT_NO_FATAL_FAILURE(openSurface(R"(is-simple-xy-param-mode="1" is-dblclick-add-point="1")",
                                        xyLayer("C", R"(is-editable="1")")));
    cs = surface();
    ASSERT_NE(cs, nullptr);
    ASSERT_NO_FATAL_FAILURE(frame());
    const CViewRect plot = cs->plotRect;
    // View pixels of a point at plot fractions (u, v), as a new point reads them.
    const auto at = [&](double u, double v) { return std::make_pair(plot.x + u * plot.w, plot.y + (1 - v) * plot.h); };

    // Double click on empty space: a point at (0.3, 0.6) between the first two.
    const auto [ax, ay] = at(0.3, 0.6);
    ASSERT_NO_FATAL_FAILURE(click(ax, ay, true));
    ASSERT_EQ(record(0)->pointCount, 4);

    // The middle default point, dragged 20 px right and 10 px up.
    const auto* middle = drawn(2);
    ASSERT_NE(middle, nullptr);
    ASSERT_NEAR(audio("csXY", 2, 0, 0), 0.5, 1e-9);
    ASSERT_NO_FATAL_FAILURE(drag(middle->x, middle->y, 20.0, -10.0));

    // The added point: a click selects it, a double click removes it.
    const auto* added = drawn(1);
    ASSERT_NE(added, nullptr);
    ASSERT_NEAR(audio("csXY", 1, 0, 0), 0.3, 1e-6);
    ASSERT_NO_FATAL_FAILURE(click(added->x, added->y, true));

    const Points expected = {{0.1, 0.2}, {0.5 + 20.0 / plot.w, 0.5 + 10.0 / plot.h}, {0.9, 0.8}};
    Points actual;
    ASSERT_EQ(record(0)->uiParamXY->getElementCount(0), 3);
    for (std::int32_t i = 0; i < 3; ++i) actual.emplace_back(audio("csXY", i, 0, 0), audio("csXY", i, 0, 1));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].first, expected[i].first, 1e-6) << "point " << i;
        EXPECT_NEAR(actual[i].second, expected[i].second, 1e-6) << "point " << i;
    }
    const std::vector<double> want = curveOf(expected);
    const std::vector<double> got = curveOf(actual);
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << "grid entry " << k;
}

}  // namespace
}  // namespace qor
