#include "UI/CDragInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CViewArea.h"
#include "WindowServicesTestSupport.h"

namespace qor {
namespace {

using platform::HeadlessWindowSystem;

// A window at (100, 50) on the screen whose "wrap-around-mouse-cursor"
// moves the pointer 300 points to the left, as a wrap at the right edge, and
// whose "move-mouse-cursor" tells the drags, then warps, as a window does.
class CWrapWindow : public test::CTestWindow {
public:
    static CObject* create() { return new CWrapWindow(); }
    static void initHandlerTable(CHandlerTable* table) {
        CTestWindow::initHandlerTable(table);
        QOR_EVENT_HANDLER(table, "wrap-around-mouse-cursor", CWrapWindow, onWrap);
        QOR_EVENT_HANDLER_ARGS(table, "move-mouse-cursor", CWrapWindow, onMove);
        QOR_EVENT_HANDLER(table, "update-window-origin", CWrapWindow, onOrigin);
    }
    CError* onOrigin() { return nullptr; }  // the window never moves
    CError* onMove(CAttrMap& args) {
        auto* shared = dynamic_cast<CWindowSharedData*>(findObject("ui.window-shared-data"));
        shared->hidInfo.movePointer(shared->getWindowSystem(), args.getDouble("x"), args.getDouble("y"));
        return nullptr;
    }
    CError* onWrap() {
        auto* shared = dynamic_cast<CWindowSharedData*>(findObject("ui.window-shared-data"));
        CHIDInfo& hid = shared->hidInfo;
        hid.movePointer(shared->getWindowSystem(), hid.pointer.x - 300.0, hid.pointer.y);
        return nullptr;
    }
};

class CDragInfoTest : public ::testing::Test {
protected:
    // A root view "main" in its window, with "ui.global-settings" of
    // `settings` attributes unless that is null.
    void build(const char* settings = "shift-key-precision=\"0\"") {
        static std::once_flag once;
        std::call_once(once, [] {
            test::registerCreator("test:wrap-window", &CWrapWindow::create, &CWrapWindow::initHandlerTable);
        });
        std::string body;
        if (settings) body += std::string("<ui:global-settings name=\"global-settings\" ") + settings + "/>";
        body +=
            "<test:view name=\"main\" is-root-view=\"true\" window=\".window\">"
            "<test:wrap-window name=\"window\" actual-x=\"100\" actual-y=\"50\"/></test:view>";
        // One tree at a time: each sets and restores the shared root.
        tree.reset();
        tree = std::make_unique<test::CServicesTree>(body);
        tree->attach(&system);
        view = tree->find<CView>("main");
        ASSERT_NE(view, nullptr);
        // A window without a surface keeps the position it was given, in
        // its fields and as published.
        CWindowRenderer* window = view->getWindow();
        ASSERT_NE(window, nullptr);
        window->actualX = 100;
        window->actualY = 50;
        window->rootView = view;
        hid = &tree->sharedData()->hidInfo;
    }
    // The user moves the pointer to global points (x, y).
    void pointAt(double x, double y) { hid->pointer = hid->currentPointer = {x, y}; }
    void moveBy(double dx, double dy) { pointAt(hid->pointer.x + dx, hid->pointer.y + dy); }

