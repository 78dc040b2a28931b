// Response curves drawn by the headless pass against golden images at
// scales 1 and 2: four bell-shaped bands and their sum, colorized by the
// curve editor, with the fills damped to 0 and to 0.5 at the 0 dB row; the
// glued and the weighted modes; and a graph over its grid lines, under its
// sample-rate marks, between its rulers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "Audio/CAudioInterfaceClient.h"
#include "UI/CMinMax.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/Controls/CGraph.h"
#include "UI/Controls/CGraphLogLines.h"
#include "UI/Controls/CGraphSampleRate.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/GraphSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

using Pixel = std::array<std::uint8_t, 3>;

constexpr double kWidth = 200, kHeight = 100;

std::string place(double left) {
    return "placement=\"overlay\" outer-border=\"L" + std::to_string(static_cast<int>(left)) +
           " T10\" width=\"85\" height=\"80\"";
}

// Two graphs of 85 × 80 units side by side: fills damped to 0 (left) and
// to 0.5 (right) at the 0 dB row, the middle of the ±24 dB range.
std::unique_ptr<test::CViewScene> load() {
    test::registerGraphCreators();
    const std::string body = test::graphServices(4) +
                             test::graphElement("damped", place(10), "colorized-bands-opacity-damping=\"0\"") +
                             test::graphElement("half", place(105), "colorized-bands-opacity-damping=\"0.5\"");
    auto scene = std::make_unique<test::CViewScene>(test::sceneDocument(body, kWidth, kHeight), kWidth, kHeight);
    EXPECT_EQ(scene->loadError, "");
    return scene;
}

TEST(GraphCurvesGolden, ColorizedBandsAndSumMatchTheirGoldensAtScalesOneAndTwo) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto scene = load();
        if (!scene->loadError.empty()) return;
        ASSERT_EQ(scene->render(scale, 0), "");
        test::expectMatchesGolden(scene->surface(), scale == 1.0 ? "graph-curves-100" : "graph-curves-200");

        const Pixel back{30, 60, 90};
        const auto at = [&](double x, double y) {
            return scene->pixelAt(static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale));
        };
        // Away from every bell the sum runs along the 0 dB row (y 50) in
        // white; with damping 0 nothing of a fill shows just under it.
        const Pixel sumLine = at(10 + 0.98 * 85, 50);
        for (const std::uint8_t c : sumLine) EXPECT_GE(c, 180) << "the white sum line over the band lines";
        EXPECT_EQ(at(9, 50), back) << "nothing outside the graph";
        // The first bell (9 dB at 0.15 of the width) is filled between the
        // curve and the 0 dB row; damped to 0 the fill fades out towards the
        // row, damped to 0.5 it stays visible there.
        const double peakX = 0.15 * 85;
        EXPECT_NE(at(10 + peakX, 45), back) << "fill under the peak";
        const Pixel nearRowDamped = at(10 + peakX, 49), nearRowHalf = at(105 + peakX, 49);
        const auto distance = [&](const Pixel& p) {
            return std::abs(p[0] - back[0]) + std::abs(p[1] - back[1]) + std::abs(p[2] - back[2]);
        };
        EXPECT_LT(distance(nearRowDamped), distance(nearRowHalf)) << "damping 0 fades more at the 0 dB row";
    }
}

std::int32_t distance(const Pixel& p, const Pixel& q) {
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
}

// The row of `db` in a graph 80 units high at y 10 over ±24 dB.
double rowOf(double db) { return 10 + 80 * (24 - db) / 48; }

