// Freehand drawing of a simple-xy layer: switching on resamples the points
// to an even grid, switching off thins them, each switch one undo step.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Audio/CInterpTable.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using Points = std::vector<std::pair<double, double>>;

// One row for the mode test: the attributes of the surface, and whether freehand drawing must then
// be allowed.
struct CFreehandCase {
    const char* attrs;
    bool allowed;
};

// The mode cases are parameterised; the switching tests use the fixture plain.
class CControlSurfaceFreehandTest : public test::CControlSurfaceFixture,
                                    public ::testing::WithParamInterface<CFreehandCase> {
protected:
    // The freehand flag rides on the one-element "csHover" (0..8, plain 1 is on).
    void open() {
        // The flag needs a parameter of its own, and the shared document's "csHover" is borrowed
        // for it. Its range of 0..8 makes plain 1 the normalised value 0.125, which is why the
        // tests preset that number.
        ASSERT_NO_FATAL_FAILURE(openSurface(
            R"(is-simple-xy-param-mode="1")",
            xyLayer("xy", "",
                    R"(<ui:ui-param name="ui-param-freeform-drawing" bridge="csHover" group-selector="0"/>)")));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        ASSERT_NE(record(0), nullptr);
        xy = record(0)->uiParamXY;
        ASSERT_NE(xy, nullptr);
    }
    void setPoints(const Points& points) { setXYPoints(xy, points); }
    // As the audio side holds them.
    Points points() {
        // The element count comes from the UI parameter and the values from the audio side, so
        // pending changes have to be delivered first or the two could disagree.
        drain();
        Points out;
        for (std::int32_t i = 0; i < xy->getElementCount(0); ++i)
            out.emplace_back(audio("csXY", i, 0, 0), audio("csXY", i, 0, 1));
        return out;
    }
    void switchTo(bool on) {
        // This goes through the surface, so the points are resampled or thinned. Writing the
        // flag's parameter with preset() changes the state and leaves the points alone.
        ASSERT_EQ(cs->setFreeformDrawing(0, on), nullptr);
        drain();
    }

    CControlSurface* cs = nullptr;
    CUIParam* xy = nullptr;
};

TEST_P(CControlSurfaceFreehandTest, SimpleXYModeAlwaysAllowsFreehandDrawing) {
    openSurface(GetParam().attrs, "");
    ASSERT_NE(surface(), nullptr);
    EXPECT_EQ(surface()->isFreehandModeAllowed, GetParam().allowed);
}

// Either attribute is enough to allow freehand drawing. The last row shows the precedence:
// simple-xy mode allows it even where the other attribute says 0.
INSTANTIATE_TEST_SUITE_P(Modes, CControlSurfaceFreehandTest,
                         ::testing::Values(CFreehandCase{"", false},
                                           CFreehandCase{R"(is-freehand-mode-allowed="1")", true},
                                           CFreehandCase{R"(is-simple-xy-param-mode="1")", true},
                                           CFreehandCase{R"(is-simple-xy-param-mode="1" is-freehand-mode-allowed="0")",
                                                         true}));

TEST_F(CControlSurfaceFreehandTest, SwitchingOnResamplesOntoAnEvenGrid) {
    // The rows without a count must come first: the attribute stays set once a later row has
    // written it, and the default of 60 would no longer apply.
    const struct {
        const char* count;  // "freeform-drawing-point-count"; null: the default 60
        Points source;
        std::size_t expected;
    } cases[] = {
        {nullptr, {{0.0, 0.5}, {1.0, 0.5}}, 60},
        {nullptr, {{0.1, 0.2}, {0.5, 0.5}, {0.9, 0.8}}, 60},
        {"7", {{0.0, 0.2}, {0.3, 0.9}, {1.0, 0.4}}, 7},
        {"1", {{0.0, 0.3}, {1.0, 0.6}}, 2},  // fewer than two cannot span 0..1
        {"0", {{0.0, 0.3}, {1.0, 0.6}}, 2},
    };
    ASSERT_NO_FATAL_FAILURE(open());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count ? c.count : "default");
        if (c.count) set("win.cs.xy", "freeform-drawing-point-count", c.count);
        // The previous round ended with the mode on, and switching on again would do nothing. This
        // takes the flag back to off without thinning any points.
        preset("win.cs.xy.ui-param-freeform-drawing", 0, 0.0);
        ASSERT_FALSE(record(0)->isFreeformDrawing);
        setPoints(c.source);
        switchTo(true);
        EXPECT_TRUE(record(0)->isFreeformDrawing);
        EXPECT_EQ(audio("csHover", 0), 1.0);

        const auto n = static_cast<std::int32_t>(c.expected);
        std::vector<double> xs, ys, expected(c.expected);
        for (const auto& [x, y] : c.source) {
            xs.push_back(x);
            ys.push_back(y);
        }
        CInterpTable table;
        // The expected heights come from the same kind of table, set up for n output points, so
        // the test follows the library's interpolation instead of repeating its formula.
        table.init(n, false, 0.5);
        table.interpolate(xs.data(), ys.data(), static_cast<std::int32_t>(xs.size()), expected.data(), n, 0.0, 1);

        const Points got = points();
        ASSERT_EQ(got.size(), c.expected);
        for (std::int32_t j = 0; j < n; ++j) {
            // The grid includes both ends: seven points lie 1/6 apart from 0 to 1. The division by
            // n - 1 needs at least two points, which the rows with counts 1 and 0 also expect.
            EXPECT_NEAR(got[j].first, static_cast<double>(j) / (n - 1), 1e-9) << j;
            EXPECT_NEAR(got[j].second, expected[j], 1e-9) << j;
        }
        // Applies to the first row alone and does not lean on the table: between two points at
        // height 0.5 every resampled height must be 0.5.
        if (c.source.front().first == 0.0 && c.source.size() == 2 && c.source[0].second == c.source[1].second) {
            for (const auto& p : got) EXPECT_NEAR(p.second, 0.5, 1e-9);
        }
    }
}

