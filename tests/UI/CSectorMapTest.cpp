/*
 * Checks the map that divides a window into sectors and records which of them need drawing. The
 * first tests use a bare map without a window: resizing builds the grid, rectangles are turned
 * into sector ranges, and dirty marks are collected. The later ones load a view tree and check
 * that hit testing, moving, hiding and releasing views agree with the view lists and caches held
 * by the sectors.
 */
#include "UI/CSectorMap.h"

#include <gtest/gtest.h>

#include "LayoutTestSupport.h"
#include "ViewTreeTestSupport.h"

namespace qor {
namespace {

TEST(CSectorMap, ResizeBuildsTheGridOfTheDisplayScale) {
    const struct {
        double w, h, scale;
        std::int32_t sectorW, sectorH, columns, rows, lastW, lastH, deviceW, deviceH;
    } cases[] = {
        {500, 300, 1, 240, 144, 3, 3, 20, 12, 500, 300},
        {300, 500, 1, 144, 240, 3, 3, 12, 20, 300, 500},
        {1001, 601, 1.5, 240, 150, 5, 5, 41, 1, 1005, 615},
        {600, 600, 1.25, 250, 250, 3, 3, 100, 100, 625, 625},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        CSectorMap map;
        map.resize(nullptr, c.w, c.h, c.scale);
        EXPECT_EQ(map.sectorWidth, c.sectorW);
        EXPECT_EQ(map.sectorHeight, c.sectorH);
        ASSERT_EQ(map.columns, c.columns);
        ASSERT_EQ(map.rows, c.rows);
        // Tiles are cut to the window, not to the rounded device area: at scale 1.5 the last
        // column keeps 1001 - 4 * 240 = 41, although the device width is 1005.
        EXPECT_EQ(map.sector(c.columns - 1, 0)->tileRect.w, c.lastW);
        EXPECT_EQ(map.sector(0, c.rows - 1)->tileRect.h, c.lastH);
        // Sectors are addressed by column, then row. Row 2 exists in all the cases because the
        // smallest grid has three rows.
        EXPECT_EQ(map.sector(1, 2)->originY, 2 * c.sectorH);
        EXPECT_EQ(map.device.presentWidth, c.deviceW);
        EXPECT_EQ(map.device.presentHeight, c.deviceH);
        EXPECT_EQ(map.dirtySectors.count(), c.columns * c.rows);
        ASSERT_NE(map.dirtySectors.last(), nullptr);
        // The key holds the row in the upper 16 bits and the column in the lower ones, so the last
        // sector of a 3 by 3 grid has key 2 * 65536 + 2 = 131074.
        EXPECT_EQ(map.dirtySectors.last()->key, (c.rows - 1) << 16 | (c.columns - 1));
    }
}

TEST(CSectorMap, SectorBoundsOfRectangles) {
    CSectorMap map;
    EXPECT_TRUE(map.getSectorBounds({0, 0, 10, 10}).isEmpty()) << "no grid yet";
    map.resize(nullptr, 500, 300, 1);
    // The right and bottom edges are exclusive: a width of 240 stays in column 0, while 239.5 to
    // 240.5 touches columns 0 and 1. Ranges outside the window are clamped to the nearest sector.
    // A width of 1e-6 counts as empty and yields last = -1, so a loop from first to last does not
    // run.
    const struct {
        CViewRect r;
        std::int32_t c0, c1, r0, r1;
    } cases[] = {
        {{0, 0, 240, 10}, 0, 0, 0, 0},
        {{240, 0, 1, 10}, 1, 1, 0, 0},
        {{239.5, 0, 1, 10}, 0, 1, 0, 0},
        {{600, 400, 50, 50}, 2, 2, 2, 2},
        {{-30, -5, 20, 300}, 0, 0, 0, 2},
        {{0, 0, 1e-6, 50}, 0, -1, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r.x);
        const CSectorMap::Range range = map.getSectorBounds(c.r);
        EXPECT_EQ(range.firstColumn, c.c0);
        EXPECT_EQ(range.lastColumn, c.c1);
        EXPECT_EQ(range.firstRow, c.r0);
        EXPECT_EQ(range.lastRow, c.r1);
    }
}

TEST(CSectorMap, DirtyRectanglesAndMarks) {
    CSectorMap map;
    map.resize(nullptr, 500, 300, 1);
    // The first resize marked all nine sectors, so the marks and the joint rectangle are cleared
    // to let the counts below start from zero.
    map.dirtySectors.destroy();
    map.dirtyRect = {};
    map.addDirtyRect({0, 0, 1e-6, 50}, nullptr);
    EXPECT_EQ(map.dirtySectors.count(), 0);
    EXPECT_TRUE(map.dirtyRect.isEmpty());
    // Covers x 230 to 250 and so crosses the sector border at 240.
    map.addDirtyRect({230, 10, 20, 10}, nullptr);
    EXPECT_EQ(map.dirtySectors.count(), 2);
    EXPECT_TRUE(map.dirtySectors.contains(CSectorMap::sectorKey(1, 0)));
    // The sector stores the rectangle uncut: it begins at 230, left of the sector's own edge at
    // 240.
    EXPECT_EQ(map.sector(1, 0)->dirtyRect.x, 230);
    map.invalidateView({0, 200, 10, 10}, nullptr);
    // y 200 lies in row 200 / 144 = 1.
    EXPECT_TRUE(map.dirtySectors.contains(CSectorMap::sectorKey(0, 1)));
    EXPECT_TRUE(map.sector(0, 1)->dirtyRect.isEmpty()) << "invalidating adds no rectangle";

    map.dirtySectors.destroy();
    map.dirtyRect = {};
    map.resize(nullptr, 500, 300, 1);
    EXPECT_EQ(map.dirtySectors.count(), 0) << "an equal resize marks nothing";
    EXPECT_TRUE(map.dirtyRect.isEmpty());
    // The grid stays at three columns, but the last one grows from 500 - 480 = 20 to 30 wide, so
    // its three rows must be drawn again.
    map.resize(nullptr, 510, 300, 1);
    EXPECT_EQ(map.dirtySectors.count(), 3) << "a wider last column marks that column";
    EXPECT_EQ(map.sector(2, 0)->tileRect.w, 30);
    EXPECT_EQ(map.dirtyRect.x, 480);
}

// Holds a small window whose views differ in the properties that hit testing looks at. The map is
// resized after the layout, so the views have their boxes when the sectors are set up.
class CSectorMapViews : public ::testing::Test {
protected:
    CSectorMapViews()
        : tree(test::windowXml(R"(<test:view name="hinted" placement="overlay" width="200" height="100" hint="parent hint">
                                    <test:view name="plain" placement="overlay" width="50" height="50"/>
                                  </test:view>
                                  <test:view name="faint" placement="overlay" outer-border="L300" width="50" height="50" opacity="0.001"/>
                                  <test:view name="deco" placement="overlay" outer-border="L400" width="50" height="50"
                                             is-decorative="true" hint="deco hint"/>
                                  <test:view name="through" placement="overlay" outer-border="L300 T200" width="50" height="50"
                                             is-click-through="true"/>)",
                               R"(width="500" height="300")")) {
        EXPECT_EQ(tree.loadError, nullptr) << tree.loadText();
        win = tree.view("win");
        map = win->getSectorMap();
        tree.layout();
        map->resize(win, 500, 300, 1);
    }
    test::CViewTree tree;
    CView* win = nullptr;
    CSectorMap* map = nullptr;
};

TEST_F(CSectorMapViews, FindViewAtFollowsZOrderOpacityHintsAndClickThrough) {
    // At (10, 10) the inner view wins, but a hint search passes it by for its parent, which has a
    // hint. Opacity 0.001 still counts as hit. The decorative view is found just when hints are
    // sought, and points outside the window find nothing.
    const struct {
        bool hint, skipClickThrough;
        double x, y;
        const char* expected;
    } cases[] = {
        {false, false, 10, 10, "win.hinted.plain"},
        {true, false, 10, 10, "win.hinted"},
        {false, false, 100, 10, "win.hinted"},
        {false, false, 310, 10, "win.faint"},
        {false, false, 410, 10, "win"},
        {true, false, 410, 10, "win.deco"},
        {false, false, 310, 210, "win.through"},
        {false, true, 310, 210, "win"},
        {false, false, -3, 10, nullptr},
        {false, false, 10, 1000, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        CView* found = map->findViewAt(c.hint, c.skipClickThrough, c.x, c.y);
        CView* expected = c.expected ? dynamic_cast<CView*>(tree.root->findObject(c.expected)) : nullptr;
        EXPECT_EQ(found, expected) << (found ? found->getFullName().c_str() : "null");
    }
}

TEST_F(CSectorMapViews, MovingAndRemovingViewsKeepsTheSectorsInStep) {
    CView* plain = tree.view("win.hinted.plain");
    CRenderJob* s00 = map->sector(0, 0);
    CViewList* list = s00->findZ(plain->getZIndex());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->indexOf(plain), 0);
    // The cache is filled by hand, as nothing is drawn here that could fill it.
    s00->cachedViews.append(plain);
    map->dirtySectors.destroy();
    s00->dirtyRect = {};
    // Within its sector: only the old rectangle is added.
    map->moveView(plain, {0, 0, 50, 50}, {5, 5, 50, 50});
    EXPECT_EQ(s00->dirtyRect.x, 0);
    // Had the new rectangle been added too, the union would reach from 0 to 55.
    EXPECT_EQ(s00->dirtyRect.w, 50);
    EXPECT_EQ(list->indexOf(plain), 0);
    // Into the next column.
    map->moveView(plain, {5, 5, 50, 50}, {250, 5, 50, 50});
    // The list fetched before the move is still valid after the view has left it.
    EXPECT_LT(list->indexOf(plain), 0);
    EXPECT_EQ(s00->cachedViews.count, 0) << "the cache that held it is dropped";
    // x 250 lies in column 250 / 240 = 1.
    EXPECT_EQ(map->sector(1, 0)->findZ(plain->getZIndex())->indexOf(plain), 0);
    map->sector(1, 0)->cachedViews.append(plain);
    map->removeView(plain, {250, 5, 50, 50});
    EXPECT_EQ(map->sector(1, 0)->cachedViews.count, 0);
    EXPECT_LT(map->sector(1, 0)->findZ(plain->getZIndex())->indexOf(plain), 0);
}

TEST_F(CSectorMapViews, HidingAStaticViewInvalidatesItsCachedSectors) {
    CView* faint = tree.view("win.faint");
    CRenderJob* s10 = map->sector(1, 0);
    // The view starts at x 300, which puts it in column 1; the cache entry must be gone once the
    // view is hidden.
    s10->cachedViews.append(faint);
    map->dirtySectors.destroy();
    EXPECT_EQ(tree.set("win.faint", "is-hidden", "true"), "");
    EXPECT_EQ(s10->cachedViews.count, 0);
    EXPECT_EQ(map->dirtySectors.count(), map->columns * map->rows) << "the root's whole box is invalidated";
}

TEST_F(CSectorMapViews, AReleasedViewLeavesItsSectors) {
    CView* faint = tree.view("win.faint");
    // Read before the release, because the view must not be accessed afterwards; from then on the
    // pointer merely serves as a value to search for.
    const std::int32_t z = faint->getZIndex();
    faint->release();
    EXPECT_LT(map->sector(1, 0)->findZ(z)->indexOf(faint), 0);
    // With the view gone, the same point falls through to the window itself.
    EXPECT_EQ(map->findViewAt(false, false, 310, 10), win);
}

}  // namespace
}  // namespace qor
