#include "UI/Controls/CGraphLogLines.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "UI/CMinMax.h"
#include "UI/CValueList.h"
#include "UI/Controls/CRuler.h"
#include "UI/CViewSubArea.h"
#include "UI/ViewTreeTestSupport.h"

namespace qor {
namespace {

using test::CViewTree;

// Grid views 501 × 101 at window position (10, 5), so that lines placed in
// the wrong coordinates show.
std::unique_ptr<CViewTree> loadGrid(const std::string& ranges, const std::string& grids) {
    test::registerCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    test::registerCreator("ui:graph-log-lines", &CGraphLogLines::create, &CGraphLogLines::initHandlerTable);
    auto tree = std::make_unique<CViewTree>(
        "<document><test:group name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
        "<test:palette name=\"palette\"/></test:group>" +
        ranges + "<test:view name=\"win\" is-root-view=\"true\" width=\"600\" height=\"200\">" + grids +
        "</test:view></document>");
    EXPECT_EQ(tree->loadText(), "");
    tree->layout();
    return tree;
}

std::string gridXml(const char* name, const std::string& attrs) {
    return std::string("<ui:graph-log-lines name=\"") + name +
           "\" placement=\"overlay\" outer-border=\"L10 T5\" width=\"501\" height=\"101\" line-color=\"/Gold\" " +
           attrs + "/>";
}

CGraphLogLines* grid(CViewTree& tree, const char* name) {
    return dynamic_cast<CGraphLogLines*>(tree.root->findObject((std::string("win.") + name).c_str()));
}

// The rectangles drawn inside the view, in window pixels: "x,y,w,h" each.
// Lines outside it stay listed but are clipped away.
std::vector<std::string> drawn(CGraphLogLines& view) {
    std::vector<std::string> out;
    for (const std::int32_t index : view.drawList()) {
        const CViewSubArea* area = view.getSubArea(index);
        if (area->clipped.w <= 0 || area->clipped.h <= 0) continue;
        const CRect r = area->raw;
        out.push_back(std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," +
                      std::to_string(r.h));
    }
    return out;
}

std::int32_t countOf(const std::vector<std::string>& rects, const std::string& rect) {
    std::int32_t n = 0;
    for (const std::string& r : rects) n += r == rect;
    return n;
}

TEST(CGraphLogLines, RangesGiveDecadeLinesBordersAndGainSteps) {
    struct Case {
        const char* name;
        const char* range;     // attributes of its "ui:min-max"
        const char* axis;      // "freq" or "gain"
        const char* gridAttrs;
        std::int32_t positions;
        std::int32_t visible;  // lines drawn inside the view
    };
    const Case cases[] = {
        // Inside: 30..90, 100..900, 1000..9000 and 10000 Hz; 20 Hz and 20 kHz
        // are the borders; the other candidates lie outside.
        {"log", R"(min="20" max="20000" is-log="1")", "freq", "", 2 + 43, 2 + 26},
        {"logFromZero", R"(min="0" max="20000" is-log="1")", "freq", "", 2, 2},
        {"flat", R"(min="500" max="500")", "freq", "", 2, 2},
        // 45 candidates less 1..90 (negative, so 0), 100 (0) and 20000 (1);
        // those above 20 kHz lie outside.
        {"bent", R"(min="100" max="20000" scale-power="2")", "freq", "", 2 + 25, 2 + 18},
        {"gain", R"(min="-24" max="24")", "gain", R"(gain-step="6")", 9, 9},
        {"noStep", R"(min="-24" max="24")", "gain", "", 0, 0},
        {"reversed", R"(min="24" max="-24")", "gain", R"(gain-step="6")", 0, 0},
        // (max - min) / step rounds to 0: one line at the top.
        {"under", R"(min="-1" max="1")", "gain", R"(gain-step="6")", 1, 1},
        // 48000 steps cannot show on 101 rows: one line per row and the last.
        {"dense", R"(min="-24" max="24")", "gain", R"(gain-step="0.001")", 102, 102},
    };
    std::string ranges, grids;
    for (const Case& c : cases) {
        ranges += std::string("<ui:min-max name=\"") + c.name + "\" " + c.range + "/>";
        grids += gridXml(c.name, std::string("min-max-") + c.axis + "=\"" + c.name + "\" " + c.gridAttrs);
    }
    auto tree = loadGrid(ranges, grids);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGraphLogLines* view = grid(*tree, c.name);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->prepare(), c.positions > 0) << "nothing to draw without lines";
        const bool freq = std::string(c.axis) == "freq";
        EXPECT_EQ((freq ? view->frequencyPositions() : view->gainPositions()).count, c.positions);
        EXPECT_EQ((freq ? view->gainPositions() : view->frequencyPositions()).count, 0);
        EXPECT_EQ(static_cast<std::int32_t>(drawn(*view).size()), c.visible);
    }

