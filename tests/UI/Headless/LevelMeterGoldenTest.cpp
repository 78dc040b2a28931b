// Level meters drawn by the headless pass: bars in both orientations,
// inverted, zero-based, flat, a density display with a cut last lamp,
// mirrored zones, a disabled meter and peak markers with a threshold line,
// against golden images at scales 1 and 2.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderJob.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using test::CViewScene;

// One row describes one meter of a scene. The name is also its element name, so it must be unique
// within a table and is what the tests look it up by.
struct Meter {
    const char* name;
    const char* attrs;
    // Names one of the two ui:min-max elements that meterDocument declares: "range" for -60 to 6
    // dB, "centred" for -12 to 12 dB.
    const char* range;
    int x, y, width, height;
    std::vector<double> levels;  // dB, one per channel
    // May be shorter than `levels`; a channel without an entry gets -300 dB.
    std::vector<double> peaks;
};

// The rectangles don't overlap and all start at least 10 units from the left and top edges, which
// keeps the corner pixel free as a background sample. The names "density" and "threshold" are
// looked up by the helpers below, so they have to stay in the table.
const Meter kMeters[] = {
    {"horizontal", R"(is-peak-shown="1")", "range", 10, 10, 120, 16, {-20, -4}, {-9, -1}},
    {"inverted", R"(is-inverted="1")", "range", 10, 32, 120, 16, {-20, -4}, {}},
    {"zero-based", R"(is-zerobase="1")", "centred", 10, 54, 120, 16, {6, -6}, {}},
    {"flat", R"(is-flat="1")", "range", 10, 76, 120, 8, {-20}, {}},
    {"density", R"(is-density-mode="1" lamp-size="7")", "range", 10, 90, 100, 10, {-20}, {}},
    {"mirrored", R"(is-zerobase="1" is-mirrored-zones="1" zone-yellow="6" zone-red="9")", "centred", 10, 106, 120, 12, {9}, {}},
    {"disabled", R"(is-disabled="1")", "range", 10, 124, 120, 16, {-20, -4}, {}},
    {"threshold", R"(is-peak-shown="1" threshold-bridge="none")", "range", 10, 146, 120, 16, {-20, -4}, {-9, -1}},
    {"vertical", R"(is-vertical="1" is-peak-shown="1")", "range", 150, 10, 24, 152, {-20, -4}, {-9, -1}},
};

constexpr int kMeterSceneWidth = 190, kMeterSceneHeight = 172;

// Writes a ruler and a meter for each row, which refer to each other by path: the ruler names the
// meter as its ruled view, the meter names the ruler as its scale. Both paths come from the row's
// name, so they can't drift apart.
template <std::size_t N>
std::string meterDocument(const Meter (&meters)[N], int width, int height) {
    std::string body = R"(<ui:min-max name="range" min="-60" max="6"/><ui:min-max name="centred" min="-12" max="12"/>)";
    for (const Meter& m : meters) {
        // The scale ruler of each meter, drawing nothing.
        body += "<ui:ruler name=\"" + std::string(m.name) + "-scale\" placement=\"overlay\" hairline-lengths=\"0 0 0 0\" "
                "ruled-view=\"ui.win." + m.name + "\" min-max=\"ui.win." + m.range + "\"/>";
        body += "<ui:level-meter name=\"" + std::string(m.name) + "\" placement=\"overlay\" outer-border=\"L" +
                std::to_string(m.x) + " T" + std::to_string(m.y) + "\" width=\"" + std::to_string(m.width) +
                "\" height=\"" + std::to_string(m.height) +
                "\" min-max=\"ui.win." + m.range + "\" ruler-scale=\"ui.win." + m.name + "-scale\" is-update-ruler-scale=\"1\" color=\"Meter\" combo-mode=\"max\" combo-mode-peak=\"max\" " + m.attrs;
        const std::string attrs = m.attrs;
        // Defaults are added only where the row doesn't set the attribute itself, because XML
        // forbids the same attribute twice on a tag. The search text runs up to and including the
        // equals sign. "density" sets its own lamp size and receives just the two zones;
        // "mirrored" sets both zones and receives just the lamp size.
        for (const char* fallback : {"lamp-size=\"4\"", "zone-yellow=\"-12\"", "zone-red=\"-3\""}) {
            const std::string text = fallback;
            if (attrs.find(text.substr(0, text.find('=') + 1)) == std::string::npos) body += " " + text;
        }
        body += "><ui:level-meter-listener name=\"l\" viz-name=\"meters\"/></ui:level-meter>";
    }
    std::string xml = test::sceneDocument(body, width, height);
    const std::string list = "colors=\"";
    // The colours go to the front of the first list found, so the text ends in a comma before the
    // entries already there.
    xml.insert(xml.find(list) + list.size(),
               "MeterZone1 40 200 80, MeterZone2 250 210 40, MeterZone3 240 40 30, MeterPeak 230 230 230, "
               "MeterPeakRed 255 90 90, MeterThreshold 90 160 255, ");
    return xml;
}

