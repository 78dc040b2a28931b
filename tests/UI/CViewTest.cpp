#include "UI/CView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "UI/CRenderJob.h"
#include "UI/CSectorMap.h"
#include "ViewTreeTestSupport.h"

namespace qor {
namespace {

using test::CViewTree;
using test::windowXml;

using test::contains;

std::vector<std::string> names(const CStringList& list) {
    std::vector<std::string> out;
    for (const CString* s : list) out.emplace_back(s->c_str());
    return out;
}

TEST(CView, ColorSlotsSplitIntoLayerSlotNames) {
    const struct {
        const char* slots;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {""}},
        {"Knob|.|Text", {"Knob", "", "Text"}},
        {"|Knob||Text|", {"Knob", "Text"}},
        {".", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slots);
        CViewTree t(windowXml(std::string(R"(<test:view name="a" color-slots=")") + c.slots + R"("/>)"));
        ASSERT_EQ(t.loadError, nullptr) << t.loadText();
        const CViewColorSet* set = t.view("win.a")->getColorSet();
        EXPECT_EQ(names(set->layerSlotNames), c.expected);
        EXPECT_STREQ(set->colorName.c_str(), "Panel");
        EXPECT_TRUE(set->dirty);
    }
}

TEST(CView, InitLinksAndColourSetOwnership) {
    CViewTree t(windowXml(R"(<test:view name="a" disabled-color="Off" color="Knob" is-auto-ratio-y="true">
                               <test:view name="b" shared-color="^"/>
                             </test:view>)",
                          R"(shared-color=".a")"));
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    auto* win = t.view("win");
    auto* a = t.view("win.a");
    auto* b = t.view("win.a.b");
    EXPECT_FALSE(win->isColorSetShared()) << "a root view always owns its set";
    EXPECT_EQ(win->getColorSet()->rootColors, win->getColorSet());
    EXPECT_NE(win->getSectorMap(), nullptr);
    EXPECT_EQ(a->getSectorMap(), win->getSectorMap());
    EXPECT_EQ(win->getParentCView(), nullptr);
    EXPECT_EQ(b->getParentCView(), a);
    EXPECT_EQ(b->getRootCView(), win);
    EXPECT_EQ(win->getRootCView(), win);
    EXPECT_EQ(a->getWindowSharedData(), t.root->findObject("ui.window-shared-data"));
    EXPECT_STREQ(a->getColorSet()->colorName.c_str(), "Knob");
    EXPECT_STREQ(a->getColorSet()->disabledName.c_str(), "Off");
    EXPECT_STREQ(a->getColorSet()->disabledTextName.c_str(), "Off");
    EXPECT_TRUE(a->isAutoRatioY());
    EXPECT_FALSE(a->isAutoRatioX());
    EXPECT_EQ(a->subAreaCount(), 2);
    EXPECT_EQ(a->getSubArea(0)->parent, nullptr);
    EXPECT_EQ(a->getSubArea(1)->parent, a->getSubArea(0));