    CGraphLogLines* log = grid(*tree, "log");
    const std::vector<std::string> vertical = drawn(*log);
    ASSERT_EQ(vertical.size(), 28u);
    EXPECT_EQ(vertical[0], "10,5,1,101") << "the borders, inside the view";
    EXPECT_EQ(vertical[1], "510,5,1,101");
    // 1 kHz: ln(50) / ln(1000) of 500 pixels is 283.16.
    EXPECT_EQ(countOf(vertical, "293,5,1,101"), 1);

    const std::vector<std::string> horizontal = drawn(*grid(*tree, "gain"));
    ASSERT_EQ(horizontal.size(), 9u);
    for (std::size_t j = 0; j < horizontal.size(); ++j) {
        SCOPED_TRACE(j);
        // 100 / 8 = 12.5 rows apart, halves away from zero.
        EXPECT_EQ(horizontal[j], "10," + std::to_string(5 + static_cast<int>(12.5 * j + 0.5)) + ",501,1");
    }
    EXPECT_EQ(drawn(*grid(*tree, "under")), std::vector<std::string>{"10,5,501,1"});
    EXPECT_EQ(drawn(*grid(*tree, "dense")).back(), "10,105,501,1");
}

TEST(CGraphLogLines, HiddenBorderLinesLeaveTheInnerOnes) {
    auto tree = loadGrid(R"(<ui:min-max name="freq" min="0" max="1000"/><ui:min-max name="gain" min="-24" max="24"/>)",
                         gridXml("grid", R"(min-max-freq="freq" min-max-gain="gain" gain-step="6" is-hide-borderlines="1")"));
    CGraphLogLines* view = grid(*tree, "grid");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->prepare());
    const std::vector<std::string> rects = drawn(*view);
    // 1 and 2 Hz land 0.5 and 1 pixel from the left border; 3 and 4 Hz 1.5
    // and 2 pixels, which both round to 2.
    EXPECT_EQ(countOf(rects, "10,5,1,101") + countOf(rects, "11,5,1,101"), 0);
    EXPECT_EQ(countOf(rects, "12,5,1,101"), 2);
    EXPECT_EQ(countOf(rects, "510,5,1,101"), 0);
    EXPECT_EQ(countOf(rects, "10,5,501,1") + countOf(rects, "10,105,501,1"), 0);
    EXPECT_EQ(countOf(rects, "10,18,501,1"), 1) << "the second gain line stays";
    // Inside: 3..900 Hz, and 7 gain lines.
    EXPECT_EQ(rects.size(), 25u + 7u);
}

