// The editor's graph row in the product's document, opened as a host opens
// it: its layout at scale 1, the meters and spectra fed by the instance in
// this program, and the sidechain filters' two frequency points.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CAttrMap.h"
#include "Core/CObject.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorHeadlessSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CCaptionText.h"
#include "UI/CLayerBlit.h"
#include "UI/CFilterResponse.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using Steinberg::kResultOk;

class GraphRow : public test::CProductEditorFixture {
protected:
    // The editor attached and shown at scale 1, its instance processing at
    // 48 kHz.
    void open() {
        ASSERT_NO_FATAL_FAILURE(openProcessing(kRate));
    }
    template <class T>
    T* at(const std::string& path) {
        T* found = dynamic_cast<T*>(ui("main-window.graph." + path));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    double area(const char* path, CViewArea::Var var) {
        CView* v = at<CView>(path);
        return v && v->getArea() ? v->getArea()->get(var) : -1.0;
    }
    // Runs `seconds` of a 1 kHz sine peaking at `levelDb` through the
    // instance, with frames of the editor in between.
    void feed(double levelDb, double seconds) {
        std::vector<double> x(4800);
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] = std::pow(10.0, levelDb / 20.0) * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n) / kRate);
        std::vector<double> left(x.size()), right(x.size());
        for (int i = 0; i < static_cast<int>(seconds * 10); ++i) {
            for (std::size_t pos = 0; pos < x.size(); pos += 480) {
                std::vector<double> in(x.begin() + static_cast<std::ptrdiff_t>(pos),
                                       x.begin() + static_cast<std::ptrdiff_t>(pos) + 480);
                void* inputs[] = {in.data(), in.data()};
                void* outputs[] = {left.data() + pos, right.data() + pos};
                wrapper->processBlock(inputs, outputs, 480);
            }
            run(20ms);
        }
    }
    static constexpr double kRate = 48000.0;
};

// The row takes the height the other rows leave and the extra width of a
// larger window; IN | spectrum | GR | OUT, the meter columns 46, 30 and 46
// wide whatever the size.
TEST_F(GraphRow, MeterColumnsKeepTheirWidthsAndTheSpectrumTakesTheRest) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(faults(), "") << "every path of the row finds its object";
    struct Case {
        std::int32_t width, height;
    } const cases[] = {{980, 640}, {1200, 800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Steinberg::ViewRect r(0, 0, c.width, c.height);
        ASSERT_EQ(editor->onSize(&r), Steinberg::kResultTrue);
        run(300ms);
        double others = 0.0;
        for (const char* row : {"top", "groups", "comp", "sidechain", "status"}) {
            CView* v = view(std::string("main-window.") + row);
            ASSERT_NE(v, nullptr) << row;
            if (!v->getAttrBool("is-hidden")) others += v->getArea()->get(CViewArea::kAreaHeight);
        }
        CView* row = view("main-window.graph");
        ASSERT_NE(row, nullptr);
        const double height = c.height - others;
        EXPECT_GE(height, 250.0);
        EXPECT_EQ(row->getArea()->get(CViewArea::kAreaWidth), c.width);
        EXPECT_EQ(row->getArea()->get(CViewArea::kAreaHeight), height);
        EXPECT_EQ(area("in", CViewArea::kAreaWidth), 46);
        EXPECT_EQ(area("gr", CViewArea::kAreaWidth), 30);
        EXPECT_EQ(area("out", CViewArea::kAreaWidth), 46);
        EXPECT_EQ(area("spectrum", CViewArea::kAreaWidth), c.width - 46 - 30 - 46);
        for (const char* column : {"in", "gr", "out", "spectrum"}) {
            SCOPED_TRACE(column);
            EXPECT_EQ(area(column, CViewArea::kAreaHeight), height);
        }
        EXPECT_LT(area("in", CViewArea::kAreaX), area("spectrum", CViewArea::kAreaX));
        EXPECT_LT(area("spectrum", CViewArea::kAreaX), area("gr", CViewArea::kAreaX));
        EXPECT_LT(area("gr", CViewArea::kAreaX), area("out", CViewArea::kAreaX));
    }
    EXPECT_EQ(faults(), "");
}