// Left, glued: each band hangs from the sum, its fill between the sum and
// the sum without it. Right, weighted: the level-weighted curve of the
// current band 0 in gold over the bands and the sum.
TEST(GraphCurvesGolden, GluedAndWeightedModesMatchTheirGoldensAtScalesOneAndTwo) {
    test::registerGraphCreators();
    const std::string body =
        test::graphServices(4) +
        test::graphElement("glued", place(10), R"(is-glued-mode="1" colorized-bands-opacity-damping="0.5")") +
        test::graphElement("weighted", place(105),
                           R"(is-use-weights="1" brush-size-weighted="2" weighted-color="/Gold" )"
                           R"(colorized-bands-opacity-damping="0.5")");
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        test::CViewScene scene(test::sceneDocument(body, kWidth, kHeight), kWidth, kHeight);
        ASSERT_EQ(scene.loadError, "");
        ASSERT_EQ(scene.render(scale, 0), "");
        test::expectMatchesGolden(scene.surface(), scale == 1.0 ? "graph-modes-100" : "graph-modes-200");

        const auto at = [&](double x, double y) {
            return scene.pixelAt(static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale));
        };
        const double peakX = 0.15 * 85;
        // Under the first bell (9 dB) the glued band's line is the sum less
        // the band, the 0 dB row, and its fill reaches up to the sum.
        const Pixel gluedLine = at(10 + peakX, 50), plainRow = at(105 + peakX, 50);
        EXPECT_GT(distance(gluedLine, test::kBackPixel), 60) << "the glued band's line on the 0 dB row";
        EXPECT_NE(gluedLine, plainRow) << "the unglued band's line is at its peak, not on the row";
        EXPECT_NE(at(10 + peakX, rowOf(4.5)), test::kBackPixel) << "the glued fill between the row and the sum";
        // The weighted curve of band 0 peaks at the weighted 9 dB, below the
        // band's own peak.
        const Pixel gold{250, 190, 40};
        // The 2-unit line straddles its row; its most golden pixel within a
        // pixel of the row.
        const auto column = static_cast<std::int32_t>((105 + peakX) * scale);
        const auto row = static_cast<std::int32_t>(rowOf(test::halfWeighted(9.0)) * scale);
        std::int32_t nearest = 765;
        for (std::int32_t y = row - 1; y <= row + 1; ++y) nearest = std::min(nearest, distance(scene.pixelAt(column, y), gold));
        EXPECT_LT(nearest, 60) << "the weighted curve";
        EXPECT_GT(distance(at(105 + peakX, rowOf(9.0) - 3), gold), 200) << "nothing gold above the band's peak";
        auto* weighted = dynamic_cast<CGraph*>(scene.view("win.weighted"));
        ASSERT_NE(weighted, nullptr);
        EXPECT_EQ(weighted->curves().count, 7) << "sum, weighted band 0, four bands, sum";
    }
}

// "test:client": an interface client with no audio side behind it; it keeps
// the host rate a client starts with (44100 Hz).
class CSceneClient : public CAudioInterfaceClient {
public:
    static CObject* create() { return new CSceneClient(); }
    CError* init() override { return CObject::init(); }
};

std::string plotRuler(const char* name, const char* placement, const std::string& more) {
    const std::string along = placement[0] == 'l' ? "height" : "width";
    return std::string("<ui:ruler name=\"") + name + "\" placement=\"" + placement + "\" " + along +
           "=\"100%\" ruled-view=\"^.plot\" hairline-lengths=\"3 5 7 9\" is-show-hairlines=\"true\" "
           "is-show-labels=\"true\" color=\"White\" " + more + "/>";
}