std::string meterDocument() { return meterDocument(kMeters, kMeterSceneWidth, kMeterSceneHeight); }

CLevelMeter* meterOf(CViewScene& scene, const char* name) {
    return dynamic_cast<CLevelMeter*>(scene.view((std::string("win.") + name).c_str()));
}

// Every meter's listener holds its levels; the density display has seen
// its level move for a while.
void feed(CViewScene& scene) {
    for (const Meter& m : kMeters) {
        CLevelMeter* meter = meterOf(scene, m.name);
        // A fatal assertion returns from this function only, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_NE(meter, nullptr) << m.name;
        CLevelMeterListener* l = meter->listeners.count > 0 ? meter->listeners[0] : nullptr;
        ASSERT_NE(l, nullptr) << m.name;
        l->setChannelCount(static_cast<std::int32_t>(m.levels.size()));
        for (std::size_t c = 0; c < m.levels.size(); ++c) {
            l->channelLive[static_cast<std::int32_t>(c)] = 1;
            l->channelLevelDb[static_cast<std::int32_t>(c)] = m.levels[c];
            // -300 dB lies far below the lower end of both ranges.
            l->channelPeakDb[static_cast<std::int32_t>(c)] = c < m.peaks.size() ? m.peaks[c] : -300.0;
        }
        // The levels were written straight into the listener's fields, so the meter is marked for
        // redrawing by hand.
        meter->invalidate();
    }
    // At -12 dB the threshold falls between this meter's two levels, -20 and -4 dB.
    meterOf(scene, "threshold")->thresholds.findOrInsert(1)->value = -12.0;
}

// Plays six levels, 0.1 apart in time, into the density display. It is kept apart from feed
// because it needs a frame rendered first, which settles the lamp grid.
void moveDensity(CViewScene& scene) {
    CLevelMeter* meter = meterOf(scene, "density");
    CLevelMeterListener* l = meter->listeners[0];
    const double levels[] = {-20, -30, -10, -40, -25, -15};
    double t = 1.0;
    for (double level : levels) {
        l->channelLevelDb[0] = level;
        // The call carries no level, so the listener's field has to be set before it.
        meter->onChannelValue(0, 0, t);
        t += 0.1;
    }
    meter->invalidate();
}

TEST(LevelMeterGolden, MetersMatchTheirGoldensAtScalesOneAndTwo) {
    test::registerLevelMeterCreators();
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // A new scene for each scale keeps the density history of one run out of the next.
        auto scene = std::make_unique<CViewScene>(meterDocument(), kMeterSceneWidth, kMeterSceneHeight);
        ASSERT_EQ(scene->loadError, "");
        ASSERT_NO_FATAL_FAILURE(feed(*scene));
        ASSERT_EQ(scene->render(scale, 0), "");
        // The lamp grid of this scale is known only now.
        moveDensity(*scene);
        scene->invalidateAll();
        ASSERT_EQ(scene->render(scale, 0), "");
        // The lamp left over at the end of the bar: 100 units hold 14 lamps of 7 and leave 2
        // pixels; at scale 2, 200 pixels hold 14 lamps of 14 and leave 4.
        EXPECT_EQ(meterOf(*scene, "density")->partialLamp, scale == 1.0 ? 2 : 4);
        test::expectMatchesGolden(scene->surface(), scale == 1.0 ? "level-meters-100" : "level-meters-200");
    }
}

