// Spectrum views drawn by the headless pass: synthetic records (a tone, a
// -3 dB/octave slope) as lines and fills, secondary, smoothed, offset and
// imported, against golden images at scales 1 and 2.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Other/CColor.h"
#include "UI/CColorSwatch.h"
#include "UI/CMinMax.h"
#include "UI/CSpectrumCurve.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using test::CViewScene;

// "test:spectrum": a spectrum view whose curve settings the scene sets
// from attributes, where the product's ui-params would.
class CSceneSpectrum : public CSpectrum {
public:
    static CObject* create() { return new CSceneSpectrum(); }
    // The base init runs first and its error goes straight to the caller, so the curve settings
    // are written only after the base class has set itself up. Setting them here, before a record
    // arrives, means the first record is already processed with this scene's smoothing, offset and
    // slope.
    CError* init() override {
        if (CError* error = CSpectrum::init()) return error;
        mCurve->smoothingIndex = getAttrInt("smoothing");
        mCurve->offsetMode = getAttrInt("offset");
        mCurve->slopeDbPerOctave = getAttrDouble("slope");
        mAntialiased = getAttrBool("is-antialiased");
        return nullptr;
    }
};

// Must run before the scene is built, because the document uses these tags. The swatch's "content"
// children need no behaviour of their own, so a plain object with the base handler table carries
// their attributes.
void registerSpectrumCreators() {
    test::registerSceneCreators();
    test::registerSceneCreator("test:spectrum", &CSceneSpectrum::create, &CSpectrum::initHandlerTable);
    test::registerSceneCreator("ui:color-swatch", &CColorSwatch::create, &CObject::initHandlerTable);
    test::registerSceneCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    test::registerSceneCreator("content", &CApplication::createPlainObject, &CObject::initHandlerTable);
}

constexpr double kRate = 48000.0;
// Has to agree with the fftSize of 2048 put on the records: 2048 / 2 + 1 = 1025 bins, from zero up
// to half the sample rate.
constexpr std::int32_t kBins = 1025;

// A tone near 1 kHz over a floor at -100 dB, with its window's skirt.
void tone(CAudioVizDataSpectrum& r) {
    r.setValueCount(kBins);
    for (std::int32_t k = 0; k < kBins; ++k) r.getValues()[k] = 1e-5;
    // The six values land on bins 40 to 45. Bins are 48000 / 2048 = 23.4 Hz apart, so the peak of
    // 0.5 (about -6 dB) sits in bin 42, at roughly 984 Hz.
    const double skirt[] = {0.002, 0.05, 0.5, 0.4, 0.04, 0.002};
    for (std::int32_t i = 0; i < 6; ++i) r.getValues()[40 + i] = skirt[i];
}

// -3 dB per octave through -30 dB at 1 kHz, with a ripple so smoothing shows.
void slope(CAudioVizDataSpectrum& r) {
    r.setValueCount(kBins);
    for (std::int32_t k = 0; k < kBins; ++k) {
        // Bin 0 borrows the frequency of bin 1, about 23.4 Hz; with its own frequency of zero the
        // division on the next line would give infinity.
        const double f = std::max(k, 1) * kRate / (2.0 * kBins);
        // The square root gives the slope: at 2000 Hz it is 0.707, which is 3 dB below its value
        // of 1 at 1000 Hz. The ripple factor stays between 0.4 and 1.6, about -8 to +4 dB, so the
        // values remain positive.
        r.getValues()[k] = 0.0316 * std::sqrt(1000.0 / f) * (1.0 + 0.6 * std::sin(k * 0.9));
    }
}

// The name serves both as the element's name and, behind "win.", as the path the tests look it up
// by. The attrs text is pasted into the element as it stands, so it must be valid markup.
struct View {
    const char* name;
    const char* attrs;
    void (*fill)(CAudioVizDataSpectrum&);
};

// The position in this table decides the cell in the image, so inserting or reordering entries
// moves views in the goldens. Eight entries fill the four rows that the scene height is computed
// for; a ninth would start a fifth row below the edge.
const View kViews[] = {
    {"tone-line", "", &tone},
    {"tone-brush", "is-antialiased=\"1\"", &tone},
    {"slope-line", "", &slope},
    {"slope-smoothed", "smoothing=\"8\"", &slope},
    {"slope-offset-top", "offset=\"1\" slope=\"3\"", &slope},
    {"slope-offset-middle", "offset=\"2\" gain-shift=\"12\"", &slope},
    {"imported", "is-imported=\"1\" is-filled=\"1\" color-index=\"1\"", &slope},
    {"secondary", "is-imported=\"1\" is-filled=\"1\" is-secondary=\"1\" color-index=\"2\"", &tone},
};

