// The lazy layout pass: queue orders, clipping and what is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayoutTestSupport.h"
#include "UI/CViewArea.h"

namespace qor {
namespace {

using test::CAreaTree;
using A = CViewArea;

CViewArea* sized(CAreaTree& t, CViewArea* parent, std::int32_t kind, double w, double h) {
    CViewArea* a = t.add(parent, kind);
    a->setFixedWidth(w * t.scale());
    a->setFixedHeight(h * t.scale());
    return a;
}

TEST(CViewAreaPass, AnEmptyPassReturnsAtOnce) {
    CAreaTree t(100, 100);
    t.layout();
    const std::int32_t before = t.handlerOf(t.root)->updates;
    t.layout();
    EXPECT_EQ(t.handlerOf(t.root)->updates, before);
    EXPECT_EQ(t.root->context->repaintQueue()->count, 1) << "the first pass queued the root's repaint once";
}

TEST(CViewAreaPass, ChangedAreasFirstQueuedFirstAndPostLayoutLastQueuedFirst) {
    CAreaTree t(100, 100);
    CViewArea* a = sized(t, t.root, A::kOverlay, 10, 10);
    CViewArea* b = sized(t, t.root, A::kOverlay, 10, 10);
    t.layout();
    std::vector<std::string> order;
    t.handlerOf(a)->onUpdate = [&](test::CRecordingHandler*) { order.push_back("update a"); };
    t.handlerOf(b)->onUpdate = [&](test::CRecordingHandler*) { order.push_back("update b"); };
    t.handlerOf(a)->onPostLayout = [&](test::CRecordingHandler*) { order.push_back("post a"); };
    t.handlerOf(b)->onPostLayout = [&](test::CRecordingHandler*) { order.push_back("post b"); };
    b->setFixedWidth(20);
    a->setFixedWidth(30);
    t.root->context->queuePostLayout(a);
    t.root->context->queuePostLayout(b);
    t.layout();
    EXPECT_EQ(order, (std::vector<std::string>{"update b", "update a", "post b", "post a"}));
}

TEST(CViewAreaPass, AParentWaitingInTheBatchIsReportedBeforeItsChild) {
    CAreaTree t(200, 200);
    CViewArea* parent = sized(t, t.root, A::kOverlay, 100, 100);
    CViewArea* child = sized(t, parent, A::kOverlay, 150, 50);
    t.layout();
    EXPECT_EQ(child->clipRect.w, 100) << "clipped by the parent";
    std::vector<std::string> order;
    t.handlerOf(parent)->onUpdate = [&](test::CRecordingHandler*) { order.push_back("parent"); };
    t.handlerOf(child)->onUpdate = [&](test::CRecordingHandler*) { order.push_back("child"); };
    child->setFixedWidth(160);  // child queued first
    parent->setFixedWidth(120);
    t.layout();
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "child"}));
    EXPECT_EQ(child->clipRect.w, 120) << "the child was computed again with the parent's new box";
}

TEST(CViewAreaPass, ValuesChangedBackAreNotReported) {
    CAreaTree t(100, 100);
    CViewArea* a = sized(t, t.root, A::kOverlay, 10, 10);
    t.layout();
    const std::int32_t before = t.handlerOf(a)->updates;
    a->setFixedWidth(20);
    a->setFixedWidth(10);
    t.layout();
    EXPECT_EQ(t.handlerOf(a)->updates, before);
}

TEST(CViewAreaPass, AHiddenViewIsReportedEmptyWithoutRepaint) {
    CAreaTree t(100, 100);
    CViewArea* a = sized(t, t.root, A::kOverlay, 10, 10);
    t.layout();
    CLayoutContext::freeQueue(t.root->context->takeRepaintQueue());
    a->setVisible(false);
    t.layout();
    EXPECT_EQ(t.handlerOf(a)->lastTotal.w, 0);
    EXPECT_EQ(t.handlerOf(a)->lastClip.h, 0);
    const CAreaQueue* repaint = t.root->context->repaintQueue();
    EXPECT_TRUE(!repaint || repaint->indexOf(a) < 0);
}