// Levels and peaks that are NaN or infinite draw as the floor does, and no
// meter draws outside its own rectangle.
TEST(LevelMeterGolden, NonFiniteLevelsDrawAsTheFloorInsideTheMeter) {
    test::registerLevelMeterCreators();
    // Fatal assertions need a function returning void, so the frame and the meters' rectangles
    // come back through the references. The pixels are copied out because the scene dies with the
    // call.
    auto frameWith = [](double value, std::vector<std::uint8_t>& pixels, std::vector<CViewRect>& boxes) {
        auto scene = std::make_unique<CViewScene>(meterDocument(), kMeterSceneWidth, kMeterSceneHeight);
        ASSERT_EQ(scene->loadError, "");
        ASSERT_NO_FATAL_FAILURE(feed(*scene));
        for (const Meter& m : kMeters) {
            CLevelMeter* meter = meterOf(*scene, m.name);
            CLevelMeterListener* l = meter->listeners[0];
            for (std::int32_t c = 0; c < l->getChannelCount(); ++c) {
                // Overwrites what feed stored, peaks included, so every channel of every meter
                // carries the value under test.
                l->channelLevelDb[c] = value;
                l->channelPeakDb[c] = value;
            }
        }
        ASSERT_EQ(scene->render(1.0, 0), "");
        // The density display takes its levels in as they come.
        CLevelMeter* density = meterOf(*scene, "density");
        for (double t = 1.0; t < 1.6; t += 0.1) density->onChannelValue(0, 0, t);
        scene->invalidateAll();
        ASSERT_EQ(scene->render(1.0, 0), "");
        pixels = scene->pixels();
        boxes.clear();
        for (const Meter& m : kMeters) boxes.push_back(meterOf(*scene, m.name)->getArea()->totalRect);
    };
    std::vector<std::uint8_t> floor;
    std::vector<CViewRect> boxes;
    // The frame at the silent level is the reference for the three values below.
    ASSERT_NO_FATAL_FAILURE(frameWith(CLevelMeterListener::kSilentDb, floor, boxes));
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (const double value : values) {
        SCOPED_TRACE(value);
        std::vector<std::uint8_t> pixels;
        ASSERT_NO_FATAL_FAILURE(frameWith(value, pixels, boxes));
        // Comparing to a single bool keeps a mismatch from printing both whole frames.
        EXPECT_TRUE(pixels == floor) << "the frame of the floor";
        // Outside the meters the window keeps its background.
        std::size_t outside = 0;
        for (std::int32_t y = 0; y < kMeterSceneHeight; ++y) {
            for (std::int32_t x = 0; x < kMeterSceneWidth; ++x) {
                bool inMeter = false;
                for (const CViewRect& r : boxes) {
                    // Right and bottom edges are exclusive: a meter at x 10 with width 120 covers
                    // columns 10 to 129.
                    inMeter = inMeter || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
                }
                if (inMeter) continue;
                const std::size_t at = (static_cast<std::size_t>(y) * kMeterSceneWidth + x) * 4;
                // The first pixel of the frame stands in for the background, as no meter reaches
                // the corner. Three of the four bytes of a pixel are compared.
                for (std::size_t k = 0; k < 3; ++k) outside += pixels[at + k] != pixels[k];
            }
        }
        EXPECT_EQ(outside, 0u) << "bytes outside the meters that are not the background";
    }
}

// Meters a few pixels small, or less than one, at both scales: each
// kind of meter draws inside its rectangle or not at all, and the frame
// completes.
TEST(LevelMeterGolden, TinyMetersDrawInsideTheirRectangleOrNotAtAll) {
    test::registerLevelMeterCreators();
    // Sizes where a bar, a lamp or a channel may get less than a pixel: one meter has no width at
    // all, and "many-channels" squeezes five channels into 2 units.
    const Meter tiny[] = {
        {"bar-thin", R"(is-peak-shown="1")", "range", 10, 10, 1, 30, {-20}, {-9}},
        {"bar-low", R"(is-peak-shown="1")", "range", 20, 10, 30, 1, {-20}, {-9}},
        {"speck", R"(is-peak-shown="1" threshold-bridge="none")", "range", 60, 10, 2, 2, {-4, -4}, {-1, -1}},
        {"vertical-thin", R"(is-vertical="1" is-peak-shown="1")", "range", 70, 10, 3, 1, {-20, -4}, {-9, -1}},
        {"vertical-none", R"(is-vertical="1")", "range", 80, 10, 0, 30, {-20}, {}},
        {"density", R"(is-density-mode="1" lamp-size="7")", "range", 90, 10, 5, 3, {-20}, {}},
        {"zero-based", R"(is-zerobase="1")", "centred", 100, 10, 3, 3, {6}, {}},
        {"many-channels", R"(is-vertical="1")", "range", 110, 10, 2, 30, {-20, -10, -6, -3, 0}, {}},
    };
    const int width = 130, height = 50;
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto scene = std::make_unique<CViewScene>(meterDocument(tiny, width, height), width, height);
        ASSERT_EQ(scene->loadError, "");
        for (const Meter& m : tiny) {
            CLevelMeter* meter = meterOf(*scene, m.name);
            ASSERT_NE(meter, nullptr) << m.name;
            CLevelMeterListener* l = meter->listeners[0];
            l->setChannelCount(static_cast<std::int32_t>(m.levels.size()));
            for (std::size_t c = 0; c < m.levels.size(); ++c) {
                l->channelLive[static_cast<std::int32_t>(c)] = 1;
                l->channelLevelDb[static_cast<std::int32_t>(c)] = m.levels[c];
                l->channelPeakDb[static_cast<std::int32_t>(c)] = c < m.peaks.size() ? m.peaks[c] : -300.0;
            }
        }
        // At -12 dB the threshold lies below both of the speck's levels of -4 dB, in a meter of 2
        // by 2 units.
        meterOf(*scene, "speck")->thresholds.findOrInsert(0)->value = -12.0;
        ASSERT_EQ(scene->render(scale, 0), "");
        CLevelMeter* density = meterOf(*scene, "density");
        for (double t = 1.0; t < 1.6; t += 0.1) density->onChannelValue(0, 0, t);
        scene->invalidateAll();
        ASSERT_EQ(scene->render(scale, 0), "");
        const std::vector<std::uint8_t>& pixels = scene->pixels();
        const auto pw = static_cast<std::int32_t>(width * scale);
        const auto ph = static_cast<std::int32_t>(height * scale);
        // Checked before the loops, which index by these sizes: 130 by 50 units make 260 by 100
        // pixels at scale 2.
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(pw) * ph * 4);
        std::size_t outside = 0;
        for (std::int32_t y = 0; y < ph; ++y) {
            for (std::int32_t x = 0; x < pw; ++x) {
                bool inMeter = false;
                for (const Meter& m : tiny) {
                    // Compared with pixel positions at both scales, so the rectangle has to be in
                    // pixels of the scaled frame, not in document units.
                    const CViewRect& r = meterOf(*scene, m.name)->getArea()->totalRect;
                    inMeter = inMeter || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
                }
                if (inMeter) continue;
                const std::size_t at = (static_cast<std::size_t>(y) * pw + x) * 4;
                for (std::size_t k = 0; k < 3; ++k) outside += pixels[at + k] != pixels[k];
            }
        }
        EXPECT_EQ(outside, 0u) << "bytes outside the meters that are not the background";
    }
}

