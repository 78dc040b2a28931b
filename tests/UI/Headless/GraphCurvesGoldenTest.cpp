// Response curves drawn by the headless pass: four bell-shaped bands and
// their sum, colorized by the curve editor, with the fills damped to 0 and
// to 0.5 at the 0 dB row, against golden images at scales 1 and 2.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "UI/CFilterResponse.h"
#include "UI/CMinMax.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUpdateTimer.h"
#include "UI/Controls/CControlSurfaceExtern.h"
#include "UI/Controls/CGraph.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using Pixel = std::array<std::uint8_t, 3>;

constexpr std::int32_t kBands = 4;
// Band f: a bell of kGain[f] dB centred at kCentre[f] of the grid.
constexpr double kGain[kBands] = {9.0, -12.0, 6.0, -6.0};
constexpr double kCentre[kBands] = {0.15, 0.4, 0.65, 0.85};

// "test:bell-response": four bells on whatever grid the graph asks for.
class CBellResponse : public CFilterResponse {
public:
    static CObject* create() { return new CBellResponse(); }
    CError* init() override { return CObject::init(); }
    CError* initChilds() override { return CObject::initChilds(); }
    std::int32_t getFilterCount() const override { return kBands; }
    void setGrid(std::int32_t points, double, double) override { mPoints = points; }
    const CPoolList<double>* getFilterResponse(std::int32_t filter) override {
        if (mPoints <= 0 || filter < 0 || filter >= kBands) return nullptr;
        mOut.clear();
        for (std::int32_t i = 0; i < mPoints; ++i) mOut.append(bell(filter, i));
        return &mOut;
    }
    const CPoolList<double>* getWeightedResponse(std::int32_t filter) override { return getFilterResponse(filter); }
    const CPoolList<double>* getSumResponse(bool) override {
        mSum.clear();
        for (std::int32_t i = 0; i < mPoints; ++i) {
            double v = 0.0;
            for (std::int32_t f = 0; f < kBands; ++f) v += bell(f, i);
            mSum.append(v);
        }
        return mPoints > 0 ? &mSum : nullptr;
    }
    void invalidateSum() override {}
    void resetFilterWeight(std::int32_t) override {}

private:
    double bell(std::int32_t f, std::int32_t i) const {
        const double t = (static_cast<double>(i) / mPoints - kCentre[f]) / 0.08;
        return kGain[f] * std::exp(-t * t);
    }
    std::int32_t mPoints = 0;
    CPoolList<double> mOut;
    CPoolList<double> mSum;
};

// "test:band-editor": colorized bands, all four selected; band b's hue b / 4.
class CBandEditor : public CControlSurfaceExtern {
public:
    static CObject* create() { return new CBandEditor(); }
    bool isElementSelected(CUIParam*, std::int32_t) override { return true; }
    bool isColorizedBandsEnabled() override { return true; }
    double getPointPositionX(std::int32_t point) override { return point / 4.0; }
    bool updateActiveBandList(std::int32_t, CPoolList<std::int32_t>& current,
                              CPoolList<std::int32_t>& previous) override {
        if (current.count == kBands) return false;
        previous.clear();
        current.clear();
        for (std::int32_t b = 0; b < kBands; ++b) current.append(b);
        return true;
    }
    CError* refreshFromGraph() override { return nullptr; }
};

void registerOnce() {
    test::registerControlCreators();
    test::registerSceneCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    test::registerSceneCreator("ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::initHandlerTable);
    test::registerSceneCreator("ui:param-group-selector", &CParamGroupSelector::create,
                               &CParamGroupSelector::initHandlerTable);
    test::registerSceneCreator("ui:graph", &CGraph::create, &CGraph::initHandlerTable);
    test::registerSceneCreator("test:bell-response", &CBellResponse::create, &CObject::initHandlerTable);
    test::registerSceneCreator("test:band-editor", &CBandEditor::create, &CView::initHandlerTable);
}

constexpr double kWidth = 200, kHeight = 100;

std::string graphXml(const char* name, double left, const char* damping) {
    return std::string("<ui:graph name=\"") + name + "\" placement=\"overlay\" outer-border=\"L" +
           std::to_string(static_cast<int>(left)) +
           " T10\" width=\"85\" height=\"80\" filter-response=\"ui.win.resp\" min-max-freq=\"ui.win.freq\" "
           "min-max-gain=\"ui.win.gain\" fade-timer=\"ui.win.timer\" group-selector=\"ui.win.sel\" "
           "control-surface=\"ui.win.editor\" current-graph=\"0\" brush-size-current=\"1\" brush-size-summary=\"2\" "
           "summary-color=\"/White\" colorized-bands-opacity=\"0.6\" colorized-bands-color-modifier=\"Red\" "
           "colorized-bands-opacity-damping=\"" +
           damping + "\"/>";
}

// Two graphs of 85 × 80 units side by side: fills damped to 0 (left) and
// to 0.5 (right) at the 0 dB row, the middle of the ±24 dB range.
std::unique_ptr<test::CViewScene> load() {
    registerOnce();
    const std::string body = R"(<ui:min-max name="freq" min="20" max="20000" is-log="1"/>
           <ui:min-max name="gain" min="-24" max="24"/>
           <test:bell-response name="resp"/>
           <ui:update-timer name="timer"/>
           <ui:param-group-selector name="sel"/>
           <test:band-editor name="editor" placement="overlay" width="1" height="1"/>)" +
                             graphXml("damped", 10, "0") + graphXml("half", 105, "0.5");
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

}  // namespace
}  // namespace qor
