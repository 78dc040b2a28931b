#pragma once
// The drag tracker that controls following the mouse embed by value: it
// turns pointer movement into per-item steps and offsets in window pixels
// with precision factors, axis locks and limits, and manages the cursor
// while dragging (hiding it, warping it back, wrapping it at the screen
// edges), all of which tablet mode switches off. While dragging it listens
// to the window's input record, so pointer moves made by the program never
// count as steps. UI thread; owns its items, not its view.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "UI/CDragItem.h"
#include "UI/CGlobalSettings.h"
#include "UI/CHIDInfoUpdateHandler.h"
#include "UI/CViewRect.h"

namespace qor {

class CView;

class CDragInfo : public CHIDInfoUpdateHandler {
public:
    CDragInfo();
    CDragInfo(const CDragInfo&) = delete;
    CDragInfo& operator=(const CDragInfo&) = delete;
    // Ends a running drag first (the cursor comes back).
    ~CDragInfo() override;

    // Begins (or starts over) a drag on `view` from the pointer's position,
    // or from `linkedDrag`'s start; axis 0 horizontal, 1 vertical. Limits,
    // locks and items are reset to one fresh item.
    void startDrag(CView* dragView, CDragInfo* linkedDrag, std::int32_t dragAxis, bool hideCursor,
                   bool restoreCursor);
    // One mouse move; an owner with a linked drag updates that one first.
    void updateDrag(bool useShiftPrecision, bool usePointerScale);
    // Unregisters, resets the items, warps the cursor back when asked and
    // shows it when this drag hid it. Nothing on an idle drag.
    void endDrag();

    CDragItem* addItem();
    // Cut mode on `axis`: a step that passes a limit ends exactly on it,
    // and steps resume only once the raw total is back inside.
    void setAxisRange(double lower, double upper);
    // Clamp mode: the first item's offset on `axis` becomes a limit (upper
    // when above 0, else lower); returns it.
    double freezeAxisOffset();
    // Clamp mode for a drag that reads both axes: the first item's offsets
    // become limits against moving further right and up (`rightAndUp`), or
    // further left and down.
    void freezeBothOffsets(bool rightAndUp);
    // Clamp mode: `moved`, shifted by the offset, may leave `outer` until
    // only their edges touch.
    void setLimitsFromRects(const CViewRect& outer, const CViewRect& moved);
    // Warps the cursor to the rectangle's centre (relative to the view,
    // pixels) and starts from there; needs no running drag.
    void centerCursorOnRect(const CViewRect& rect);
    // Warps the cursor back to the start (endless drags).
    void resetCursorToStart();
    // Lets the window wrap the cursor around the screen edges.
    void wrapCursor();
    // Pixels between the start and the pointer; 0 without a view.
    double getDistanceFromStart();
    void onHIDInfoUpdate() override;

    void applyStep(CDragItem& item);

    double stepScale = 0.0;  // never read here; owners scale steps by it
    bool hasMinX = false;
    bool hasMinY = false;
    bool hasMaxX = false;
    bool hasMaxY = false;
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
    CPoolList<CDragItem*> items;  // owned; never empty
    CTarget<CGlobalSettings*> globalSettings;
    bool isCutMode = false;
    bool isLockX = false;
    bool isLockY = false;
    bool isCursorHidden = false;  // by this drag
    bool isRestoreCursor = false;
    bool isDragging = false;
    std::int32_t axis = 0;
    CHIDPoint current;  // pixels, at the last update
    CDragInfo* linked = nullptr;
    bool isHideCursor = false;
    CHIDPoint start;  // pixels
    CView* view = nullptr;
    // Where the pointer was when the program first moved it since the last
    // update (pixels): an absolute pointer ignores the move.
    CHIDPoint beforeWarp;
    bool hasWarped = false;

private:
    void resetItems();
    void clearLimits();
    CHIDInfo* hidInfo();
    // The pointer's position in the view's window pixels.
    CHIDPoint pointerPixels();
    // Off when the settings cannot be found.
    bool isTabletMode();
    void hideCursorOnce();
    // Counted hide (false) or show (true) of the platform cursor.
    void showCursor(bool show);
    // A program warp to `pixels` of the view's window.
    void moveCursorTo(const CHIDPoint& pixels);
};

}  // namespace qor
