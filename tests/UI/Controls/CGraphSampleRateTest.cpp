#include "UI/Controls/CGraphSampleRate.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "UI/CMinMax.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CViewSubArea.h"
#include "UI/UIParamTestSupport.h"
#include "UI/ViewTreeTestSupport.h"

namespace qor {
namespace {

using test::takeMessage;

// One mark view per entry, each over its own range, all 10 pixels into the
// window so that positions relative to the view show.
struct MarkSetup {
    const char* name;
    double width;
    const char* range;  // attributes of the view's "ui:min-max"
    const char* links = R"(sample-rate-monitor="monitor" min-max-freq="range-%")";
};

// The monitor follows the instance's host rate ("monitor"; its quality
// parameters make the processing rate twice that) or knows no rate
// ("idle", without a client).
class CGraphSampleRateTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerCreator("ui:graph-sample-rate", &CGraphSampleRate::create, &CGraphSampleRate::initHandlerTable);
    }

    void openMarks(const std::vector<MarkSetup>& setups) {
        std::string ranges, views;
        double top = 0;
        for (const MarkSetup& s : setups) {
            std::string links = s.links;
            if (const auto at = links.find('%'); at != std::string::npos) links.replace(at, 1, s.name);
            ranges += std::string("<ui:min-max name=\"range-") + s.name + "\" " + s.range + "/>";
            views += std::string("<ui:graph-sample-rate name=\"") + s.name +
                     "\" placement=\"overlay\" outer-border=\"L10 T" + std::to_string(top) + "\" width=\"" +
                     std::to_string(s.width) + "\" height=\"50\" sample-rate-color=\"/Red\" " + links + "/>";
            top += 60;
        }
        ASSERT_NO_FATAL_FAILURE(open(
            R"(<test:group name="ui"><ui:window-shared-data name="window-shared-data"/><test:palette name="palette"/></test:group>
               <ui:sample-rate-monitor name="monitor" interface-client="client">
                 <ui:ui-param name="quality-param" is-simple-attr="1" simple-min-value="-9" simple-max-value="9"/>
                 <ui:ui-param name="host-quality-param" is-simple-attr="1" simple-min-value="-9" simple-max-value="9"/>
               </ui:sample-rate-monitor>
               <ui:sample-rate-monitor name="idle"/>)" +
            ranges + R"(<test:view name="win" is-root-view="true" width="600" height=")" + std::to_string(top) + "\">" +
            views + "</test:view>"));
        ASSERT_EQ(object("monitor.quality-param")->setAttribute("shared-attribute-value", "2", true), nullptr);
        ASSERT_EQ(object("monitor.host-quality-param")->setAttribute("shared-attribute-value", "0", true), nullptr);
        layout();
    }

    void layout() {
        CError* error = dynamic_cast<CView*>(object("win"))->updateArea();
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }

    void setHostRate(double rate) {
        core->setSampleRate(rate);
        tick();
        tick();
        ASSERT_DOUBLE_EQ(monitor()->getHostRate(), rate);
        ASSERT_DOUBLE_EQ(monitor()->getProcessingRate(), 2 * rate);
    }

    CGraphSampleRate* marks(const char* name) {
        return dynamic_cast<CGraphSampleRate*>(object((std::string("win.") + name).c_str()));
    }
    CMinMax* range(const char* name) { return dynamic_cast<CMinMax*>(object((std::string("range-") + name).c_str())); }
    CSampleRateMonitor* monitor() { return dynamic_cast<CSampleRateMonitor*>(object("monitor")); }

    // "x,w,h" of the mark relative to its view after a prepare, "hidden"
    // for an empty one.
    std::string mark(const char* name, std::int32_t which) {
        CGraphSampleRate* view = marks(name);
        if (!view) return "no view";
        EXPECT_TRUE(view->prepare()) << "there is always something to draw";
        const CRect r = view->getSubArea(view->markSubArea(which))->raw;
        if (r.w == 0 || r.h == 0) return "hidden";
        return std::to_string(r.x - 10) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
    }
};