// A sine fed to the instance shows on IN and OUT and as reduction on GR at
// the next frames (the default routing has one channel); the IN meter's
// line sits at "Thresh"; both spectra are fed.
TEST_F(GraphRow, MetersShowTheLevelsOfTheAudioSide) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CLevelMeter* in = at<CLevelMeter>("in.meter");
    CLevelMeter* out = at<CLevelMeter>("out.meter");
    CLevelMeter* gr = at<CLevelMeter>("gr.meter");
    ASSERT_TRUE(in && out && gr);
    ASSERT_NO_FATAL_FAILURE(feed(-6.0, 1.0));

    struct Case {
        const char* what;
        CLevelMeter* meter;
        std::int32_t channels;
        double low, high;  // dB
    } const cases[] = {
        {"IN", in, 1, -12.0, -6.0},
        {"OUT", out, 1, -40.0, 0.0},
        {"GR", gr, 1, -24.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GE(c.meter->listeners.count, 1);
        CLevelMeterListener* l = c.meter->listeners[0];
        ASSERT_GE(l->getChannelCount(), c.channels);
        for (std::int32_t ch = 0; ch < c.channels; ++ch) {
            bool live = false;
            const double db = l->getChannelDb(ch, false, live);
            EXPECT_TRUE(live) << "channel " << ch;
            EXPECT_GT(db, c.low) << "channel " << ch;
            EXPECT_LT(db, c.high) << "channel " << ch;
        }
    }
    ASSERT_FALSE(in->thresholds.isEmpty());
    EXPECT_NEAR(in->thresholds.begin()->value, audio("thresh"), 0.05) << "the line sits at Thresh";

    // The output spectrum over the input one, both fed.
    auto* spectra = at<CSpectrumContainer>("spectrum.plot.spectra");
    ASSERT_NE(spectra, nullptr);
    const CSpectrumContainer::Slot& main = spectra->getMainSlot();
    ASSERT_TRUE(main.primary && main.secondary);
    EXPECT_STREQ(main.primary->getAttrString("viz-name").c_str(), "plugin.modMain.spectrum-out");
    EXPECT_STREQ(main.secondary->getAttrString("viz-name").c_str(), "plugin.modMain.spectrum-in");
    EXPECT_TRUE(spectra->hasMainSpectrumData(0));
    EXPECT_TRUE(spectra->hasMainSpectrumData(1));
}

// One point per sidechain filter, bound to its frequency, and nothing adds
// a third: the layers bind no point count, so adding refuses, and neither
// a double click nor a shift click on empty space adds one. Each filter's
// response is drawn.
TEST_F(GraphRow, SidechainSurfaceHoldsTwoPointsOnTheFilterFrequencies) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CControlSurface* cs = at<CControlSurface>("spectrum.plot.points");
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->layerCount(), 2);
    struct Bound {
        const char* layer;
        const char* bridge;
    } const bound[] = {{"sc-hp", "sc-hp-bridge"}, {"sc-lp", "sc-lp-bridge"}};
    for (std::int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(bound[i].layer);
        CControlSurfaceStructs::CLayerRecord* layer = cs->getLayer(i);
        ASSERT_NE(layer, nullptr);
        EXPECT_STREQ(layer->name.c_str(), bound[i].layer);
        EXPECT_EQ(layer->pointCount, 1);
        ASSERT_NE(layer->uiParamX, nullptr);
        EXPECT_EQ(layer->uiParamX->getBridge(),
                  dynamic_cast<CParamBridge*>(ui(bound[i].bridge)));
        EXPECT_EQ(layer->uiParamCount, nullptr);
        EXPECT_EQ(layer->uiParamXY, nullptr);
    }

    CObject* settings = ui("global-settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->getAttrBool("is-curve-drag-adds-points")) << "a drag along the curve adds none either";

    const double x = cs->plotRect.x + cs->plotRect.w * 0.5;
    const double y = cs->plotRect.y + cs->plotRect.h * 0.3;
    for (std::int32_t layer = 0; layer < 2; ++layer) {
        CError* error = cs->addPoint(layer, false, -1, x, y);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    }
    // Real pointer events on empty plot space: a double click, a shift
    // click.
    struct Click {
        const char* what;
        const char* press;
        bool twice;
    } const clicks[] = {{"double click", "button=76 is-button-l", true},
                        {"shift click", "button=76 is-button-l is-shift", false}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(viewPointer(cs, "mouse-move", x, y));
        ASSERT_NO_FATAL_FAILURE(viewPointer(cs, "mouse-press", x, y, c.press));
        ASSERT_NO_FATAL_FAILURE(viewPointer(cs, "mouse-release", x, y, "button=76"));
        if (c.twice) {
            ASSERT_NO_FATAL_FAILURE(viewPointer(cs, "mouse-press", x, y, std::string(c.press) + " is-double-click"));
            ASSERT_NO_FATAL_FAILURE(viewPointer(cs, "mouse-release", x, y, "button=76"));
        }
        run(60ms);
    }
    for (std::int32_t i = 0; i < 2; ++i) EXPECT_EQ(cs->getLayer(i)->pointCount, 1) << bound[i].layer;

    // The graph draws one response per filter, finite over its grid.
    for (const char* name : {"sc-hp-response", "sc-lp-response"}) {
        SCOPED_TRACE(name);
        auto* response = at<CFilterResponse>((std::string("spectrum.plot.") + name).c_str());
        ASSERT_NE(response, nullptr);
        ASSERT_EQ(response->getFilterCount(), 1);
        const CPoolList<double>* db = response->getFilterResponse(0);
        ASSERT_NE(db, nullptr);
        ASSERT_GT(db->count, 10);
        for (std::int32_t i = 0; i < db->count; ++i) ASSERT_TRUE(std::isfinite((*db)[i])) << i;
    }
}

