// What the editor shows, measured against the instance behind it: the
// gain-reduction meter's lit lamps against the "meter-gr" records of steady
// tones, and the sidechain filters' curves on the response graph against the
// filters the audio side runs.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioVizData.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CFilterResponse.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParamValues.h"
#include "UI/CVizExchange.h"
#include "UI/CVizListener.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CRuler.h"
#include "UI/FilterResponseReferenceSupport.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using Steinberg::kResultOk;

// The last meter record of one stream, as the exchange hands it to the
// editor's meters.
class CLastMeterRecord : public CVizListener {
public:
    void onVizInactive() override {}
    void onVizRecord(const CString&, const CAudioVizData& record) override {
        if (const auto* meter = dynamic_cast<const CAudioVizDataMeter*>(&record)) {
            level = meter->level;
            ++count;
        }
    }
    double level = 0.0;
    std::int32_t count = 0;
};

class EditorMeasurements : public test::CProductEditorFixture {
protected:
    void open() {
        ASSERT_NO_FATAL_FAILURE(openProcessing(kRate));
    }
    // `seconds` of a 1 kHz sine peaking at `levelDb` into both inputs, in
    // 10 ms blocks with the host's loop running between every tenth.
    void feed(double levelDb, double seconds) {
        const std::int32_t block = 480;
        std::vector<double> in(block), left(block), right(block);
        const double amplitude = std::pow(10.0, levelDb / 20.0);
        const auto blocks = static_cast<std::int64_t>(seconds * kRate / block);
        for (std::int64_t b = 0; b < blocks; ++b) {
            for (std::int32_t n = 0; n < block; ++n) {
                in[n] = amplitude * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(b * block + n) / kRate);
            }
            void* inputs[] = {in.data(), in.data()};
            void* outputs[] = {left.data(), right.data()};
            wrapper->processBlock(inputs, outputs, block);
            if (b % 10 == 9) run(20ms);
        }
    }
    static constexpr double kRate = 48000.0;
};

// The reduction the GR meter's lamps show, read back from its draw list:
// each lamp run's brightness times its length inside the view, from the
// 0 dB end. A lamp shows full once the level passes its centre, so the lit
// length runs half a lamp past the level.
double drawnReductionDb(CLevelMeter& meter) {
    const CRuler* ruler = meter.rulerScale.find();
    if (!ruler || meter.maskHeight <= 0) return NAN;
    const double extent = meter.getArea()->totalRect.h;
    double lit = 0.0;
    for (const CLevelMeterDrawItem& item : meter.drawItems) {
        if (!item.layer || !item.usesSubArea) continue;  // lamp runs only
        const double from = std::max(item.rect.y, 0.0);
        const double to = std::min(item.rect.y + item.rect.h, extent);
        if (to > from) lit += (to - from) * (item.opacity - 0.1) / 0.9;
    }
    const double span = std::fabs(ruler->valueToPixel(-24.0, false, false) - ruler->valueToPixel(0.0, false, false));
    const double pixels = std::max(lit - meter.maskHeight / 2.0, 0.0);
    return -24.0 * pixels / span;
}

// Steady tones from below the threshold to far above it: after each has
// settled, the meter holds the level of the last record and its lamps show
// it, within 0.1 dB.
TEST_F(EditorMeasurements, GainReductionMeterShowsTheMeterRecords) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto* meter = dynamic_cast<CLevelMeter*>(ui("main-window.graph.gr.meter"));
    auto* exchange = dynamic_cast<CVizExchange*>(ui("viz-exchange"));
    ASSERT_TRUE(meter && exchange);
    CLastMeterRecord records;
    exchange->addListener(&records, "plugin.modMain.meter-gr", -1, -1, -1);
    const double levels[] = {-40, -30, -24, -20, -16, -12, -8, -4, -2, 0};
    std::int32_t reducing = 0;
    for (const double level : levels) {
        SCOPED_TRACE(testing::Message() << "tone at " << level << " dBFS");
        feed(level, 1.0);
        run(120ms);  // the last records delivered and drawn, well inside the meter's 0.5 s timeout
        ASSERT_GT(records.count, 0);
        const double recordDb = CLevelMeterListener::toDb(records.level);
        if (recordDb < -1.0) ++reducing;
        EXPECT_NEAR(meter->sumValue, recordDb, 0.1) << "the level the meter draws from";
        EXPECT_NEAR(drawnReductionDb(*meter), std::max(recordDb, -24.0), 0.1) << "the lit lamps";
    }
    EXPECT_GE(reducing, 5) << "most tones are compressed";
    exchange->removeListener(&records, "plugin.modMain.meter-gr");
    EXPECT_EQ(faults(), "");
}