    EXPECT_EQ(t.set("win.a.b", "color", "Other"), "");
    EXPECT_STREQ(a->getColorSet()->colorName.c_str(), "Knob") << "a sharing view leaves the name alone";
}

TEST(CView, InitFailures) {
    const struct {
        std::string xml;
        const char* message;
    } cases[] = {
        {windowXml(R"(<test:view name="a" shared-color="^.nothing"/>)"), "Unable to find shared color."},
        {windowXml(R"(<test:group name="g"/><test:view name="a" shared-color="^.g"/>)"),
         "Unable to find shared color."},
        {R"(<document><test:group name="ui"><ui:window-shared-data name="window-shared-data"/></test:group>
              <test:view name="win" is-root-view="true"/></document>)",
         "palette"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CViewTree t(c.xml);
        EXPECT_TRUE(contains(t.loadText(), c.message)) << t.loadText();
    }
}

TEST(CView, InitChildsReportsReadinessToTheWindow) {
    CViewTree t(windowXml(R"(<test:window name="w"/><test:view name="a" placement="top" height="20"/>)",
                          R"(window=".w" width="100" height="50")"));
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    auto* window = dynamic_cast<test::CTestWindow*>(t.root->findObject("win.w"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(t.view("win")->getWindow(), window);
    EXPECT_EQ(t.view("win.a")->getWindow(), window) << "through the root view's path";
    EXPECT_EQ(window->contentReady, 1);
    EXPECT_GE(window->boundsUpdates, 1) << "the root's layout ran before content-ready";
    EXPECT_EQ(t.view("win.a")->getLastTotalRect().h, 20) << "laid out during init";
    EXPECT_EQ(t.set("win", "window", ".a"), "");
    EXPECT_EQ(t.view("win.a")->getWindow(), nullptr) << "looked up anew; a view is no window";
}

// ---------------------------------------------------------------- sub-areas

class CViewSubAreas : public ::testing::Test {
protected:
    CViewSubAreas()
        : t(windowXml(R"(<test:view name="a" placement="overlay" outer-border="L10.4 T20" width="50.3" height="30"/>)",
                      R"(width="200" height="100")")) {
        EXPECT_EQ(t.loadError, nullptr) << t.loadText();
        a = t.view("win.a");
    }
    CViewTree t;
    CView* a = nullptr;
};

TEST_F(CViewSubAreas, LayoutSetsClipAndTotalSnapped) {
    ASSERT_EQ(a->subAreaCount(), 2);
    const CViewRect total = a->getLastTotalRect();
    EXPECT_EQ(a->getSubArea(1)->raw, CViewSubArea::snapRect(total));
    EXPECT_EQ(a->getSubArea(0)->clipped, CViewSubArea::snapRect(a->getLastClipRect()));
    EXPECT_FALSE(a->getSubArea(1)->isOpaque);
}

TEST_F(CViewSubAreas, SnapRoundsEdgesToEighthsThenPixels) {
    const struct {
        CViewRect r;
        CRect expected;
    } cases[] = {
        {{10.4, 20.5, 50.3, 30}, {10, 21, 51, 30}},
        {{0.49, 0, 1, 1}, {0, 0, 1, 1}},
        {{0.4961, 0, 1, 1}, {1, 0, 1, 1}},  // 63.5/128 goes to 0.5 first, then up
        {{-1.5, -0.5, 1, 1}, {-2, -1, 1, 2}},
        // Whole numbers stay, within the layout's integer bounds.
        {{-3, 7, 12, 1}, {-3, 7, 12, 1}},
        {{-1e9, 999999999, 1, 1}, {-1000000000, 999999999, 1, 1}},
        {{2e9, -2e9, 1, 4e9}, {1000000000, -1000000000, 0, 2000000000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r.x);
        EXPECT_EQ(CViewSubArea::snapRect(c.r), c.expected);
    }
}

TEST_F(CViewSubAreas, ControlSubAreasAreRelativeAndClipped) {
    const std::int32_t i = a->addSubArea();
    ASSERT_EQ(i, 2);
    const CRect clip0 = a->getSubArea(0)->clipped;
    const CRect before0 = a->getSubArea(0)->raw;
    const CRect before1 = a->getSubArea(1)->raw;
    a->setSubArea(0, {0, 0, 5, 5});
    a->setSubArea(1, {0, 0, 5, 5});
    a->clearSubArea(1);
    EXPECT_EQ(a->getSubArea(0)->raw, before0) << "sub-areas 0 and 1 belong to the layout";
    EXPECT_EQ(a->getSubArea(1)->raw, before1);

    const std::int32_t ox = CViewSubArea::snapCoord(a->getLastTotalRect().x);
    const std::int32_t oy = CViewSubArea::snapCoord(a->getLastTotalRect().y);
    a->setSubArea(2, {2, 3, 10, 4});
    EXPECT_EQ(a->getSubArea(2)->raw, (CRect{ox + 2, oy + 3, 10, 4}));
    EXPECT_EQ(a->getSubArea(2)->clipped, a->getSubArea(2)->raw);
    a->setSubArea(2, {45, 0, 20, 4});
    EXPECT_EQ(a->getSubArea(2)->clipped.w, clip0.x + clip0.w - (ox + 45)) << "cut at the clip's right edge";
    a->setSubArea(2, {500, 3, 10, 4});
    EXPECT_EQ(a->getSubArea(2)->clipped, (CRect{ox + 500, oy + 3, 0, 0})) << "outside: raw position, no size";
    a->clearSubArea(2);
    EXPECT_EQ(a->getSubArea(2)->raw, CRect{});
    EXPECT_TRUE(a->getSubArea(2)->clipped.isEmpty());
}

TEST_F(CViewSubAreas, AreaUpdateRecomputesOpaquePartAndChildSubAreas) {
    a->addSubArea();
    a->setSubArea(2, {0, 0, 10, 10});
    a->getArea()->setOpaqueBorder(true, 2, 3, 4, 5);
    const struct {
        CViewRect total, clip;
        bool opaque;
        CRect rect;
    } cases[] = {
        {{10, 20, 50, 30}, {10, 20, 50, 30}, true, {12, 23, 44, 22}},
        {{10.5, 20, 50.3, 30}, {10, 20, 50, 30}, true, {12, 23, 45, 22}},  // floor origin, ceil size
        {{10, 20, 50, 30}, {30, 20, 10, 30}, true, {30, 23, 10, 22}},
        {{10, 20, 50, 30}, {10, 20, 0, 30}, false, {}},
        {{10, 20, 6, 30}, {10, 20, 6, 30}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip.w);
        ASSERT_EQ(a->handleViewAreaUpdate(c.total, c.clip), nullptr);
        const CViewSubArea* s1 = a->getSubArea(1);
        EXPECT_EQ(s1->isOpaque != 0, c.opaque);
        if (c.opaque) {
            EXPECT_EQ(s1->opaqueRect, c.rect);
        }
        EXPECT_EQ(s1->raw, CViewSubArea::snapRect(c.total));
        if (c.clip.w == 0) {
            EXPECT_TRUE(s1->clipped.isEmpty()) << "a zero-width clip empties the whole view";
        }
        const CRect& s2 = a->getSubArea(2)->clipped;
        EXPECT_TRUE(s2.isEmpty() || (s2.x >= a->getSubArea(0)->clipped.x &&
                                     s2.x + s2.w <= a->getSubArea(0)->clipped.x + a->getSubArea(0)->clipped.w));
    }
}

TEST(CView, SubAreaToTileGeometry) {
    CRenderJob job;
    job.originX = 256;
    job.originY = 128;
    job.renderClip = {10, 20, 100, 50};
    CViewSubArea area;
    area.isOpaque = 1;
    area.opaqueRect = {200, 100, 500, 300};
    const struct {
        CRect clipped;
        bool hit;
        CRect out;
    } cases[] = {
        {{300, 160, 20, 10}, true, {44, 32, 20, 10}},
        {{0, 0, 2000, 2000}, true, {10, 20, 100, 50}},  // wider than the tile
        {{256, 148, 10, 10}, false, {}},                // touches the clip's left edge
        {{300, 198, 20, 10}, false, {}},                // touches the bottom edge
        {{246, 150, 30, 10}, true, {10, 22, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clipped.x);
        area.clipped = c.clipped;
        CRect out{-7, -7, -7, -7};
        EXPECT_EQ(CView::clipSubAreaToTile(area, job, out), c.hit);
        const CRect expected = c.hit ? c.out : CRect{-7, -7, -7, -7};
        EXPECT_EQ(out, expected);
    }
    CRect out{-7, -7, -7, -7};
    EXPECT_TRUE(CView::getSubAreaOffset(area, job, out));
    EXPECT_EQ(out, (CRect{-56, -28, 500, 300})) << "not clipped to the tile";
    area.isOpaque = 0;
    out = {-7, -7, -7, -7};
    EXPECT_FALSE(CView::getSubAreaOffset(area, job, out));
    EXPECT_EQ(out, (CRect{-7, -7, -7, -7}));
}

// ---------------------------------------------------------------- area updates

TEST(CView, AutoRatiosFollowTheVisibleShare) {
    const struct {
        const char* content;
        const char* width;
        const char* offset;
        double ratio, newOffset;
    } cases[] = {
        {"200", "199", "0", 1.0, 0.0},      // 99.5 %
        {"100", "98", "0.5", 0.98, 0.02},   // offset lowered
        {"100", "98", "0.01", 0.98, 0.01},  // offset kept
        {"0.5", "50", "0.3", 1.0, 0.0},     // content below one pixel
        {"100", "150", "0", 1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " in " + c.width);
        CViewTree t(windowXml(std::string(R"(<test:view name="s" placement="overlay" is-scrollable="true"
                                                is-auto-ratio-x="true" compact-width=")") +
                                  c.content + R"(" width=")" + c.width + R"(" height="10" offset-x=")" + c.offset +
                                  R"("/>)",
                              R"(width="400" height="100")"));
        ASSERT_EQ(t.loadError, nullptr) << t.loadText();
        auto* s = t.view("win.s");
        EXPECT_NEAR(s->getAttrDouble("ratio-x"), c.ratio, 1e-12);
        EXPECT_NEAR(s->getAttrDouble("offset-x"), c.newOffset, 1e-12);
    }
}

TEST(CView, ViewAreaUpdateEventsOnlyWhenAskedAndChanged) {
    CViewTree t(windowXml(R"(<test:view name="a" placement="overlay" width="20" height="20"/>)",
                          R"(width="100" height="100")"));
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    auto* a = t.view("win.a");
    ASSERT_EQ(a->runEvent("request-view-area-updates"), nullptr);
    EXPECT_TRUE(a->wantsViewAreaUpdates());
    test::CTestView* listener = t.view("win");
    listener->listenObject(a->getFullName(), "view-area-update", "mouse-exit");
    const std::int32_t before = listener->exits;
    const CViewRect total = a->getLastTotalRect();
    ASSERT_EQ(a->handleViewAreaUpdate(total, total), nullptr);
    EXPECT_EQ(listener->exits, before) << "same rectangles";
    ASSERT_EQ(a->handleViewAreaUpdate({1, 2, 3, 4}, {1, 2, 3, 4}), nullptr);
    EXPECT_EQ(listener->exits, before + 1);
    EXPECT_EQ(a->getLastClipRect().w, 3);
}

// ---------------------------------------------------------------- handlers and life

TEST(CView, AttributeHandlers) {
    CViewTree t(windowXml(R"(<test:view name="a" placement="overlay" width="20" height="20"/>)"));
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    auto* a = t.view("win.a");
    a->getColorSet()->resolve();
    a->clearPending();
    EXPECT_EQ(t.set("win.a", "color", "Knob"), "");
    EXPECT_TRUE(a->getColorSet()->dirty);
    EXPECT_TRUE(a->isWholeViewDirty());
    a->clearPending();
    EXPECT_EQ(t.set("win.a", "debug-area", "yes please"), "");
    EXPECT_FALSE(a->isDebugArea()) << "not a boolean counts as false";
    EXPECT_FALSE(a->isWholeViewDirty()) << "unchanged";
    EXPECT_EQ(t.set("win.a", "debug-area", "true"), "");
    EXPECT_TRUE(a->isDebugArea());
    EXPECT_TRUE(a->isWholeViewDirty());
    EXPECT_NE(t.set("win.a", "image-set", ""), "") << "an empty image-set name fails";
    EXPECT_NE(t.set("win.a", "image-set", "^.nothing"), "");
    EXPECT_NE(t.set("win.a", "image-set", "^"), "") << "a view is no image-set object";
    EXPECT_EQ(a->getImageSet(), nullptr);
    a->clearPending();
    ASSERT_EQ(a->runEvent("dynamic-palette-updated"), nullptr);
    EXPECT_TRUE(a->isWholeViewDirty());
}

TEST(CView, DetachReleasesTheOwnedSetAndLeavesTheSectors) {
    CViewTree t(windowXml(R"(<test:view name="a" placement="overlay" width="20" height="20">
                               <test:view name="b" shared-color="^" placement="overlay" width="5" height="5"/>
                             </test:view>)",
                          R"(width="100" height="100")"));
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    auto* win = t.view("win");
    CSectorMap* map = win->getSectorMap();
    map->resize(win, 100, 100, 1);
    auto* a = t.view("win.a");
    ASSERT_EQ(map->findViewAt(false, false, 2, 2), t.view("win.a.b"));
    a->detachFromParent();
    EXPECT_EQ(a->getColorSet(), nullptr);
    EXPECT_EQ(map->findViewAt(false, false, 10, 10), win);
    a->release();
}

TEST(CView, DumpWritesTheSubtree) {
    CViewTree t(
        windowXml(R"(<test:view name="a" color="Knob"><test:group name="g" k="v"/><test:view name="v"/></test:view>)"));
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    auto* a = t.view("win.a");
    test::CLogCapture log;
    CStringList extra;
    extra.append("EXTRA");
    ASSERT_EQ(a->dumpXML(nullptr, 0, &extra), nullptr);
    std::string all;
    for (const std::string& l : log.lines) all += l;
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < all.size();) {
        const std::size_t end = all.find('\n', from);
        lines.push_back(all.substr(from, end - from));
        from = end == std::string::npos ? all.size() : end + 1;
    }
    const std::vector<std::string> expected = {"<a> // win.a",
                                               "    EXTRA",
                                               "    * COMPACT-SIZE",
                                               "    * CLIP-AREA",
                                               "    * INNER-BORDER",
                                               "    * OUTER-BORDER",
                                               "    * PLACEMENT",
                                               "    color=\"Knob\"",
                                               "    full-name=\"win.a\"",
                                               "    <g>    ",
                                               "        full-name=\"win.a.g\"",
                                               "        k=\"v\"",
                                               "    </g>    ",
                                               "    <v>    ",
                                               "        * COMPACT-SIZE",
                                               "        * CLIP-AREA",
                                               "        * INNER-BORDER",
                                               "        * OUTER-BORDER",
                                               "        * PLACEMENT",
                                               "        full-name=\"win.a.v\"",
                                               "    </v>    ",
                                               "</a>"};
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The area's geometry lines are its own; here only their place counts.
        if (expected[i].find("* ") != std::string::npos) {
            EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
        } else {
            EXPECT_EQ(lines[i], expected[i]);
        }
    }
}

}  // namespace
}  // namespace qor
