/*
 * Turns pointer positions into per-item drag offsets in window pixels. startDrag records the start
 * point and registers the drag for pointer updates, updateDrag turns the move since the last
 * position into a step per item, and applyStep runs that step through locks and limits. When the
 * program itself moves the pointer, onHIDInfoUpdate takes the new position as the base, so the
 * jump does not count as dragging. endDrag unregisters, optionally puts the pointer back and shows
 * it again. The view and a linked drag are held as plain pointers and must outlive the drag.
 */
#include "UI/CDragInfo.h"

#include <cmath>

#include "Core/CError.h"
#include "Platform/WindowSystem.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qor {

namespace {

const char* const kGlobalSettingsPath = "ui.global-settings";
// Closer than this to where the program put the pointer is the server's
// report of that move, not the user's.
constexpr double kWarpEchoPixels = 0.5;

// Window pixels per screen point of the view's window.
double pixelScaleOf(CView* view) {
    const CViewArea* area = view->getArea();
    const double scale = area ? area->pixelScaleValue() : 1.0;
    // A zero or negative scale also falls back to 1, so pointer distances never collapse or flip
    // sign.
    return scale > 0.0 ? scale : 1.0;
}

// The window content's top-left on the screen, in points, read fresh from
// the desktop (the window may have moved since it last published it).
CHIDPoint windowOriginOf(CView* view) {
    CWindowRenderer* window = view->getWindow();
    if (!window) return {};
    const auto* pos = window->getActualPos();
    return {pos[0], pos[1]};
}

}  // namespace

CDragInfo::CDragInfo() { resetItems(); }

CDragInfo::~CDragInfo() {
    // Comes first because endDrag still reads the settings for tablet mode and refills the item
    // list, which the loop below then frees.
    endDrag();
    globalSettings.unbind();
    for (CDragItem* item : items) delete item;
}

void CDragInfo::resetItems() {
    for (CDragItem* item : items) delete item;
    items.clear();
    // The updates and freezes read items[0] without checking, so the list gets a fresh item at
    // once. Item pointers taken earlier are dangling after this.
    addItem();
}

CDragItem* CDragInfo::addItem() {
    auto* item = new CDragItem;
    if (item) items.append(item);
    return item;
}

void CDragInfo::clearLimits() {
    hasMinX = hasMinY = hasMaxX = hasMaxY = false;
    minX = minY = maxX = maxY = 0.0;
}

CHIDInfo* CDragInfo::hidInfo() {
    CWindowSharedData* shared = view ? view->getWindowSharedData() : nullptr;
    return shared ? &shared->hidInfo : nullptr;
}

CHIDPoint CDragInfo::pointerPixels() {
    CHIDInfo* hid = hidInfo();
    if (!hid) return {};
    const CHIDPoint origin = windowOriginOf(view);
    const double scale = pixelScaleOf(view);
    // Screen points become window pixels: pointer x 150, window origin 100 and scale 2 give 100.
    return {(hid->currentPointer.x - origin.x) * scale, (hid->currentPointer.y - origin.y) * scale};
}

bool CDragInfo::isTabletMode() {
    CGlobalSettings* settings = view ? globalSettings.get() : nullptr;
    // Without a view or settings the answer is no, so the cursor may then be hidden and moved.
    return settings && settings->tabletMode != 0;
}

void CDragInfo::startDrag(CView* dragView, CDragInfo* linkedDrag, std::int32_t dragAxis, bool hideCursor,
                          bool restoreCursor) {
    if (!dragView) return;
    clearLimits();
    isCutMode = isLockX = isLockY = isCursorHidden = false;
    view = dragView;
    stepScale = 1.0;
    isRestoreCursor = restoreCursor;
    axis = dragAxis;
    linked = linkedDrag;
    // Only noted here; the first updateDrag does the hiding, so a press without an update leaves
    // the cursor visible.
    isHideCursor = hideCursor;
    resetItems();
    globalSettings.bind(view, kGlobalSettingsPath);
    start = linked ? linked->start : pointerPixels();
    if (CHIDInfo* hid = hidInfo()) {
        // Registered at most once even if startDrag runs again without endDrag, because endDrag
        // takes out a single entry.
        if (hid->updateHandlers.indexOf(this) < 0) hid->updateHandlers.append(this);
    }
    current = start;
    hasWarped = false;
    isDragging = true;
}