// The response graph's two curves against the Butterworth RBJ designs the
// sidechain filter modules run at the audio side's frequencies and rate, at
// 20 frequencies spread evenly in log over the graph's grid.
TEST_F(EditorMeasurements, SidechainCurvesEqualTheFiltersResponse) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto* hpBridge = dynamic_cast<CParamBridge*>(ui("sc-hp-bridge"));
    auto* lpBridge = dynamic_cast<CParamBridge*>(ui("sc-lp-bridge"));
    auto* hpCurve = dynamic_cast<CFilterResponse*>(ui("main-window.graph.spectrum.plot.sc-hp-response"));
    auto* lpCurve = dynamic_cast<CFilterResponse*>(ui("main-window.graph.spectrum.plot.sc-lp-response"));
    ASSERT_TRUE(hpBridge && lpBridge && hpCurve && lpCurve);
    struct Setting {
        double hp, lp;  // Hz
    } const settings[] = {{40.0, 18000.0}, {120.0, 8000.0}, {500.0, 2500.0}, {2000.0, 1000.0}};
    struct Filter {
        const char* id;
        CParamBridge* bridge;
        CFilterResponse* curve;
        std::int32_t type;  // of the design: 1 high-pass, 0 low-pass
    } const filters[] = {{"sc-hp", hpBridge, hpCurve, 1}, {"sc-lp", lpBridge, lpCurve, 0}};
    for (const Setting& s : settings) {
        for (const Filter& f : filters) {
            CUIParamValues v;
            v[0] = f.type == 1 ? s.hp : s.lp;
            f.bridge->setValue(0, 0, v);
        }
        run(150ms);
        for (const Filter& f : filters) {
            SCOPED_TRACE(testing::Message() << f.id << " at " << (f.type == 1 ? s.hp : s.lp) << " Hz");
            const double freq = audio(f.id);
            ASSERT_NEAR(freq, f.type == 1 ? s.hp : s.lp, 0.01 * freq) << "the audio side took the value";
            // The filter modules' fixed design: unit gain, Q 1/sqrt(2).
            const double gain = 1.0;
            const double bw = M_SQRT1_2;
            const CPoolList<double>* db = f.curve->getFilterResponse(0);
            ASSERT_NE(db, nullptr);
            const CFilterResponse::CTrigTable& grid = f.curve->getTrigTable();
            ASSERT_EQ(grid.pointCount, db->count);
            ASSERT_GE(db->count, 20);
            const test::CRBJDesign design{f.type, test::CRBJWidth::Q, freq, gain, bw};
            for (std::int32_t i = 0; i < 20; ++i) {
                const std::int32_t p = static_cast<std::int32_t>(std::lround(i * (db->count - 1) / 19.0));
                const long double w = grid.firstFrequency * std::pow(static_cast<long double>(grid.ratio), p);
                const double expected =
                    static_cast<double>(10.0L * std::log10(test::rbjPrototypePower(design, kRate, w)));
                EXPECT_NEAR((*db)[p], std::max(expected, -300.0), 0.1)
                    << "at " << static_cast<double>(w) * kRate / (2.0 * M_PI) << " Hz";
            }
        }
    }
    EXPECT_EQ(faults(), "");
}

// At its outer stop ("Off") a sidechain filter is bypassed on the audio
// side, so its curve is flat (not the 16 Hz high-pass, -1.5 dB at 20 Hz).
TEST_F(EditorMeasurements, FiltersAtTheirOffStopsDrawFlat) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    struct Stop {
        const char* bridge;
        const char* curve;
        double hz;
    } const stops[] = {{"sc-hp-bridge", "sc-hp-response", 16.0}, {"sc-lp-bridge", "sc-lp-response", 25000.0}};
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.curve);
        auto* bridge = dynamic_cast<CParamBridge*>(ui(s.bridge));
        auto* curve = dynamic_cast<CFilterResponse*>(ui(std::string("main-window.graph.spectrum.plot.") + s.curve));
        ASSERT_TRUE(bridge && curve);
        CUIParamValues v;
        v[0] = s.hz;
        bridge->setValue(0, 0, v);
        run(150ms);
        const CPoolList<double>* db = curve->getFilterResponse(0);
        ASSERT_NE(db, nullptr);
        ASSERT_GT(db->count, 0);
        double worst = 0.0;
        for (const double x : *db) worst = std::max(worst, std::fabs(x));
        EXPECT_LE(worst, 0.1) << "dB off flat at worst";
    }
}

}  // namespace
}  // namespace qor
