// The grid lines and sample-rate marks of a response graph drawn by the
// headless pass on a plain background, against golden images at scales 1
// and 2, with the lines' places and colours checked pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "Audio/CAudioInterfaceClient.h"
#include "UI/CMinMax.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CGraphLogLines.h"
#include "UI/Controls/CGraphSampleRate.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using Pixel = std::array<std::uint8_t, 3>;

// "test:client": an interface client with no audio side behind it; it keeps
// the host rate a client starts with (44100 Hz).
class CDetachedClient : public CAudioInterfaceClient {
public:
    static CObject* create() { return new CDetachedClient(); }
    CError* init() override { return CObject::init(); }
};

void registerGridCreators() {
    test::registerControlCreators();
    test::registerSceneCreator("test:client", &CDetachedClient::create, &CAudioInterfaceClient::initHandlerTable);
    test::registerSceneCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    test::registerSceneCreator("ui:sample-rate-monitor", &CSampleRateMonitor::create,
                               &CSampleRateMonitor::initHandlerTable);
    test::registerSceneCreator("ui:graph-log-lines", &CGraphLogLines::create, &CGraphLogLines::initHandlerTable);
    test::registerSceneCreator("ui:graph-sample-rate", &CGraphSampleRate::create, &CGraphSampleRate::initHandlerTable);
}

constexpr double kGridWidth = 200, kGridHeight = 100;

// A graph 181 × 81 units at (10, 10): decades over 20 Hz..50 kHz, gain lines
// every 6 dB over ±24 dB, marks at 22050 Hz (host) and 44100 Hz (processing,
// twice the host rate).
std::unique_ptr<test::CViewScene> loadGrid() {
    registerGridCreators();
    const std::string body =
        R"(<ui:min-max name="freq" min="20" max="50000" is-log="1"/>
           <ui:min-max name="gain" min="-24" max="24"/>
           <test:client name="client"/>
           <ui:sample-rate-monitor name="monitor" interface-client="ui.win.client">
             <ui:ui-param name="quality-param" is-simple-attr="1" simple-min-value="-9" simple-max-value="9"/>
             <ui:ui-param name="host-quality-param" is-simple-attr="1" simple-min-value="-9" simple-max-value="9"/>
           </ui:sample-rate-monitor>
           <ui:graph-log-lines name="grid" placement="overlay" outer-border="L10 T10" width="181" height="81"
               line-color="/Teal" min-max-freq="ui.win.freq" min-max-gain="ui.win.gain" gain-step="6"/>
           <ui:graph-sample-rate name="marks" placement="overlay" outer-border="L10 T10" width="181" height="81"
               sample-rate-color="/Red" sample-rate-monitor="ui.win.monitor" min-max-freq="ui.win.freq"/>)";
    auto scene = std::make_unique<test::CViewScene>(test::sceneDocument(body, kGridWidth, kGridHeight), kGridWidth,
                                                    kGridHeight);
    EXPECT_EQ(scene->loadError, "");
    if (!scene->loadError.empty()) return scene;
    EXPECT_EQ(test::errorText(scene->object("win.monitor.quality-param")->setAttribute("shared-attribute-value", "2", true)), "");
    EXPECT_EQ(test::errorText(scene->object("win.monitor.host-quality-param")->setAttribute("shared-attribute-value", "0", true)), "");
    auto* monitor = dynamic_cast<CSampleRateMonitor*>(scene->object("win.monitor"));
    EXPECT_NE(monitor, nullptr);
    if (monitor) {
        EXPECT_DOUBLE_EQ(monitor->getHostRate(), 44100.0);
        EXPECT_DOUBLE_EQ(monitor->getProcessingRate(), 88200.0);
    }
    return scene;
}

TEST(GraphGridGolden, GridLinesAndMarksMatchTheirGoldensAtScalesOneAndTwo) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto scene = loadGrid();
        if (!scene->loadError.empty()) return;
        ASSERT_EQ(scene->render(scale, 0), "");
        ASSERT_EQ(scene->render(scale, 0), "") << "the monitor's rates reach the marks";
        test::expectMatchesGolden(scene->surface(), scale == 1.0 ? "graph-grid-100" : "graph-grid-200");

        const Pixel back{30, 60, 90}, teal{40, 200, 180}, red{255, 0, 0};
        const auto at = [&](double x, double y) {
            return scene->pixelAt(static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale));
        };
        const double right = 10 + (181 * scale - 1) / scale;  // the last pixel column, in units
        EXPECT_EQ(at(10, 50), teal) << "left border line";
        EXPECT_EQ(at(right, 50), teal) << "right border line";
        EXPECT_EQ(at(50, 10), teal) << "top gain line";
        EXPECT_EQ(at(9, 50), back) << "nothing outside the graph";
        // The marks sit above the grid: ln(22050 / 20) / ln(2500) and
        // ln(44100 / 20) / ln(2500) of the width less one pixel.
        const double w = 181 * scale - 1;
        const auto column = [&](double hz) {
            return static_cast<std::int32_t>(10 * scale + std::floor(w * std::log(hz / 20) / std::log(2500.0) + 0.5));
        };
        const std::int32_t host = column(22050), processing = column(44100);
        EXPECT_EQ(scene->pixelAt(host, static_cast<std::int32_t>(30 * scale)), red) << "host mark";
        EXPECT_EQ(scene->pixelAt(processing, static_cast<std::int32_t>(30 * scale)), red) << "processing mark";
    }
}

}  // namespace
}  // namespace qor