TEST(LevelMeterGolden, RenderAllocatesNothing) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counter in this build";
    test::registerLevelMeterCreators();
    auto scene = std::make_unique<CViewScene>(meterDocument(), kMeterSceneWidth, kMeterSceneHeight);
    ASSERT_EQ(scene->loadError, "");
    ASSERT_NO_FATAL_FAILURE(feed(*scene));
    // A whole frame is drawn first, so that what the first paint sets up isn't counted below.
    ASSERT_EQ(scene->render(2.0, 0), "");
    for (const Meter& m : kMeters) {
        SCOPED_TRACE(m.name);
        CLevelMeter* meter = meterOf(*scene, m.name);
        ASSERT_TRUE(meter->prepare());
        CLinearBitmap tile;
        CRenderJob job;
        ASSERT_EQ(test::tileJobOver(*meter, tile, job), nullptr);
        // Counting starts after prepare and the tile job, so only the render call itself is
        // measured.
        test::CAllocationCounter counter;
        meter->render(&job);
        EXPECT_EQ(counter.count(), 0);
    }
}

TEST(LevelMeterGolden, RenderThreadsDrawTheSameFramesAsTheUIThreadAlone) {
    test::registerLevelMeterCreators();
    // Per run: the first frame, then the frame after the density moved.
    std::vector<std::uint8_t> frames[2][2];
    for (const std::int32_t workers : {0, 4}) {
        SCOPED_TRACE(testing::Message() << workers << " render threads");
        // Index 0 holds the run on the UI thread alone, index 1 the run with four workers.
        auto& run = frames[workers ? 1 : 0];
        auto scene = std::make_unique<CViewScene>(meterDocument(), kMeterSceneWidth, kMeterSceneHeight);
        ASSERT_EQ(scene->loadError, "");
        ASSERT_NO_FATAL_FAILURE(feed(*scene));
        ASSERT_EQ(scene->render(2.0, workers), "");
        run[0] = scene->pixels();
        moveDensity(*scene);
        scene->invalidateAll();
        ASSERT_EQ(scene->render(2.0, workers), "");
        // Without this check the runs could match merely because no worker took part.
        EXPECT_EQ(scene->window()->lastPaintWorkers, workers);
        run[1] = scene->pixels();
    }
    // Shows that the second frame really differs from the first; otherwise comparing it between
    // the runs would add nothing.
    EXPECT_FALSE(frames[0][0] == frames[0][1]) << "the density's move shows";
    for (std::size_t f = 0; f < 2; ++f) EXPECT_TRUE(frames[1][f] == frames[0][f]) << "frame " << f << " differs";
}

}  // namespace
}  // namespace qor
