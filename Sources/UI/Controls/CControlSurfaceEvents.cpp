/*
 * Turns attribute writes, named events, timer ticks and pointer input into edits of the control
 * points on a plot. A press decides what the gesture is and records it in flags, moves dispatch on
 * those flags, and the release applies what is left and clears them. Drags write view positions
 * into the point records and mark them dirty; commitPendingEdits carries them further, on
 * update-timer ticks during a gesture and once more at its end. Parameters touched on the way are
 * gathered in undoGroup, which the release submits or cancels. Auto-scroll runs beside this on its
 * own timer, gliding scrolled views towards stored target offsets.
 */
#include "UI/Controls/CControlSurfaceEvents.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CClipboard.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/QorMath.h"
#include "UI/CDragItem.h"
#include "UI/CFileDialog.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/LayoutMath.h"

namespace qor {

// The links are dropped before the members go. Unbinding is not releasing: compare attrUpdateFps,
// which unbinds its timer and then releases it as a separate step.
CControlSurfaceEvents::~CControlSurfaceEvents() {
    freqNotifyTimerLink.unbind();
    freqNotifyObject.unbind();
    touchedParams.clear();
    dynamicsStarts.clear();
    bandwidthStarts.clear();
}

// The base class fills the table first and this class adds to it. The event names are also used as
// strings elsewhere: "update-timer" in attrUpdateFps and listenToUpdateTimer, "freq-notify-timer"
// in copyFrequencyToClipboard. Renaming one here without the other breaks that path. The _ARGS
// variants are for handlers that take the argument map.
void CControlSurfaceEvents::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "colorized-bands-enable", CControlSurfaceEvents, attrColorizedBandsEnable);
    QOR_ATTR_HANDLER(table, "is-band-hiding-enabled", CControlSurfaceEvents, attrIsBandHidingEnabled);
    QOR_ATTR_HANDLER(table, "is-crosshair-shown", CControlSurfaceEvents, attrIsCrosshairShown);
    QOR_ATTR_HANDLER(table, "is-glued-mode", CControlSurfaceEvents, attrIsGluedMode);
    QOR_ATTR_HANDLER(table, "is-slider-mode", CControlSurfaceEvents, attrIsSliderMode);
    QOR_ATTR_HANDLER(table, "ui-style-shadow-hidden", CControlSurfaceEvents, attrUiStyleShadowHidden);
    QOR_ATTR_HANDLER(table, "update-fps", CControlSurfaceEvents, attrUpdateFps);
    QOR_EVENT_HANDLER(table, "auto-scroll-timer", CControlSurfaceEvents, onAutoScrollTimer);
    QOR_EVENT_HANDLER(table, "csv-load", CControlSurfaceEvents, onCsvLoad);
    QOR_EVENT_HANDLER(table, "csv-save", CControlSurfaceEvents, onCsvSave);
    QOR_EVENT_HANDLER_ARGS(table, "copy-group", CControlSurfaceEvents, onCopyGroup);
    QOR_EVENT_HANDLER(table, "disable-freeform-drawing", CControlSurfaceEvents, onDisableFreeformDrawing);
    QOR_EVENT_HANDLER(table, "dynamic-palette-updated", CControlSurfaceEvents, onDynamicPaletteUpdated);
    QOR_EVENT_HANDLER(table, "freq-notify-timer", CControlSurfaceEvents, onFreqNotifyTimer);
    QOR_EVENT_HANDLER_ARGS(table, "min-max-update", CControlSurfaceEvents, onMinMaxUpdate);
    QOR_EVENT_HANDLER_ARGS(table, "perform-csv-load", CControlSurfaceEvents, onPerformCsvLoad);
    QOR_EVENT_HANDLER_ARGS(table, "perform-csv-save", CControlSurfaceEvents, onPerformCsvSave);
    QOR_EVENT_HANDLER_ARGS(table, "reset", CControlSurfaceEvents, onReset);
    QOR_EVENT_HANDLER(table, "sel-next", CControlSurfaceEvents, onSelNext);
    QOR_EVENT_HANDLER(table, "sel-prev", CControlSurfaceEvents, onSelPrev);
    QOR_EVENT_HANDLER_ARGS(table, "toggle-freeform-drawing", CControlSurfaceEvents, onToggleFreeformDrawing);
    QOR_EVENT_HANDLER(table, "unhold-timer", CControlSurfaceEvents, onUnholdTimer);
    QOR_EVENT_HANDLER(table, "update-exported-readouts", CControlSurfaceEvents, onUpdateExportedReadouts);
    QOR_EVENT_HANDLER(table, "update-timer", CControlSurfaceEvents, onUpdateTimer);
}

void CControlSurfaceEvents::requestAreaUpdate() {
    if (CViewArea* area = getArea()) area->queueForcedUpdate();
}

// ---- switches ----