constexpr int kViewWidth = 200, kViewHeight = 80, kViewGap = 10;

std::string spectrumDocument() {
    // The swatch and the two ranges are shared by the views, which refer to them as ui.win.swatch,
    // ui.win.db and ui.win.freq. Renaming one here means changing the matching attribute below.
    std::string body =
        R"(<ui:color-swatch name="swatch"><content name="a" is-color="1" index="0" color="Gold"/>
             <content name="b" is-color="1" index="1" color="Teal"/>
             <content name="c" is-color="1" index="2" color="Red"/></ui:color-swatch>
           <ui:min-max name="db" min="-110" max="0"/>
           <ui:min-max name="freq" min="20" max="20000" is-log="1"/>)";
    int i = 0;
    for (const View& v : kViews) {
        // Views fill the grid row by row, two to a row. Entry 3, for example, is in column 1 of
        // row 1: x = 10 + 210 = 220 and y = 10 + 90 = 100.
        const int x = kViewGap + (i % 2) * (kViewWidth + kViewGap);
        const int y = kViewGap + (i / 2) * (kViewHeight + kViewGap);
        body += "<test:spectrum name=\"" + std::string(v.name) + "\" placement=\"overlay\" outer-border=\"L" +
                std::to_string(x) + " T" + std::to_string(y) + "\" width=\"" + std::to_string(kViewWidth) +
                "\" height=\"" + std::to_string(kViewHeight) +
                "\" viz-name=\"analyser\" color-swatch=\"ui.win.swatch\" min-max=\"ui.win.db\" "
                "min-max-freq=\"ui.win.freq\" " + v.attrs + "/>";
        ++i;
    }
    // Gives 430 by 370 units. loadSpectra repeats the same sums for the scene itself, so the two
    // have to change together.
    return test::sceneDocument(body, 2 * kViewWidth + 3 * kViewGap, 4 * (kViewHeight + kViewGap) + kViewGap);
}

// Builds the scene and feeds each view one record, without rendering. A scene that failed to load
// is still returned, so callers check loadError before they look up views.
std::unique_ptr<CViewScene> loadSpectra() {
    registerSpectrumCreators();
    auto scene = std::make_unique<CViewScene>(spectrumDocument(), 2 * kViewWidth + 3 * kViewGap,
                                              4 * (kViewHeight + kViewGap) + kViewGap);
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value; the early return below does the stopping.
    EXPECT_EQ(scene->loadError, "");
    if (!scene->loadError.empty()) return scene;
    for (const View& v : kViews) {
        auto* view = dynamic_cast<CSpectrum*>(scene->view((std::string("win.") + v.name).c_str()));
        EXPECT_NE(view, nullptr) << v.name;
        if (!view) continue;
        CAudioVizDataSpectrum record;
        record.exportSlot = 0;
        record.sampleRate = kRate;
        record.fftSize = 2048;
        record.mode = 2;
        // The fill sets the value count as well as the values, so it has to come before anything
        // that writes to single bins.
        v.fill(record);
        // The name passed here matches the viz-name attribute in the document.
        view->onVizRecord("analyser", record);
    }
    return scene;
}

TEST(SpectrumGolden, ViewsMatchTheirGoldensAtScalesOneAndTwo) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // A fresh scene for each scale, so the frame at scale 2 owes nothing to the one drawn
        // before it.
        auto scene = loadSpectra();
        if (!scene->loadError.empty()) return;
        ASSERT_EQ(scene->render(scale, 0), "");
        test::expectMatchesGolden(scene->surface(), scale == 1.0 ? "spectrum-views-100" : "spectrum-views-200");
    }
}