    HeadlessWindowSystem system;
    std::unique_ptr<test::CServicesTree> tree;
    CView* view = nullptr;
    CHIDInfo* hid = nullptr;
};

TEST_F(CDragInfoTest, ShiftPrecisionScalesTheStep) {
    struct Case {
        const char* settings;
        bool shift;
        double step;
    };
    const Case cases[] = {
        {"shift-key-precision=\"0\"", true, 20.0},  // factor 2/3
        {"shift-key-precision=\"1\"", true, 3.0},   // factor 0.1
        {"shift-key-precision=\"1\"", false, 30.0},
        {nullptr, true, 30.0},  // no settings: the move as it comes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "no settings");
        build(c.settings);
        CDragInfo drag;
        pointAt(200, 100);
        drag.startDrag(view, nullptr, 0, false, false);
        EXPECT_EQ(drag.start.x, 100.0) << "pixels from the window's origin";
        moveBy(30, -30);
        drag.updateDrag(c.shift, false);
        EXPECT_NEAR(drag.items[0]->step.x, c.step, 1e-12);
        EXPECT_NEAR(drag.items[0]->step.y, -c.step, 1e-12);
        EXPECT_NEAR(drag.items[0]->offset.x, c.step, 1e-12);
        drag.endDrag();
    }
}

TEST_F(CDragInfoTest, ARangeCutsStepsAtItsEndsUntilTheRawTotalIsBackInside) {
    build();
    CDragInfo drag;
    pointAt(200, 100);
    drag.startDrag(view, nullptr, 0, false, false);
    drag.setAxisRange(-10, 50);
    struct Move {
        double dx, step, offset;
    };
    const Move moves[] = {
        {40, 40, 40}, {30, 10, 50}, {20, 0, 50}, {-10, 0, 50},  // raw 80: still past the end
        {-40, -40, 10}, {-60, -20, -10}, {-5, 0, -10},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(::testing::Message() << "move " << m.dx << " to raw " << drag.items[0]->raw.x + m.dx);
        moveBy(m.dx, 7);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.items[0]->step.x, m.step);
        EXPECT_EQ(drag.items[0]->offset.x, m.offset);
        EXPECT_EQ(drag.items[0]->step.y, 7.0) << "the other axis is free";
    }
}

TEST_F(CDragInfoTest, ClampLimitsHoldTheOffsetButNotTheStep) {
    build();
    pointAt(200, 100);
    {
        CDragInfo drag;
        drag.startDrag(view, nullptr, 1, false, false);
        moveBy(0, -12);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.freezeAxisOffset(), -12.0);
        EXPECT_TRUE(drag.hasMinY);
        EXPECT_FALSE(drag.hasMaxY || drag.hasMinX || drag.hasMaxX);
        moveBy(0, -5);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.items[0]->step.y, -5.0);
        EXPECT_EQ(drag.items[0]->offset.y, -12.0);
        moveBy(0, 20);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.items[0]->offset.y, 8.0) << "above the lower limit the offset follows again";
        drag.endDrag();
    }
    {
        CDragInfo drag;
        drag.startDrag(view, nullptr, 0, false, false);
        drag.setLimitsFromRects({0, 0, 100, 50}, {90, 10, 20, 20});
        EXPECT_EQ(drag.minX, -110.0);
        EXPECT_EQ(drag.maxX, 10.0);
        EXPECT_EQ(drag.minY, -30.0);
        EXPECT_EQ(drag.maxY, 40.0);
        moveBy(500, -500);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.items[0]->offset.x, 10.0);
        EXPECT_EQ(drag.items[0]->offset.y, -30.0);
        EXPECT_EQ(drag.items[0]->step.x, 500.0);
        drag.endDrag();
    }
}

TEST_F(CDragInfoTest, AnAxisLockHoldsTheOffsetAndZeroesTheStep) {
    build();
    CDragInfo drag;
    pointAt(200, 100);
    drag.startDrag(view, nullptr, 0, false, false);
    CDragItem* second = drag.addItem();
    second->factor = {2.0, 2.0};
    drag.isLockX = true;
    for (CDragItem* item : drag.items) item->lockOffset.x = 7.0;
    for (int i = 0; i < 3; ++i) {
        moveBy(30, 10);
        drag.updateDrag(false, false);
    }
    for (CDragItem* item : drag.items) {
        EXPECT_EQ(item->step.x, 0.0);
        EXPECT_EQ(item->offset.x, 7.0);
    }
    EXPECT_EQ(drag.items[0]->offset.y, 30.0);
    EXPECT_EQ(second->offset.y, 60.0) << "factors apply per item";
}

TEST_F(CDragInfoTest, ProgramWarpsNeverShowUpAsSteps) {
    struct Case {
        const char* warp;
        std::function<void(CDragInfo&)> run;
        double warpX, warpY;  // where the desktop pointer went, global points
    };
    const Case cases[] = {
        {"reset to start", [](CDragInfo& d) { d.resetCursorToStart(); }, 200, 100},
        {"centre on a rectangle", [](CDragInfo& d) { d.centerCursorOnRect({10, 10, 20, 20}); }, 120, 70},
        {"wrap", [](CDragInfo& d) { d.wrapCursor(); }, 100, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warp);
        build();
        CDragInfo drag;
        pointAt(200, 100);
        drag.startDrag(view, nullptr, 0, false, false);
        moveBy(200, 30);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.items[0]->step.x, 200.0);
        c.run(drag);
        ASSERT_FALSE(system.warps().empty());
        EXPECT_EQ(system.warps().back().x, c.warpX);
        EXPECT_EQ(system.warps().back().y, c.warpY);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.items[0]->step.x, 0.0);
        EXPECT_EQ(drag.items[0]->step.y, 0.0);
        moveBy(5, 0);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.items[0]->step.x, 5.0) << "the user's next move counts from the warp";
        drag.endDrag();
    }
}

// A tablet or an absolute pointer ignores the wrap's warp: its next
// position is near where it was, not near the warp's target. The step is
// what it moved, whether or not the server first reports the warp itself.
TEST_F(CDragInfoTest, AnAbsolutePointerThatIgnoresTheWrapStepsOnlyByItsMotion) {
    for (bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "the warp reported first" : "no report of the warp");
        build();
        CDragInfo drag;
        pointAt(400, 100);
        drag.startDrag(view, nullptr, 0, false, false);
        moveBy(10, 0);
        drag.updateDrag(false, false);
        drag.wrapCursor();
        ASSERT_FALSE(system.warps().empty());
        EXPECT_EQ(system.warps().back().x, 110.0);
        if (echo) {
            drag.updateDrag(false, false);
            EXPECT_EQ(drag.items[0]->step.x, 0.0);
        }
        pointAt(416, 100);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.items[0]->step.x, 6.0) << "not the 306 from the warp's target";
        EXPECT_EQ(drag.items[0]->offset.x, 16.0);
        moveBy(4, 0);
        drag.updateDrag(false, false);
        EXPECT_EQ(drag.items[0]->step.x, 4.0) << "later moves count from the last one";
        drag.endDrag();
    }
}