void CDragInfo::updateDrag(bool useShiftPrecision, bool usePointerScale) {
    if (!isDragging) return;
    if (linked) {
        // The linked drag's step is already scaled, locked and cut by its own applyStep, so no
        // factor is applied again. It has to be updated before this one, or its previous step is
        // used.
        items[0]->step = linked->items[0]->step;
        current = linked->current;
    } else {
        double f = 1.0;
        if (useShiftPrecision) {
            // Without the settings the move is taken as it comes.
            if (CGlobalSettings* settings = globalSettings.get()) f = settings->shiftKeyPrecision;
        }
        if (usePointerScale) {
            if (CWindowRenderer* window = view->getWindow()) f *= window->getPointerScale();
        }
        const CHIDPoint p = pointerPixels();
        CHIDPoint from = current;
        if (hasWarped) {
            // A mouse moves on from where the program put the pointer; a
            // tablet or an absolute pointer ignores the warp and goes on
            // from where it was. The nearer start is the one the motion
            // asks for; the server's report of the warp itself (at the
            // target) waits for the next move.
            const double fromTarget = std::hypot(p.x - current.x, p.y - current.y);
            // With 100 before the warp and 300 as target, a mouse reporting 305 is nearer the
            // target and steps 5; a tablet reporting 103 is nearer the old place and steps 3.
            const double fromBefore = std::hypot(p.x - beforeWarp.x, p.y - beforeWarp.y);
            if (fromBefore < fromTarget) from = beforeWarp;
            if (fromTarget >= kWarpEchoPixels) hasWarped = false;
        }
        for (CDragItem* item : items) {
            item->step = {(p.x - from.x) * f * item->factor.x, (p.y - from.y) * f * item->factor.y};
        }
        current = p;
    }
    for (CDragItem* item : items) applyStep(*item);
    if (isHideCursor && !isCursorHidden && !isTabletMode()) hideCursorOnce();
}

void CDragInfo::applyStep(CDragItem& item) {
    // The raw sum takes the full step whatever the locks and limits do, which is what lets cut
    // mode tell how far the pointer has overshot.
    item.raw.x += item.step.x;
    item.raw.y += item.step.y;
    item.free.x += item.step.x;
    item.free.y += item.step.y;
    if (isCutMode) {
        // Cuts the step so the offset lands on the limit: maximum 10, offset and raw 8, step 5
        // gives raw 13 and a step of 2. While raw stays above 10 the step is 0, so the pointer
        // must come back over the limit before the offset moves again.
        if (hasMaxX && item.raw.x > maxX) item.step.x = std::fmax(0.0, maxX - item.offset.x);
        if (hasMaxY && item.raw.y > maxY) item.step.y = std::fmax(0.0, maxY - item.offset.y);
        if (hasMinX && item.raw.x < minX) item.step.x = std::fmin(0.0, minX - item.offset.x);
        if (hasMinY && item.raw.y < minY) item.step.y = std::fmin(0.0, minY - item.offset.y);
    }
    if (isLockX) {
        item.step.x = 0.0;
        item.offset.x = item.lockOffset.x;
        item.free.x = item.lockFree.x;
    }
    if (isLockY) {
        item.step.y = 0.0;
        item.offset.y = item.lockOffset.y;
        item.free.y = item.lockFree.y;
    }
    item.offset.x += item.step.x;
    item.offset.y += item.step.y;
    // Here the offset itself is clamped and the overshoot forgotten: at maximum 10, a step back of
    // 2 gives 8 at once, however far the pointer went beyond.
    if (!isCutMode) {
        if (hasMinX && item.offset.x < minX) item.offset.x = minX;
        if (hasMinY && item.offset.y < minY) item.offset.y = minY;
        if (hasMaxX && item.offset.x > maxX) item.offset.x = maxX;
        if (hasMaxY && item.offset.y > maxY) item.offset.y = maxY;
    }
}

void CDragInfo::endDrag() {
    if (!isDragging) return;
    // Unregistered before the pointer jumps back, so this drag does not take that jump as a new
    // position.
    if (CHIDInfo* hid = hidInfo()) hid->updateHandlers.removeAt(hid->updateHandlers.indexOf(this));
    linked = nullptr;
    resetItems();
    if (isRestoreCursor && !isTabletMode()) {
        // Hidden before the jump, so the user never sees it.
        if (isHideCursor && !isCursorHidden) hideCursorOnce();
        moveCursorTo(start);
    }
    if (isCursorHidden) {
        showCursor(true);
        isCursorHidden = false;
    }
    isDragging = false;
}

