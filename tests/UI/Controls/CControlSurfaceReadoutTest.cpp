#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewSubArea.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/ControlSurfaceHitSupport.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using CPointPair = CControlSurfaceStructs::CPointPair;

TEST(CControlSurfaceNoteNameTest, FrequenciesRoundToTheNearestSemitoneWithTheirDetune) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double hz;
        const char* note;
        std::int32_t cents;
    } const cases[] = {
        {440.0, "A4", 0},   {466.16, "A#4", 0}, {27.5, "A0", 0},  {880.0, "A5", 0},  {261.63, "C4", 0},
        {220.0, "A3", 0},   {246.94, "B3", 0},  {415.3, "G#4", 0}, {452.0, "A4", 47}, {428.0, "A4", -48},
        {16.35, "C0", 0},   {0.0, "", 0},       {-440.0, "", 0},  {nan, "", 0},      {inf, "", 0},
    };
    for (const Case& c : cases) {
        std::int32_t cents = 99;
        const CString note = frequencyToNoteName(c.hz, cents);
        EXPECT_EQ(note, CString(c.note)) << c.hz;
        EXPECT_EQ(cents, c.cents) << c.hz;
    }
}

class CControlSurfaceReadoutTest : public test::CControlSurfaceFixture {
protected:
    void openBands(const std::string& surfaceAttrs) {
        ASSERT_NO_FATAL_FAILURE(openSurface(surfaceAttrs, bandLayer("L", "is-editable=\"1\"")));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        test::clearDrawn(*cs);
        cs->isMouseOutside = false;
    }
    void setPlain(const char* role, std::int32_t band, double value) {
        CUIParamValues values;
        values[0] = value;
        param((std::string("win.cs.L.ui-param-") + role).c_str())->setValue(band, -1, values);
        drain();
    }
    void update() {
        ASSERT_EQ(cs->updateExportedReadouts(), nullptr);
        drain();
    }
    std::string text(const char* name) { return cs->getAttrString(name).narrowCopy().c_str(); }
    CRect subArea(std::int32_t index) { return cs->getSubArea(index)->raw; }

    CControlSurface* cs = nullptr;
};

TEST_F(CControlSurfaceReadoutTest, HoveredPointSetsTheHoverParameterWithoutAnUndoStep) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-export-x=\"1\""));
    setPlain("count", 0, 6.0);
    ASSERT_EQ(record(0)->pointCount, 6);
    const std::size_t steps = history().size();

    cs->hoveredPoint = {0, 4};
    update();
    EXPECT_DOUBLE_EQ(audio("csHover", 0), 5.0);
    cs->hoveredPoint = {};
    update();
    EXPECT_DOUBLE_EQ(audio("csHover", 0), 0.0);
    EXPECT_EQ(history().size(), steps);
}

TEST_F(CControlSurfaceReadoutTest, ReadoutPointGivesFrequencyNoteGainAndBandwidthTexts) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-export-x=\"1\" is-export-y=\"1\" is-export-bw=\"1\" is-gain-shown=\"1\""));
    CControlSurfaceStructs::CPointRecord* point = cs->getPointRecord({0, 1});
    ASSERT_NE(point, nullptr);
    // 440 Hz on the layer's 20-20000 Hz logarithmic range.
    point->x = std::log(22.0) / std::log(1000.0);
    cs->hoveredPoint = {0, 1};
    update();
    EXPECT_EQ(text("curpos-note"), "A4");
    EXPECT_EQ(text("curpos-detune"), "0");
    EXPECT_FALSE(text("curpos-x").empty());
    EXPECT_FALSE(text("curpos-y").empty());
    EXPECT_DOUBLE_EQ(cs->getAttrDouble("curpos-y-opacity"), 1.0);
    EXPECT_FALSE(text("curpos-bw").empty());
    EXPECT_DOUBLE_EQ(cs->getAttrDouble("curpos-bw-opacity"), 1.0);
    EXPECT_EQ(cs->getAttrInt("curpos-hide-labels"), 0);
    EXPECT_EQ(cs->getAttrInt("curpos-hide-spectrum"), 0);

    // The vertical line stands at the point's x, the horizontal one at its y.
    const CViewRect plot = cs->plotRect;
    const double w = std::max(1.1, plot.w);
    const double h = std::max(1.1, plot.h) - 1.0;
    const CRect origin = subArea(1);
    const CRect v = subArea(cs->crosshairVSubArea);
    const CRect hl = subArea(cs->crosshairHSubArea);
    EXPECT_NEAR(v.x - origin.x, plot.x + point->x * (w - 1.0), 1.0);
    EXPECT_EQ(v.w, 1);
    EXPECT_NEAR(hl.y - origin.y, plot.y + (1.0 - point->y) * h, 1.0);
    EXPECT_EQ(hl.h, 1);

    // Without "is-gain-shown" and ctrl the gain text is withheld.
    cs->isGainShown = false;
    update();
    EXPECT_EQ(text("curpos-y"), "");
    EXPECT_DOUBLE_EQ(cs->getAttrDouble("curpos-y-opacity"), 0.0);
}