// A frame of 280 × 200 units at (20, 20): the gain ruler (±24 dB) left, the
// frequency ruler (20 Hz..50 kHz) below, and in the plot of 252 × 184 units
// the grid lines (decades, every 6 dB), the graph of four bands whose zero
// level comes from the gain ruler, and the marks at 22050 Hz (host) and
// 44100 Hz (processing at twice the host rate).
TEST(GraphCurvesGolden, GraphWithGridMarksAndRulersMatchesItsGoldensAtScalesOneAndTwo) {
    test::registerGraphCreators();
    test::registerSceneCreator("test:client", &CSceneClient::create, &CAudioInterfaceClient::initHandlerTable);
    test::registerSceneCreator("ui:sample-rate-monitor", &CSampleRateMonitor::create,
                               &CSampleRateMonitor::initHandlerTable);
    test::registerSceneCreator("ui:graph-log-lines", &CGraphLogLines::create, &CGraphLogLines::initHandlerTable);
    test::registerSceneCreator("ui:graph-sample-rate", &CGraphSampleRate::create, &CGraphSampleRate::initHandlerTable);
    test::registerSceneCreator("ui:ruler", &CRuler::create, &CRuler::initHandlerTable);
    test::registerSceneCreator("ui:ruler-area", &CRulerArea::create, &CView::initHandlerTable);
    const std::string plot = R"(placement="overlay" width="252" height="184")";
    const std::string body =
        test::graphServices(4, 50000) +
        R"(<test:client name="client"/>
           <ui:sample-rate-monitor name="monitor" interface-client="ui.win.client">
             <ui:ui-param name="quality-param" is-simple-attr="1" simple-min-value="-9" simple-max-value="9"/>
             <ui:ui-param name="host-quality-param" is-simple-attr="1" simple-min-value="-9" simple-max-value="9"/>
           </ui:sample-rate-monitor>
           <test:draw-view name="frame" placement="overlay" outer-border="L20 T20" width="280" height="200">)" +
        plotRuler("gain", "left",
                  R"(min-max="ui.win.gain" ruler-stepping="3/6/12" ruler-size="28" label-size="12" label-shift="12" )"
                  R"(label-format="%g" label-text-align="right" label-area-path="ui.win.gain-labels")") +
        plotRuler("freq", "bottom",
                  R"(min-max="ui.win.freq" ruler-stepping="1/1/1" ruler-size="16" label-shift="12" label-size="24" )"
                  R"(label-format="%.0f" is-hide-overlapping-labels="true" label-area-path="ui.win.freq-labels")") +
        R"(<test:draw-view name="plot" placement="full" width="252" height="184">
             <ui:graph-log-lines name="grid" )" + plot +
        R"( line-color="/Teal" min-max-freq="ui.win.freq" min-max-gain="ui.win.gain" gain-step="6"/>)" +
        test::graphElement("graph", plot,
                           R"(zero-level-ruler="ui.win.frame.gain" colorized-bands-opacity-damping="0")") +
        R"(<ui:graph-sample-rate name="marks" )" + plot +
        R"( sample-rate-color="/Red" sample-rate-monitor="ui.win.monitor" min-max-freq="ui.win.freq"/>
           </test:draw-view></test:draw-view>
           <ui:ruler-area name="gain-labels" placement="overlay" text-color="/White"/>
           <ui:ruler-area name="freq-labels" placement="overlay" text-color="/Gold"/>)";
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        test::CViewScene scene(test::sceneDocument(body, 320, 240), 320, 240);
        ASSERT_EQ(scene.loadError, "");
        ASSERT_EQ(test::loadFontFile("dejavu", std::string(QOR_FONT_DIR) + "/small.fnt"), "");
        for (const char* name : {"win.frame.gain", "win.frame.freq"}) {
            ASSERT_EQ(test::errorText(scene.view(name)->setAttribute("font-name", "shared::dejavu", true)), "");
        }
        ASSERT_EQ(test::errorText(scene.object("win.monitor.quality-param")->setAttribute("shared-attribute-value", "2", true)), "");
        ASSERT_EQ(test::errorText(scene.object("win.monitor.host-quality-param")->setAttribute("shared-attribute-value", "0", true)), "");
        ASSERT_EQ(scene.render(scale, 0), "");
        scene.invalidateAll();
        ASSERT_EQ(scene.render(scale, 0), "") << "the monitor's rates reach the marks, the fonts the rulers";
        test::expectMatchesGolden(scene.surface(), scale == 1.0 ? "graph-ruled-100" : "graph-ruled-200");

        auto* graph = dynamic_cast<CGraph*>(scene.view("win.frame.plot.graph"));
        ASSERT_NE(graph, nullptr);
        EXPECT_NEAR(graph->zeroLevel(), 0.5, 1.0 / 184) << "the 0 dB row of the gain ruler";
        // The processing mark, above the grid, at ln(44100 / 20) / ln(2500)
        // of the plot's width less one pixel, where no curve runs.
        const double plotX = 48 * scale, plotY = 20 * scale;
        const auto column = static_cast<std::int32_t>(
            plotX + std::floor((252 * scale - 1) * std::log(44100.0 / 20) / std::log(2500.0) + 0.5));
        EXPECT_EQ(scene.pixelAt(column, static_cast<std::int32_t>(plotY + 12 * scale)), (Pixel{255, 0, 0}));
    }
}

}  // namespace
}  // namespace qor