TEST_F(CGraphSampleRateTest, MarksSitAtBothNyquistFrequenciesOrHideOutsideTheRange) {
    struct Case {
        MarkSetup setup;
        double host;
        const char* processingMark;  // at the host rate
        const char* hostMark;        // at half of it
    };
    const Case cases[] = {
        {{"log20k", 501, R"(min="20" max="20000" is-log="1")"}, 48000, "hidden", "hidden"},
        // ln(1200) / ln(1500) of 500 pixels is 484.74.
        {{"log30k", 501, R"(min="20" max="30000" is-log="1")"}, 48000, "hidden", "485,1,50"},
        // 22050 / 24000 of 240 pixels is 220.5: halves round away from zero.
        {{"lin24k", 241, R"(min="0" max="24000")"}, 44100, "hidden", "221,1,50"},
        {{"atMax", 241, R"(min="0" max="22050")"}, 44100, "hidden", "240,1,50"},
        {{"atMin", 241, R"(min="22050" max="44100")"}, 44100, "240,1,50", "0,1,50"},
        // sqrt(44100 / 48000) and sqrt(22050 / 48000) of 240 pixels are 230.04 and 162.66.
        {{"power", 241, R"(min="0" max="48000" scale-power="0.5")"}, 44100, "230,1,50", "163,1,50"},
    };
    std::vector<MarkSetup> setups;
    for (const Case& c : cases) setups.push_back(c.setup);
    ASSERT_NO_FATAL_FAILURE(openMarks(setups));
    for (const double host : {48000.0, 44100.0}) {
        ASSERT_NO_FATAL_FAILURE(setHostRate(host));
        for (const Case& c : cases) {
            if (c.host != host) continue;
            SCOPED_TRACE(c.setup.name);
            EXPECT_EQ(mark(c.setup.name, CGraphSampleRate::kProcessingMark), c.processingMark);
            EXPECT_EQ(mark(c.setup.name, CGraphSampleRate::kHostMark), c.hostMark);
        }
    }
}

TEST_F(CGraphSampleRateTest, RangeRateAndSizeChangesPlaceTheMarksAgain) {
    ASSERT_NO_FATAL_FAILURE(openMarks({{"g", 241, R"(min="0" max="24000")"}}));
    ASSERT_NO_FATAL_FAILURE(setHostRate(44100));
    EXPECT_EQ(mark("g", CGraphSampleRate::kHostMark), "221,1,50");

    ASSERT_EQ(range("g")->setAttribute("max", "44100", true), nullptr);
    EXPECT_EQ(mark("g", CGraphSampleRate::kHostMark), "120,1,50") << "the range announced its change";
    EXPECT_EQ(mark("g", CGraphSampleRate::kProcessingMark), "240,1,50") << "at the range's maximum";

    ASSERT_NO_FATAL_FAILURE(setHostRate(22050));
    EXPECT_EQ(mark("g", CGraphSampleRate::kHostMark), "60,1,50") << "the monitor announced the new rates";
    EXPECT_EQ(mark("g", CGraphSampleRate::kProcessingMark), "120,1,50");

    ASSERT_EQ(marks("g")->setAttribute("width", "481", true), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout());
    EXPECT_EQ(mark("g", CGraphSampleRate::kHostMark), "120,1,50") << "a new layout";
    EXPECT_EQ(mark("g", CGraphSampleRate::kProcessingMark), "240,1,50");

    // A range that collapses leaves the marks where they were.
    ASSERT_EQ(range("g")->setAttribute("max", "0", true), nullptr);
    EXPECT_EQ(mark("g", CGraphSampleRate::kHostMark), "120,1,50");
    EXPECT_EQ(mark("g", CGraphSampleRate::kProcessingMark), "240,1,50");
}

TEST_F(CGraphSampleRateTest, UnknownRatesAndLinksThatDoNotResolvePlaceNothing) {
    const MarkSetup setups[] = {
        {"unknown", 241, R"(min="0" max="48000")", R"(sample-rate-monitor="idle" min-max-freq="range-unknown")"},
        {"noMonitor", 241, R"(min="0" max="48000")", R"(sample-rate-monitor="nowhere" min-max-freq="range-noMonitor")"},
        {"noRange", 241, R"(min="0" max="48000")", R"(sample-rate-monitor="monitor" min-max-freq="nowhere")"},
        {"placed", 241, R"(min="0" max="48000")"},
    };
    ASSERT_NO_FATAL_FAILURE(openMarks({std::begin(setups), std::end(setups)}));
    ASSERT_NO_FATAL_FAILURE(setHostRate(48000));
    for (const MarkSetup& s : setups) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(marks(s.name)->runEvent("sample-rate-update"), nullptr);
        const bool placed = std::string(s.name) == "placed";
        EXPECT_EQ(mark(s.name, CGraphSampleRate::kProcessingMark), placed ? "240,1,50" : "hidden");
        EXPECT_EQ(mark(s.name, CGraphSampleRate::kHostMark), placed ? "120,1,50" : "hidden");
    }
}

}  // namespace
}  // namespace qor
