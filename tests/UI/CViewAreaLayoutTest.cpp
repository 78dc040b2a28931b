// Placement formulas: every rectangle is checked against the formulas worked
// out by hand here, at window scales 1 and 1.5.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "LayoutTestSupport.h"
#include "UI/CViewArea.h"

namespace qor {
namespace {

using test::CAreaTree;
using test::rnd;
using A = CViewArea;

// Scale 1.5 turns odd sizes into fractions, such as 51 into 76.5, so a rounding step missing from
// the layout would show up there.
constexpr double kScales[] = {1.0, 1.5};

// Adds a child of fixed size with the same outer border on all four sides. Sizes and borders are
// multiplied by the scale before they reach the setters, whereas the tests pass inner borders to
// the root in plain units; the expected values are scaled in both cases.
CViewArea* fixed(CAreaTree& t, CViewArea* parent, std::int32_t kind, double w, double h, double outer = 0) {
    CViewArea* a = t.add(parent, kind);
    const double s = t.scale();
    a->setFixedWidth(w * s);
    a->setFixedHeight(h * s);
    if (outer != 0) {
        a->setOuterBorderLeft(outer * s);
        a->setOuterBorderRight(outer * s);
        a->setOuterBorderTop(outer * s);
        a->setOuterBorderBottom(outer * s);
    }
    return a;
}

TEST(CViewAreaLayout, SingleFullChildIsCentredInTheContentBox) {
    for (double s : kScales) {
        SCOPED_TRACE(s);
        CAreaTree t(301, 201, s);
        t.root->setInnerBorderLeft(10);
        t.root->setInnerBorderTop(7);
        t.root->setInnerBorderRight(3);
        CViewArea* c = fixed(t, t.root, A::kFull, 51, 31, 2);
        t.layout();
        // The root's size is read back instead of computed, since 301 and 201 are not whole at
        // scale 1.5. The expectations below then depend only on the child's placement.
        const double W = t.root->get(A::kAreaWidth), H = t.root->get(A::kAreaHeight);
        const double ibl = rnd(10 * s), ibt = rnd(7 * s), ibr = rnd(3 * s), ob = rnd(2 * s);
        const double bx = rnd(0 + ibl), by = rnd(0 + ibt), bw = rnd(W - ibl - ibr), bh = rnd(H - ibt);
        const double cw = rnd(51 * s), ch = rnd(31 * s);
        EXPECT_EQ(c->get(A::kSlotX), bx);
        EXPECT_EQ(c->get(A::kSlotWidth), bw);
        EXPECT_EQ(c->get(A::kOfferedHeight), bh);
        // The outer border counts towards the size being centred, then shifts the area inside it.
        // At scale 1: 10 + 2 + (288 - 55) * 0.5 = 128.5 before rounding, so the odd sizes also
        // exercise the half pixel.
        EXPECT_EQ(c->get(A::kAreaX), rnd(bx + ob + (bw - (cw + 2 * ob)) * 0.5));
        EXPECT_EQ(c->get(A::kAreaY), rnd(by + ob + (bh - (ch + 2 * ob)) * 0.5));
        EXPECT_EQ(t.root->get(A::kActiveChildCount), 1);
    }
}

// Neighbouring children docked on the same axis form a run, and all of a run is offered the space
// that was free when it began. The bottom child is therefore offered the full 200 height even
// though the top child has already taken 20.
TEST(CViewAreaLayout, DockedChildrenShareTheirRunsOfferedSize) {
    for (double s : kScales) {
        SCOPED_TRACE(s);
        CAreaTree t(300, 200, s);
        CViewArea* top = fixed(t, t.root, A::kTop, 100, 20);
        CViewArea* bottom = fixed(t, t.root, A::kBottom, 100, 30);
        CViewArea* left = fixed(t, t.root, A::kLeft, 40, 50);
        CViewArea* right = fixed(t, t.root, A::kRight, 50, 60);
        CViewArea* full = fixed(t, t.root, A::kFull, 10, 10);
        t.layout();
        const double W = rnd(300 * s), H = rnd(200 * s);
        const double th = rnd(20 * s), bh = rnd(30 * s), lw = rnd(40 * s), rw = rnd(50 * s);
        // At scale 1 the top and bottom leave a height of 150 for left and right, which in turn
        // leave a width of 210 for the full child. That puts bottom at y 170, left at y 70, right
        // at (250, 65) and full at (140, 90).
        const struct {
            const char* name;
            CViewArea* a;
            double offW, offH, x, y;
        } cases[] = {
            {"top", top, W, H, rnd(0 + (W - rnd(100 * s)) * 0.5), 0},
            {"bottom", bottom, W, H, rnd(0 + (W - rnd(100 * s)) * 0.5), rnd(th + (H - th - bh))},
            {"left", left, W, H - th - bh, 0, rnd(th + (H - th - bh - rnd(50 * s)) * 0.5)},
            {"right", right, W, H - th - bh, rnd(lw + (W - lw - rw)), rnd(th + (H - th - bh - rnd(60 * s)) * 0.5)},
            {"full", full, W - lw - rw, H - th - bh, rnd(lw + (W - lw - rw - rnd(10 * s)) * 0.5),
             rnd(th + (H - th - bh - rnd(10 * s)) * 0.5)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.a->get(A::kOfferedWidth), c.offW);
            EXPECT_EQ(c.a->get(A::kOfferedHeight), c.offH);
            EXPECT_EQ(c.a->get(A::kAreaX), c.x);
            EXPECT_EQ(c.a->get(A::kAreaY), c.y);
        }
    }
}

TEST(CViewAreaLayout, SiblingOrderDecidesWhoSpansTheCorner) {
    CAreaTree t(300, 200);
    CViewArea* left = fixed(t, t.root, A::kLeft, 40, 50);
    CViewArea* top = fixed(t, t.root, A::kTop, 100, 20);
    t.layout();
    // The left child comes first and takes its 40 over the whole height, so the top child starts
    // beside it with 300 - 40 = 260.
    EXPECT_EQ(top->get(A::kSlotX), 40);
    EXPECT_EQ(top->get(A::kSlotWidth), 260);
    // A slot is the space a child is placed in, not the part it uses: left has a slot 300 wide but
    // an area of only 40.
    EXPECT_EQ(left->get(A::kSlotWidth), 300);
}

TEST(CViewAreaLayout, FullChildrenOverlapAndHiddenChildrenTakeNoSpace) {
    CAreaTree t(300, 200);
    CViewArea* hidden = fixed(t, t.root, A::kTop, 100, 20);
    hidden->setVisible(false);
    CViewArea* top = fixed(t, t.root, A::kTop, 100, 25);
    CViewArea* a = fixed(t, t.root, A::kFull, 10, 10);
    CViewArea* b = fixed(t, t.root, A::kFull, 10, 10);
    t.layout();
    // Had the hidden child kept its 20, this slot would start at 20 and the full children at 45
    // instead of 25.
    EXPECT_EQ(top->get(A::kSlotY), 0);
    EXPECT_EQ(top->get(A::kAreaY), 0);
    EXPECT_EQ(a->get(A::kSlotY), 25);
    // Full children do not reduce the space for each other, so two of equal size land on the same
    // spot.
    EXPECT_EQ(a->get(A::kAreaX), b->get(A::kAreaX));
    EXPECT_EQ(a->get(A::kAreaY), b->get(A::kAreaY));
    // Counts top, a and b; the hidden child is left out.
    EXPECT_EQ(t.root->get(A::kActiveChildCount), 3);
    EXPECT_EQ(t.handlerOf(hidden)->lastTotal.w, 0) << "a hidden view is reported empty";
}

TEST(CViewAreaLayout, InlineRowsFlowAndStackBelowEachOther) {
    for (double s : kScales) {
        SCOPED_TRACE(s);
        CAreaTree t(300, 200, s);
        t.root->setInlineAlignmentH(-1);
        t.root->setInlineAlignmentV(-1);
        CViewArea* left = fixed(t, t.root, A::kLeft, 40, 10);
        CViewArea* a = fixed(t, t.root, A::kInline, 30, 20, 1);
        CViewArea* hiddenBreak = fixed(t, t.root, A::kInline, 5, 5);
        // The break sits on a hidden child, which takes no space itself but still has to start a
        // new row for b. The visible children would fit in the 260 beside the left dock, so
        // without this break there would be one row, not two.
        hiddenBreak->setNewInlineRow(true);
        hiddenBreak->setVisible(false);
        CViewArea* b = fixed(t, t.root, A::kInline, 35, 12);
        CViewArea* c = fixed(t, t.root, A::kInline, 45, 16);
        c->setAlignmentV(1);
        t.layout();
        (void)left;
        ASSERT_EQ(t.root->inlineRows.count, 2);
        const double lw = rnd(40 * s), ob = rnd(1 * s);
        const double W = rnd(300 * s), H = rnd(200 * s);
        // Row height includes outer borders: 20 + 2 * 1 = 22 at scale 1.
        const double row0 = rnd(20 * s) + 2 * ob;
        EXPECT_EQ(a->get(A::kOfferedWidth), W - lw) << "inline children are offered the space beside the docked";
        EXPECT_EQ(a->get(A::kAreaX), rnd(lw + ob));
        EXPECT_EQ(a->get(A::kAreaY), rnd(0 + ob));
        EXPECT_EQ(b->get(A::kSlotY), row0);
        // The slot of a row reaches down to the end of the free space, not just to the row's own
        // height: 200 - 22 = 178 at scale 1.
        EXPECT_EQ(b->get(A::kSlotHeight), H - row0);
        EXPECT_EQ(b->get(A::kAreaX), lw);
        EXPECT_EQ(c->get(A::kAreaX), rnd(lw + rnd(35 * s)));
        const double row1 = rnd(16 * s);
        // c is the tallest in its row, so bottom alignment leaves it at the row's top. b keeps the
        // default and is centred: 22 + (16 - 12) * 0.5 = 24 at scale 1.
        EXPECT_EQ(c->get(A::kAreaY), rnd(row0 + (row1 - rnd(16 * s))));
        EXPECT_EQ(b->get(A::kAreaY), rnd(row0 + (row1 - rnd(12 * s)) * 0.5));
        // Centring the block of rows moves it down by half the free height.
        t.root->setInlineAlignmentV(0);
        t.layout();
        // At scale 1 the two rows take 22 + 16 = 38 of 200, so the block moves down by 81.
        EXPECT_EQ(a->get(A::kSlotY), rnd((H - row0 - row1) * 0.5));
    }
}

TEST(CViewAreaLayout, CompactSizeCandidates) {
    CAreaTree t(300, 200);
    CViewArea* panel = t.add(t.root, A::kTop);
    panel->setWidthCompact();
    panel->setHeightCompact();
    fixed(t, panel, A::kLeft, 40, 50, 1);
    fixed(t, panel, A::kInline, 30, 20);
    fixed(t, panel, A::kInline, 25, 22);
    // The balanced child is there to show that it does not push the panel's width past the
    // expected 120.
    CViewArea* balanced = t.add(panel, A::kRight);
    balanced->setWidthBalanced();
    fixed(t, panel, A::kBottom, 120, 5);
    t.layout();
    // Width: rows (30 + 25) + left 42; the bottom child 120 is a candidate of its own.
    EXPECT_EQ(panel->get(A::kCompactWidth), 120);
    // Height: rows 22 + bottom 5; left 52 stands alone.
    EXPECT_EQ(panel->get(A::kCompactHeight), 52);
    EXPECT_EQ(panel->get(A::kAreaWidth), 120);

    CAreaTree u(300, 200);
    CViewArea* overlays = u.add(u.root, A::kTop);
    // Overlays float above the layout, so a parent holding nothing else has no compact width.
    fixed(u, overlays, A::kOverlay, 40, 50);
    CViewArea* docks = u.add(u.root, A::kTop);
    fixed(u, docks, A::kLeft, 40, 10);
    fixed(u, docks, A::kBottom, 20, 7);
    u.layout();
    EXPECT_EQ(overlays->get(A::kCompactWidth), 0);
    // Here 40 + 20 = 60, although left and bottom lie on different axes. The panel above has
    // inline rows, and there the last docked child stayed out of the sum.
    EXPECT_EQ(docks->get(A::kCompactWidth), 60) << "the last docked child counts in the sum as well";
    EXPECT_EQ(docks->get(A::kCompactHeight), 10) << "bottom 7 in the sum, left 10 on its own";
}

// An inline child's "compact N%" height under a parent that computes its own
// compact height would feed back: each round the parent's compact height
// takes the child's height plus its borders, and the child N% of that. The
// child takes the height offered instead, with one log line. Without the
// cycle (a parent of fixed compact height) the share comes back.
TEST(CViewAreaLayout, AnInlineCompactShareOfItsOwnParentTakesTheSizeOffered) {
    const struct {
        double share, outer, height;
    } cases[] = {{1.0, 5, 160}, {1.5, 0, 170}, {1.5, 4, 162}, {0.5, 5, 160}};
    // A share of 1.5 would grow by itself, 1.0 would grow by what is added around the child, and
    // 0.5 would converge. All of them must still take the offer: 180 - 10 for the top child, less
    // both borders, so 160 for borders of 5.
    for (const auto& c : cases) {
        SCOPED_TRACE("share " + std::to_string(c.share) + " outer " + std::to_string(c.outer));
        // One capture spans all three layouts of a case, so the counts below are running totals,
        // not counts per layout.
        test::CLogCapture log;
        CAreaTree t(300, 180);
        CViewArea* parent = t.add(t.root, A::kTop);
        parent->setHeightFullSimple();
        fixed(t, parent, A::kTop, 20, 10);
        CViewArea* child = t.add(parent, A::kInline);
        child->setOuterBorderTop(c.outer);
        child->setOuterBorderBottom(c.outer);
        child->setFixedWidth(30);
        child->setHeightCompactPercent(c.share);
        t.layout();
        EXPECT_EQ(child->get(A::kAreaHeight), c.height) << "the height left by the top child, less the borders";
        EXPECT_EQ(log.countContaining("Layout cycle"), 1) << "one line for the height";
        EXPECT_EQ(log.countContaining("Too many recursions"), 0);
        t.root->setFixedHeight(150);
        t.layout();
        EXPECT_EQ(child->get(A::kAreaHeight), c.height - 30) << "it follows the offer";
        EXPECT_EQ(log.countContaining("Layout cycle"), 1) << "no line again while the cycle stays broken";

        // A fixed compact height no longer depends on the child, which breaks the loop. The share
        // applies to the larger of that height and the offer; here the offer is 130 to 140 and
        // always exceeds 40, so a share of 0.5 with borders of 5 gives 65.
        parent->setCompactHeight(40);
        t.layout();
        const double offered = 150 - 10 - 2 * c.outer;
        EXPECT_EQ(child->get(A::kAreaHeight), rnd(std::max(40.0, offered) * c.share))
            << "a parent of fixed compact height gives the share back";
        EXPECT_EQ(log.countContaining("Too many recursions"), 0);
    }
}

TEST(CViewAreaLayout, FreeChildren) {
    for (double s : kScales) {
        SCOPED_TRACE(s);
        CAreaTree t(300, 200, s);
        t.root->setInnerBorderLeft(5);
        CViewArea* scroll = t.add(t.root, A::kFull, true);
        scroll->setFixedWidth(200 * s);
        scroll->setFixedHeight(150 * s);
        scroll->setScrollerWidth(8 * s);
        scroll->setScrollerHeight(6 * s);
        CViewArea* over = fixed(t, t.root, A::kOverlay, 10, 10, 2);
        CViewArea* win = fixed(t, t.root, A::kWindowOverlay, 10, 10, 2);
        CViewArea* barV = fixed(t, scroll, A::kScrollerV, 8, 20);
        CViewArea* barH = fixed(t, scroll, A::kScrollerH, 20, 6);
        CViewArea* corner = fixed(t, scroll, A::kScrollerP, 8, 6);
        CViewArea* match = fixed(t, t.root, A::kMatch, 1, 1);
        CViewArea* lonely = fixed(t, t.root, A::kMatch, 3, 4);
        match->setMatchTarget(barV);
        t.layout();
        const double sx = scroll->get(A::kAreaX), sy = scroll->get(A::kAreaY);
        const double sw = scroll->get(A::kAreaWidth), sh = scroll->get(A::kAreaHeight);
        EXPECT_EQ(sx, rnd(rnd(5 * s) + (rnd(300 * s) - rnd(5 * s) - rnd(200 * s)) * 0.5));
        // Only the outer border of 2 shows; the root's inner border of 5 would have made it 7.
        EXPECT_EQ(over->get(A::kAreaX), 0 + rnd(2 * s)) << "an overlay ignores the inner border";
        EXPECT_EQ(win->get(A::kAreaY), rnd(2 * s));
        EXPECT_EQ(barV->get(A::kAreaX), sx + sw - rnd(8 * s));
        // Each bar stops short of the corner by the other bar's thickness: 150 - 6 = 144 high and
        // 200 - 8 = 192 wide at scale 1.
        EXPECT_EQ(barV->get(A::kSlotHeight), sh - rnd(6 * s));
        EXPECT_EQ(barH->get(A::kAreaY), sy + sh - rnd(6 * s));
        EXPECT_EQ(barH->get(A::kOfferedWidth), sw - rnd(8 * s));
        EXPECT_EQ(corner->get(A::kAreaX), sx + sw - rnd(8 * s));
        EXPECT_EQ(corner->get(A::kAreaY), sy + sh - rnd(6 * s));
        // The matcher is a child of the root and its target a child of the scroll area. Equal
        // values show that area positions share one coordinate space and are not relative to the
        // parent.
        EXPECT_EQ(match->get(A::kAreaX), barV->get(A::kAreaX));
        EXPECT_EQ(match->get(A::kAreaHeight), barV->get(A::kAreaHeight));
        EXPECT_EQ(lonely->get(A::kAreaWidth), rnd(3 * s)) << "no target: own size kept";
        EXPECT_EQ(lonely->get(A::kAreaX), 0);
    }
}

TEST(CViewAreaLayout, AMatchChildKeepsItsOwnGeometryWhenItsTargetGoes) {
    const struct {
        const char* name;
        bool ownSize;
        double w, h;  // units
    } cases[] = {{"own fixed size", true, 12, 8}, {"no size rule keeps the last one", false, 40, 30}};
    // With a size rule the matcher returns to its own 12 by 8 once the target is gone. Without one
    // it has nothing to return to and keeps the matched 40 by 30.
    for (const auto& c : cases) {
        for (double s : kScales) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(s));
            CAreaTree t(300, 200, s);
            CViewArea* target = fixed(t, t.root, A::kTop, 40, 30);
            CViewArea* match = c.ownSize ? fixed(t, t.root, A::kMatch, 12, 8) : t.add(t.root, A::kMatch);
            match->setMatchTarget(target);
            t.layout();
            ASSERT_EQ(match->get(A::kAreaWidth), rnd(40 * s));
            const double x = match->get(A::kAreaX), y = match->get(A::kAreaY);
            ASSERT_EQ(x, target->get(A::kAreaX));
            // The target is centred, at x 130 for scale 1. A position of 0 would make the later
            // check pass even if the matcher had been reset to the origin.
            ASSERT_GT(x, 0);
            t.destroy(target);
            // Destroying the target clears the pointer at once, before the next layout could
            // follow it.
            EXPECT_EQ(match->matchTarget, nullptr);
            t.layout();
            EXPECT_EQ(match->get(A::kAreaWidth), rnd(c.w * s));
            EXPECT_EQ(match->get(A::kAreaHeight), rnd(c.h * s));
            EXPECT_EQ(match->get(A::kAreaX), x);
            EXPECT_EQ(match->get(A::kAreaY), y);
            EXPECT_EQ(t.handlerOf(match)->lastTotal.w, rnd(c.w * s)) << "the view is told its own size";
        }
    }
}