void CDragInfo::setAxisRange(double lower, double upper) {
    isCutMode = true;
    // Also drops limits on the other axis, which then moves freely.
    clearLimits();
    if (axis == 0) {
        hasMinX = hasMaxX = true;
        minX = lower;
        maxX = upper;
    } else {
        hasMinY = hasMaxY = true;
        minY = lower;
        maxY = upper;
    }
}

double CDragInfo::freezeAxisOffset() {
    isCutMode = false;
    clearLimits();
    const double v = axis == 0 ? items[0]->offset.x : items[0]->offset.y;
    // The current offset becomes a limit on the side it lies: 12 sets a maximum of 12, -5 a
    // minimum of -5. The item can go back towards zero but no further out; zero counts as a
    // minimum.
    bool& hasLimit = v > 0.0 ? (axis == 0 ? hasMaxX : hasMaxY) : (axis == 0 ? hasMinX : hasMinY);
    double& limit = v > 0.0 ? (axis == 0 ? maxX : maxY) : (axis == 0 ? minX : minY);
    hasLimit = true;
    limit = v;
    return v;
}

void CDragInfo::freezeBothOffsets(bool rightAndUp) {
    isCutMode = false;
    clearLimits();
    const CDragItem& item = *items[0];
    if (rightAndUp) {
        hasMaxX = hasMinY = true;
        maxX = item.offset.x;
        minY = item.offset.y;
    } else {
        hasMinX = hasMaxY = true;
        minX = item.offset.x;
        maxY = item.offset.y;
    }
}

void CDragInfo::setLimitsFromRects(const CViewRect& outer, const CViewRect& moved) {
    isCutMode = false;
    hasMinX = hasMinY = hasMaxX = hasMaxY = true;
    // The moved rectangle may go until it just touches the outer one from outside. With outer x 0,
    // width 100 and moved x 20, width 10, offsets run from -30 to 80.
    minX = outer.x - moved.x - moved.w;
    minY = outer.y - moved.y - moved.h;
    maxX = outer.x + outer.w - moved.x;
    maxY = outer.y + outer.h - moved.y;
}

void CDragInfo::centerCursorOnRect(const CViewRect& rect) {
    if (!view || isTabletMode()) return;
    view->moveMouseCursorBy(rect.x + 0.5 * rect.w, rect.y + 0.5 * rect.h);
    // The centre becomes the new start, so later resets and distances refer to it.
    start = pointerPixels();
}

void CDragInfo::resetCursorToStart() {
    if (!isDragging || isTabletMode()) return;
    if (isHideCursor && !isCursorHidden) hideCursorOnce();
    moveCursorTo(start);
}

void CDragInfo::wrapCursor() {
    if (!isDragging || isTabletMode()) return;
    CWindowRenderer* window = view->getWindow();
    if (!window) return;
    // A failed wrap leaves the pointer where it is; the drag goes on.
    CError::printAndDestroy(window->runEvent("wrap-around-mouse-cursor"));
    // Reading the position again keeps the wrap's jump out of the next step.
    current = pointerPixels();
}

double CDragInfo::getDistanceFromStart() {
    if (!view) return 0.0;
    const CHIDPoint p = pointerPixels();
    return std::hypot(start.x - p.x, start.y - p.y);
}

void CDragInfo::onHIDInfoUpdate() {
    // Only the first of several warps in a row saves the old position; a later one would overwrite
    // it with an earlier warp's target, where a tablet never was.
    if (!hasWarped && isDragging) {
        beforeWarp = current;
        hasWarped = true;
    }
    current = pointerPixels();
}

void CDragInfo::hideCursorOnce() {
    showCursor(false);
    isCursorHidden = true;
}

void CDragInfo::showCursor(bool show) {
    if (CWindowSharedData* shared = view ? view->getWindowSharedData() : nullptr) shared->showCursor(show);
}

// Through the window's "move-mouse-cursor", so every registered drag takes
// the new position before the desktop's pointer moves.
void CDragInfo::moveCursorTo(const CHIDPoint& pixels) {
    if (view) view->moveMouseCursor(pixels.x, pixels.y);
}

}  // namespace qor
