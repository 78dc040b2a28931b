/*
 * Checks the text, flags, colour and crosshair lines that a control surface publishes about the
 * point or position being read, and the level difference it computes between two spectra. The
 * surface tests open a one-layer surface, write its hover, pointer or point state directly, then
 * run the readout update and drain posted messages before reading back "curpos-" attributes and
 * sub-area rectangles. Attributes keep their previous values until that update runs, so state has
 * to be set first. The spectrum tests are independent of this: they push encoded records through
 * the exchange into live views and call the delta function on them.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioVizData.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/InterfaceMessageTestSupport.h"
#include "UI/CColorSwatch.h"
#include "UI/CIntervalTimer.h"
#include "UI/CUIParam.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/LevelMeterTestSupport.h"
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
        // Signed distance from the named note in hundredths of a semitone. 452 Hz lies 1200 *
        // log2(452 / 440) = 46.6 above A4 and gives 47, while 428 Hz lies 47.9 below and gives
        // -48. Both stay within half a semitone, so the name remains A4.
        std::int32_t cents;
    } const cases[] = {
        {440.0, "A4", 0},   {466.16, "A#4", 0}, {27.5, "A0", 0},  {880.0, "A5", 0},  {261.63, "C4", 0},
        {220.0, "A3", 0},   {246.94, "B3", 0},  {415.3, "G#4", 0}, {452.0, "A4", 47}, {428.0, "A4", -48},
        {16.35, "C0", 0},   {0.0, "", 0},       {-440.0, "", 0},  {nan, "", 0},      {inf, "", 0},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so the zero for silent, negative and non-finite
        // input must be written by the call and cannot be left over.
        std::int32_t cents = 99;
        const CString note = frequencyToNoteName(c.hz, cents);
        EXPECT_EQ(note, CString(c.note)) << c.hz;
        EXPECT_EQ(cents, c.cents) << c.hz;
    }
}

// Shared steps for the readout tests. A test calls openBands first, because the other helpers work
// on the surface it stores in cs.
class CControlSurfaceReadoutTest : public test::CControlSurfaceFixture {
protected:
    // Opens the surface with one editable layer "L". The assertions here leave this helper alone,
    // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop before using a null cs.
    void openBands(const std::string& surfaceAttrs) {
        ASSERT_NO_FATAL_FAILURE(openSurface(surfaceAttrs, bandLayer("L", "is-editable=\"1\"")));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        test::clearDrawn(*cs);
        // Labels are hidden while the pointer counts as outside, so the tests start from the
        // inside state and set the flag themselves when they need the other one.
        cs->isMouseOutside = false;
    }
    // Sets a parameter of layer "L" through the same path as the UI and drains, so the surface's
    // records have caught up on return. The band is zero-based: band 1 of "x" is the point
    // addressed as {0, 1}.
    void setPlain(const char* role, std::int32_t band, double value) {
        CUIParamValues values;
        values[0] = value;
        param((std::string("win.cs.L.ui-param-") + role).c_str())->setValue(band, -1, values);
        drain();
    }
    // Runs the readout update synchronously, then drains so that whatever it posted, such as the
    // hover parameter, has reached the audio side before a test compares values.
    void update() {
        ASSERT_EQ(cs->updateExportedReadouts(), nullptr);
        drain();
    }
    // Copies into a std::string before the temporaries of the conversion are destroyed, so the
    // result can be kept across later updates.
    std::string text(const char* name) { return cs->getAttrString(name).narrowCopy().c_str(); }
    // Dereferences the lookup unchecked, so the index must belong to an existing sub-area. The
    // tests subtract the position of sub-area 1 to get coordinates relative to the surface.
    CRect subArea(std::int32_t index) { return cs->getSubArea(index)->raw; }

    CControlSurface* cs = nullptr;
};

TEST_F(CControlSurfaceReadoutTest, HoveredPointSetsTheHoverParameterWithoutAnUndoStep) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-export-x=\"1\""));
    // Six points are needed so that index 4, hovered below, lies within the layer's count.
    setPlain("count", 0, 6.0);
    ASSERT_EQ(record(0)->pointCount, 6);
    // Counted after the point count was changed, so an entry made by that edit is not mistaken for
    // one made by hovering.
    const std::size_t steps = history().size();

    cs->hoveredPoint = {0, 4};
    update();
    // The parameter is one-based, leaving 0 to mean that no point is hovered: index 4 arrives as
    // 5, and clearing the hover below brings it back to 0.
    EXPECT_DOUBLE_EQ(audio("csHover", 0), 5.0);
    // The posted request runs the same update once it arrives.
    cs->hoveredPoint = {};
    // The request only marks the update as pending. The attributes and the parameter change when
    // the queue is drained, which also clears the flag.
    cs->requestExportedReadoutsUpdate();
    EXPECT_TRUE(cs->isExportedReadoutsUpdatePending);
    drain();
    EXPECT_FALSE(cs->isExportedReadoutsUpdatePending);
    EXPECT_DOUBLE_EQ(audio("csHover", 0), 0.0);
    EXPECT_EQ(history().size(), steps);
}

TEST_F(CControlSurfaceReadoutTest, ReadoutPointGivesFrequencyNoteGainAndBandwidthTexts) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-export-x=\"1\" is-export-y=\"1\" is-export-bw=\"1\" is-gain-shown=\"1\""));
    // Exactly A4, so both the note and a detune of zero can be expected.
    setPlain("x", 1, 440.0);
    CControlSurfaceStructs::CPointRecord* point = cs->getPointRecord({0, 1});
    ASSERT_NE(point, nullptr);
    // 440 Hz sits at 0.4475 of the layer's 20-20000 Hz logarithmic range.
    EXPECT_NEAR(point->x, std::log(22.0) / std::log(1000.0), 1e-9);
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
    // The lower bound of 1.1 keeps the span w - 1 positive for a collapsed plot. The last column
    // is w - 1, so in a plot 200 wide a position of 0.4475 falls at about column 89.
    const double w = std::max(1.1, plot.w);
    // One is already subtracted here, unlike in w, so the expectation below multiplies by h
    // directly.
    const double h = std::max(1.1, plot.h) - 1.0;
    const CRect origin = subArea(1);
    const CRect v = subArea(cs->crosshairVSubArea);
    const CRect hl = subArea(cs->crosshairHSubArea);
    EXPECT_NEAR(v.x - origin.x, plot.x + point->x * (w - 1.0), 1.0);
    EXPECT_EQ(v.w, 1);
    // Point y grows upwards while pixels grow downwards, hence 1 - y. The tolerance of one pixel
    // absorbs rounding to whole sub-area coordinates.
    EXPECT_NEAR(hl.y - origin.y, plot.y + (1.0 - point->y) * h, 1.0);
    EXPECT_EQ(hl.h, 1);

    // Without "is-gain-shown" and ctrl the gain text is withheld.
    cs->isGainShown = false;
    update();
    EXPECT_EQ(text("curpos-y"), "");
    EXPECT_DOUBLE_EQ(cs->getAttrDouble("curpos-y-opacity"), 0.0);
}

TEST_F(CControlSurfaceReadoutTest, WithoutAPointThePointerElseTheSnapMarkerGivesTheFrequency) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-export-x=\"1\""));
    const CViewRect view = cs->getArea()->totalRect;
    const CViewRect plot = cs->plotRect;
    const double w = std::max(1.1, plot.w);
    const double a4 = std::log(22.0) / std::log(1000.0);  // 440 Hz on 20-20000 Hz
    // C4 falls at about 0.372 of the range, well apart from A4 at 0.4475, so the two sources of
    // the frequency cannot be confused.
    const double c4 = std::log(261.63 / 20.0) / std::log(1000.0);
    auto* window = dynamic_cast<CWindowRenderer*>(object("win.window"));
    ASSERT_NE(window, nullptr);
    window->isShown = true;  // the pointer is read from a shown window only
    double px = 0.0;
    double py = 0.0;
    // The pointer is given in window coordinates, so the view's origin is added to the plot's own
    // offset.
    pointAt(view.x + plot.x + a4 * (w - 1.0), view.y + 10.0);
    // Confirms that the pointer really is readable before the update, since otherwise a missing
    // note would say nothing about the readout itself.
    ASSERT_TRUE(cs->getMousePosition(px, py, false, true));
    update();
    EXPECT_EQ(text("curpos-note"), "A4");
    EXPECT_EQ(text("curpos-detune"), "0");
    EXPECT_NEAR(subArea(cs->crosshairVSubArea).x - subArea(1).x, plot.x + a4 * (w - 1.0), 1.0);

    // The pointer still stands on A4 here, so reading C4 shows that a set marker takes precedence
    // over it. Setting both coordinates back to zero below hands the readout back to the pointer.
    cs->snapMarker[0] = c4;
    cs->snapMarker[1] = 0.5;
    update();
    EXPECT_EQ(text("curpos-note"), "C4");

    // Left of the plot the position is held at its first column.
    cs->snapMarker[0] = cs->snapMarker[1] = 0.0;
    pointAt(view.x + plot.x - 40.0, view.y + 10.0);
    update();
    // The first column is 20 Hz, which lies about 49 cents above D#0 (19.45 Hz) and so still
    // rounds down to it instead of up to E0.
    EXPECT_EQ(text("curpos-note"), "D#0") << "20 Hz";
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
    // The current point is kept apart from the hovered one, so it survives when the pointer leaves
    // and can still feed the value attributes.
    cs->currentLayer = 0;
    cs->currentPoint = {0, 2};
    cs->hoveredPoint = {0, 2};
    update();
    EXPECT_EQ(cs->getAttrInt("curpos-hide-labels"), 0);
    EXPECT_EQ(cs->getAttrInt("curpos-hide-values"), 0);
    EXPECT_EQ(cs->getAttrInt("curpos-hide-td-values"), 1);
    // Kept for comparison: once the labels are hidden the bandwidth text has to stay as it was,
    // neither cleared nor recomputed.
    const std::string bw = text("curpos-bw");
    ASSERT_FALSE(bw.empty());

    cs->isMouseOutside = true;
    cs->hoveredPoint = {};
    // Moves the current point while the pointer is outside. On the 20-20000 Hz range 1000 Hz is
    // log(50) / log(1000), about 0.566, and the normalized position must follow although the
    // labels are hidden.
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

TEST_F(CControlSurfaceReadoutTest, ActiveColourIsTheHueOfThePointsColumnWhenBandsAreColorized) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-export-x=\"1\""));
    const CViewArea* area = cs->getArea();
    ASSERT_NE(area, nullptr);
    const CViewRect view = area->totalRect;
    // With a width of 200 the tested hues land on whole columns, for example 0.25 at 50 pixels, so
    // the cast to an integer does not shift the colour.
    ASSERT_EQ(view.w, 200.0);
    cs->currentLayer = 0;
    cs->currentPoint = {0, 1};
    struct Case {
        bool colorized;
        bool off;
        // Fraction of the view's width at which the point is drawn, used as the hue of a fully
        // saturated colour: 0.25 is 90 degrees, "#80ff00", and 0.5 is 180 degrees, "#00ffff".
        double hue;
        const char* color;
    } const cases[] = {
        {false, false, 0.5, "Band2"}, {true, false, 0.0, "#ff0000"}, {true, false, 0.25, "#80ff00"},
        {true, false, 0.5, "#00ffff"}, {true, true, 0.5, "Band2"},
    };
    for (const Case& c : cases) {
        test::clearDrawn(*cs);
        // A second drawn point that is not the current one, so the colour must come from looking
        // up {0, 1} and not from the first entry.
        test::drawPoint(*cs, 0, 0, 10.0, 10.0);
        test::drawPoint(*cs, 0, 1, 20.0, 10.0);
        CControlSurfaceStructs::CDrawnPointRecord& drawn = cs->drawnPoints.back();
        drawn.colorName = "Band2";
        // A point that is off keeps its own colour name even when bands are colorized, as the last
        // case expects.
        drawn.isOff = c.off;
        drawn.pixelX = static_cast<std::int32_t>(view.x + c.hue * view.w);
        cs->isColorizedBands = c.colorized;
        update();
        EXPECT_EQ(text("curpos-active-color"), c.color) << c.hue << " " << c.colorized;
    }
}

TEST_F(CControlSurfaceReadoutTest, UnusableBandwidthParameterHidesEveryReadout) {
    // "ghost" names no parameter of the audio side: its bridge never activates.
    ASSERT_NO_FATAL_FAILURE(openSurface(
        "is-export-x=\"1\" is-export-bw=\"1\"",
        bandLayer("L", "is-editable=\"1\"", "x y count hover",
                  R"(<ui:ui-param name="ui-param-bw" bridge="ghost" group-selector="0"/>)"),
        R"(<ui:param-bridge name="ghost" interface-client="client" param="plugin.modMain.ghost"/>)"));
    cs = surface();
    ASSERT_NE(cs, nullptr);
    test::clearDrawn(*cs);
    cs->isMouseOutside = false;
    // The parameter object exists although its bridge is inactive, so the test covers a bound but
    // unusable parameter and not an absent one.
    ASSERT_NE(record(0)->uiParamBW, nullptr);

    // Without a readout point the bandwidth is not asked for.
    update();
    EXPECT_EQ(cs->getAttrInt("curpos-hide-labels"), 0);
    EXPECT_FALSE(subArea(cs->crosshairVSubArea).isEmpty());

    // Now there is a readout point, so the bandwidth is needed, and its failure has to take down
    // the x readout and the crosshair as well.
    cs->currentPoint = {0, 1};
    cs->hoveredPoint = {0, 1};
    update();
    for (const char* name : {"curpos-hide-labels", "curpos-hide-spectrum", "curpos-hide-values",
                             "curpos-hide-td-values"}) {
        EXPECT_EQ(cs->getAttrInt(name), 1) << name;
    }
    EXPECT_TRUE(subArea(cs->crosshairHSubArea).isEmpty());
    EXPECT_TRUE(subArea(cs->crosshairVSubArea).isEmpty());
}

TEST_F(CControlSurfaceReadoutTest, AlignmentFlipsOnlyWithinThirtyPixelsOfAnEdge) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-export-y=\"1\""));
    const CViewArea* area = cs->getArea();
    ASSERT_NE(area, nullptr);
    const CViewRect view = area->totalRect;
    const CViewRect visible = area->clipRect;
    // Keeps the two 30-pixel edge zones apart, and leaves the position 50 pixels below the top,
    // used at the end, outside both.
    ASSERT_GT(view.h, 80.0);
    CControlSurfaceStructs::CPointRecord* point = cs->getPointRecord({0, 0});
    ASSERT_NE(point, nullptr);
    cs->hoveredPoint = {0, 0};
    // The readout point at window y `py`.
    auto pointAt = [&](double py) {
        // Inverts the mapping from y to window pixels: in a view 100 high, 31 pixels below its top
        // gives y = 0.69. The value goes straight into the record, without a parameter change.
        // This local lambda hides the two-argument pointAt that moves the mouse in another test.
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
    // The steps depend on their order, because between the edge zones the last alignment is kept.
    // Starting from "bottom", 31 pixels from the lower edge changes nothing, 29 flips to "top",
    // and the upper edge then mirrors this.
    ASSERT_EQ(text("curpos-alignment"), "bottom");
    for (const Step& s : steps) {
        pointAt(s.py);
        EXPECT_EQ(text("curpos-alignment"), s.alignment) << s.py;
    }

    // The last step left "bottom", and 50 pixels from the edge would keep it. Getting "top"
    // therefore shows that the fixed position overrides the edge rule.
    cs->isReadoutPositionFixed = true;
    pointAt(visible.y + 50.0);
    EXPECT_EQ(text("curpos-alignment"), "top");
}

TEST_F(CControlSurfaceReadoutTest, AnchorPutsTheHorizontalLineFifteenPixelsAboveThePlotBottom) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-export-y=\"1\""));
    CControlSurfaceStructs::CPointRecord* point = cs->getPointRecord({0, 0});
    ASSERT_NE(point, nullptr);
    point->kind = CControlSurfaceStructs::kAnchorKind;
    // Would put the line in the middle of the plot for an ordinary point. With a plot 100 high and
    // a scale of 1, an anchor gives 99 - 15 = 84 instead of about 50.
    point->y = 0.5;
    cs->hoveredPoint = {0, 0};
    update();
    const double h = std::max(1.1, cs->plotRect.h) - 1.0;
    EXPECT_NEAR(subArea(cs->crosshairHSubArea).y - subArea(1).y, cs->plotRect.y + h - 15.0 * cs->uiScale(), 1.0);
}

// Live spectra "win.a", "win.b" and "win.c" on 48 kHz, 2048-point records
// of the streams "sa", "sb" and "sc", each bin at one level.
class CControlSurfaceSpectrumDeltaTest : public test::CLevelMeterFixture {
protected:
    void SetUp() override {
        CLevelMeterFixture::SetUp();
        // The element types have to be registered before the XML is opened, since the views are
        // created from it by these names.
        test::registerCreator("ui:spectrum", &CSpectrum::create, &CSpectrum::initHandlerTable);
        test::registerCreator("ui:color-swatch", &CColorSwatch::create);
        test::registerCreator("ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::initHandlerTable);
        std::string views;
        for (const char* name : {"a", "b", "c"}) {
            // The viz-name is "s" plus the view's name, and fill builds its stream name the same
            // way. The two must stay in step, or a record would not reach its view.
            views += std::string(R"(<ui:spectrum name=")") + name + R"(" viz-name="s)" + name +
                     R"(" color-swatch="win.swatch" min-max="win.db" min-max-freq="win.freq">
                   <ui:value-list-manual name="audio-channel-list"/>
                   <ui:value-list-manual name="audio-channel-names"/>
                   <ui:value-list-manual name="audio-group-name"/></ui:spectrum>)";
        }
        const std::string xml = std::string(test::kVizExchangeXml) +
                                R"(<qor:template name="spectrum-timer" base="ui:interval-timer"/>
               <test:view name="win" is-root-view="true">
                 <ui:color-swatch name="swatch"><content name="a" is-color="1" index="0" color="Red"/></ui:color-swatch>
                 <ui:min-max name="db" min="-120" max="0"/>
                 <ui:min-max name="freq" min="20" max="20000" is-log="1"/>)" +
                                views + "</test:view>";
        ASSERT_NO_FATAL_FAILURE(open(xml, ""));
        exchange = dynamic_cast<CVizExchange*>(object("ui.viz-exchange"));
        ASSERT_NE(exchange, nullptr);
    }

    CSpectrum* spectrum(const char* name) { return dynamic_cast<CSpectrum*>(object((std::string("win.") + name).c_str())); }

    // Sends one record of `level` to the view's stream and lays it out.
    void fill(const char* name, double level) {
        CAudioVizDataSpectrum record;
        record.channel = 0;
        record.exportSlot = 0;
        record.group = 0;
        record.time = 1.0;
        record.sampleRate = 48000.0;
        record.fftSize = 2048;
        record.mode = 2;
        // A 2048-point transform of real input has 2048 / 2 + 1 = 1025 bins. The count is set
        // before the values are written through getValues.
        record.setValueCount(1025);
        // One level in every bin makes the curve flat, so the difference between two views does
        // not depend on which bins a column covers.
        for (std::int32_t i = 0; i < 1025; ++i) record.getValues()[i] = level;
        CWriteSeqBuffer out;
        CError* error = CAudioVizData::writeRecord(out, record);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        test::Bytes framed(static_cast<std::size_t>(out.getSize()));
        out.copyTo(framed.data());
        const std::string stream = std::string("s") + name;
        test::CBlockBuilder body;
        body.f64(10.0).i32(1).str(stream.c_str());
        body.bytes(framed);
        // Held in a named variable because the reader is given a pointer into it and has to find
        // the data intact until processVizData returns.
        const test::Bytes bytes = body.i32(0).done();
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        error = exchange->processVizData(reader);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        CSpectrum* view = spectrum(name);
        ASSERT_NE(view, nullptr);
        // Gives the view 200 columns, which the positions in the delta test refer to. Layout and
        // prepare follow the delivery of the record, and hasData is checked after both.
        ASSERT_EQ(view->handleViewAreaUpdate(CViewRect{0, 0, 200, 100}, CViewRect{0, 0, 200, 100}), nullptr);
        view->prepare();
        ASSERT_TRUE(view->hasData()) << name;
    }

    CVizExchange* exchange = nullptr;
};

TEST_F(CControlSurfaceSpectrumDeltaTest, DifferenceOfTwoFlatSpectraIsTheirLevelRatioInDecibels) {
    ASSERT_NO_FATAL_FAILURE(fill("a", 0.5));
    ASSERT_NO_FATAL_FAILURE(fill("b", 0.125));
    CSpectrum* a = spectrum("a");
    CSpectrum* b = spectrum("b");
    CSpectrum* c = spectrum("c");
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(c->hasData());

    double delta = 0.0;
    ASSERT_TRUE(CControlSurfaceBase::spectrumDelta(a, b, c, 100.0, delta)) << "an empty alternative is passed over";
    // The delta is the second spectrum minus the first: 20 * log10(0.25) is about -12.04 dB.
    // Swapping the arguments therefore flips the sign.
    const double expected = 20.0 * std::log10(0.125 / 0.5);
    EXPECT_NEAR(delta, expected, 0.05);
    ASSERT_TRUE(CControlSurfaceBase::spectrumDelta(b, a, nullptr, 100.0, delta));
    EXPECT_NEAR(delta, -expected, 0.05);

    // An alternative with data stands in for the second spectrum.
    ASSERT_NO_FATAL_FAILURE(fill("c", 0.5));
    // The third view has the same level as the first, so a result of 0 instead of -12.04 shows
    // that the second one was not used.
    ASSERT_TRUE(CControlSurfaceBase::spectrumDelta(a, b, c, 100.0, delta));
    EXPECT_NEAR(delta, 0.0, 0.05);

    // Off the curve's columns a level counts as -300 dB.
    ASSERT_TRUE(CControlSurfaceBase::spectrumDelta(a, b, nullptr, -50.0, delta));
    EXPECT_DOUBLE_EQ(delta, 0.0);
    ASSERT_TRUE(CControlSurfaceBase::spectrumDelta(a, b, nullptr, 5000.0, delta));
    EXPECT_DOUBLE_EQ(delta, 0.0);

    // Failure is reserved for a missing operand: no second spectrum and no alternative, or no
    // first spectrum.
    EXPECT_FALSE(CControlSurfaceBase::spectrumDelta(a, nullptr, nullptr, 100.0, delta));
    EXPECT_FALSE(CControlSurfaceBase::spectrumDelta(nullptr, a, nullptr, 100.0, delta));
}

}  // namespace
}  // namespace qor