CError* CControlSurfaceEvents::attrColorizedBandsEnable(CAttrValue& value) {
    // Bands of a two-component parameter have no colours of their own.
    const bool on = isSimpleXYParamMode ? false : value.getBool(false);
    // An unchanged value stops here, so writing the same value again neither redraws nor emits the
    // change event.
    if (on == isColorizedBands) return nullptr;
    isColorizedBands = on;
    if (!isSimpleXYParamMode) requestExportedReadoutsUpdate();
    // The event is held back until the view is complete, so setting the attribute during
    // construction stays silent. The flag itself is stored either way.
    if (getState() >= kComplete) {
        if (CError* error = emitEvent("colorized-bands-enable-changed", false)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    invalidate();
    return nullptr;
}

CError* CControlSurfaceEvents::attrIsBandHidingEnabled(CAttrValue& value) {
    const bool on = value.getBool(false);
    if (on == isBandHidingEnabled) return nullptr;
    isBandHidingEnabled = on;
    invalidate();
    return nullptr;
}

CError* CControlSurfaceEvents::attrIsCrosshairShown(CAttrValue& value) {
    const bool on = value.getBool(false);
    if (on == isCrosshairShown) return nullptr;
    isCrosshairShown = on;
    invalidate();
    return nullptr;
}

CError* CControlSurfaceEvents::attrIsGluedMode(CAttrValue& value) {
    const bool on = value.getBool(false);
    if (on == isGluedMode) return nullptr;
    isGluedMode = on;
    // Leaving the mode also ends the glued state at once. Entering it leaves isGlued alone: the
    // mode permits gluing, it does not start it.
    if (!on) isGlued = false;
    requestAreaUpdate();
    return nullptr;
}

CError* CControlSurfaceEvents::attrIsSliderMode(CAttrValue& value) {
    const bool on = value.getBool(false);
    if (on == isSliderMode) return nullptr;
    isSliderMode = on;
    requestAreaUpdate();
    return nullptr;
}

// There is no comparison with the old value here, so each write asks for a redraw.
CError* CControlSurfaceEvents::attrUiStyleShadowHidden(CAttrValue& value) {
    isShadowHidden = value.getBool(false);
    invalidate();
    return nullptr;
}

// Sets the rate at which dirty points are committed during a gesture. Zero or less removes the
// timer, an existing timer is given the new rate, and otherwise a child is created from the
// "timer-tag" attribute with the rate among its creation arguments.
CError* CControlSurfaceEvents::attrUpdateFps(CAttrValue& value) {
    const std::int32_t fps = value.getInt(0);
    CObject* timer = updateTimer.find();
    if (fps <= 0) {
        if (timer) {
            // The link goes first, so that it does not refer to an object being released; the
            // local pointer was fetched before and still serves for the release.
            updateTimer.unbind();
            timer->release();
        }
        return nullptr;
    }
    if (timer) {
        if (CError* error = timer->setAttrInt("fps", fps, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    CAttrMap args;
    args.findOrInsert("fps").setInt(fps);
    CObject* child = nullptr;
    if (CError* error = createChild(child, getAttrString("timer-tag"), "update-timer", false, nullptr, &args)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    updateTimer.bind(this, child->getFullName());
    updateTimer.setRequired(true);
    return nullptr;
}

// ---- events ----

namespace {

// Scroll position and visible fraction of a scrolled view; 0 and 1 for one
// that does not scroll.
void readScrollRange(CView* view, bool vertical, double& position, double& visible) {
    position = 0.0;
    visible = 1.0;
    const CViewArea* area = view->getArea();
    if (!view->isScrollable() || !area || !area->isScrollable) return;
    position = area->get(vertical ? CViewArea::kScrollPosY : CViewArea::kScrollPosX);
    visible = area->get(vertical ? CViewArea::kVisibleRatioY : CViewArea::kVisibleRatioX);
}

// A view without an area has length 0, which scrollToKeepVisible takes as a sign to leave that
// axis alone.
double viewLength(CView* view, bool vertical) {
    const CViewArea* area = view->getArea();
    if (!area) return 0.0;
    return vertical ? area->totalRect.h : area->totalRect.w;
}

}  // namespace

// Sets the scroll targets to where the views stand now and arms the glide. By itself this moves
// nothing: scrollToKeepVisible must shift the targets afterwards. dragPoints calls it after every
// applied move, and the rectangle drag on every tick.
void CControlSurfaceEvents::updateScrollOffsets() {
    if (getState() < kLoaded) return;
    CView* views[2] = {scrollerViewX.find(), scrollerViewY.find()};
    for (std::int32_t axis = 0; axis < 2; ++axis) {
        double position = 0.0, visible = 1.0;
        if (views[axis]) readScrollRange(views[axis], axis == 1, position, visible);
        scrollOffsets[axis] = position;
    }
    isAutoScrollActive = true;
}

// Shifts the scroll targets so that a point lies inside the visible window with a margin of 20. x
// and y are fractions of the view, y counted upward. With length 1000, position 0.2 and visible
// 0.5 the window is 200 to 700: a point at 690 is past 680, so the target becomes (690 + 20 - 500)
// / 1000 = 0.21.
void CControlSurfaceEvents::scrollToKeepVisible(bool first, double x, double y) {
    constexpr double kMargin = 20.0;
    CView* views[2] = {scrollerViewX.find(), scrollerViewY.find()};
    for (std::int32_t axis = 0; axis < 2; ++axis) {
        CView* view = views[axis];
        if (!view) continue;
        double current = 0.0, visible = 1.0;
        readScrollRange(view, axis == 1, current, visible);
        // The first point is judged against the real scroll position, later ones against the
        // target left by those before them. When the points cannot all fit, the last call
        // therefore has the final say.
        const double s = first ? current : scrollOffsets[axis];
        const double length = viewLength(view, axis == 1);
        if (length < 0.1) continue;
        // Scroll offsets run downward while point positions run upward, hence the flip on the
        // second axis.
        const double p = (axis == 0 ? x : 1.0 - y) * length;
        double target = 0.0;
        if (p > s * length + visible * length - kMargin) {
            target = (p + kMargin - visible * length) / length;
        } else if (s * length + kMargin > p) {
            target = (p - kMargin) / length;
        } else {
            continue;
        }
        // The target is kept between 0 and 1 - visible. A view that does not scroll reports
        // visible as 1 and so ends at 0.
        target = std::max(target, 0.0);
        if (target + visible > 1.0) target = 1.0 - visible;
        scrollOffsets[axis] = target;
    }
}

// Moves each scrolled view 15 percent of the way to its target per call, so repeated ticks ease
// into place. From 0.2 towards 0.6 the first step gives 0.17 + 0.09 = 0.26, the second 0.221 +
// 0.09 = 0.311.
CError* CControlSurfaceEvents::applyScrollTargets() {
    CView* views[2] = {scrollerViewX.find(), scrollerViewY.find()};
    bool changed = false;
    for (std::int32_t axis = 0; axis < 2; ++axis) {
        CView* view = views[axis];
        if (!view) continue;
        double current = 0.0, visible = 1.0;
        readScrollRange(view, axis == 1, current, visible);
        double next = 0.85 * current + 0.15 * scrollOffsets[axis];
        if (next + visible > 1.0) next = 1.0 - visible;
        const char* name = axis == 0 ? "offset-x" : "offset-y";
        const double stored = view->getAttrDouble(name);
        // The comparison is with the attribute as stored, so a step too small to matter is not
        // written and does not count as a change.
        if (CMinMax::nearlyEqual(next, stored)) continue;
        if (CError* error = view->setAttrDouble(name, next, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
        changed = true;
    }
    // Once neither axis had anything to write the glide is over, and onAutoScrollTimer stays idle
    // until updateScrollOffsets arms it again.
    if (!changed) isAutoScrollActive = false;
    return nullptr;
}

// Rebuilds the rubber-band rectangle from the press position and the pointer, whichever way it is
// dragged. One unit is added when dragging right or down, so that the position under the pointer
// is covered: from 100 to 140 the width is 41, from 100 back to 60 it is 40.
CError* CControlSurfaceEvents::updateSelectionRect(double x, double y) {
    rectPointerPosition[0] = x > rectPressPosition[0] ? x + 1.0 : x;
    rectPointerPosition[1] = y > rectPressPosition[1] ? y + 1.0 : y;
    const double x0 = rectPressPosition[0], y0 = rectPressPosition[1];
    const double x1 = rectPointerPosition[0], y1 = rectPointerPosition[1];
    selectionRect = CViewRect{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
    if (selectionSubArea >= 0) {
        // The sub-area gets its new rectangle before the four edge positions are looked up in it;
        // the other way round they would describe the previous rectangle.
        setSubArea(selectionSubArea, selectionRect);
        getAlignedImageCoords(50, false, -1, -1, selectionSubArea, bandEdgeTop[0], bandEdgeTop[1]);
        getAlignedImageCoords(60, false, -1, -1, selectionSubArea, bandEdgeLeft[0], bandEdgeLeft[1]);
        getAlignedImageCoords(50, false, 1, 1, selectionSubArea, bandEdgeBottom[0], bandEdgeBottom[1]);
        getAlignedImageCoords(60, false, 1, 1, selectionSubArea, bandEdgeRight[0], bandEdgeRight[1]);
    }
    if (!isZoomDragActive) return nullptr;
    CTextView* label = zoomLabel.find();
    if (!label) return nullptr;
    // Too small a rectangle would not zoom: no label for it.
    const bool hidden = std::sqrt(selectionRect.w * selectionRect.w + selectionRect.h * selectionRect.h) < 10.0;
    // The limit is strict: a 6 by 8 rectangle has a diagonal of exactly 10 and still shows the
    // label.
    if (CError* error = label->setAttrInt("is-hidden", hidden ? 1 : 0, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (!hidden) {
        if (CViewArea* area = label->getArea()) {
            // The label's gap from the corner is scaled by both the interface scale and the pixel
            // scale, so it grows with them while the rectangle itself is used as it is.
            const double k = uiScale() * area->pixelScaleValue();
            area->setOuterBorderLeft(selectionRect.x + 4.0 * k);
            area->setOuterBorderTop(selectionRect.y + k);
        }
    }
    return nullptr;
}

// Does one of two jobs per tick. During a rectangle drag it scrolls towards the pointer and
// stretches the rectangle; otherwise it continues an armed glide that keeps the selected points in
// view. Slider mode and the gestures that do not move points across the plot are left out.
CError* CControlSurfaceEvents::onAutoScrollTimer() {
    if (isSliderMode || isBandwidthDragActive || isDynamicsDragActive || isFreehandActive) return nullptr;
    const CViewArea* area = getArea();
    // The size is a divisor below, so a missing or collapsed area ends the tick.
    if (!area || area->totalRect.w < 0.1 || area->totalRect.h < 0.1) return nullptr;
    const double width = area->totalRect.w, height = area->totalRect.h;
    if (isRectDragActive) {
        // The pointer is read here and not taken from a move event, so scrolling goes on while the
        // pointer rests near an edge.
        double px = 0.0, py = 0.0;
        getMousePosition(px, py, false, true);
        // The targets restart from the current position on each tick, so the view moves one eased
        // step for the present pointer and does not chase an old target.
        updateScrollOffsets();
        scrollToKeepVisible(true, px / width, 1.0 - py / height);
        if (CError* error = applyScrollTargets()) return CError::add(error, QOR_ERR_LOC, getFullName());
        if (CError* error = updateSelectionRect(px, py)) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    if (!isAutoScrollActive) return nullptr;
    bool first = true;
    if (selection) {
        for (const CPointPair& pair : selection->selected) {
            const CPointRecord* point = getPointRecord(pair);
            if (!point) continue;
            scrollToKeepVisible(first, point->x, point->y);
            first = false;
        }
    }
    // The current point comes last because the last call decides when the selection is wider than
    // the window. If nothing selected could be resolved, it also serves as the first point.
    if (const CPointRecord* point = getPointRecord(currentPoint)) scrollToKeepVisible(first, point->x, point->y);
    if (CError* error = applyScrollTargets()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Copies each editable, active layer to the group whose number is typed in the "text" argument.
// The user counts from 1 and the code from 0, so "3" gives target 2, and "0" gives -1 and is
// refused.
CError* CControlSurfaceEvents::onCopyGroup(CAttrMap& args) {
    // Only a group number the user could mean is copied to: anything else
    // would write into a group that does not exist.
    bool isNumber = false;
    const std::int32_t target = args.getString("text").trim().toInt(0, &isNumber) - 1;
    CAudioInterfaceClient* client = interfaceClient.find();
    if (!isNumber || !client || target < 0 || target >= client->getGroupCount()) return nullptr;
    // One parameter per layer makes the copy: the first that exists in the order listed.
    // Reordering the list changes which parameter is asked.
    for (CLayerRecord* record : layers) {
        if (!record->isEditable || record->isInactive) continue;
        CUIParam* param = nullptr;
        for (CUIParam* candidate : {record->uiParamCount, record->uiParamXY, record->uiParamX, record->uiParamY,
                                    record->uiParamBW, record->uiParamDyn, record->uiParamFilterMode,
                                    record->uiParamPrevFilterMode}) {
            if (candidate) {
                param = candidate;
                break;
            }
        }
        if (param) param->copyToGroup(target);
    }
    return nullptr;
}

namespace {

CError* showCsvDialog(CView* view, bool save) {
    CFileDialogSettings settings;
    settings.mode = save ? CFileDialogSettings::kSave : CFileDialogSettings::kOpen;
    settings.fileTypes.findOrInsert("csv")->value = "Comma-separated values file";
    // The dialog does no reading or writing. It reports under this event name, and the file work
    // is in onPerformCsvLoad and onPerformCsvSave, which take the path and file name from their
    // arguments.
    settings.eventName = save ? "on-csv-save" : "on-csv-load";
    return CFileDialog::show(view, settings);
}

CString csvFileName(CAttrMap& args) {
    return CControlSurfaceBase::joinDialogPath(args.getString("path"), args.getString("filename"));
}

}  // namespace

CError* CControlSurfaceEvents::onCsvLoad() {
    if (CError* error = showCsvDialog(this, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onCsvSave() {
    if (CError* error = showCsvDialog(this, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onDisableFreeformDrawing() {
    if (CError* error = setFreeformDrawing(currentLayer, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onDynamicPaletteUpdated() {
    requestExportedReadoutsUpdate();
    return nullptr;
}

// Removes the frequency notification when its timer ticks. The link is cleared by the take itself,
// so a second tick finds nothing to release.
CError* CControlSurfaceEvents::onFreqNotifyTimer() {
    if (CObject* child = takeFreqNotifyObject()) child->postReleaseChild();
    return nullptr;
}

namespace {

// Compares what two links are bound to, field by field, and not the objects they resolve to. The
// owner counts as well, which is why onMinMaxUpdate binds its probe to this surface before
// comparing it with the layers' links.
bool isSameLink(const CTargetBase& a, const CTargetBase& b) {
    return a.getAttrName().equals(b.getAttrName()) && a.getDefaultPath().equals(b.getDefaultPath()) &&
           a.getReceiver() == b.getReceiver() && a.isRequired() == b.isRequired() &&
           a.getChangeEvent().equals(b.getChangeEvent()) && a.getOwner() == b.getOwner();
}

}  // namespace

// Called when a value range changes. Point positions are computed through these ranges, so the
// parameters of each layer that uses the changed range are applied again to bring its points up to
// date.
CError* CControlSurfaceEvents::onMinMaxUpdate(CAttrMap& args) {
    const CString& sender = args.getString("sender");
    CTarget<CMinMax*> changed;
    changed.bind(this, sender);
    // An unknown sender is reported on the console and is not treated as an error, so the event
    // ends quietly.
    if (!changed.find()) {
        const CString text = sender.narrowCopy();
        CConsole::printLineAbout(getFullName(), "Unable to find min/max object: %s", text.c_str());
        return nullptr;
    }
    for (std::int32_t i = 0; i < layers.count; ++i) {
        CLayerRecord* record = layers[i];
        const bool onX = isSameLink(record->minMaxX, changed);
        const bool onY = isSameLink(record->minMaxY, changed);
        // The combined parameter is applied if either axis changed, and just once even when both
        // did. The single-axis parameters follow their own axis.
        CUIParam* reapply[3] = {record->uiParamXY && (onX || onY) ? record->uiParamXY : nullptr,
                                onX ? record->uiParamX : nullptr, onY ? record->uiParamY : nullptr};
        for (CUIParam* param : reapply) {
            if (!param) continue;
            if (CError* error = applyParamChange(i, param, 0, 0)) return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

CError* CControlSurfaceEvents::onPerformCsvLoad(CAttrMap& args) {
    const std::int32_t format = getAttrString("csv-table-format").toInt(0);
    if (CError* error = loadCsvPoints(csvFileName(args), format)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onPerformCsvSave(CAttrMap& args) {
    const std::int32_t format = getAttrString("csv-table-format").toInt(0);
    if (CError* error = saveCsvPoints(csvFileName(args), format)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Resets the editable, active layers as one undo step. With the title "EQ" and a group named "A"
// the step is called "EQ (A) reset"; without a title the general name is used.
CError* CControlSurfaceEvents::onReset(CAttrMap& args) {
    CAudioInterfaceClient* client = interfaceClient.find();
    if (!client) return nullptr;
    CString title("Control surface reset");
    if (const CString& given = args.getString("title"); !given.isEmpty()) {
        title = given;
        title += " (";
        title += client->getGroupName(args.getInt("group", 0));
        title += ") reset";
    }
    // The undo data is created before the first reset and submitted after the last. The id passed
    // to each layer ties the resets together; submitting inside the loop would split them.
    const std::int32_t undoId = client->createUndoData(title, false, -1);
    for (CLayerRecord* record : layers) {
        if (record->isInactive || !record->isEditable) continue;
        resetLayerPoint(*record, -1, undoId);
    }
    client->submitUndoData(undoId, CString());
    return nullptr;
}

// ---- drag preparations ----

// The starts keep one entry per selected pair, so that they stay aligned
// with the selection the drag walks.
CError* CControlSurfaceEvents::startBandwidthDrag() {
    // dragBandwidth calls this on every move, so the starts are recorded on the first call and
    // kept until endBandwidthGesture clears the flag. Recording them again would add the whole
    // offset anew each time.
    if (isBandwidthDragActive) return nullptr;
    isBandwidthDragActive = true;
    bandwidthDragInfo.startDrag(this, nullptr, 0, true, false);
    bandwidthStarts.clear();
    if (!selection) return nullptr;
    for (const CPointPair& pair : selection->selected) {
        const CPointRecord* point = getPointRecord(pair);
        // A pair whose point is gone still takes a slot, here with 0.0; dragRelative skips it by
        // its own lookup.
        bandwidthStarts.append(point ? point->bandwidth : 0.0);
    }
    return nullptr;
}

// The dynamics twin of startBandwidthDrag, with its own flag, tracker and start list, so the two
// gestures do not overwrite each other's starts.
CError* CControlSurfaceEvents::startDynamicsDrag() {
    if (isDynamicsDragActive) return nullptr;
    isDynamicsDragActive = true;
    dynamicsDragInfo.startDrag(this, nullptr, 0, true, false);
    dynamicsStarts.clear();
    if (!selection) return nullptr;
    for (const CPointPair& pair : selection->selected) {
        const CPointRecord* point = getPointRecord(pair);
        dynamicsStarts.append(point ? point->dynamics : 0.0);
    }
    return nullptr;
}

// Records where each selected point starts, gives each its own tracker item and tells the tracker
// how far the group may travel. It must run again whenever a point is moved other than by the
// drag, as dragPoints computes positions from these starts.
CError* CControlSurfaceEvents::prepareGroupDrag(bool withGrabOffset) {
    grabOffset[0] = grabOffset[1] = 0.0;
    double gx = 0.0, gy = 0.0;
    // The distance between the press and the point being read out. onMouseRelease adds it back, so
    // that a hidden cursor reappears where it held the point.
    if (withGrabOffset && getReadoutPointPosition(gx, gy)) {
        grabOffset[0] = pressPosition[0] - gx;
        grabOffset[1] = pressPosition[1] - gy;
    }
    groupDragStarts.clear();
    for (CLayerRecord* record : layers) {
        // Points outside the selection fall back to item 0, the leading item that also carries the
        // common offset in dragPoints.
        for (CPointRecord* point : record->points) point->dragItem = 0;
    }
    // The bounds start inverted, so the first point found sets both ends of each axis.
    double minX = 1.0, maxX = 0.0, minY = 1.0, maxY = 0.0;  // y counted downward
    if (selection) {
        for (const CPointPair& pair : selection->selected) {
            // The entry is appended before the point is looked up. Starts and selection share one
            // index, so a missing point must still leave a slot.
            groupDragStarts.append(CGroupDragStart{});
            CPointRecord* point = getPointRecord(pair);
            if (!point) continue;
            CGroupDragStart& start = groupDragStarts[groupDragStarts.count - 1];
            start.x = std::clamp(point->x, 0.0, 1.0);
            // A glued point may lie outside the plot, so its start is the unclamped lookup
            // position; clamping it would make the point jump on the first move.
            start.y = isGlued ? point->lookupY : std::clamp(point->y, 0.0, 1.0);
            dragInfo.addItem();
            // The index is taken after the item is added and not assumed to equal the selection
            // index, since the tracker may hold items already.
            point->dragItem = dragInfo.items.count - 1;
            minX = std::min(minX, start.x);
            maxX = std::max(maxX, start.x);
            minY = std::min(minY, 1.0 - start.y);
            maxY = std::max(maxY, 1.0 - start.y);
        }
    }
    // The box around the group, in view units. On a 1000 by 400 plot at the origin, points from x
    // 0.2 to 0.6 and y 0.5 to 0.75 give left 200, top 100, width 400 and height 100.
    const CViewRect moved{plotRect.x + minX * plotRect.w, plotRect.y + minY * plotRect.h, (maxX - minX) * plotRect.w,
                          (maxY - minY) * plotRect.h};
    CViewRect outer = plotRect;
    // When glued, the vertical room is the parameter's whole display range and not the plot's.
    // With a ruler from -12 to 12, a parameter from -24 to 24 and a plot 480 high, outer.y becomes
    // -240 and outer.h 960.
    if (CLayerRecord* record = isGlued ? getLayer(currentLayer) : nullptr) {
        CMinMax* range = record->minMaxY.find();
        if (range && record->uiParamY) {
            const double lo = range->min, hi = range->max;
            const double a = record->uiParamY->normalizedToDisplay(0, 0.0);
            const double b = record->uiParamY->normalizedToDisplay(0, 1.0);
            // A range with equal ends would divide by zero; the plot's own limits then stay in
            // force.
            if (hi != lo) {
                outer.y = (a - lo) / (hi - lo) * plotRect.h;
                outer.h = ((b - lo) - (a - lo)) / (hi - lo) * plotRect.h;
            }
        }
    }
    dragInfo.setLimitsFromRects(outer, moved);
    return nullptr;
}

// Steps the selection forward by frequency. It does nothing for two-component parameters;
// onSelPrev is the same with the direction reversed.
CError* CControlSurfaceEvents::onSelNext() {
    if (!isSimpleXYParamMode && selection) selection->selectNextByFrequency(1);
    return nullptr;
}

CError* CControlSurfaceEvents::onSelPrev() {
    if (!isSimpleXYParamMode && selection) selection->selectNextByFrequency(-1);
    return nullptr;
}

CError* CControlSurfaceEvents::onToggleFreeformDrawing(CAttrMap& /*args*/) {
    // The current state is read to be inverted. Without a current layer there is nothing to invert
    // and the event is ignored.
    const CLayerRecord* record = getLayer(currentLayer);
    if (!record) return nullptr;
    if (CError* error = setFreeformDrawing(currentLayer, !record->isFreeformDrawing))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// The delayed counterpart of holdUpdates: a press holds updates, and startUnholdTimer schedules
// this handler to let them through again.
CError* CControlSurfaceEvents::onUnholdTimer() {
    if (CError* error = unholdUpdates()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Applies the popup's choice to the selected points. The index counts the list's fixed entries
// first, so subtracting fixedCount gives the filter mode: with two fixed entries, index 3 is mode
// 1 and index 0 is -2, the remove entry outside the two-component mode.
CError* CControlSurfaceEvents::onPopupResult(CAttrMap& args) {
    if (CError* error = CView::onPopupResult(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (!selection) return nullptr;
    // Writing a filter mode notifies the layer, which may change the selection.
    std::vector<CPointPair> pairs(selection->selected.begin(), selection->selected.end());
    const std::int32_t index = args.getInt("index", 0);
    for (const CPointPair& pair : pairs) {
        CLayerRecord* record = getLayer(pair.layer);
        // An earlier write in this loop may have removed the layer or point, so each copied pair
        // is looked up again.
        if (!record || !getPointRecord(pair)) continue;
        auto* list = dynamic_cast<CValueList*>(findObject(record->filterModeListPath));
        if (!list) continue;
        const std::int32_t d = index - list->fixedCount;
        if (d == (isSimpleXYParamMode ? -1 : -2)) {
            if (CError* error = removePoint(pair, false, -1, true)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
            // Removal ends the handler: the remaining pairs in the copy are not visited.
            return nullptr;
        }
        // Other negative results belong to fixed entries and are passed over. Each mode written is
        // submitted as an undo step of its own.
        if (d >= 0 && record->uiParamFilterMode) {
            undoGroup.addParam(record->uiParamFilterMode);
            CUIParamValues value;
            value[0] = d;
            record->uiParamFilterMode->setValue(pair.point, -1, value);
            undoGroup.submit(CString());
        }
    }
    return nullptr;
}

CError* CControlSurfaceEvents::onUpdateExportedReadouts() {
    // The flag drops before the work starts, so it does not stay set when the update fails.
    isExportedReadoutsUpdatePending = false;
    if (CError* error = updateExportedReadouts()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// The tick that commits edits during a gesture. Moves just mark points dirty, so a fast pointer
// leads to commits at the timer's rate and not one per move event.
CError* CControlSurfaceEvents::onUpdateTimer() {
    if (CError* error = commitPendingEdits()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}



// Pointer drag engine

namespace {

// lo when below it, else at most hi: a reversed range keeps lo.
double clampToRange(double v, double lo, double hi) { return v < lo ? lo : std::min(v, hi); }

}  // namespace

void CControlSurfaceEvents::appendPair(CPoolList<CPointPair>& list, CPointPair pair) { list.append(pair); }

// Starts the tracker, finds what was grabbed and prepares the group. x and y are where the pointer
// is now, startX and startY where the drag counts from. A press passes the same position twice;
// addPointOnDrag passes the press position, so the distance already covered is kept. An empty pair
// means that the grabbed object must be searched for.
CError* CControlSurfaceEvents::startPointDrag(CPointPair pair, double x, double y, double startX, double startY) {
    // The tracker reads its start from the shared pointer: shift it there
    // for the start only.
    CWindowSharedData* shared = getWindowSharedData();
    CHIDPoint saved;
    if (shared) {
        // The shared pointer is in unscaled units, so view distances are divided by the interface
        // scale. At scale 2, a start 4 units left of the pointer shifts it by -2.
        const double scale = uiScale() > 0.0 ? uiScale() : 1.0;
        saved = shared->hidInfo.currentPointer;
        shared->hidInfo.currentPointer.x += (startX - x) / scale;
        shared->hidInfo.currentPointer.y += (startY - y) / scale;
    }
    dragInfo.startDrag(this, nullptr, dragAxisVertical ? 1 : 0, true, false);
    // The true pointer position is put back as soon as the tracker has read its start, because the
    // shared data serves more than this drag.
    if (shared) shared->hidInfo.currentPointer = saved;

    isDragMoved = false;
    isPointOrderChanged = false;

    // The grabbed point is chosen in this order: the swept temporary point, the pair given by the
    // caller, then whatever the hit test finds at the pointer.
    const bool sweeping = sweep.isSweeping();
    CPointPair grabbed;
    if (sweeping) {
        grabbed = sweep.currentTempPoint;
    } else if (!pair.isNone()) {
        grabbed = pair;
    } else {
        const std::int32_t hit = hitTestPoints(true, false, false, x, y, 1e10);
        if (hit >= 0 && hit < static_cast<std::int32_t>(drawnPoints.size())) {
            const CDrawnPointRecord& drawn = drawnPoints[static_cast<std::size_t>(hit)];
            grabbed = {drawn.layer, drawn.point};
        }
    }
    grabbedPoint = grabbed;
    // With no point under the pointer the drag may hold a segment. The projection stores where
    // along the segment it was grabbed, and -1 says that no segment is held.
    if (grabbed.isNone()) {
        grabbedPoint = {};
        grabbedSegment = findNearestSegment(true, x, y);
        grabbedSegmentPosition = 0.0;
        if (grabbedSegment >= 0 && grabbedSegment < static_cast<std::int32_t>(segments.size())) {
            double px = 0.0;
            double py = 0.0;
            double length = 0.0;
            projectOnSegment(grabbedSegment, x, y, px, py, grabbedSegmentPosition, length);
        } else {
            grabbedSegment = -1;
        }
    } else {
        grabbedSegment = -1;
    }

    // The grab offset is wanted for a drag begun on something already there. A point just added,
    // or one being swept, has no offset to preserve.
    if (CError* error = prepareGroupDrag(pair.isNone() && !sweeping)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }

    // Prepares scaling of several points about the centre line at 0.5. The pivot is the selected
    // point farthest from the centre; its distance is the base of the factor in dragPoints, and
    // the farthest point gives the steadiest ratio.
    scalePivot = {};
    scaleDirection = 1.0;
    if (selection && isScaleMultiplePoints && !isSimpleXYParamMode && selection->selected.count >= 2) {
        double farthest = 0.0;
        std::int32_t pivotIndex = -1;
        for (std::int32_t i = 0; i < selection->selected.count && i < groupDragStarts.count; ++i) {
            if (!getPointRecord(selection->selected[i])) continue;
            const double distance = std::fabs(groupDragStarts[i].y - 0.5);
            // The strict comparison from 0.0 keeps a point on the centre line from becoming the
            // pivot, where the factor would divide by zero. If all lie on it, there is no pivot
            // and the factor stays 1.
            if (distance > farthest) {
                farthest = distance;
                pivotIndex = i;
            }
        }
        if (pivotIndex >= 0) {
            scalePivot = selection->selected[pivotIndex];
            const double pivotY = groupDragStarts[pivotIndex].y;
            const bool pivotBelow = pivotY < 0.5;
            // The reference is the point the user is taken to be holding: the pending one if set,
            // else the current one.
            const CPointPair reference =
                (pendingPoint.layer != -1 && pendingPoint.point != -1) ? pendingPoint : currentPoint;
            bool referenceBelow = false;
            const std::int32_t at = selection->selected.indexOf(reference);
            if (at >= 0 && at < groupDragStarts.count) {
                const double ry = groupDragStarts[at].y;
                // A reference on the centre line has no side of its own and is counted on the
                // pivot's side, which keeps the direction at 1.
                const bool centred = std::fabs(ry - 0.5) <= layout::kEpsilon * std::max(std::fabs(ry), 0.5);
                referenceBelow = centred ? pivotBelow : ry < 0.5;
            }
            // If the held point lies across the centre from the pivot, the sign is turned so that
            // the held point still follows the pointer. With the pivot at 0.9 and the held point
            // at 0.3 the direction is -1.
            scaleDirection = pivotBelow != referenceBelow ? -1.0 : 1.0;
        }
    }

    // A copy of the selection at the start. onMouseMove also tests its count before it allows a
    // bandwidth or dynamics gesture.
    draggedPoints.clear();
    if (selection) {
        for (const CPointPair& selected : selection->selected) appendPair(draggedPoints, selected);
    }
    // A rectangle drag moves no point, so it is not marked pending. endPointDrag then leaves the
    // grabbed state alone, and the release does not reposition the cursor for it.
    if (!isRectDragActive) isDragPending = true;
    return nullptr;
}

// Moves the selected points to their recorded starts plus the tracker's offset. Working from the
// starts and not from the last position means that limits met on the way leave no lasting error.
// The first effective move also does the one-time work: switching filters on and registering undo
// parameters. mirrorToLinked collects opposite steps for the linked layer.
CError* CControlSurfaceEvents::dragPoints(bool mirrorToLinked, bool fine) {
    if (plotRect.w < 1.0 || plotRect.h < 1.0 || !selection) return nullptr;
    const CPoolList<CPointPair>& selected = selection->selected;
    // In the glued state each point's item takes the glue factor of the current band horizontally
    // and 1 vertically, so the points can travel different distances for one pointer movement.
    // This must be set before updateDrag computes the offsets.
    if (isGlued) {
        if (const CPointRecord* band = getPointRecord(selection->currentBand())) {
            for (const CPointPair& pair : selected) {
                const CPointRecord* point = getPointRecord(pair);
                if (!point || point->dragItem < 0 || point->dragItem >= dragInfo.items.count) continue;
                dragInfo.items[point->dragItem]->factor = {band->glueFactor, 1.0};
            }
        }
    }
    dragInfo.updateDrag(fine, false);
    // Less than one unit from the start counts as a click and not a drag, so pressing a point does
    // not nudge it.
    if (dragInfo.getDistanceFromStart() < 1.0) return nullptr;
    dragInfo.wrapCursor();

    // Runs once per gesture, guarded by isDragMoved, and needs a grabbed point or segment.
    if (!isDragMoved && (!grabbedPoint.isNone() || grabbedSegment != -1)) {
        isDragMoved = true;
        for (std::int32_t i = 0; i < selected.count; ++i) {
            const CPointPair pair = selected[i];
            bool follow = false;
            if (CError* error = toggleFilterType(pair, true, i == selected.count - 1, follow)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
            CLayerRecord* layer = getLayer(pair.layer);
            CPointRecord* point = getPointRecord(pair);
            if (!follow || !isGlued || !layer || !point) continue;
            if (layer->uiParamY) {
                undoGroup.addParam(layer->uiParamY);
                CUIParamValues half;
                half[0] = 0.5;
                layer->uiParamY->setNormalizedValue(pair.point, -1, half);
            }
            // A glued point that starts to follow is put on the centre line, both in the parameter
            // and in the record.
            point->y = point->lookupY = 0.5;
            // The starts were taken before this point was centred, so they are recorded again;
            // otherwise the loop below would compute from the old height.
            if (CError* error = prepareGroupDrag(true)) return CError::add(error, QOR_ERR_LOC, getFullName());
            markPointDirty(pair);
        }
        // The undo parameters come from the layer actually held: that of the segment's first
        // point, or that of the grabbed point.
        std::int32_t dragged = -1;
        if (grabbedSegment >= 0 && grabbedSegment < static_cast<std::int32_t>(segments.size())) {
            dragged = segments[static_cast<std::size_t>(grabbedSegment)].start.layer;
        } else {
            dragged = grabbedPoint.layer;
        }
        CLayerRecord* layer = getLayer(dragged);
        if (!layer) return nullptr;
        // The list is rebuilt for this gesture, and undoGroup receives the same parameters before
        // any of them is committed by this drag.
        touchedParams.clear();
        for (CUIParam* param : {layer->uiParamXY, layer->uiParamX, layer->uiParamY, layer->uiParamBW,
                                layer->uiParamDyn}) {
            if (!param) continue;
            touchedParams.append(param);
            undoGroup.addParam(param);
        }
    }

    const CDragItem& first = *dragInfo.items[0];
    // The tracker's offsets are multiplied by its step scale; a scale that is not positive counts
    // as 1.
    const double multiplier = dragInfo.stepScale > 0.0 ? dragInfo.stepScale : 1.0;
    // Positive means downward, as in view units, which is why it is subtracted from the upward y
    // below.
    const double dyN = multiplier * first.offset.y / plotRect.h;

    const bool scaling = isScaleMultiplePoints && !isSimpleXYParamMode && selected.count >= 2;
    double factor = 1.0;
    if (scaling) {
        const std::int32_t at = selected.indexOf(scalePivot);
        if (at >= 0 && at < groupDragStarts.count && getPointRecord(scalePivot)) {
            const double h = groupDragStarts[at].y - 0.5;
            if (h != 0.0) {
                // Scales the pivot's distance h from the centre by the pointer's travel. With the
                // pivot at 0.9, h is 0.4; moving down 40 on a plot 400 high with direction 1 gives
                // (0.4 - 0.1) / 0.4 = 0.75, so the pivot lands at 0.8. A point at 0.3 with
                // direction -1 gets 1.25 and lands at 0.25, also going down.
                factor = (h - (first.raw.y * multiplier / plotRect.h) * scaleDirection) / h;
            }
        }
    }

    for (std::int32_t i = 0; i < selected.count; ++i) {
        const CPointPair pair = selected[i];
        CPointRecord* point = getPointRecord(pair);
        CLayerRecord* layer = getLayer(pair.layer);
        if (!point || !layer) continue;
        // The selection may have grown since the starts were taken. A point without a start keeps
        // its present position and is just passed through the limits.
        const bool hasStart = i < groupDragStarts.count;
        const std::int32_t last = layer->pointCount - 1;
        bool fixedX = point->isFixedX;
        // In the two-component mode the first and last points of a layer hold their x, except in
        // the sweep's temporary layer.
        if (isSimpleXYParamMode && (pair.point == 0 || pair.point == last) && pair.layer != sweep.tempLayer) {
            fixedX = true;
        }
        if (!fixedX) {
            double x = point->x;
            if (hasStart) {
                // The common offset serves every point unless the surface is glued; then each
                // point reads its own item, which carries the glue factor.
                const CDragItem* item = &first;
                if (isGlued && point->dragItem >= 0 && point->dragItem < dragInfo.items.count) {
                    item = dragInfo.items[point->dragItem];
                }
                x = groupDragStarts[i].x + multiplier * item->offset.x / plotRect.w;
            }
            // Inner points stay 0.001 inside the two end points, so that a drag cannot carry them
            // past the ends of the curve.
            if (isSimpleXYParamMode && !sweep.isSweeping() && last > 0) {
                const CPointRecord* head = getPointRecord({pair.layer, 0});
                const CPointRecord* tail = getPointRecord({pair.layer, last});
                if (head) x = std::max(x, head->x + 0.001);
                if (tail) x = std::min(x, tail->x - 0.001);
            }
            // Neighbours keep their minimum distance. The next point's limit is applied last and
            // wins when there is no room for both: with neighbours at 0.40 and 0.50 and a distance
            // of 0.06, x = 0.42 becomes 0.46 and then 0.44.
            if (!layer->isVertical && layer->minDistance > 0.0) {
                if (const CPointRecord* previous = pair.point > 0 ? getPointRecord({pair.layer, pair.point - 1}) : nullptr) {
                    x = std::max(x, previous->x + layer->minDistance);
                }
                if (const CPointRecord* next = getPointRecord({pair.layer, pair.point + 1})) {
                    x = std::min(x, next->x - layer->minDistance);
                }
            }
            // Beyond the plot's 0 to 1, x must also lie between the view positions of the
            // parameter's lowest and highest values, which may cover just part of the plot.
            x = clampToRange(clamp01(x), paramToView(kAxisX, pair.layer, 0.0), paramToView(kAxisX, pair.layer, 1.0));
            point->x = point->lookupX = x;
            if (CError* error = glueToCurve()) return CError::add(error, QOR_ERR_LOC, getFullName());
            markPointDirty(pair);
        }
        if (!point->isFixedY) {
            double y = point->y;
            if (hasStart) {
                const double startY = groupDragStarts[i].y;
                // Scaling changes the distance from the centre line; otherwise all points shift by
                // the same amount, so a start of 0.5 with dyN at 0.1 gives 0.4.
                y = scaling ? (startY - 0.5) * factor + 0.5 : startY - dyN;
            }
            if (layer->isVertical && layer->minDistance > 0.0) {
                if (const CPointRecord* previous = pair.point > 0 ? getPointRecord({pair.layer, pair.point - 1}) : nullptr) {
                    y = std::max(y, previous->y + layer->minDistance);
                }
                if (const CPointRecord* next = getPointRecord({pair.layer, pair.point + 1})) {
                    y = std::min(y, next->y - layer->minDistance);
                }
            }
            // A glued y is not clamped here, as it may leave the plot; prepareGroupDrag gave the
            // tracker limits widened for this case.
            if (!isGlued) {
                y = clampToRange(limitPosition(y), paramToView(kAxisY, pair.layer, 0.0),
                                 paramToView(kAxisY, pair.layer, 1.0));
            }
            point->y = point->lookupY = y;
            markPointDirty(pair);
        }
        if (mirrorToLinked) {
            const std::int32_t linked = findLayerByName(layer->linkedLayerName);
            if (linked >= 0) {
                // One entry is kept per linked layer and point. An existing entry is extended, so
                // several moves before it is used add up and no duplicate is appended.
                CPendingMove* move = nullptr;
                for (CPendingMove& entry : pendingMoves) {
                    if (entry.layer == linked && entry.point == pair.point) move = &entry;
                }
                if (!move) {
                    CPendingMove fresh;
                    fresh.layer = linked;
                    fresh.point = pair.point;
                    pendingMoves.append(fresh);
                    // The pointer is taken after the append, to the element inside the list and
                    // not to the local copy.
                    move = &pendingMoves[pendingMoves.count - 1];
                }
                if (!fixedX) move->moveX = true;
                if (!point->isFixedY) move->moveY = true;
                // The steps since the last update are added here, not the offset from the start,
                // because the entry accumulates over calls. The minus sign makes them run against
                // the tracker's direction.
                move->dx -= first.step.x * multiplier / plotRect.w;
                move->dy -= first.step.y * multiplier / plotRect.h;
            }
        }
    }

    // The draw order is rebuilt after all points have their new positions; doing it inside the
    // loop would sort against neighbours that have not moved yet.
    for (const auto& entry : layersToRewrite) rebuildDrawOrder(entry.key);
    for (const auto& entry : pointsToRewrite) rebuildDrawOrder(entry.key);
    // Arms auto-scroll again after each move, so the timer keeps following the dragged points.
    updateScrollOffsets();

    if (isSimpleXYParamMode) {
        // Layers that drag their segments are committed on each move and do not wait for the next
        // timer tick.
        bool commitNow = false;
        for (const CPointPair& pair : selected) {
            const CLayerRecord* layer = getLayer(pair.layer);
            if (layer && layer->isDragSegments) commitNow = true;
        }
        if (commitNow) {
            if (CError* error = commitPendingEdits()) return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

// Ends the point tracker. The grabbed point and segment are forgotten if the drag was marked
// pending. onMouseRelease must read isDragPending before calling this.
void CControlSurfaceEvents::endPointDrag() {
    touchedParams.clear();
    dragInfo.endDrag();
    if (isDragPending) {
        isDragPending = false;
        grabbedPoint = {};
        grabbedSegment = -1;
    }
}

CError* CControlSurfaceEvents::dragRelative(CDragInfo& tracker, const CPoolList<double>& starts, bool bandwidth,
                                            bool fine) {
    tracker.updateDrag(fine, true);
    tracker.wrapCursor();
    if (plotRect.w <= 0.0 || !selection) return nullptr;
    const double multiplier = tracker.stepScale > 0.0 ? tracker.stepScale : 1.0;
    const double d = multiplier * tracker.items[0]->offset.x / plotRect.w;
    // The bound on both lists protects against a selection that changed after the starts were
    // recorded.
    for (std::int32_t i = 0; i < selection->selected.count && i < starts.count; ++i) {
        const CPointPair pair = selection->selected[i];
        CPointRecord* point = getPointRecord(pair);
        if (!point) continue;
        const double value = starts[i] + d;
        // Past an end the offset becomes a limit: turning back acts at once.
        if (value < -0.0001 || value > 1.0001) tracker.freezeAxisOffset();
        (bandwidth ? point->bandwidth : point->dynamics) = clamp01(value);
        markPointDirty(pair);
    }
    return nullptr;
}

// The start call takes effect on the first move alone, so this can be called for every move of the
// gesture.
CError* CControlSurfaceEvents::dragBandwidth(bool fine) {
    if (CError* error = startBandwidthDrag()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = dragRelative(bandwidthDragInfo, bandwidthStarts, true, fine)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CControlSurfaceEvents::dragDynamics(bool fine) {
    if (CError* error = startDynamicsDrag()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = dragRelative(dynamicsDragInfo, dynamicsStarts, false, fine)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// Safe to call at any time: without a running gesture it does nothing, which the release relies
// on. The cursor reset is on dragInfo, the tracker begun at the press, and not on the gesture's
// own tracker, so that point dragging takes up from there.
void CControlSurfaceEvents::endBandwidthGesture() {
    if (!isBandwidthDragActive) return;
    isBandwidthDragActive = false;
    bandwidthDragInfo.endDrag();
    dragInfo.resetCursorToStart();
}

void CControlSurfaceEvents::endDynamicsGesture() {
    if (!isDynamicsDragActive) return;
    isDynamicsDragActive = false;
    dynamicsDragInfo.endDrag();
    dragInfo.resetCursorToStart();
}

namespace {

// A scroller attribute, or `fallback` while the view has not laid it out.
double scrollerValue(CView* view, const char* name, double fallback) {
    return view->hasAttr(name) ? view->getAttrDouble(name) : fallback;
}

}  // namespace

// Adds a step, given as a fraction of the plot, to the scroll offsets, keeping each between 0 and
// 1 minus the visible ratio. With ratio 0.25 and offset 0.7, a step of 0.1 would reach past the
// end and gives 0.75. Panning and zooming use scrollerViewYAlt for the vertical axis, while
// auto-scroll uses scrollerViewY.
CError* CControlSurfaceEvents::scrollViewBy(double dx, double dy) {
    struct Axis {
        CView* view;
        double step;
        const char* ratio;
        const char* offset;
    } const axes[] = {{scrollerViewX.get(), dx, "ratio-x", "offset-x"},
                      {scrollerViewYAlt.get(), dy, "ratio-y", "offset-y"}};
    for (const Axis& axis : axes) {
        if (!axis.view) continue;
        // A view without a ratio yet counts as fully visible, which leaves 0 as its one possible
        // offset.
        const double r = scrollerValue(axis.view, axis.ratio, 1.0);
        double offset = std::max(0.0, scrollerValue(axis.view, axis.offset, 0.0) + axis.step);
        if (offset + r > 1.0) offset = 1.0 - r;
        if (CError* error = axis.view->setAttrDouble(axis.offset, offset, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

// Zooms the scrollers to the rectangle between zoomAnchor and the given end, both fractions of the
// plot. They may be given in any order and may lie outside the plot, since they are clamped first
// and sorted per axis later.
CError* CControlSurfaceEvents::applyZoomRect(double ex, double ey) {
    const double ax = clamp01(zoomAnchor[0]);
    const double ay = clamp01(zoomAnchor[1]);
    ex = clamp01(ex);
    ey = clamp01(ey);
    const double w = (ex - ax) * plotRect.w;
    const double h = (ey - ay) * plotRect.h;
    // A diagonal under 10 view units is taken as a slip of the hand, and the zoom is left as it
    // was.
    if (std::sqrt(w * w + h * h) < 10.0) return nullptr;
    struct Axis {
        CView* view;
        double anchor;
        double end;
        const char* minRatio;
        const char* ratio;
        const char* offset;
    } const axes[] = {{scrollerViewX.get(), ax, ex, "min-ratio-x", "ratio-x", "offset-x"},
                      {scrollerViewYAlt.get(), ay, ey, "min-ratio-y", "ratio-y", "offset-y"}};
    for (const Axis& axis : axes) {
        if (!axis.view) continue;
        double start = std::min(axis.anchor, axis.end);
        double size = std::fabs(axis.end - axis.anchor);
        const double minRatio = axis.view->getAttrDouble(axis.minRatio);
        // A rectangle smaller than the view's minimum ratio is grown about its middle. Start 0.50
        // and size 0.02 with a minimum of 0.1 become start 0.46 and size 0.1.
        if (minRatio > size) {
            start += (size - minRatio) / 2.0;
            size = minRatio;
        }
        if (CError* error = axis.view->setAttrDouble(axis.ratio, size, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        // Growing about the middle may push the start below 0 or the end past 1, so the offset is
        // fitted last, against the ratio just written.
        double offset = std::max(0.0, start);
        if (offset + size > 1.0) offset = 1.0 - size;
        if (CError* error = axis.view->setAttrDouble(axis.offset, offset, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

CError* CControlSurfaceEvents::resetZoom() {
    struct Axis {
        CView* view;
        const char* offset;
        const char* ratio;
    } const axes[] = {{scrollerViewX.get(), "offset-x", "ratio-x"}, {scrollerViewYAlt.get(), "offset-y", "ratio-y"}};
    for (const Axis& axis : axes) {
        if (!axis.view) continue;
        // The offset is cleared before the ratio is widened, so offset plus ratio does not exceed
        // 1 between the two writes.
        if (CError* error = axis.view->setAttrDouble(axis.offset, 0.0, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        if (CError* error = axis.view->setAttrDouble(axis.ratio, 1.0, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    // A glide still under way would pull the offsets away from zero again.
    isAutoScrollActive = false;
    return nullptr;
}

// Paints values with a stroke. Each call covers the stretch from the previous pointer position to
// this one and sets every point it passed, so a fast pointer does not leave gaps. In vertical
// layers the points are spread along x and painted in y; in others it is the reverse. toDefault
// writes the default in place of the stroke's position where the layer has uiParamY.
CError* CControlSurfaceEvents::brushPoints(bool toDefault, double x, double y) {
    const double ox = brushPrevious[0];
    const double oy = brushPrevious[1];
    // Length and previous position are updated even if the call returns just below, so painting
    // begins where the path passes the limit and not back at the press.
    brushPathLength += std::hypot(x - ox, y - oy);
    brushPrevious[0] = x;
    brushPrevious[1] = y;
    // A short right-button path is a click, not a stroke.
    if (!isSliderMode && brushPathLength < freehandRightButtonDelta) return nullptr;
    if (plotRect.w < 1.0 || plotRect.h < 1.0) return nullptr;

    const auto isCandidate = [this](const CDrawnPointRecord& drawn) {
        const CLayerRecord* layer = getLayer(drawn.layer);
        return layer && layer->isEditable && !layer->isInactive && getPointRecord({drawn.layer, drawn.point});
    };
    // By index: a filter switch may rebuild the drawn points under us.
    for (std::size_t k = 0; k < drawnPoints.size(); ++k) {
        if (!isCandidate(drawnPoints[k])) continue;
        const CPointPair pair{drawnPoints[k].layer, drawnPoints[k].point};
        CLayerRecord* layer = getLayer(pair.layer);
        const bool vertical = layer->isVertical;
        // The point's place along the axis on which the points are spread, which the stroke does
        // not change.
        const double l = vertical ? drawnPoints[k].x : drawnPoints[k].y;
        double below = 1e10;
        double above = 1e10;
        // Finds the nearest neighbour on each side, over all editable and active layers. Points at
        // the same place are ignored, and without a neighbour the lane on that side is practically
        // unbounded.
        for (std::size_t j = 0; j < drawnPoints.size(); ++j) {
            const CDrawnPointRecord& other = drawnPoints[j];
            if (j == k || !isCandidate(other)) continue;
            const double d = (vertical ? other.x : other.y) - l;
            if (d > 0.0) above = std::min(above, d);
            if (d < 0.0) below = std::min(below, -d);
        }
        const double u = vertical ? ox : oy;
        const double v = vertical ? x : y;
        double w = 0.0;
        // Inside the point's lane, which reaches halfway to each neighbour, the pointer's own
        // position is used. Otherwise a point crossed on the way takes the interpolated position:
        // from 100 to 200 with the point at 150 the weight is 0.5, half the stroke's height
        // change.
        if (v > l - below / 2.0 && v < l + above / 2.0) {
            w = 1.0;
        } else if (l > std::min(u, v) && l < std::max(u, v)) {
            w = v == u ? 1.0 : std::fabs((l - u) / (v - u));
        } else {
            continue;
        }
        double value = vertical ? 1.0 - (oy + w * (y - oy) - plotRect.y) / plotRect.h
                                : (ox + w * (x - ox) - plotRect.x) / plotRect.w;
        if (!pair.isNone()) {
            bool follow = false;
            // A painted point must be audible in the curve, so its filter is switched on if
            // needed. That may rebuild records, hence the fresh lookup that follows.
            if (CError* error = toggleFilterType(pair, true, true, follow)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
        CPointRecord* point = getPointRecord(pair);
        if (!point) continue;
        if (toDefault && layer->uiParamY) value = layer->uiParamY->getDefaultNormalized(pair.point, 0);
        (vertical ? point->lookupY : point->lookupX) = value;
        (vertical ? point->y : point->x) = clamp01(value);
        // The lookup position keeps the unclamped value while the visible one is held to 0 to 1;
        // both are set before the point is marked.
        markPointDirty(pair);
        // The first point written registers the parameter for undo, the combined one if there is
        // one. startBrushStroke empties the list, so this happens anew for each stroke.
        if (touchedParams.count == 0) {
            CUIParam* param = layer->uiParamXY ? layer->uiParamXY : (vertical ? layer->uiParamY : layer->uiParamX);
            if (param) {
                undoGroup.addParam(param);
                touchedParams.append(param);
            }
        }
    }
    return nullptr;
}

// Pointer gestures: enter, exit and the left press

void CControlSurfaceEvents::listenToUpdateTimer(bool on) {
    CObject* timer = updateTimer.find();
    if (!timer) return;
    if (on) {
        listenObject(timer->getFullName(), "tick", "update-timer");
    } else {
        unlistenObject(timer->getFullName(), "tick");
    }
}

// Prepares a stroke for both buttons. The position must be seeded before the first brushPoints
// call, which measures from it. Clearing draggedPoints also keeps onMouseMove from taking the
// stroke for a bandwidth or dynamics gesture.
void CControlSurfaceEvents::startBrushStroke(double x, double y) {
    brushPathLength = 0.0;
    brushPrevious[0] = x;
    brushPrevious[1] = y;
    draggedPoints.clear();
    hoveredPoint = {};
    isCurrentGraphPointDirty = true;
    invalidate();
    hoveredSlider = {};
    isFreehandActive = true;
    touchedParams.clear();
}

// The view's own enter and exit run command lists and a hover state; the
// surface keeps its hover itself.
CError* CControlSurfaceEvents::onMouseEnter() {
    isMouseOutside = false;
    requestExportedReadoutsUpdate();
    return nullptr;
}

CError* CControlSurfaceEvents::onMouseExit() {
    draggedPoints.clear();
    hoveredPoint = {};
    isCurrentGraphPointDirty = true;
    invalidate();
    // Zero in both coordinates stands for no marker; onMousePress tests for exactly that before it
    // arms adding a point by dragging.
    snapMarker[0] = snapMarker[1] = 0.0;
    hoveredSegment = -1;
    isMouseOutside = true;
    requestExportedReadoutsUpdate();
    updateSliderHighlights();
    return nullptr;
}

// Decides what the left press begins. The tests run from most to least specific: zoom reset,
// freeform stroke, double click, then the selection. What is selected afterwards settles whether
// points are dragged, a point may be added, a sweep starts or a rectangle opens.
CError* CControlSurfaceEvents::onMousePress(CAttrMap& args) {
    if (CError* error = runCommand("mouse-press", &args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    const bool alt = args.getBool("is-alt");
    const bool ctrl = args.getBool("is-ctrl");
    const bool shift = args.getBool("is-shift");
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    pressPosition[0] = x;
    pressPosition[1] = y;
    // Kept for the release, which must not treat the end of a double click as a plain click.
    isDoubleClickAtPress = args.getBool("is-double-click");

    if (alt && isZoomingEnabled && isDoubleClickAtPress) {
        isZoomDragActive = false;
        if (CError* error = resetZoom()) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }

    const CLayerRecord* current = getLayer(currentLayer);
    if (isSimpleXYParamMode && current && current->isFreeformDrawing && !ctrl && !shift) {
        startBrushStroke(x, y);
        if (CError* error = brushPoints(false, x, y)) return CError::add(error, QOR_ERR_LOC, getFullName());
        listenToUpdateTimer(true);
        return nullptr;
    }

    if (isDoubleClickAtPress) {
        bool handled = false;
        if (CError* error = onDoubleClick(ctrl, x, y, handled)) return CError::add(error, QOR_ERR_LOC, getFullName());
        // An unhandled double click goes on as an ordinary press.
        if (handled) return nullptr;
    }

    if (!selection) return nullptr;
    // Saved before anything is picked, since a sweep replaces the selection and onMouseRelease
    // restores this one after it.
    selection->saveSelection();
    // Remembered for the release: a click on empty ground that merely dropped a selection must not
    // also trigger the layer's reset parameter.
    hadSelectionAtPress = selection->selected.count > 0;
    isRectDragActive = false;

    if (selection->isSelectedAt(x, y)) {
        if (shift) {
            selection->pickAt(true, true, true, x, y);
        } else {
            // A press on a member of a larger selection keeps the selection, so the whole group
            // can be dragged. With one point or none it is cleared and picked anew.
            if (selection->selected.count <= 1) selection->clear(hitTestPoints(true, false, false, x, y, 1e10) < 0);
            selection->pickAt(false, true, true, x, y);
        }
    } else {
        if (CError* error = pickOnPress(shift, x, y)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }

    // Updates are held from here until the timer that the release starts has run out.
    holdUpdates();
    isLeftButtonDown = true;
    isShiftAtPress = shift;

    // Nothing was picked, so the press began on empty ground. A visible snap marker arms adding a
    // point once the pointer moves; otherwise a rectangle is assumed, unless ctrl starts a sweep.
    if (selection->selected.count == 0) {
        if (isSnapAddBand && (snapMarker[0] != 0.0 || snapMarker[1] != 0.0)) {
            isAddOnDragArmed = true;
        } else {
            isRectDragActive = true;
            if (ctrl && isSweepingEnabled && !isSliderMode && (!isSimpleXYParamMode || sweep.tempFilterMode != -1)) {
                // The press goes on as a drag of the swept point.
                isRectDragActive = false;
                if (CError* error = sweep.beginSweep(x, y)) return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
    }

    // The rectangle starts empty. The release reads a size of zero as a sign that no area was
    // drawn.
    selectionRect = CViewRect{};
    rectPressPosition[0] = x;
    rectPressPosition[1] = y;
    if (selectionSubArea >= 0) clearSubArea(selectionSubArea);

    const bool zoomRect = isZoomingEnabled && alt;
    // A rectangle is followed when area selection is enabled or alt asks for zooming; otherwise
    // the flag set above is taken back and no tracker starts.
    if (!isRectDragActive || isSelectionAreaEnabled || zoomRect) {
        if (CError* error = startPointDrag({}, x, y, x, y)) return CError::add(error, QOR_ERR_LOC, getFullName());
        if (isRectDragActive && zoomRect) {
            isZoomDragActive = true;
            // The anchor is stored as a fraction of the plot, the form applyZoomRect expects, with
            // 0 in place of a division by an empty plot.
            zoomAnchor[0] = plotRect.w > 0.0 ? x / plotRect.w : 0.0;
            zoomAnchor[1] = plotRect.h > 0.0 ? y / plotRect.h : 0.0;
        }
        listenToUpdateTimer(true);
        requestExportedReadoutsUpdate();
    } else {
        isRectDragActive = false;
    }
    return nullptr;
}

// Handles the second press of a double click. `handled` tells onMousePress whether to stop. Slider
// mode resets the point there, ctrl resets the selected points, a hit removes or toggles points,
// and empty ground may receive a new point.
CError* CControlSurfaceEvents::onDoubleClick(bool ctrl, double x, double y, bool& handled) {
    handled = false;
    if (isSliderMode) {
        resetPointAt(ctrl, x, y);
        handled = true;
        return nullptr;
    }
    // The resets and removals below change the selection: walk a copy.
    std::vector<CPointPair> pairs;
    if (selection) pairs.assign(selection->selected.begin(), selection->selected.end());

    if (ctrl) {
        for (const CPointPair& pair : pairs) {
            if (isSimpleXYParamMode) {
                if (CError* error = resetAnchorPoint(pair)) return CError::add(error, QOR_ERR_LOC, getFullName());
                continue;
            }
            CLayerRecord* record = getLayer(pair.layer);
            if (!record || !record->uiParamY) continue;
            undoGroup.addParam(record->uiParamY);
            record->uiParamY->resetValue(pair.point, true, false, -1, -1);
        }
        // The release that follows belongs to this reset; letting it through would run the click
        // logic on the selection.
        isNextReleaseIgnored = true;
        handled = true;
        return nullptr;
    }

    const std::int32_t hit = hitTestPoints(true, false, false, x, y, 1e10);
    if (hit >= 0) {
        const CDrawnPointRecord& drawn = drawnPoints[static_cast<std::size_t>(hit)];
        const CPointPair clicked{drawn.layer, drawn.point};
        handled = true;
        if (isSimpleXYParamMode) {
            // Highest first, so that each removal leaves the lower indices valid.
            const auto key = [](const CPointPair& pair) { return pair.layer * 10000 + pair.point; };
            // The key puts the layer before the point: layer 1, point 3 is 10003 and comes ahead
            // of layer 0, point 9. It orders correctly while a layer has fewer than 10000 points.
            std::sort(pairs.begin(), pairs.end(),
                      [&key](const CPointPair& a, const CPointPair& b) { return key(a) > key(b); });
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                // The last argument is true for the final removal alone, marking the end of the
                // batch.
                if (CError* error = removePoint(pairs[i], false, -1, i + 1 == pairs.size())) {
                    return CError::add(error, QOR_ERR_LOC, getFullName());
                }
            }
            return nullptr;
        }
        // Mode 0 counts as off. In a mixed selection just the points in the clicked point's state
        // are toggled, so that on and off do not trade places.
        const bool clickedOff = getPointFilterMode(clicked) == 0;
        for (const CPointPair& pair : pairs) {
            if ((getPointFilterMode(pair) == 0) != clickedOff) continue;
            bool follow = false;
            if (CError* error = toggleFilterType(pair, false, false, follow)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
        if (isGluedMode) {
            if (CPointRecord* point = getPointRecord(clicked)) {
                point->followCursor = true;
                markPointDirty(clicked);
            }
        }
        return nullptr;
    }

    if (!isDblclickAddPoint || layers.count == 0) return nullptr;
    // Set before the checks below, so a double click on a hidden or full layer is used up without
    // falling through to a press.
    handled = true;
    const CLayerRecord* record = getLayer(currentLayer);
    if (record && record->isPointsHidden) return nullptr;
    std::int32_t count = 0;
    std::int32_t maximum = 0;
    if (CError* error = getPointCount(currentLayer, count, maximum, -1)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (count >= maximum) return nullptr;
    const CViewArea* area = getArea();
    // A glued point takes its height from the curve, so it is added at half the area's height and
    // not at the pointer.
    const double py = isGlued ? (area ? area->totalRect.h : 0.0) / 2.0 : y;
    if (CError* error = addPoint(currentLayer, false, -1, x, py)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // If no point came of it, the double click is handed back and continues as a press.
    handled = !lastAddedPoint.isNone();
    return nullptr;
}

// Selects what lies under the pointer when the press was not on a selected point. Without shift
// the old selection is dropped first, except on a segment, where a selection of two or more
// survives so that it can be dragged along.
CError* CControlSurfaceEvents::pickOnPress(bool shift, double x, double y) {
    if (!selection) return nullptr;
    const std::int32_t before = selection->selected.count;
    if (!shift) {
        // The segment gesture hands the selection back at the release.
        selection->selectionBeforeSegmentPick.clear();
        for (const CPointPair& pair : selection->selected) selection->selectionBeforeSegmentPick.append(pair);
        // A point under the pointer wins over the segments that end in it,
        // as in the pick itself.
        const bool onPoint = hitTestPoints(true, false, false, x, y, 1e10) >= 0;
        const bool onSegment = !onPoint && findNearestSegment(true, x, y) >= 0;
        if (!onSegment) selection->clear(!onPoint);
        if (onSegment && selection->selected.count == 1) selection->clear(true);
    }
    selection->pickAt(shift, true, true, x, y);
    // With shift, a press that changed nothing in the count hit nothing, so it starts a rectangle
    // that adds to the selection.
    if (shift && selection->selected.count == before) isRectDragActive = true;
    return nullptr;
}

// Pointer gestures: move and the left release

namespace {

constexpr std::int32_t kLeftButtonCode = 76;  // 'L'

// A lock switched on or off holds the offset reached so far (`zero`: the
// start instead).
void setAxisLock(CDragInfo& tracker, bool vertical, bool on, bool zero) {
    bool& lock = vertical ? tracker.isLockY : tracker.isLockX;
    // Callers repeat this on every move. Acting on a change alone keeps the held offset at its
    // value from the moment of locking; with an offset of 30 then, the axis stays at 30 however
    // far the pointer goes.
    if (lock == on) return;
    lock = on;
    for (CDragItem* item : tracker.items) {
        double& offset = vertical ? item->lockOffset.y : item->lockOffset.x;
        double& free = vertical ? item->lockFree.y : item->lockFree.x;
        offset = zero ? 0.0 : (vertical ? item->offset.y : item->offset.x);
        free = zero ? 0.0 : (vertical ? item->free.y : item->free.x);
    }
}

}  // namespace

// Routes a move to the running gesture. Panning comes first, then the axis locks are brought up to
// date and finished side gestures closed; the chain below picks one action. Without a gesture the
// move updates the hover.
CError* CControlSurfaceEvents::onMouseMove(CAttrMap& args) {
    if (CError* error = runCommand("mouse-move", &args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    const bool alt = args.getBool("is-alt");
    const bool ctrl = args.getBool("is-ctrl");
    const bool shift = args.getBool("is-shift");
    const bool buttonL = args.getBool("is-button-l");
    const bool buttonR = args.getBool("is-button-r");
    const bool isLeft = args.getInt("button") == kLeftButtonCode;
    // Fine movement comes from shift or, in slider mode, from holding the right button during a
    // left drag.
    const bool fine = shift || (isSliderMode && isLeft && buttonR);

    if (isPanActive) {
        dragInfo.updateDrag(fine, false);
        dragInfo.wrapCursor();
        if (plotRect.w <= 0.0 || plotRect.h <= 0.0) return nullptr;
        const CDragItem& first = *dragInfo.items[0];
        const double multiplier = dragInfo.stepScale > 0.0 ? dragInfo.stepScale : 1.0;
        // Panning adds to the offset already reached, so it takes the step since the last move;
        // the whole offset would be counted again each time.
        const double dx = first.step.x * multiplier / plotRect.w;
        const double dy = first.step.y * multiplier / plotRect.h;
        if (CError* error = scrollViewBy(dx, dy)) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }

    const bool sweeping = sweep.isSweeping();
    if (!isSliderMode && !sweeping) {
        // Ctrl holds the horizontal offset, ctrl with alt the vertical one. Releasing the keys
        // unlocks the axis again on the next move.
        setAxisLock(dragInfo, false, ctrl && !alt, false);
        setAxisLock(dragInfo, true, ctrl && alt, false);
        if (dragInfo.isDragging) {
            // A dragged segment moves vertically alone unless ctrl is held, and its horizontal
            // offset is locked at the start, not at the value reached. This comes after the
            // general locks and overrides them.
            if (grabbedSegment >= 0) {
                setAxisLock(dragInfo, false, !ctrl, true);
            } else if (isSimpleXYParamMode && isDrawSegments && selection && selection->selected.count >= 2) {
                const std::int32_t layer = selection->selected[0].layer;
                std::int32_t drawn = 0;
                for (const CDrawnPointRecord& point : drawnPoints) {
                    if (point.layer == layer) ++drawn;
                }
                // With two or more points selected on a layer that draws at least three, the rule
                // is turned round: the group moves horizontally and ctrl frees the vertical axis.
                if (drawn >= 3) setAxisLock(dragInfo, true, !ctrl, true);
            }
        }
    }

    const bool gesturesAllowed = !isSimpleXYParamMode || sweeping;
    const bool bothButtons = gesturesAllowed && buttonL && buttonR && isLeft;
    const bool altBandwidth = gesturesAllowed && buttonL && isLeft && !buttonR && alt && !ctrl;
    const bool dynamics = gesturesAllowed && buttonL && buttonR && ctrl;
    // A gesture whose buttons no longer match is closed before the dispatch, so the same move can
    // already go on as a point drag.
    if (gesturesAllowed) {
        if (isBandwidthDragActive && !bothButtons && !altBandwidth) endBandwidthGesture();
        if (isDynamicsDragActive && !dynamics) endDynamicsGesture();
    }

    bool highlights = isLeftButtonDown;
    const bool mirror = isSliderMode && ctrl;
    // Dynamics is tested first because ctrl with both buttons can satisfy the bandwidth condition
    // as well.
    if (dynamics && !isSliderMode && draggedPoints.count > 0) {
        if (CError* error = dragDynamics(shift)) return CError::add(error, QOR_ERR_LOC, getFullName());
    } else if ((bothButtons || altBandwidth) && !isSliderMode && draggedPoints.count > 0) {
        if (CError* error = dragBandwidth(shift)) return CError::add(error, QOR_ERR_LOC, getFullName());
    } else if (isBandwidthDragActive || isDynamicsDragActive) {
        // The gesture waits for its buttons to change.
    } else if (isFreehandActive) {
        if (CError* error = brushPoints(ctrl, x, y)) return CError::add(error, QOR_ERR_LOC, getFullName());
        highlights = true;
    } else if (isAddOnDragArmed && std::hypot(x - pressPosition[0], y - pressPosition[1]) > 1.0) {
        if (CError* error = addPointOnDrag(x, y, mirror, fine)) return CError::add(error, QOR_ERR_LOC, getFullName());
    } else if (isRectDragActive) {
        if (CError* error = updateSelectionRect(x, y)) return CError::add(error, QOR_ERR_LOC, getFullName());
    } else if (isLeftButtonDown) {
        if (CError* error = dragPoints(mirror, fine)) return CError::add(error, QOR_ERR_LOC, getFullName());
    } else {
        if (CError* error = updateHover(x, y)) return CError::add(error, QOR_ERR_LOC, getFullName());
        highlights = false;
    }
    if (highlights) updateSliderHighlights();
    requestExportedReadoutsUpdate();
    return nullptr;
}

// Turns a press near the snap marker into a new point that is dragged at once. The order matters:
// the old tracker ends, the point is added and selected, and then a new drag starts, which takes
// its starts from the selection.
CError* CControlSurfaceEvents::addPointOnDrag(double x, double y, bool mirror, bool fine) {
    // Disarmed before any check, so a refused attempt is not repeated on each further move.
    isAddOnDragArmed = false;
    const CLayerRecord* layer = getLayer(currentLayer);
    if (!layer || layer->isPointsHidden || !selection) return nullptr;
    // A full layer takes no band, as with the double click.
    std::int32_t count = 0;
    std::int32_t maximum = 0;
    if (CError* error = getPointCount(currentLayer, count, maximum, -1)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (count >= maximum) return nullptr;
    endPointDrag();
    const CViewArea* area = getArea();
    const double width = area ? area->totalRect.w : 0.0;
    const double height = area ? area->totalRect.h : 0.0;
    // The marker is a fraction of the area with y counted upward. Two-component layers take both
    // coordinates; others start at half height.
    const double px = snapMarker[0] * width;
    const double py = isSimpleXYParamMode ? (1.0 - snapMarker[1]) * height : height / 2.0;
    if (CError* error = addPoint(currentLayer, false, -1, px, py)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    snapMarker[0] = snapMarker[1] = 0.0;
    selection->clear(true);
    if (lastAddedPoint.isNone()) return nullptr;
    selection->add(lastAddedPoint, true);
    draggedPoints.clear();
    appendPair(draggedPoints, lastAddedPoint);
    hoveredPoint = lastAddedPoint;
    // The drag counts from the press, so the new point does not lag by the distance that triggered
    // it. The dragPoints call below applies that distance right away.
    if (CError* error = startPointDrag(lastAddedPoint, x, y, pressPosition[0], pressPosition[1])) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = dragPoints(mirror, fine)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Finishes whatever the press began. Selection changes come first, then the trackers end and flags
// are cleared, then the edits are committed and the undo step closed. Several steps read state
// that later ones reset, so the order must be kept.
CError* CControlSurfaceEvents::onMouseRelease(CAttrMap& args) {
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    const bool alt = args.getBool("is-alt");
    const bool shift = args.getBool("is-shift");
    isFreehandActive = false;
    // The release after a ctrl double click ends here; the press had returned before holding
    // updates or starting a tracker.
    if (isNextReleaseIgnored) {
        isNextReleaseIgnored = false;
        return nullptr;
    }

    // Where the hidden pointer reappears: on the moved point, at the grab offset.
    bool hasPutBack = false;
    double putBack[2] = {0.0, 0.0};
    const CGlobalSettings* settings = globalSettings.find();
    // Taken now because the readout point can change once the sweep ends or the selection is
    // altered. In tablet mode the cursor is left where it is.
    const CWindowSharedData* shared = getWindowSharedData();
    if (!(settings && settings->tabletMode) && shared && shared->hidInfo.isCursorHidden &&
        getReadoutPointPosition(putBack[0], putBack[1])) {
        putBack[0] += grabOffset[0];
        putBack[1] += grabOffset[1];
        hasPutBack = true;
    }

    const bool swept = sweep.isSweeping();
    if (swept) {
        if (CError* error = sweep.endSweep()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }

    const std::int32_t hit = hitTestPoints(true, false, false, x, y, 1e10);
    const CDragItem& first = *dragInfo.items[0];
    const double multiplier = dragInfo.stepScale > 0.0 ? dragInfo.stepScale : 1.0;
    // Total travel under one unit makes this a click, the same limit below which dragPoints moves
    // nothing.
    const bool isClick = std::hypot(first.offset.x, first.offset.y) * multiplier < 1.0;
    // A plain click reduces the selection to what was clicked. A shift press has already settled
    // its selection, and bandwidth and dynamics gestures keep theirs.
    if (!isShiftAtPress && isClick && !isBandwidthDragActive && !isDynamicsDragActive && selection) {
        bool hitSelected = false;
        if (hit >= 0) {
            const CDrawnPointRecord& drawn = drawnPoints[static_cast<std::size_t>(hit)];
            hitSelected = selection->selected.indexOf(CPointPair{drawn.layer, drawn.point}) >= 0;
        }
        if (!hitSelected) selection->clear(true);
        // A point just added in the two-component mode is not picked a second time.
        if (!(isSimpleXYParamMode && !lastAddedPoint.isNone())) selection->pickAt(false, true, false, x, y);
        CLayerRecord* layer = getLayer(currentLayer);
        // A click on empty ground fires the layer's reset parameter, but just when nothing was
        // selected before or after, no rectangle was drawn, alt was up, it was not a double click
        // and no point was about to be added.
        if (!alt && !isDoubleClickAtPress && !hadSelectionAtPress && selectionRect.w < 1e-5 &&
            selectionRect.h < 1e-5 && selection->selected.count == 0 && layer && !isAddOnDragArmed &&
            layer->uiParamReset) {
            layer->uiParamReset->setValue(0, -1, CUIParamValues{});
        }
    }
    hadSelectionAtPress = false;

    if (isRectDragActive) {
        if (isZoomDragActive) {
            if (plotRect.w > 0.0 && plotRect.h > 0.0) {
                if (CError* error = applyZoomRect(x / plotRect.w, y / plotRect.h)) {
                    return CError::add(error, QOR_ERR_LOC, getFullName());
                }
            }
        } else if (selection) {
            for (const CDrawnPointRecord& drawn : drawnPoints) {
                const CLayerRecord* layer = getLayer(drawn.layer);
                // Points are tested at their drawn positions, and those of layers that cannot be
                // edited are left out.
                if (layer && layer->isEditable && isInSelectionArea(drawn.x, drawn.y)) {
                    selection->add(CPointPair{drawn.layer, drawn.point}, true);
                }
            }
            // A single point caught by the rectangle becomes the published one if there is no
            // valid current point.
            if (selection->selected.count == 1 && !getPointRecord(currentPoint)) {
                selection->publishSelected(selection->selected[0]);
            }
        }
    } else if (selection) {
        selection->restoreFromSnapshot();
    }

    // Shift with a click on empty ground also adds a point, if the pointer moved at most one unit
    // and the layer is not full.
    if (isDblclickAddPoint && !isSliderMode && shift && hit < 0 &&
        std::hypot(x - pressPosition[0], y - pressPosition[1]) <= 1.0 && layers.count > 0) {
        std::int32_t count = 0;
        std::int32_t maximum = 0;
        if (CError* error = getPointCount(currentLayer, count, maximum, -1)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        if (count < maximum) {
            if (CError* error = addPoint(currentLayer, false, -1, x, y)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
    }

    // Counted before slider mode clears the selection, since the undo title below depends on it.
    const std::int32_t selectedCount = selection ? selection->selected.count : 0;
    if (isSliderMode && selection) selection->clear(true);

    // Must come before endPointDrag, which clears isDragPending.
    if (isDragPending && hasPutBack) moveMouseCursorBy(putBack[0], putBack[1]);
    endPointDrag();
    endBandwidthGesture();
    isLeftButtonDown = isShiftAtPress = isRectDragActive = isDragMoved = isPointOrderChanged = false;
    isAddOnDragArmed = false;
    snapMarker[0] = snapMarker[1] = 0.0;

    if (isZoomDragActive) {
        isZoomDragActive = false;
        if (CTextView* label = zoomLabel.find()) {
            if (CError* error = label->setAttrInt("is-hidden", 1, true)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
    }
    if (hasPutBack) {
        // The hover is worked out where the cursor reappears, as the event's own position is that
        // of the hidden pointer.
        if (CError* error = updateHover(putBack[0], putBack[1])) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = dropKeyFocus()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The last moves since the final tick are still uncommitted; they must be in before the undo
    // group is closed.
    if (CError* error = commitPendingEdits()) return CError::add(error, QOR_ERR_LOC, getFullName());

    // A sweep moved a temporary point, so its edits leave no undo step.
    if (swept) {
        undoGroup.cancel();
    } else {
        undoGroup.submit(selectedCount >= 2 ? CString("Control points group position change")
                                            : CString("Control point position change"));
    }

    // The ticks stop once the final commit is done.
    listenToUpdateTimer(false);
    if (CError* error = startUnholdTimer()) return CError::add(error, QOR_ERR_LOC, getFullName());
    requestExportedReadoutsUpdate();
    updateSliderHighlights();

    // Sorting waits until the edits are committed, because it can change the indices by which
    // points are addressed.
    if (isSimpleXYParamMode) {
        for (std::int32_t i = 0; i < layers.count; ++i) {
            if (CError* error = sortSimpleXYPoints(i, -1)) return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }

    // Cleared this late because the click handling above still asks whether the gesture added a
    // point.
    lastAddedPoint = {};
    if (swept && selection) selection->restoreSelection();
    if (CError* error = runCommand("mouse-release", &args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Pointer gestures: right button, wheel and extra buttons

namespace {

// The frequency under view pixel x on the plot, as the ruler shows it.
double frequencyAt(const CMinMax* range, const CViewRect& plot, double x) {
    if (!range) return 1.0;
    const double lo = range->min, hi = range->max;
    // A logarithm needs both ends positive; otherwise the lower end is the answer for the whole
    // plot.
    if (range->isLog && (lo <= 0.0 || hi <= 0.0)) return lo;
    // The last pixel column stands for the upper end, hence the width less one; the floor of 1.1
    // keeps the divisor above zero. On a logarithmic range from 20 to 20000 with a width of 1001
    // and scale power 1, x at 500 from the plot's left gives t = 0.5 and about 632.46.
    double t = (x - plot.x) / (std::max(1.1, plot.w) - 1.0);
    const double p = range->scalePower;
    if (std::fabs(p - 1.0) > (std::fabs(p) + 1.0) * CMinMax::kTolerance) {
        // A root of a negative position has no value: left of the plot is its left end.
        t = std::pow(std::max(t, 0.0), 1.0 / p);
    }
    return range->isLog ? std::exp(std::log(hi / lo) * t + std::log(lo)) : lo + (hi - lo) * t;
}

// Two decimals, halves away from zero.
CString frequencyText(double f) {
    // 632.456 becomes 63246 hundredths and is written as 632.46.
    const double hundredths = std::round(f * 100.0);
    // Converting a value beyond the range of a 64-bit integer is undefined, so infinities, NaN and
    // very large numbers are stopped before the cast.
    if (!std::isfinite(hundredths) || std::fabs(hundredths) > 9.0e18) return CString("0.00");
    return CString::fromFixedPoint(static_cast<std::int64_t>(hundredths), 2);
}

}  // namespace

// Remembers the notification by name and by object id together. Null clears both, and the old link
// is dropped in either case.
void CControlSurfaceEvents::setFreqNotifyObject(CObject* child) {
    freqNotifyObject.unbind();
    freqNotifyId = -1;
    if (!child) return;
    freqNotifyObject.bind(this, child->getFullName());
    freqNotifyId = child->getObjectId();
}

// Hands the notification over and forgets it. The caller gets null if it is already gone;
// otherwise releasing it is the caller's job.
CObject* CControlSurfaceEvents::takeFreqNotifyObject() {
    CObject* child = freqNotifyObject.find();
    // A namesake made after ours went is someone else's.
    if (child && child->getObjectId() != freqNotifyId) child = nullptr;
    setFreqNotifyObject(nullptr);
    return child;
}

// Copies the frequency under the pointer as text and shows a notification for it. The text is on
// the clipboard before the notification is built, so a failure there does not lose it.
CError* CControlSurfaceEvents::copyFrequencyToClipboard() {
    double x = 0.0, y = 0.0;
    getMousePosition(x, y, false, true);
    CLayerRecord* layer = getLayer(currentLayer);
    const CMinMax* range = layer ? layer->minMaxX.find() : nullptr;
    CClipboard::setText(frequencyText(frequencyAt(range, plotRect, x)));

    CObject* parent = nullptr;
    if (CError* error = findObjectByAttr("freq-notify-parent", parent, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // An earlier notification is released first, so that pressing again replaces it and does not
    // stack a second one.
    if (CObject* old = takeFreqNotifyObject()) old->postReleaseChild();
    CObject* child = nullptr;
    CError* error = parent->createChild(child, getAttrString("freq-notify-tag"), "freq-notify");
    // A half-made child is still released by the next press.
    setFreqNotifyObject(child);
    if (error) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The link reaches the timer by its path below the new child. Its tick arrives in
    // onFreqNotifyTimer, which removes the notification.
    CString timerPath = child->getFullName();
    timerPath += ".timer";
    freqNotifyTimerLink.bind(this, timerPath);
    freqNotifyTimerLink.listen("tick", "freq-notify-timer");
    return nullptr;
}

CError* CControlSurfaceEvents::onMousePressR(CAttrMap& args) {
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    const bool alt = args.getBool("is-alt");
    const bool ctrl = args.getBool("is-ctrl");
    // In this mode the right button does nothing else; onMouseReleaseR returns early for it too,
    // so that press and release stay paired.
    if (isCopyFreqToClipboard) {
        if (CError* error = copyFrequencyToClipboard()) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    if (CError* error = runCommand("mouse-press-r", &args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Panning returns before updates are held, and its release likewise returns before any unhold
    // or undo work.
    if (alt && isZoomingEnabled) {
        dragInfo.startDrag(this, nullptr, dragAxisVertical ? 1 : 0, true, true);
        isPanActive = true;
        return nullptr;
    }
    holdUpdates();
    CError* error = nullptr;
    if (isFreehandModeAllowed) {
        startBrushStroke(x, y);
        error = brushPoints(ctrl, x, y);
    } else {
        // With the popup the unhold is scheduled at once and not left to the release, as it is for
        // a stroke.
        error = startUnholdTimer();
        if (!error) error = openBandPopup(x, y);
    }
    if (error) return CError::add(error, QOR_ERR_LOC, getFullName());
    listenToUpdateTimer(true);
    requestAreaUpdate();
    return nullptr;
}

// Ends the right-button gesture: a pan simply stops, while a stroke is committed and closed as an
// undo step. Commit comes before submit, so the last edits belong to the step.
CError* CControlSurfaceEvents::onMouseReleaseR(CAttrMap& args) {
    if (isCopyFreqToClipboard) return nullptr;
    if (isPanActive) {
        dragInfo.endDrag();
        isPanActive = false;
        return nullptr;
    }
    if (CError* error = commitPendingEdits()) return CError::add(error, QOR_ERR_LOC, getFullName());
    undoGroup.submit("Control point position change");
    touchedParams.clear();
    isFreehandActive = false;
    requestAreaUpdate();
    listenToUpdateTimer(false);
    if (CError* error = startUnholdTimer()) return CError::add(error, QOR_ERR_LOC, getFullName());
    endBandwidthGesture();

    // A right click (not a stroke) off the selection takes the whole layer.
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    // The same limit as in brushPoints: a path too short to paint is treated as a click here.
    const bool stroke = isFreehandModeAllowed && brushPathLength >= freehandRightButtonDelta;
    if (selection && !selection->isSelectedAt(x, y) && !isSliderMode && !stroke) {
        selection->clear(false);
        const CLayerRecord* layer = getLayer(currentLayer);
        if (layer && layer->isEditable) {
            for (const CDrawnPointRecord& drawn : drawnPoints) {
                if (drawn.layer == currentLayer) selection->add({drawn.layer, drawn.point}, false);
            }
        }
    }
    if (CError* error = runCommand("mouse-release-r", &args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// In slider mode and for two-component parameters the wheel moves a point; otherwise it changes
// bandwidth, or dynamics with ctrl. The edits are committed here, since no update timer need be
// running.
CError* CControlSurfaceEvents::onMouseWheel(CAttrMap& args) {
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    CGlobalSettings* settings = globalSettings.find();
    double k = 1.0;
    // Without settings the precision functions are asked with 0.0, which supplies a value to work
    // with.
    if (args.getBool("is-shift")) k = settings ? settings->shiftKeyPrecision : CGlobalSettings::shiftKeyPrecisionOf(0.0);
    const double precision = settings ? settings->mouseWheelPrecision : CGlobalSettings::mouseWheelPrecisionOf(0.0);
    const double step = k * args.getDouble("delta") * precision;
    const bool sweeping = sweep.isSweeping();

    if (isSliderMode || (isSimpleXYParamMode && !sweeping)) {
        CPointPair target;
        if (isSimpleXYParamMode) {
            // While the left button is down no target is set, so the wheel does not disturb a drag
            // in this mode.
            const std::int32_t hit = isLeftButtonDown ? -1 : hitTestPoints(true, true, false, x, y, 1e10);
            if (hit >= 0) target = {drawnPoints[static_cast<std::size_t>(hit)].layer,
                                    drawnPoints[static_cast<std::size_t>(hit)].point};
        } else if (!isLeftButtonDown) {
            target = hoveredSlider;
        }
        const CLayerRecord* layer = getLayer(target.layer);
        CPointRecord* point = getPointRecord(target);
        if (layer && point && layer->isEditable && !layer->isInactive && !layer->isPointsHidden) {
            // Outside a drag each wheel event starts its undo group afresh; during one it stays
            // part of the drag's step.
            if (!isLeftButtonDown) undoGroup.restart();
            // The point moves along its free axis: y where x is fixed, as in the two-component
            // mode. The lookup position may go past the ends, the visible one may not.
            if (point->isFixedX || isSimpleXYParamMode) {
                point->lookupY = point->y + step;
                point->y = std::clamp(point->lookupY, 0.0, 1.0);
            } else {
                point->lookupX = point->x + step;
                point->x = std::clamp(point->lookupX, 0.0, 1.0);
            }
            markPointDirty(target);
            if (CError* error = commitPendingEdits()) return CError::add(error, QOR_ERR_LOC, getFullName());
            updateSliderHighlights();
        }
    } else {
        const bool dynamics = args.getBool("is-ctrl") && !sweeping;
        if (!isLeftButtonDown) undoGroup.restart();
        // During a left drag the wheel acts on the whole selection, otherwise on the one hovered
        // point.
        const std::int32_t count = isLeftButtonDown ? (selection ? selection->selected.count : 0) : 1;
        // By index: a commit may change the selection under us.
        for (std::int32_t i = 0; i < count; ++i) {
            if (isLeftButtonDown && (!selection || i >= selection->selected.count)) break;
            const CPointPair target = isLeftButtonDown ? selection->selected[i] : hoveredPoint;
            CPointRecord* point = getPointRecord(target);
            if (!point) break;
            const CLayerRecord* layer = getLayer(target.layer);
            // Ctrl on a layer without a dynamics parameter falls back to bandwidth.
            double& value = dynamics && layer->uiParamDyn ? point->dynamics : point->bandwidth;
            value = std::clamp(value + step, 0.0, 1.0);
            markPointDirty(target);
            if (CError* error = commitPendingEdits()) return CError::add(error, QOR_ERR_LOC, getFullName());
            // Turning the wheel over another point makes it the selected and published one, after
            // its edit is committed.
            if (!isLeftButtonDown && selection && !(target == currentPoint)) {
                selection->clear(false);
                selection->publishSelected(target);
            }
        }
    }
    if (getPointRecord(hoveredPoint)) requestExportedReadoutsUpdate();
    return nullptr;
}

// Steps the hovered point's filter mode with the extra mouse buttons, 1 forward and 2 back,
// wrapping round at both ends. The list's fixed entries are not modes and are left out of the
// count.
CError* CControlSurfaceEvents::onMouseXButtonRelease(CAttrMap& args) {
    const CLayerRecord* layer = getLayer(hoveredPoint.layer);
    if (!layer || !layer->uiParamFilterMode || !getPointRecord(hoveredPoint)) return nullptr;
    auto* list = layer->filterModeListPath.isEmpty() ? nullptr
                                                      : dynamic_cast<CValueList*>(findObject(layer->filterModeListPath));
    if (!list) return nullptr;
    const std::int32_t n = list->items.count() - list->fixedCount;
    if (n <= 0) return nullptr;
    std::int32_t mode = getPointFilterMode(hoveredPoint);
    const std::int32_t button = args.getInt("xbutton");
    if (button == 1) ++mode;
    if (button == 2) --mode;
    // With five modes, going back from 0 gives -1 and so 4, and going on from 4 gives 5 and so 0.
    if (mode < 0) mode = n - 1;
    if (mode > n - 1) mode = 0;
    CUIParam* param = layer->uiParamFilterMode;
    undoGroup.restart();
    undoGroup.addParam(param);
    CUIParamValues value;
    value[0] = mode;
    param->setValue(hoveredPoint.point, -1, value);
    // Untitled: the step is named after the filter-mode parameter.
    undoGroup.submit(CString());
    return nullptr;
}

}  // namespace qor