TEST_F(CControlSurfaceFreehandTest, SwitchingOffDropsPointsCloseToTheLineThroughTheirNeighbours) {
    Points line;
    for (int j = 0; j < 60; ++j) line.emplace_back(j / 59.0, 0.2 + 0.5 * j / 59.0);
    // The two middle cases enclose the tolerance: 0.04 away from the line is dropped and 0.06 is
    // kept. Where both neighbours are the same point there is no line to measure against, and the
    // point stays. In the last case the second point is about 0.01 off the line to the third and
    // goes; the third lies exactly on the line from first to fourth and goes as well.
    const struct {
        const char* name;
        Points source;
        Points expected;
    } cases[] = {
        {"straight line", line, {line.front(), line.back()}},
        {"0.06 off stays", {{0.0, 0.5}, {0.5, 0.56}, {1.0, 0.5}}, {{0.0, 0.5}, {0.5, 0.56}, {1.0, 0.5}}},
        {"0.04 off goes", {{0.0, 0.5}, {0.5, 0.54}, {1.0, 0.5}}, {{0.0, 0.5}, {1.0, 0.5}}},
        {"coincident ends keep Q", {{0.5, 0.5}, {0.2, 0.9}, {0.5, 0.5}}, {{0.5, 0.5}, {0.2, 0.9}, {0.5, 0.5}}},
        // P stays and meets its new neighbour: the third point is measured
        // against the line from the first to the fourth.
        {"compares with new neighbours",
         {{0.0, 0.0}, {0.3, 0.31}, {0.6, 0.6}, {1.0, 1.0}},
         {{0.0, 0.0}, {1.0, 1.0}}},
    };
    ASSERT_NO_FATAL_FAILURE(open());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setPoints(c.source);
        preset("win.cs.xy.ui-param-freeform-drawing", 0, 0.125);  // plain 1: on, without resampling
        ASSERT_TRUE(record(0)->isFreeformDrawing);
        // Confirms that the preset did not resample; with 60 grid points in place of the source
        // the thinning would be tested on other data.
        ASSERT_EQ(points().size(), c.source.size());
        switchTo(false);
        EXPECT_FALSE(record(0)->isFreeformDrawing);
        EXPECT_EQ(audio("csHover", 0), 0.0);
        const Points got = points();
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.expected[i].first, 1e-9) << i;
            EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-9) << i;
        }
    }
}

TEST_F(CControlSurfaceFreehandTest, EventsSwitchTheCurrentLayerAsOneUndoStepAndSameStateDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(open());
    const Points before = points();
    ASSERT_EQ(before.size(), 3u);
    // The history length before any switch. Each toggle may add exactly one entry, although it
    // changes both the point list and the flag.
    const auto steps = history().size();

    ASSERT_EQ(cs->runEvent("disable-freeform-drawing"), nullptr);
    drain();
    EXPECT_EQ(history().size(), steps) << "already off";
    EXPECT_EQ(points(), before);

    ASSERT_EQ(cs->runEvent("toggle-freeform-drawing"), nullptr);
    drain();
    EXPECT_TRUE(record(0)->isFreeformDrawing);
    EXPECT_EQ(points().size(), 60u);
    const test::Lines log = history();
    ASSERT_EQ(log.size(), steps + 1);
    // rfind with position 0 matches at the start alone, so this checks the beginning of the entry
    // and leaves the rest of its text open.
    EXPECT_EQ(log.back().rfind("Freeform drawing mode toggle", 0), 0u) << log.back();

    ASSERT_EQ(cs->runEvent("toggle-freeform-drawing"), nullptr);
    drain();
    EXPECT_FALSE(record(0)->isFreeformDrawing);
    EXPECT_EQ(history().size(), steps + 2);
    // Thinning need not bring back the original three points, so the test asks just for fewer than
    // the grid had. The exact points return through undo.
    EXPECT_LT(points().size(), 60u);

    // Undoing both steps brings back the three points and the flag, which
    // follows its parameter without resampling.
    undoTo(static_cast<std::int32_t>(steps) - 1);
    EXPECT_FALSE(record(0)->isFreeformDrawing);
    const Points restored = points();
    ASSERT_EQ(restored.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(restored[i].first, before[i].first, 1e-9);
        EXPECT_NEAR(restored[i].second, before[i].second, 1e-9);
    }
}

}  // namespace
}  // namespace qor