TEST_F(CControlSurfaceReadoutTest, BandwidthAloneWithoutAPointIsEmptyAndDrawsNoCrosshair) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-export-bw=\"1\""));
    update();
    EXPECT_EQ(text("curpos-bw"), "");
    EXPECT_DOUBLE_EQ(cs->getAttrDouble("curpos-bw-opacity"), 0.0);
    EXPECT_TRUE(subArea(cs->crosshairHSubArea).isEmpty());
    EXPECT_TRUE(subArea(cs->crosshairVSubArea).isEmpty());
}

TEST_F(CControlSurfaceReadoutTest, PointerOutsideHidesLabelsButKeepsCurrentPointFlags) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-export-x=\"1\" is-export-bw=\"1\""));
    cs->currentLayer = 0;
    cs->currentPoint = {0, 2};
    cs->hoveredPoint = {0, 2};
    update();
    EXPECT_EQ(cs->getAttrInt("curpos-hide-labels"), 0);
    EXPECT_EQ(cs->getAttrInt("curpos-hide-values"), 0);
    EXPECT_EQ(cs->getAttrInt("curpos-hide-td-values"), 1);
    const std::string bw = text("curpos-bw");
    ASSERT_FALSE(bw.empty());

    cs->isMouseOutside = true;
    cs->hoveredPoint = {};
    setPlain("x", 2, 1000.0);
    update();
    EXPECT_EQ(cs->getAttrInt("curpos-hide-labels"), 1);
    EXPECT_EQ(cs->getAttrInt("curpos-hide-spectrum"), 1);
    EXPECT_EQ(text("curpos-bw"), bw) << "no value readout while hidden";
    const CControlSurfaceStructs::CPointRecord* point = cs->getPointRecord({0, 2});
    ASSERT_NE(point, nullptr);
    EXPECT_DOUBLE_EQ(cs->getAttrDouble("curpos-x-norm"), std::clamp(point->x, 0.0, 1.0));
    EXPECT_EQ(cs->getAttrInt("curpos-hide-values"), 0);

    // A current point beyond the layer's count shows no values.
    cs->currentPoint = {0, 7};
    update();
    EXPECT_EQ(cs->getAttrInt("curpos-hide-values"), 1);
    EXPECT_EQ(cs->getAttrInt("curpos-hide-td-values"), 1);
}

TEST_F(CControlSurfaceReadoutTest, AlignmentFlipsOnlyWithinThirtyPixelsOfAnEdge) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-export-y=\"1\""));
    const CViewArea* area = cs->getArea();
    ASSERT_NE(area, nullptr);
    const CViewRect view = area->totalRect;
    const CViewRect visible = area->clipRect;
    ASSERT_GT(view.h, 80.0);
    CControlSurfaceStructs::CPointRecord* point = cs->getPointRecord({0, 0});
    ASSERT_NE(point, nullptr);
    cs->hoveredPoint = {0, 0};
    // The readout point at window y `py`.
    auto pointAt = [&](double py) {
        point->y = 1.0 - (py - view.y) / view.h;
        update();
    };
    struct Step {
        double py;
        const char* alignment;
    } const steps[] = {
        {visible.y + visible.h - 31.0, "bottom"},
        {visible.y + visible.h - 29.0, "top"},
        {visible.y + 31.0, "top"},
        {visible.y + 29.0, "bottom"},
    };
    ASSERT_EQ(text("curpos-alignment"), "bottom");
    for (const Step& s : steps) {
        pointAt(s.py);
        EXPECT_EQ(text("curpos-alignment"), s.alignment) << s.py;
    }

    cs->isReadoutPositionFixed = true;
    pointAt(visible.y + 50.0);
    EXPECT_EQ(text("curpos-alignment"), "top");
}

TEST_F(CControlSurfaceReadoutTest, AnchorPutsTheHorizontalLineFifteenPixelsAboveThePlotBottom) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-export-y=\"1\""));
    CControlSurfaceStructs::CPointRecord* point = cs->getPointRecord({0, 0});
    ASSERT_NE(point, nullptr);
    point->kind = CControlSurfaceStructs::kAnchorKind;
    point->y = 0.5;
    cs->hoveredPoint = {0, 0};
    update();
    const double h = std::max(1.1, cs->plotRect.h) - 1.0;
    EXPECT_NEAR(subArea(cs->crosshairHSubArea).y - subArea(1).y, cs->plotRect.y + h - 15.0 * cs->uiScale(), 1.0);
}

}  // namespace
}  // namespace qor