// Dragging the "SC HP" point to the right with the pointer raises "sc-hp"
// on the audio side; "sc-lp" stays.
TEST_F(GraphRow, DraggingTheHighPassPointChangesItsFrequency) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CControlSurface* cs = at<CControlSurface>("spectrum.plot.points");
    ASSERT_NE(cs, nullptr);
    const double hpBefore = audio("sc-hp");
    const double lpBefore = audio("sc-lp");
    const CControlSurfaceStructs::CDrawnPointRecord* hp = drawnPoint(cs, 0, 0);
    ASSERT_NE(hp, nullptr) << "the SC HP point is drawn";
    ASSERT_NO_FATAL_FAILURE(viewDrag(cs, hp->x, hp->y, cs->plotRect.w * 0.2, 0, 4));
    run(100ms);
    EXPECT_GT(audio("sc-hp"), hpBefore * 1.5);
    EXPECT_EQ(audio("sc-lp"), lpBefore);
    for (std::int32_t i = 0; i < 2; ++i) EXPECT_EQ(cs->getLayer(i)->pointCount, 1) << "layer " << i;
}

// A drag through the window that ends over another view (the pointer left
// the plot downward onto the compressor row) still ends at the surface: the
// frequency reaches the audio side and the gesture is over.
TEST_F(GraphRow, ADragReleasedOverAnotherViewEndsAtTheSurface) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CControlSurface* cs = at<CControlSurface>("spectrum.plot.points");
    CView* below = dynamic_cast<CView*>(ui("main-window.comp"));
    ASSERT_TRUE(cs && below);
    CWindowRenderer* window = cs->getWindow();
    ASSERT_NE(window, nullptr);
    const double hpBefore = audio("sc-hp");
    const CControlSurfaceStructs::CDrawnPointRecord* hp = drawnPoint(cs, 0, 0);
    ASSERT_NE(hp, nullptr) << "the SC HP point is drawn";
    const double x = hp->x;
    const double y = hp->y;
    // Window events carry desktop positions.
    windowPointer(cs, "mouse-move", x, y);
    windowPointer(cs, "mouse-button", x, y, 1);
    ASSERT_TRUE(cs->isLeftButtonDown) << "the press reached the surface, not a view drawn over it";
    for (std::int32_t step = 1; step <= 4; ++step) {
        windowPointer(cs, "mouse-move", x + cs->plotRect.w * 0.05 * step, y);
    }
    // Straight down from where the moves ended.
    const double belowX = cs->getArea()->totalRect.x + x + cs->plotRect.w * 0.2 - below->getArea()->totalRect.x;
    const double belowY = below->getArea()->totalRect.h / 2;
    windowPointer(below, "mouse-move", belowX, belowY);
    windowPointer(below, "mouse-button", belowX, belowY, 0);
    run(100ms);
    EXPECT_FALSE(cs->isLeftButtonDown) << "the gesture ended";
    EXPECT_GT(audio("sc-hp"), hpBefore * 1.5);
}