// Bins that are NaN or infinite show as silent bins: every view draws the
// frame it draws with those bins at zero, and nothing lands between the
// views.
TEST(SpectrumGolden, NonFiniteBinsDrawAsSilentOnes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Scattered through the tone's skirt and the floor around it.
    auto frameWith = [](double bad, std::vector<std::uint8_t>& pixels) {
        // The fatal assertions in here leave only the lambda, so its callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to end the test too. That is also why the pixels come back
        // through a reference.
        auto scene = loadSpectra();
        ASSERT_EQ(scene->loadError, "");
        for (const View& v : kViews) {
            auto* view = dynamic_cast<CSpectrum*>(scene->view((std::string("win.") + v.name).c_str()));
            CAudioVizDataSpectrum record;
            record.exportSlot = 0;
            record.sampleRate = kRate;
            record.fftSize = 2048;
            record.mode = 2;
            v.fill(record);
            // Bins 41 and 42 are on the tone's rising side and its peak, 3 and 200 are on its
            // floor, and 1024 is the last bin. They are overwritten after the fill, which would
            // otherwise replace them.
            for (const std::int32_t k : {3, 41, 42, 200, 1024}) record.getValues()[k] = bad;
            view->onVizRecord("analyser", record);
        }
        ASSERT_EQ(scene->render(1.0, 0), "");
        pixels = scene->pixels();
    };
    std::vector<std::uint8_t> silent;
    // The reference frame has the same bins at zero rather than at their original values, as the
    // bad bins are expected to look silent, not untouched.
    ASSERT_NO_FATAL_FAILURE(frameWith(0.0, silent));
    const std::int32_t width = 2 * kViewWidth + 3 * kViewGap;
    for (const double bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        std::vector<std::uint8_t> pixels;
        ASSERT_NO_FATAL_FAILURE(frameWith(bad, pixels));
        EXPECT_TRUE(pixels == silent);
        // The gap column between the two columns of views keeps the background.
        std::size_t touched = 0;
        for (std::int32_t y = 0; y < 4 * (kViewHeight + kViewGap) + kViewGap; ++y) {
            // Covers x from 210 to 219, the ten columns between the right edge of the left views
            // and the left edge of the right ones.
            for (std::int32_t x = kViewGap + kViewWidth; x < 2 * kViewGap + kViewWidth; ++x) {
                const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
                // Compares the first three bytes of each four-byte pixel with those of the top
                // left pixel, which lies in the margin outside the views. The fourth byte is not
                // compared.
                for (std::size_t c = 0; c < 3; ++c) touched += pixels[at + c] != pixels[c];
            }
        }
        EXPECT_EQ(touched, 0u);
    }
}

TEST(SpectrumGolden, SecondaryViewFillsAtBothOpacitiesAndDrawsItsLineAtTheSecondary) {
    auto scene = loadSpectra();
    if (!scene->loadError.empty()) return;
    ASSERT_EQ(scene->render(1.0, 0), "");
    // The fill value is compared only where two curves are in use, so the 0.0 given for
    // "tone-line" is a filler.
    struct Case {
        const char* name;
        std::int32_t curves;
        double fill;
        double line;
    };
    const Case cases[] = {
        {"secondary", 2, 0.15, 0.5},
        {"imported", 2, 0.3, 1.0},
        {"tone-line", 1, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* view = dynamic_cast<CSpectrum*>(scene->view((std::string("win.") + c.name).c_str()));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->hasData());
        ASSERT_EQ(view->getCurvesInUse(), c.curves);
        if (c.curves == 2) {
            EXPECT_NEAR(view->getFillCurve().opacity, c.fill, 1e-12);
        }
        EXPECT_NEAR(view->getLineCurve().opacity, c.line, 1e-12);
        // The drawn line must have as many points as the view's computed curve, so points that
        // were dropped or added on the way show up here.
        EXPECT_EQ(view->getLineCurve().pointCount, view->getCurve()->getPoints().count);
    }
}

TEST(SpectrumGolden, ColourIndexTakesTheSwatchEntrysColour) {
    auto scene = loadSpectra();
    if (!scene->loadError.empty()) return;
    auto* view = dynamic_cast<CSpectrum*>(scene->view("win.tone-line"));
    ASSERT_NE(view, nullptr);
    // Reads entry 255 of the colour's ramp, at byte 4 * 255 = 1020, as "r g b" text. A missing
    // colour or ramp gives an empty string, so the comparison fails instead of the test reading
    // through null.
    auto fullColour = [view] {
        const CColor* color = view->getLineCurve().color;
        EXPECT_NE(color, nullptr);
        EXPECT_NE(color ? color->ramp : nullptr, nullptr);
        if (!color || !color->ramp) return std::string();
        const std::uint8_t* e = color->ramp + 4 * 255;
        return std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]);
    };
    ASSERT_EQ(scene->render(1.0, 0), "");
    EXPECT_EQ(fullColour(), "250 190 40") << "Gold";
    // "tone-line" has no color-index in the document and starts on the entry with index 0, Gold.
    // The change is followed by another render before the curve's colour is read again.
    CError* error = view->setAttribute("color-index", "2", true);
    EXPECT_EQ(error, nullptr);
    // The caller disposes of the returned error; on the expected path this is called with null.
    CError::destroy(error);
    ASSERT_EQ(scene->render(1.0, 0), "");
    EXPECT_EQ(fullColour(), "255 0 0") << "Red";
}

}  // namespace
}  // namespace qor