TEST(CViewAreaPass, SpreadWidensBothRectanglesByRoundedPixels) {
    const struct {
        double scale, spread, expectedLeft;
    } cases[] = {{2, 1.5, 3}, {1, 0.25, 0}, {1, 0.5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        CAreaTree t(100, 100, c.scale);
        CViewArea* a = sized(t, t.root, A::kOverlay, 10, 10);
        t.layout();
        const double x0 = a->totalRect.x;
        a->setSpreadLeft(c.spread * c.scale);
        t.layout();
        EXPECT_EQ(a->totalRect.x, x0 - c.expectedLeft);
        EXPECT_EQ(a->totalRect.w, 10 * c.scale + c.expectedLeft);
    }
}

TEST(CViewAreaPass, UnclipLevelsChooseWhichAncestorsClip) {
    CAreaTree t(300, 300);
    CViewArea* grand = sized(t, t.root, A::kOverlay, 200, 200);
    CViewArea* scroll = new CViewArea(t.handlers.emplace_back(std::make_unique<test::CRecordingHandler>()).get(), grand, true);
    t.areas.push_back(scroll);
    scroll->setPlacement(A::kOverlay);
    scroll->setFixedWidth(100);
    scroll->setFixedHeight(100);
    CViewArea* parent = sized(t, scroll, A::kOverlay, 50, 50);
    const struct {
        std::int32_t level;
        double clipWidth;
    } cases[] = {{0, 50}, {1, 100}, {2, 200}, {-1, 100}, {-2, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        CViewArea* a = sized(t, parent, A::kOverlay, 400, 10);
        a->setUnclipLevel(c.level);
        t.layout();
        EXPECT_EQ(a->clipRect.w, c.clipWidth);
        a->setVisible(false);
    }
}

// A popup made at run time on a small view, reaching past the window's
// edges: after the window's scale or size changes it is clipped and
// reported as a fresh layout of the new window clips it.
TEST(CViewAreaPass, APopupFollowsTheWindowsNewScaleAndSize) {
    struct Window {
        double scale, width, height;
    };
    const struct {
        const char* name;
        Window from, to;
    } changes[] = {
        {"scale 1 to 2", {1, 100, 100}, {2, 100, 100}},
        {"scale 2 to 1", {2, 100, 100}, {1, 100, 100}},
        {"larger", {1, 100, 100}, {1, 160, 140}},
        {"smaller at 2", {2, 100, 100}, {2, 60, 50}},
    };
    const struct {
        std::int32_t placement, level;
    } popups[] = {{A::kOverlay, -2}, {A::kOverlay, -1}, {A::kWindowOverlay, 0}, {A::kOverlay, 0}};
    // Docked right, the knob moves with the window's width and so does its
    // popup; as an overlay at the top left it stays where it is.
    const std::int32_t knobs[] = {A::kRight, A::kOverlay};
    const auto knobIn = [](CAreaTree& t, std::int32_t placement) {
        CViewArea* knob = sized(t, t.root, placement, 20, 20);
        knob->setOuterBorderTop(30 * t.scale());
        return knob;
    };
    const auto popupIn = [](CAreaTree& t, CViewArea* parent, std::int32_t placement, std::int32_t level) {
        CViewArea* popup = sized(t, parent, placement, 150, 150);
        popup->setOuterBorderLeft(-40 * t.scale());
        if (level != 0) popup->setUnclipLevel(level);
        return popup;
    };
    const auto text = [](const CViewRect& r) { return std::string(CViewArea::rectToText(r).c_str()); };
    for (const auto& c : changes) {
        for (const std::int32_t k : knobs) {
            for (const auto& p : popups) {
                SCOPED_TRACE(::testing::Message() << c.name << ", knob " << k << ", popup placement " << p.placement
                                                << ", level " << p.level);
                CAreaTree t(c.from.width, c.from.height, c.from.scale, c.from.scale);
                CViewArea* knob = knobIn(t, k);
                t.layout();
                CViewArea* popup = popupIn(t, knob, p.placement, p.level);
                t.layout();
                const std::int32_t before = t.handlerOf(popup)->updates;
                // As the window renderer does: the scale alone, or the size alone.
                if (c.to.scale != c.from.scale) {
                    t.root->setWindowScale(c.to.scale, c.to.scale);
                } else {
                    t.root->setFixedWidth(c.to.width * c.to.scale);
                    t.root->setFixedHeight(c.to.height * c.to.scale);
                }
                t.layout();
                CAreaTree fresh(c.to.width, c.to.height, c.to.scale, c.to.scale);
                CViewArea* freshPopup = popupIn(fresh, knobIn(fresh, k), p.placement, p.level);
                fresh.layout();
                EXPECT_EQ(text(popup->totalRect), text(freshPopup->totalRect));
                EXPECT_EQ(text(popup->clipRect), text(freshPopup->clipRect));
                EXPECT_EQ(text(t.handlerOf(popup)->lastClip), text(freshPopup->clipRect)) << "reported";
                EXPECT_LE(t.handlerOf(popup)->updates - before, 1) << "never with the window's old clip first";
            }
        }
    }
}

// The child's own variables keep their values while its parent's clip
// changes with the window (either way): it is clipped again all the same.
TEST(CViewAreaPass, AChildFollowsItsParentsNewClip) {
    for (const double width : {600.0, 200.0}) {
        SCOPED_TRACE(width);
        CAreaTree t(300, 300);
        CViewArea* panel = sized(t, t.root, A::kOverlay, 1000, 1000);
        CViewArea* child = sized(t, panel, A::kOverlay, 800, 800);
        CViewArea* grandchild = sized(t, child, A::kOverlay, 900, 900);
        t.layout();
        EXPECT_EQ(grandchild->clipRect.w, 300);
        t.root->setFixedWidth(width);
        t.layout();
        EXPECT_EQ(panel->clipRect.w, width);
        EXPECT_EQ(child->clipRect.w, width);
        EXPECT_EQ(grandchild->clipRect.w, width);
        EXPECT_EQ(t.handlerOf(grandchild)->lastClip.w, width);
    }
}

TEST(CViewAreaPass, DebugLineSaysClipNoWhenClipEqualsTotal) {
    test::CLogCapture log;
    CAreaTree t(100, 100);
    CViewArea* a = sized(t, t.root, A::kOverlay, 10, 20);
    CViewArea* b = sized(t, t.root, A::kOverlay, 300, 20);
    t.handlerOf(a)->onUpdate = [](test::CRecordingHandler* h) {
        CError::destroy(h->CViewAreaUpdateHandler::handleViewAreaUpdate(h->lastTotal, h->lastClip));
    };
    t.handlerOf(b)->onUpdate = t.handlerOf(a)->onUpdate;
    t.handlerOf(a)->debug = t.handlerOf(b)->debug = true;
    t.handlerOf(a)->name = "a";
    t.handlerOf(b)->name = "b";
    t.layout();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "handleViewAreaUpdate \"a\" Total=(0.00 0.00; 10.00 x 20.00) Clip=no // a");
    EXPECT_EQ(log.lines[1],
              "handleViewAreaUpdate \"b\" Total=(0.00 0.00; 300.00 x 20.00) Clip=(0.00 0.00; 100.00 x 20.00) // b");
    EXPECT_EQ(CViewArea::rectToText({10, 2.5, 300, 40.006}).c_str(), std::string("(10.00 2.50; 300.00 x 40.01)"));
}

TEST(CViewAreaPass, AnErrorStopsThePassAndDropsTheRestOfTheBatch) {
    CAreaTree t(100, 100);
    CViewArea* a = sized(t, t.root, A::kOverlay, 10, 10);
    CViewArea* b = sized(t, t.root, A::kOverlay, 10, 10);
    t.layout();
    t.handlerOf(a)->failUpdate = true;
    a->setFixedWidth(20);
    b->setFixedWidth(20);
    CError* error = t.root->updateLayout();
    ASSERT_NE(error, nullptr);
    const CString text = CError::getText(error);
    CError::destroy(error);
    EXPECT_NE(std::string(text.c_str()).find("Update failed"), std::string::npos);
    EXPECT_NE(std::string(text.c_str()).find("Sources/UI/CViewArea"), std::string::npos);
    EXPECT_EQ(b->areaChangeBatch, nullptr);
    EXPECT_NE(b->clipRect.w, 20) << "b was dropped from this pass";
}

TEST(CViewAreaPass, ACallbackThatRequeuesItselfStopsAfterTheNestingBound) {
    test::CLogCapture log;
    CAreaTree t(100, 100);
    CViewArea* a = sized(t, t.root, A::kOverlay, 10, 10);
    t.layout();
    t.handlerOf(a)->onPostLayout = [&](test::CRecordingHandler*) { t.root->context->queuePostLayout(a); };
    t.root->context->queuePostLayout(a);
    t.layout();
    EXPECT_EQ(t.handlerOf(a)->postLayouts, CViewArea::kMaxNestedPasses);
    EXPECT_EQ(log.countContaining("nested"), 1);
}

TEST(CViewAreaPass, AnAreaDestroyedDuringThePassLeavesItsBatch) {
    CAreaTree t(100, 100);
    CViewArea* a = sized(t, t.root, A::kOverlay, 10, 10);
    CViewArea* doomed = sized(t, t.root, A::kOverlay, 10, 10);
    t.layout();
    t.handlerOf(a)->onUpdate = [&](test::CRecordingHandler*) {
        t.areas.erase(std::find(t.areas.begin(), t.areas.end(), doomed));
        delete doomed;
    };
    a->setFixedWidth(12);
    doomed->setFixedWidth(12);
    t.layout();  // would report to the destroyed area if it stayed in the batch
    EXPECT_EQ(t.root->childCount(), 1);
}

TEST(CViewAreaPass, OverlaysIgnoreTheInnerBorderAndScrollBarsTheContentBox) {
    CAreaTree t(300, 300);
    CViewArea* p = sized(t, t.root, A::kOverlay, 100, 100);
    p->setInnerBorderLeft(10);
    p->setInnerBorderTop(10);
    p->setInnerBorderRight(10);
    p->setInnerBorderBottom(10);
    CViewArea* over = sized(t, p, A::kOverlay, 200, 200);
    CViewArea* docked = sized(t, p, A::kTop, 200, 200);
    CViewArea* s = new CViewArea(t.handlers.emplace_back(std::make_unique<test::CRecordingHandler>()).get(), t.root, true);
    t.areas.push_back(s);
    s->setPlacement(A::kOverlay);
    s->setFixedWidth(100);
    s->setFixedHeight(100);
    s->setScrollerWidth(8);
    CViewArea* bar = sized(t, s, A::kScrollerV, 8, 50);
    CViewArea* content = sized(t, s, A::kOverlay, 100, 10);
    t.layout();
    EXPECT_EQ(over->clipRect.w, 100);
    EXPECT_EQ(docked->clipRect.x, 10);
    EXPECT_EQ(docked->clipRect.w, 80);
    EXPECT_EQ(s->clipRect.w, 92) << "the scroller margin is outside the visible box";
    EXPECT_EQ(bar->clipRect.x, 92);
    EXPECT_EQ(bar->clipRect.w, 8);
    EXPECT_EQ(content->clipRect.w, 92);
}

TEST(CViewAreaPass, AnUnclipLevelForcesOneReport) {
    CAreaTree t(100, 100);
    CViewArea* a = sized(t, t.root, A::kOverlay, 10, 10);
    t.layout();
    const std::int32_t before = t.handlerOf(a)->updates;
    a->setUnclipLevel(0);
    t.layout();
    EXPECT_EQ(t.handlerOf(a)->updates, before + 1);
    a->setSpreadLeft(0);
    t.layout();
    EXPECT_EQ(t.handlerOf(a)->updates, before + 1) << "nothing changed, nothing forced";
}

TEST(CViewAreaPass, ViewsQueuedForLayoutAreLaidOutLastQueuedFirst) {
    CAreaTree t(300, 300);
    CViewArea* a = t.add(t.root, A::kOverlay);
    CViewArea* b = t.add(t.root, A::kOverlay);
    for (CViewArea* panel : {a, b}) {
        panel->setWidthCompact();
        panel->setHeightCompact();
        sized(t, panel, A::kInline, 10, 10);
        sized(t, panel, A::kInline, 10, 10);
    }
    t.layout();
    EXPECT_EQ(a->get(A::kAreaWidth), 20);
    std::vector<std::string> order;
    t.handlerOf(a)->onUpdate = [&](test::CRecordingHandler*) { order.push_back("a"); };
    t.handlerOf(b)->onUpdate = [&](test::CRecordingHandler*) { order.push_back("b"); };
    // Turning rows into columns changes each panel's compact size while it
    // is laid out, which queues its report in layout order.
    a->setInlineVertical(true);
    b->setInlineVertical(true);
    t.layout();
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(a->get(A::kAreaWidth), 10);
    EXPECT_EQ(a->get(A::kAreaHeight), 20);
}

}  // namespace
}  // namespace qor