// A vertical drag on the IN meter turns the "Thresh" knob: up raises it.
TEST_F(GraphRow, DraggingOnTheInputMeterTurnsThresh) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CLevelMeter* in = at<CLevelMeter>("in.meter");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(ui("main-window.comp.thresh.knob-base"), nullptr) << "the meter's target knob";
    ASSERT_NO_FATAL_FAILURE(feed(-6.0, 0.3));
    ASSERT_FALSE(in->thresholds.isEmpty()) << "the meter forwards only while it shows a threshold";
    const double before = audio("thresh");
    const double x = in->getArea()->get(CViewArea::kAreaWidth) / 2;
    const double y = in->getArea()->get(CViewArea::kAreaHeight) / 2;
    ASSERT_NO_FATAL_FAILURE(viewPointer(in, "mouse-press", x, y, "is-button-l"));
    for (int i = 1; i <= 5; ++i) {
        ASSERT_NO_FATAL_FAILURE(viewPointer(in, "mouse-move", x, y - 10.0 * i, "is-button-l"));
    }
    ASSERT_NO_FATAL_FAILURE(viewPointer(in, "mouse-release", x, y - 50.0, "is-button-l=0"));
    run(100ms);
    EXPECT_GT(audio("thresh"), before + 0.5);
}

// The row's scale texts, drawn on a headless desktop.
class GraphRowScales : public test::CHeadlessEditorFixture {
protected:
    struct Box {
        double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
        bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
        bool inside(const Box& o) const { return x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1; }
    };
    struct Label {
        std::string text;
        Box ink;  // the drawn glyphs, window pixels
    };
    // The shown labels of the ruler area at "main-window.<area>", in the
    // order of their ink along the axis (top down, left to right).
    std::vector<Label> labels(const std::string& area, bool vertical) {
        std::vector<Label> out;
        auto* labelArea = dynamic_cast<CRulerArea*>(ui("main-window." + area));
        EXPECT_NE(labelArea, nullptr) << area;
        if (!labelArea) return out;
        for (std::int32_t i = 0; i < labelArea->captionCount(); ++i) {
            const CCaptionText* caption = labelArea->getCaption(i);
            if (caption->text.isEmpty()) continue;
            Label label{caption->text.narrowCopy().c_str(), {1e9, 1e9, -1e9, -1e9}};
            for (const CCaptionText::Placement& p : caption->placements) {
                if (!p.blit) continue;
                label.ink.x0 = std::min(label.ink.x0, double(p.x + p.blit->xOffset));
                label.ink.y0 = std::min(label.ink.y0, double(p.y + p.blit->yOffset));
                label.ink.x1 = std::max(label.ink.x1, double(p.x + p.blit->xOffset + p.blit->width));
                label.ink.y1 = std::max(label.ink.y1, double(p.y + p.blit->yOffset + p.blit->height));
            }
            EXPECT_LT(label.ink.x0, label.ink.x1) << area << " '" << label.text << "' draws nothing";
            out.push_back(label);
        }
        std::sort(out.begin(), out.end(), [vertical](const Label& a, const Label& b) {
            return vertical ? a.ink.y0 < b.ink.y0 : a.ink.x0 < b.ink.x0;
        });
        return out;
    }
    Box rectOf(const std::string& path) {
        CView* v = view(path);
        EXPECT_NE(v, nullptr) << path;
        if (!v || !v->getArea()) return {};
        const CViewRect& r = v->getArea()->totalRect;
        return {r.x, r.y, r.x + r.w, r.y + r.h};
    }
};