TEST(CViewAreaLayout, MatchTargetsTrackTheirMatchers) {
    CAreaTree t(300, 200);
    CViewArea* a = fixed(t, t.root, A::kTop, 40, 30);
    CViewArea* b = fixed(t, t.root, A::kBottom, 50, 20);
    CViewArea* m[3];
    for (CViewArea*& x : m) {
        x = fixed(t, t.root, A::kMatch, 5, 6);
        x->setMatchTarget(a);
    }
    t.layout();
    // One matcher is destroyed and another moves to b, so a must drop both from its record. When a
    // is destroyed later, only m[2] may be cleared.
    t.destroy(m[1]);
    m[0]->setMatchTarget(b);
    t.layout();
    m[0]->setFixedWidth(7);
    // The 50 is b's width. The 7 is stored meanwhile and shows only after the placement changes
    // below.
    EXPECT_EQ(m[0]->get(A::kAreaWidth), 50) << "a size set while matched waits";
    t.destroy(a);
    EXPECT_EQ(m[0]->matchTarget, b);
    EXPECT_EQ(m[2]->matchTarget, nullptr);
    t.layout();
    EXPECT_EQ(m[0]->get(A::kAreaY), b->get(A::kAreaY));
    EXPECT_EQ(m[2]->get(A::kAreaWidth), 5);
    m[0]->setPlacement(A::kOverlay);
    t.layout();
    EXPECT_EQ(m[0]->get(A::kAreaWidth), 7) << "leaving the match placement gives the own size back";
    t.destroy(b);
    t.layout();
    // An overlay no longer follows b, so the end of b leaves its size alone.
    EXPECT_EQ(m[0]->get(A::kAreaWidth), 7);
}

TEST(CViewAreaLayout, AThousandInlineChildrenLayOut) {
    test::CLogCapture log;
    CAreaTree t(20000, 200);
    t.root->setInlineAlignmentH(-1);
    std::vector<CViewArea*> kids;
    // Heights run from 1 to 7, so the row is 7 high. With widths of 10 in a root of 20000 all
    // children fit in one row, and left alignment puts the last one at 999 * 10 = 9990.
    for (int i = 0; i < 1000; ++i) kids.push_back(fixed(t, t.root, A::kInline, 10, 1 + i % 7));
    CViewArea* panel = t.root;
    t.layout();
    EXPECT_EQ(kids[999]->get(A::kAreaX), 9990);
    EXPECT_EQ(panel->get(A::kCompactWidth), 10000);
    EXPECT_EQ(panel->get(A::kCompactHeight), 7);
    // A long row must not trip the recursion or cycle messages, so no log line at all is accepted.
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace qor
