#include "UI/CViewBasePlacement.h"

#include <gtest/gtest.h>

#include <string>

#include "LayoutTestSupport.h"
#include "ViewTreeTestSupport.h"

namespace qor {
namespace {

using test::CViewTree;
using test::windowXml;
using A = CViewArea;

using test::contains;

TEST(CViewBasePlacement, InitFindsParentRootAndSharedData) {
    CViewTree t(windowXml(R"(<test:view name="a" placement="top"><test:view name="b" placement="top"/></test:view>)"));
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    auto* win = t.view("win");
    auto* b = t.view("win.a.b");
    EXPECT_EQ(b->getRootView(), win);
    EXPECT_EQ(b->getParentView(), t.view("win.a"));
    EXPECT_EQ(b->getArea()->parent, t.view("win.a")->getArea());
    EXPECT_EQ(win->getArea()->placement, A::kFull);
    EXPECT_EQ(b->getArea()->placement, A::kTop);

    CViewTree noShared(R"(<document><test:view name="win" is-root-view="true"/></document>)");
    EXPECT_TRUE(contains(noShared.loadText(), "window-shared-data")) << noShared.loadText();
    CViewTree orphan(R"(<document><test:group name="ui"><ui:window-shared-data name="window-shared-data"/></test:group>
                        <test:group name="g"><test:view name="v"/></test:group></document>)");
    EXPECT_TRUE(contains(orphan.loadText(), "Unable to locate parent view.")) << orphan.loadText();
}

TEST(CViewBasePlacement, HandlerTableReachesTheVirtualOperations) {
    CViewTree t(windowXml(R"(<test:view name="a"/>)"));
    auto* a = t.view("win.a");
    ASSERT_EQ(a->runEvent("mouse-press"), nullptr);
    EXPECT_EQ(a->pressArgs, 0) << "a kind-1 event without arguments gets an empty set";
    CAttrMap args;
    args["x"].setDouble(3);
    ASSERT_EQ(a->runEvent("mouse-enter", args), nullptr);
    ASSERT_EQ(a->runEvent("popup-toggle", args), nullptr);
    EXPECT_EQ(a->toggles, 1);
    EXPECT_EQ(a->results, 0);
    const std::string error = t.set("win.a", "width", "");
    EXPECT_TRUE(contains(error, "Width cannot be empty.")) << error;
    EXPECT_TRUE(contains(error, "Sources/UI/CViewBasePlacement")) << error;
    EXPECT_EQ(a->getCoverValue(nullptr, {}, 0, 0, 0), 0.0);
}

TEST(CViewBasePlacement, WidthAndHeightForms) {
    const struct {
        const char* attr;
        const char* text;
        const char* error;  // part of the message, or "" for success
        std::int32_t mode;
    } cases[] = {
        {"width", "", "Width cannot be empty.", A::kModeNone},
        {"width", "full", "Invalid width syntax 'full'.", A::kModeNone},
        {"width", "50%", "", A::kModePercent},
        {"width", "abc", "", A::kModeFixed},
        {"width", "compact 50%", "", A::kModeCompactPercent},
        {"width", "compact  50%", "Invalid compact width syntax 'compact  50%'.", A::kModeNone},
        {"width", "compact 50", "Invalid width syntax 'compact 50'.", A::kModeNone},
        {"width", "balanced", "", A::kModeBalanced},
        {"width", "bal", "Invalid width syntax", A::kModeNone},
        {"height", "", "Height cannot be empty.", A::kModeNone},
        {"height", "full", "Invalid width syntax 'full'.", A::kModeNone},
        {"height", "compact", "", A::kModeCompact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " '" + c.text + "'");
        CViewTree t(windowXml(R"(<test:view name="a" placement="top"/>)"));
        auto* a = t.view("win.a");
        const std::string error = t.set("win.a", c.attr, c.text);
        if (*c.error) {
            EXPECT_TRUE(contains(error, c.error)) << error;
        } else {
            EXPECT_EQ(error, "");
        }
        const std::int32_t mode = c.attr[0] == 'w' ? a->getArea()->sizeModeX : a->getArea()->sizeModeY;
        EXPECT_EQ(mode, c.mode);
    }
    CViewTree t(windowXml(R"(<test:view name="a" placement="top" width="50%"/>
                              <test:view name="b" placement="top" width="compact 50%"/>
                              <test:view name="c" placement="inline" width="full-simple"/>
                              <test:view name="d" placement="inline" height="full-simple"/>
                              <test:view name="m" placement="top" width="30"/>)",
                          R"(width="400" height="300")"));
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    t.layout();
    EXPECT_EQ(t.view("win.a")->getArea()->get(A::kAreaWidth), 200);
    EXPECT_EQ(t.view("win.b")->getArea()->get(A::kAreaWidth), 200);
    EXPECT_EQ(test::str(t.view("win.c")->getAttrString("placement")), "top");
    EXPECT_EQ(t.view("win.c")->getArea()->placement, A::kTop);
    EXPECT_EQ(test::str(t.view("win.d")->getAttrString("placement")), "left");
    t.view("win.m")->getArea()->setPlacement(A::kMatch);
    EXPECT_EQ(t.set("win.m", "width", ""), "") << "a match placement ignores its width";
}

TEST(CViewBasePlacement, SideListsAndLengthsFollowTheWindowScale) {
    test::CLogCapture log;
    CViewTree t(windowXml(R"(<test:view name="a" placement="top"/>)"));
    log.lines.clear();  // the loader's timing line
    auto* area = t.view("win.a")->getArea();
    t.view("win")->getArea()->setWindowScale(2, 1);
    const struct {
        const char* attr;
        const char* text;
        std::int32_t firstVar;  // bottom; then left, right, top
        double bottom, left, right, top;
    } cases[] = {
        {"inner-border", "8 *T2", A::kInnerBorderBottom, 16, 16, 16, 20},
        {"inner-border", "L4 R6", A::kInnerBorderBottom, 0, 8, 12, 0},
        {"inner-border", "LR-3", A::kInnerBorderBottom, 0, -6, -6, 0},
        {"inner-border", "+5 t*b1", A::kInnerBorderBottom, 12, 10, 10, 12},
        {"outer-border", "1.5", A::kOuterBorderBottom, 3, 3, 3, 3},
        {"outer-border", "0.2", A::kOuterBorderBottom, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " '" + c.text + "'");
        ASSERT_EQ(t.set("win.a", c.attr, c.text), "");
        EXPECT_EQ(area->get(c.firstVar), c.bottom);
        EXPECT_EQ(area->get(c.firstVar + 1), c.left);
        EXPECT_EQ(area->get(c.firstVar + 2), c.right);
        EXPECT_EQ(area->get(c.firstVar + 3), c.top);
    }
    EXPECT_TRUE(log.lines.empty());
    ASSERT_EQ(t.set("win.a", "inner-border", "L2 x"), "");
    EXPECT_EQ(area->get(A::kInnerBorderLeft), 4);
    EXPECT_EQ(area->get(A::kInnerBorderTop), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Invalid border syntax: 'L2 x' (2) // win.a");
    ASSERT_EQ(t.set("win.a", "spread", "L1.5"), "");
    EXPECT_EQ(area->spread[1], 1.5);
    ASSERT_EQ(t.set("win.a", "compact-width", "40"), "");
    ASSERT_EQ(t.set("win.a", "compact-width", "auto"), "");
    EXPECT_EQ(area->get(A::kCompactWidth), 80) << "auto leaves the given size in force";
    ASSERT_EQ(t.set("win.a", "min-width", "-5"), "");
    EXPECT_EQ(area->get(A::kMinWidth), 0);
    ASSERT_EQ(t.set("win.a", "max-height", "25%"), "");
    EXPECT_EQ(area->maxModeY, A::kModePercent);
}

TEST(CViewBasePlacement, AlignmentPlacementAndOpacityValues) {
    test::CLogCapture log;
    CViewTree t(windowXml(R"(<test:view name="a" placement="top"/><test:view name="b" placement="top"/>)"));
    auto* a = t.view("win.a");
    EXPECT_TRUE(contains(t.set("win.a", "alignment-h", "Left"), "Invalid alignment-h 'Left'."));
    EXPECT_EQ(t.set("win.a", "alignment-h", "right"), "");
    EXPECT_EQ(a->getArea()->alignmentH, 1);
    EXPECT_TRUE(contains(t.set("win.a", "inline-alignment-v", "left"), "Invalid inline-alignment-v 'left'."));
    EXPECT_TRUE(contains(t.set("win.a", "placement", "sideways"), "Invalid placement 'sideways'."));
    EXPECT_EQ(a->getArea()->placement, A::kTop) << "a rejected kind leaves the placement";
    EXPECT_EQ(t.set("win.a", "placement", "scroller-v"), "");
    EXPECT_EQ(a->getArea()->placement, A::kInline);
    EXPECT_EQ(log.countContaining("Invalid placement 11, parent view does not support scrolling"), 1);
    EXPECT_TRUE(contains(t.set("win.b", "placement", "match"), "Invalid match ''."));
    ASSERT_EQ(t.set("win.b", "placement-match", "^a"), "");
    EXPECT_EQ(t.set("win.b", "placement", "match"), "");
    EXPECT_EQ(t.view("win.b")->getArea()->matchTarget, a->getArea());

    const struct {
        const char* attr;
        const char* text;
        double opacity, drawOpacity;
    } cases[] = {{"opacity", "150%", 1, 1}, {"opacity", "2", 1, 1}, {"opacity", "x", 0, 1},
                 {"opacity", "40%", 0.4, 1}, {"draw-opacity", "0.5", 0.4, 0.5}, {"draw-opacity", "x", 0.4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " '" + c.text + "'");
        ASSERT_EQ(t.set("win.a", c.attr, c.text), "");
        EXPECT_DOUBLE_EQ(a->getOpacity(), c.opacity);
        EXPECT_DOUBLE_EQ(a->getDrawOpacity(), c.drawOpacity);
    }
}

TEST(CViewBasePlacement, AMatchViewOutlivesItsTarget) {
    CViewTree t(windowXml(R"(<test:view name="a" placement="top" width="40" height="30"/>
                              <test:view name="m" placement-match="^a" placement="match"/>)",
                          R"(width="300" height="200")"));
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    t.layout();
    const A* m = t.view("win.m")->getArea();
    ASSERT_EQ(m->matchTarget, t.view("win.a")->getArea());
    ASSERT_EQ(m->get(A::kAreaWidth), 40);
    const double x = m->get(A::kAreaX);
    t.view("win.a")->release();
    t.layout();
    EXPECT_EQ(m->matchTarget, nullptr);
    EXPECT_EQ(m->get(A::kAreaWidth), 40) << "without a size rule of its own it keeps the last size";
    EXPECT_EQ(m->get(A::kAreaHeight), 30);
    EXPECT_EQ(m->get(A::kAreaX), x);
    ASSERT_EQ(t.set("win.m", "placement", "top"), "");
    ASSERT_EQ(t.set("win.m", "width", "12"), "");
    t.layout();
    EXPECT_EQ(m->get(A::kAreaWidth), 12);
}

TEST(CViewBasePlacement, ZIndexRules) {
    test::CLogCapture log;
    CViewTree t(windowXml(R"(<test:view name="p" placement="top" z-index-static-childs="1000">
                               <test:group name="x"/><test:view name="s1"/><test:view name="third"/>
                               <test:view name="target" z-index="5 ^s1"/>
                               <test:view name="lost" z-index="5 ^nothing"/>
                             </test:view>
                             <test:view name="r2"/><test:view name="r3"/>
                             <test:view name="top" z-index="topmost 2"/>
                             <test:view name="nospace" z-index="topmost"/>)"));
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    EXPECT_EQ(t.view("win.top")->getZIndex(), 900200000);
    EXPECT_EQ(t.view("win.p.third")->getZIndex(), 1000 + 3 + 1000);
    EXPECT_EQ(t.view("win.r3")->getZIndex(), 0 + 3 + 1000 + 300000);
    EXPECT_EQ(t.view("win.p.target")->getZIndex(), t.view("win.p.s1")->getZIndex() + 5);
    EXPECT_EQ(t.view("win.p.lost")->getZIndex(), 1000 + 5 + 1000 + 0);
    EXPECT_EQ(log.countContaining("Z-index target not found: ^nothing // win.p.lost"), 1);
    EXPECT_EQ(t.view("win.nospace")->getZIndex(), 0 + 5 + 1000 + 500000);
}

TEST(CViewBasePlacement, InheritedFlagsUnclipLevelsAndOpacities) {
    CViewTree t(windowXml(R"(<test:view name="d" is-dynamic="true" unclip-level="2" opacity="0.5">
                               <test:view name="c" is-dynamic="false"><test:view name="g"/></test:view>
                               <test:view name="f" is-force-non-dynamic="true"/>
                             </test:view>
                             <test:view name="n" unclip-level="-1"><test:view name="m"/></test:view>)"));
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    EXPECT_TRUE(t.view("win.d.c")->isDynamic());
    EXPECT_FALSE(t.view("win.d.f")->isDynamic());
    EXPECT_EQ(t.view("win.d.c")->getArea()->unclipLevel, 3);
    EXPECT_EQ(t.view("win.d.c.g")->getArea()->unclipLevel, 4);
    EXPECT_EQ(t.view("win.n.m")->getArea()->unclipLevel, -1);
    t.view("win.d.c")->setOpacity(0.5);
    EXPECT_DOUBLE_EQ(t.view("win.d.c")->getEffectiveOpacity(), 0.25);
    EXPECT_DOUBLE_EQ(t.view("win.d.c.g")->getEffectiveOpacity(), 0.25);
    t.view("win.d")->setOpacity(1);
    EXPECT_DOUBLE_EQ(t.view("win.d.c.g")->getEffectiveOpacity(), 0.5);
}

TEST(CViewBasePlacement, InvalidationQueuesRepaintsOnce) {
    CViewTree t(windowXml(R"(<test:view name="a" placement="top" width="10" height="10"/>)", R"(width="100" height="100")"));
    t.layout();
    auto* a = t.view("win.a");
    CLayoutContext* ctx = a->getArea()->context;
    CLayoutContext::freeQueue(ctx->takeRepaintQueue());
    a->invalidateRect(1, 2, 0, 5);
    EXPECT_EQ(ctx->repaintQueue(), nullptr);
    a->invalidateRect(1, 2, 3, 4);
    ASSERT_EQ(a->pendingRects().count, 1);
    EXPECT_EQ(a->pendingRects()[0].y, 2 + a->getArea()->get(A::kAreaY));
    a->invalidate();
    a->invalidateRect(1, 1, 1, 1);
    EXPECT_EQ(a->pendingRects().count, 1) << "a wholly dirty view records no more rectangles";
    EXPECT_EQ(ctx->repaintQueue()->count, 1);
    a->clearPending();
    a->setFrameStamp(-1);
    a->invalidate();
    EXPECT_FALSE(a->isWholeViewDirty()) << "a view being prepared is not invalidated";
}

TEST(CViewBasePlacement, HidingAndShowing) {
    CViewTree t(windowXml(R"(<test:view name="a" placement="top"><test:view name="b" placement="top"/></test:view>)"));
    EXPECT_EQ(t.set("win.a", "is-visible", "false"), "");
    EXPECT_EQ(t.view("win.a")->getAttrInt("is-hidden"), 1);
    EXPECT_FALSE(t.view("win.a.b")->getArea()->isActive);
    EXPECT_EQ(t.set("win.a", "is-visible", "nonsense"), "");
    EXPECT_FALSE(t.view("win.a")->getArea()->isVisible) << "an unconvertible is-visible hides";
    EXPECT_EQ(t.set("win.a", "is-hidden", "false"), "");
    EXPECT_TRUE(t.view("win.a.b")->getArea()->isActive);
}

TEST(CViewBasePlacement, DisablingRepaintsAndUpdatesTheSubtreeEvenWhenMouseExitFails) {
    CViewTree t(windowXml(R"(<test:view name="a" placement="top" width="10" height="10" fail-mouse-exit="true">
                               <test:view name="b" placement="top" width="5" height="5"/>
                             </test:view>)", R"(width="100" height="100")"));
    t.layout();
    auto* a = t.view("win.a");
    auto* b = t.view("win.a.b");
    CLayoutContext::freeQueue(a->getArea()->context->takeRepaintQueue());
    const std::string error = t.set("win.a", "is-disabled", "true");
    EXPECT_TRUE(contains(error, "Exit failed")) << error;
    EXPECT_TRUE(a->isDisabled());
    EXPECT_TRUE(a->isWholeViewDirty());
    EXPECT_TRUE(b->isWholeViewDirty());
    EXPECT_EQ(a->disabledUpdates, 1);
    EXPECT_EQ(b->disabledUpdates, 1);
    EXPECT_EQ(t.set("win.a", "is-disabled", "true"), "");
    EXPECT_EQ(a->exits, 1) << "the same value runs no mouse-exit";
}

TEST(CViewBasePlacement, ChildObjectsNeedAViewParent) {
    CViewTree t(windowXml(R"(<test:view name="a"><ui:view-command name="cmd" on-event="mouse-press"/>
                               <ui:view-color-slot name="slot" slot-index="2" color="accent" is-color-abs-path="true"/>
                             </test:view>)"));
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    auto* a = t.view("win.a");
    EXPECT_EQ(a->commandCount(), 1);
    ASSERT_EQ(a->getColorSet()->layerSlotNames.count(), 3);
    EXPECT_EQ(test::str(*a->getColorSet()->layerSlotNames[2]), "/accent");
    const struct {
        const char* xml;
        const char* message;
    } cases[] = {
        {R"(<test:group name="g"><ui:view-command name="c"/></test:group>)", "Parent object is not a view."},
        {R"(<test:group name="g"><ui:view-state name="s" state-name="x"/></test:group>)", "Parent object is not a view."},
        {R"(<test:view name="v"><ui:view-state name="s"/></test:view>)", "State name is empty."},
        {R"(<test:group name="g"><ui:view-color-slot name="c"/></test:group>)", "Parent object is not a view."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        CViewTree bad(windowXml(c.xml));
        EXPECT_TRUE(contains(bad.loadText(), c.message)) << bad.loadText();
    }
}

}  // namespace
}  // namespace qor