// Each scale of the row shows its values in order along its axis (the log
// frequency scale its 1-2-5 steps, GR its 0 dB at the top), every text
// whole inside the window, beside the view it marks (the graph's dB scale
// inside it), off the meters' lamps and clear of every other text of the
// row, at UI scales 1 and 2 and at the smallest window.
TEST_F(GraphRowScales, EveryScaleShowsItsValuesInsideTheWindowWithoutOverlap) {
    struct Scale {
        const char* area;
        const char* ruled;
        bool vertical;
        bool insideRuled;
        std::vector<std::string> texts;
    };
    const std::vector<std::string> level = {"6", "0", "-12", "-24", "-36", "-48", "-60"};
    const std::vector<Scale> scales = {
        {"in-labels", "graph.in.meter", true, false, level},
        {"out-labels", "graph.out.meter", true, false, level},
        {"gr-labels", "graph.gr.meter", true, false, {"0", "-6", "-12", "-18", "-24"}},
        {"freq-labels", "graph.spectrum.plot", false, false,
         {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}},
        {"gain-labels", "graph.spectrum.plot", true, true, {"0", "-6", "-12", "-18", "-24"}},
    };
    struct Window {
        const char* scale;
        std::int32_t width, height;  // 0: the default size
    } const windows[] = {{"1.0", 0, 0}, {"2.0", 0, 0}, {"1.0", 860, 560}};
    for (const Window& w : windows) {
        SCOPED_TRACE(std::string("ui-scale ") + w.scale + " size " + std::to_string(w.width));
        ASSERT_NO_FATAL_FAILURE(openHeadless(w.scale));
        if (w.width > 0) {
            Steinberg::ViewRect r(0, 0, w.width, w.height);
            ASSERT_EQ(editor->onSize(&r), Steinberg::kResultTrue);
            advance(100);
        }
        ASSERT_EQ(frame(), "");
        const Box window{0.0, 0.0, double(width()), double(height())};
        std::vector<Box> meters;
        for (const char* m : {"graph.in.meter", "graph.gr.meter", "graph.out.meter"})
            meters.push_back(rectOf(std::string("main-window.") + m));
        std::vector<std::pair<std::string, Box>> all;  // "area 'text'", ink
        for (const Scale& s : scales) {
            SCOPED_TRACE(s.area);
            const std::vector<Label> shown = labels(s.area, s.vertical);
            std::vector<std::string> texts;
            for (const Label& l : shown) texts.push_back(l.text);
            EXPECT_EQ(texts, s.texts);
            const Box ruled = rectOf(std::string("main-window.") + s.ruled);
            for (const Label& l : shown) {
                SCOPED_TRACE(l.text);
                EXPECT_TRUE(l.ink.inside(window));
                if (s.insideRuled) {
                    EXPECT_TRUE(l.ink.inside(ruled));
                } else {
                    EXPECT_FALSE(l.ink.overlaps(ruled));
                }
                for (const Box& m : meters) EXPECT_FALSE(l.ink.overlaps(m)) << "a meter's lamps";
                all.emplace_back(std::string(s.area) + " '" + l.text + "'", l.ink);
            }
        }
        for (std::size_t i = 0; i < all.size(); ++i)
            for (std::size_t j = i + 1; j < all.size(); ++j)
                EXPECT_FALSE(all[i].second.overlaps(all[j].second)) << all[i].first << " / " << all[j].first;
        EXPECT_EQ(faults(), "");
        TearDown();
        SetUp();
    }
}

// The dB texts lie over the graph's right edge, where the "SC LP" point
// sits at its Off stop: a drag there still moves the point.
TEST_F(GraphRowScales, APointUnderTheScaleTextsStillTakesADrag) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    ASSERT_EQ(frame(), "");
    const double before = audio("sc-lp");
    const Box plot = rectOf("main-window.graph.spectrum.plot.points");
    const double y = (plot.y0 + plot.y1) / 2.0;
    // Inside the texts' area and within the point's reach of the edge.
    const double x = rectOf("main-window.gain-labels").x1 - 1.0;
    ASSERT_GT(x, plot.x1 - 4.0);
    drag(x, y, x - 200.0, y);
    advance(500);
    EXPECT_LT(audio("sc-lp"), before);
}

}  // namespace
}  // namespace qor