TEST(CGraphLogLines, RangeChangesAndNewLayoutsMoveTheLines) {
    auto tree = loadGrid(R"(<ui:min-max name="gain" min="-24" max="24"/>)",
                         gridXml("grid", R"(min-max-gain="gain" gain-step="6")"));
    CGraphLogLines* view = grid(*tree, "grid");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->prepare());
    EXPECT_EQ(view->gainPositions().count, 9);

    ASSERT_EQ(tree->set("gain", "max", "0"), "");
    EXPECT_EQ(view->gainPositions().count, 9) << "recomputed at the next prepare only";
    EXPECT_TRUE(view->prepare());
    EXPECT_EQ(view->gainPositions().count, 5);

    ASSERT_EQ(tree->set("win.grid", "height", "151"), "");
    ASSERT_EQ(tree->set("win.grid", "outer-border", "L20 T0"), "");
    tree->layout();
    EXPECT_TRUE(view->prepare());
    const std::vector<std::string> rects = drawn(*view);
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_EQ(rects.front(), "20,0,501,1");
    EXPECT_EQ(rects.back(), "20,150,501,1") << "the last line follows the new size";
}

// A 200 x 200 graph at (40, 30) with a ruler on its left (0..10, steps
// 1/2/10) and one above it (log 20 Hz..20 kHz); the grid covers the graph.
TEST(CGraphLogLines, RulersGiveTheirHairlinesAndRangesTakeOverWithoutThem) {
    test::registerCreator("ui:ruler", &CRuler::create, &CRuler::initHandlerTable);
    test::registerCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
    const std::string ruler = R"(ruled-view="^.graph" hairline-lengths="4 6 8 10" ruler-size="20" label-size="10"
                                 label-format="%g" is-show-hairlines="true")";
    auto tree = loadGrid(R"(<ui:min-max name="gain" min="0" max="10"/>
                            <ui:min-max name="freq" min="20" max="20000" is-log="1"/>)",
                         R"(<test:view name="graph" placement="overlay" outer-border="L40 T30" width="200" height="200"/>
                            <ui:ruler name="left" placement="left" min-max="^.^.gain" ruler-stepping="1/2/10" )" + ruler +
                             R"(/><ui:ruler name="top" placement="top" min-max="^.^.freq" ruler-stepping="10/100/1000" )" +
                             ruler + R"(/><ui:graph-log-lines name="grid" placement="overlay" outer-border="L40 T30"
                               width="200" height="200" line-color="/Gold" ruler-gain="^.left" ruler-freq="^.top"
                               min-max-gain="^.^.gain" gain-step="5" min-max-freq="^.^.freq"/>)");
    CGraphLogLines* view = grid(*tree, "grid");
    auto* left = dynamic_cast<CRuler*>(tree->root->findObject("win.left"));
    auto* top = dynamic_cast<CRuler*>(tree->root->findObject("win.top"));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(view->prepare());

    struct Axis {
        const char* name;
        CRuler* ruler;
        const CPoolList<double>& positions;
    };
    const Axis axes[] = {{"gain", left, view->gainPositions()}, {"freq", top, view->frequencyPositions()}};
    for (const Axis& a : axes) {
        SCOPED_TRACE(a.name);
        CPoolList<double> hairlines;
        ASSERT_GT(a.ruler->collectHairlines(hairlines), 2);
        ASSERT_EQ(a.positions.count, hairlines.count);
        for (std::int32_t i = 0; i < hairlines.count; ++i) EXPECT_EQ(a.positions[i], hairlines[i]) << i;
    }
    // The left ruler's first middle mark: 30 + 199 * 0.2, snapped.
    const std::vector<std::string> rects = drawn(*view);
    EXPECT_EQ(countOf(rects, "40,70,200,1"), 1);

    // Without the ruler the range takes over at the next update: 0..10 in
    // steps of 5 is three lines.
    ASSERT_EQ(tree->set("win.grid", "ruler-gain", ""), "");
    ASSERT_EQ(view->runEvent("lines-update"), nullptr);
    EXPECT_TRUE(view->prepare());
    EXPECT_EQ(view->gainPositions().count, 3);
    EXPECT_EQ(countOf(drawn(*view), "40,130,200,1"), 1) << "30 + 199 / 2, snapped";
}

}  // namespace
}  // namespace qor
