#include "UI/CViewArea.h"

#include <gtest/gtest.h>

#include "LayoutTestSupport.h"

namespace qor {
namespace {

using test::CAreaTree;

TEST(CViewArea, RoundedUnitsFollowTheWindowScale) {
    CAreaTree t(100, 100);
    CViewArea* a = t.add(t.root, CViewArea::kTop);
    a->setInnerBorderLeft(1);
    a->setOuterBorderTop(3);  // pixels at scale 1: 3 units
    const struct {
        double scale, border, outer;
    } cases[] = {{1, 1, 3}, {2, 2, 6}, {2.5, 3, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        t.root->setWindowScale(c.scale, 1);
        EXPECT_EQ(a->get(CViewArea::kInnerBorderLeft), c.border);
        EXPECT_EQ(a->get(CViewArea::kOuterBorderTop), c.outer) << "7.5 rounds away from zero";
    }
}

TEST(CViewArea, ZeroRemovesTheProgramAndStopsFollowingTheScale) {
    CAreaTree t(100, 100);
    CViewArea* a = t.add(t.root, CViewArea::kTop);
    a->setCompactWidth(40);
    EXPECT_FALSE(a->isAutoCompactX);
    a->setCompactWidth(0);
    t.root->setWindowScale(2, 1);
    EXPECT_EQ(a->get(CViewArea::kCompactWidth), 0);
    EXPECT_EQ(t.root->context->entry(a->varIndex(CViewArea::kCompactWidth)).program.count, 0);
}

TEST(CViewArea, MaximumDefaultsTo999999PixelsAndFollowsTheScale) {
    CAreaTree t(100, 100, 1.0);
    CViewArea* a = t.add(t.root, CViewArea::kTop);
    EXPECT_EQ(a->get(CViewArea::kMaxWidth), 999999);
    t.root->setWindowScale(2, 1);
    EXPECT_EQ(a->get(CViewArea::kMaxWidth), 1999998);
    EXPECT_EQ(a->get(CViewArea::kMaxHeight), 1999998);
}

TEST(CViewArea, RootFixedSizeSnapsToWholePointsButKeepsTheClipWidth) {
    CAreaTree t(10, 10, 2.0, 2.0);
    t.root->setFixedWidth(301);
    EXPECT_EQ(t.root->get(CViewArea::kAreaWidth), 302);
    EXPECT_EQ(t.root->clipRect.w, 301);
}

TEST(CViewArea, CompactShareIsRoundedOnlyAtOneHundredPercent) {
    CAreaTree t(100, 100);
    CViewArea* parent = t.add(t.root, CViewArea::kTop);
    parent->setCompactWidth(0);
    CViewArea* a = t.add(parent, CViewArea::kTop);
    t.root->context->setValue(a->varIndex(CViewArea::kOfferedWidth), 101);
    a->setWidthCompactPercent(1.0);
    EXPECT_EQ(a->get(CViewArea::kAreaWidth), 101);
    a->setWidthCompactPercent(0.5);
    EXPECT_EQ(a->get(CViewArea::kAreaWidth), 50.5);
    a->setWidthCompactPercent(1.5);
    EXPECT_EQ(a->get(CViewArea::kAreaWidth), 151.5) << "the share is not clamped";
    EXPECT_EQ(a->sizeModeX, CViewArea::kModeCompactPercent);
}

TEST(CViewArea, PercentagesAndRatiosAreClamped) {
    CAreaTree t(100, 100);
    CViewArea* a = t.add(t.root, CViewArea::kTop);
    t.root->context->setValue(a->varIndex(CViewArea::kOfferedWidth), 200);
    a->setOuterBorderLeft(3);
    a->setWidthRatio(1.5);
    EXPECT_EQ(a->get(CViewArea::kAreaWidth), 197) << "above 100% acts as 100%";
    a->setWidthRatio(0.25);
    EXPECT_EQ(a->get(CViewArea::kAreaWidth), 47);
    a->setMinWidthRatio(0.5);
    EXPECT_EQ(a->get(CViewArea::kMinWidth), 97);
    EXPECT_EQ(a->get(CViewArea::kAreaWidth), 97) << "the minimum bounds the width";
    a->setMaxWidthRatio(0.1);
    EXPECT_EQ(a->get(CViewArea::kMaxWidth), 17);
    EXPECT_EQ(a->get(CViewArea::kAreaWidth), 17) << "the upper bound wins over the lower";

    CViewArea* s = t.add(t.root, CViewArea::kTop, true);
    s->setMinRatioX(0);
    EXPECT_EQ(s->minRatioX, 1e-4);
    s->setMinRatioX(5);
    EXPECT_EQ(s->minRatioX, 1);
    s->setMinRatioX(0.3);
    s->setRatioX(0.1);
    EXPECT_EQ(s->get(CViewArea::kVisibleRatioX), 0.3);
    a->setRatioX(0.5);  // not scrollable: nothing
    EXPECT_EQ(a->get(CViewArea::kVisibleRatioX), 0);
}

TEST(CViewArea, SizeFormsReplaceEachOther) {
    CAreaTree t(100, 100);
    CViewArea* a = t.add(t.root, CViewArea::kTop);
    CLayoutContext* ctx = t.root->context;
    ctx->setValue(a->varIndex(CViewArea::kOfferedWidth), 90);
    a->setWidthBalanced();
    EXPECT_EQ(a->get(CViewArea::kAreaWidth), 90) << "a parent with no counted children divides by nothing";
    ctx->setValue(t.root->varIndex(CViewArea::kActiveChildCount), 4);
    EXPECT_EQ(a->get(CViewArea::kAreaWidth), 23) << "22.5 rounded";
    a->setFixedWidth(40);
    EXPECT_EQ(a->sizeModeX, CViewArea::kModeFixed);
    ctx->setValue(t.root->varIndex(CViewArea::kActiveChildCount), 2);
    EXPECT_EQ(a->get(CViewArea::kAreaWidth), 40);
    a->setWidthFullSimple();
    EXPECT_EQ(a->get(CViewArea::kAreaWidth), 90);
    a->setCompactWidth(12);
    a->setInnerBorderLeft(2);
    a->setWidthCompact();
    EXPECT_EQ(a->get(CViewArea::kAreaWidth), 14);
}

TEST(CViewArea, ChoiceSettersQueueOnlyOnChange) {
    CAreaTree t(100, 100);
    CViewArea* a = t.add(t.root, CViewArea::kTop);
    t.layout();
    CLayoutContext* ctx = t.root->context;
    a->setAlignmentH(0);
    EXPECT_EQ(ctx->layoutQueue(), nullptr);
    a->setAlignmentH(1);
    ASSERT_NE(ctx->layoutQueue(), nullptr);
    EXPECT_EQ((*ctx->layoutQueue())[0], t.root);
}

TEST(CViewArea, ScrollerPlacementWithoutScrollingParentFallsBackToInline) {
    test::CLogCapture log;
    CAreaTree t(100, 100);
    CViewArea* a = t.add(t.root, CViewArea::kTop);
    CViewArea* bar = t.add(a, CViewArea::kScrollerV);
    EXPECT_EQ(bar->placement, CViewArea::kInline);
    EXPECT_TRUE(bar->isInScroller);
    EXPECT_EQ(log.countContaining("Invalid placement 11, parent view does not support scrolling"), 1);
    CViewArea* under = t.add(bar, CViewArea::kTop);
    EXPECT_TRUE(under->isInScroller);
    CViewArea* s = t.add(t.root, CViewArea::kTop, true);
    EXPECT_EQ(t.add(s, CViewArea::kScrollerH)->placement, CViewArea::kScrollerH);
}

TEST(CViewArea, HidingDeactivatesTheSubtreeAndShowingRestoresOwnVisibility) {
    CAreaTree t(100, 100);
    CViewArea* a = t.add(t.root, CViewArea::kTop);
    CViewArea* b = t.add(a, CViewArea::kTop);
    CViewArea* c = t.add(a, CViewArea::kTop);
    c->setVisible(false);
    a->setVisible(false);
    EXPECT_FALSE(b->isActive);
    EXPECT_FALSE(c->isActive);
    a->setVisible(true);
    EXPECT_TRUE(b->isActive);
    EXPECT_FALSE(c->isActive);
    t.root->setVisible(false);
    EXPECT_TRUE(t.root->isActive) << "the root is never hidden";
}

TEST(CViewArea, SpreadIsStoredInUnits) {
    CAreaTree t(100, 100, 2.0);
    CViewArea* a = t.add(t.root, CViewArea::kTop);
    a->setSpreadLeft(3);
    EXPECT_EQ(a->spread[1], 1.5);
    EXPECT_EQ(a->getSpreadLeft(), 3);
    a->setOpaqueBorder(true, 1, 2, 3, 4);
    const CViewRect r = a->applyOpaqueBorder({10, 10, 100, 100});
    EXPECT_EQ(r.x, 12);
    EXPECT_EQ(r.y, 14);
    EXPECT_EQ(r.w, 92);
    EXPECT_EQ(r.h, 88);
}

TEST(CViewArea, DumpGeometryWritesFiveLines) {
    test::CLogCapture log;
    CAreaTree t(100, 50);
    t.root->setInnerBorderTop(1);
    t.root->setInnerBorderLeft(4);
    t.root->dumpGeometry("  ");
    ASSERT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(log.lines[1], "  * CLIP-AREA: 0.0 0.0 100.0 50.0\n");
    EXPECT_EQ(log.lines[2], "  * INNER-BORDER: 1.0 0.0 0.0 4.0\n");
    EXPECT_EQ(log.lines[0], "  * COMPACT-SIZE: 0.0 0.0 (AUTO 1 1)\n");
}

}  // namespace
}  // namespace qor