TEST_F(CDragInfoTest, PositionsArePixelsOfTheWindowAtItsPixelScale) {
    build();
    view->getArea()->setWindowScale(2.0, 2.0);
    CDragInfo drag;
    pointAt(110, 60);
    drag.startDrag(view, nullptr, 0, false, false);
    EXPECT_EQ(drag.start.x, 20.0);
    EXPECT_EQ(drag.start.y, 20.0);
    moveBy(3, 4);
    EXPECT_EQ(drag.getDistanceFromStart(), 10.0);
    drag.updateDrag(false, false);
    EXPECT_EQ(drag.items[0]->step.x, 6.0);
    drag.resetCursorToStart();
    EXPECT_EQ(system.warps().back().x, 110.0);
    EXPECT_EQ(system.warps().back().y, 60.0);
}

TEST_F(CDragInfoTest, AHiddenCursorIsShownExactlyOnce) {
    struct Case {
        const char* what;
        bool hide, restore;
        std::vector<std::int32_t> cursorLog;  // the desktop's hide count after each call
        std::size_t warps;
    };
    const Case cases[] = {
        {"hidden and warped back", true, true, {1, 0}, 1},
        {"hidden, left where it is", true, false, {1, 0}, 0},
        {"warped back, never hidden", false, true, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        const std::size_t warpsBefore = system.warps().size();
        const std::size_t cursorBefore = system.cursorLog().size();
        CDragInfo drag;
        pointAt(200, 100);
        drag.startDrag(view, nullptr, 0, c.hide, c.restore);
        drag.startDrag(view, nullptr, 0, c.hide, c.restore);
        EXPECT_EQ(hid->updateHandlers.count, 1) << "registered once";
        for (int i = 0; i < 3; ++i) {
            moveBy(10, 0);
            drag.updateDrag(false, false);
        }
        drag.endDrag();
        drag.endDrag();
        EXPECT_EQ(hid->updateHandlers.count, 0);
        EXPECT_FALSE(drag.isDragging);
        EXPECT_EQ(std::vector<std::int32_t>(system.cursorLog().begin() + cursorBefore, system.cursorLog().end()),
                  c.cursorLog);
        EXPECT_EQ(system.warps().size() - warpsBefore, c.warps);
        EXPECT_EQ(hid->cursorHideCount, 0);
        if (c.restore) {
            EXPECT_EQ(system.warps().back().x, 200.0);
        }
    }
}

TEST_F(CDragInfoTest, TabletModeNeverHidesOrWarpsTheCursor) {
    build("shift-key-precision=\"0\" tablet-mode=\"true\"");
    CDragInfo drag;
    pointAt(200, 100);
    drag.startDrag(view, nullptr, 0, true, true);
    moveBy(30, 0);
    drag.updateDrag(false, false);
    drag.resetCursorToStart();
    drag.wrapCursor();
    drag.centerCursorOnRect({0, 0, 10, 10});
    moveBy(10, 0);
    drag.updateDrag(false, false);
    EXPECT_EQ(drag.items[0]->offset.x, 40.0) << "steps still count";
    drag.endDrag();
    EXPECT_TRUE(system.warps().empty());
    EXPECT_TRUE(system.cursorLog().empty());
    EXPECT_EQ(hid->pointer.x, 240.0);
}

TEST_F(CDragInfoTest, ALinkedDragFollowsTheStartAndFirstStepOfItsLead) {
    build();
    CDragInfo lead, follower;
    pointAt(200, 100);
    lead.startDrag(view, nullptr, 0, false, false);
    pointAt(300, 300);
    follower.startDrag(view, &lead, 0, false, false);
    EXPECT_EQ(follower.start.x, lead.start.x);
    EXPECT_EQ(follower.start.y, lead.start.y);
    follower.setAxisRange(0, 40);
    lead.items[0]->factor.x = 2.0;
    for (int i = 0; i < 2; ++i) {
        moveBy(15, 0);
        lead.updateDrag(false, false);
        follower.updateDrag(false, false);
    }
    EXPECT_EQ(lead.items[0]->offset.x, 260.0);  // 2 × (115 + 15): it starts from its own first point
    EXPECT_EQ(follower.current.x, lead.current.x);
    EXPECT_EQ(follower.items[0]->step.x, 0.0) << "its own range cuts the lead's step";
    EXPECT_EQ(follower.items[0]->offset.x, 40.0);
    follower.endDrag();
    EXPECT_EQ(follower.linked, nullptr);
    lead.endDrag();
}

}  // namespace
}  // namespace qor
