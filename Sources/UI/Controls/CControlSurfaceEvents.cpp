#include "UI/Controls/CControlSurfaceEvents.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "UI/CFileDialog.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurfaceSelection.h"

namespace qor {

CControlSurfaceEvents::~CControlSurfaceEvents() {
    freqNotifyTimerLink.unbind();
    touchedParams.clear();
    dynamicsStarts.clear();
    bandwidthStarts.clear();
}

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
    if (on == isColorizedBands) return nullptr;
    isColorizedBands = on;
    if (!isSimpleXYParamMode) requestExportedReadoutsUpdate();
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

CError* CControlSurfaceEvents::attrUiStyleShadowHidden(CAttrValue& value) {
    isShadowHidden = value.getBool(false);
    invalidate();
    return nullptr;
}

CError* CControlSurfaceEvents::attrUpdateFps(CAttrValue& value) {
    const std::int32_t fps = value.getInt(0);
    CObject* timer = updateTimer.find();
    if (fps <= 0) {
        if (timer) {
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

double viewLength(CView* view, bool vertical) {
    const CViewArea* area = view->getArea();
    if (!area) return 0.0;
    return vertical ? area->totalRect.h : area->totalRect.w;
}

}  // namespace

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

void CControlSurfaceEvents::scrollToKeepVisible(bool first, double x, double y) {
    constexpr double kMargin = 20.0;
    CView* views[2] = {scrollerViewX.find(), scrollerViewY.find()};
    for (std::int32_t axis = 0; axis < 2; ++axis) {
        CView* view = views[axis];
        if (!view) continue;
        double current = 0.0, visible = 1.0;
        readScrollRange(view, axis == 1, current, visible);
        const double s = first ? current : scrollOffsets[axis];
        const double length = viewLength(view, axis == 1);
        if (length < 0.1) continue;
        const double p = (axis == 0 ? x : 1.0 - y) * length;
        double target = 0.0;
        if (p > s * length + visible * length - kMargin) {
            target = (p + kMargin - visible * length) / length;
        } else if (s * length + kMargin > p) {
            target = (p - kMargin) / length;
        } else {
            continue;
        }
        target = std::max(target, 0.0);
        if (target + visible > 1.0) target = 1.0 - visible;
        scrollOffsets[axis] = target;
    }
}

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
        if (CMinMax::nearlyEqual(next, stored)) continue;
        if (CError* error = view->setAttrDouble(name, next, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
        changed = true;
    }
    if (!changed) isAutoScrollActive = false;
    return nullptr;
}

CError* CControlSurfaceEvents::updateSelectionRect(double x, double y) {
    rectPointerPosition[0] = x > rectPressPosition[0] ? x + 1.0 : x;
    rectPointerPosition[1] = y > rectPressPosition[1] ? y + 1.0 : y;
    const double x0 = rectPressPosition[0], y0 = rectPressPosition[1];
    const double x1 = rectPointerPosition[0], y1 = rectPointerPosition[1];
    selectionRect = CViewRect{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)};
    if (selectionSubArea >= 0) {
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
    if (CError* error = label->setAttrInt("is-hidden", hidden ? 1 : 0, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (!hidden) {
        if (CViewArea* area = label->getArea()) {
            const double k = uiScale() * area->pixelScaleValue();
            area->setOuterBorderLeft(selectionRect.x + 4.0 * k);
            area->setOuterBorderTop(selectionRect.y + k);
        }
    }
    return nullptr;
}

CError* CControlSurfaceEvents::onAutoScrollTimer() {
    if (isSliderMode || isBandwidthDragActive || isDynamicsDragActive || isFreehandActive) return nullptr;
    const CViewArea* area = getArea();
    if (!area || area->totalRect.w < 0.1 || area->totalRect.h < 0.1) return nullptr;
    const double width = area->totalRect.w, height = area->totalRect.h;
    if (isRectDragActive) {
        double px = 0.0, py = 0.0;
        getMousePosition(px, py, false, true);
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
    if (const CPointRecord* point = getPointRecord(currentPoint)) scrollToKeepVisible(first, point->x, point->y);
    if (CError* error = applyScrollTargets()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onCopyGroup(CAttrMap& args) {
    // Only a group number the user could mean is copied to: anything else
    // would write into a group that does not exist.
    bool isNumber = false;
    const std::int32_t target = args.getString("text").trim().toInt(0, &isNumber) - 1;
    CAudioInterfaceClient* client = interfaceClient.find();
    if (!isNumber || !client || target < 0 || target >= client->getGroupCount()) return nullptr;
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

CError* CControlSurfaceEvents::onFreqNotifyTimer() {
    if (freqNotifyObject) {
        freqNotifyObject->postReleaseChild();
        freqNotifyObject = nullptr;
    }
    return nullptr;
}

namespace {

bool isSameLink(const CTargetBase& a, const CTargetBase& b) {
    return a.getAttrName().equals(b.getAttrName()) && a.getDefaultPath().equals(b.getDefaultPath()) &&
           a.getReceiver() == b.getReceiver() && a.isRequired() == b.isRequired() &&
           a.getChangeEvent().equals(b.getChangeEvent()) && a.getOwner() == b.getOwner();
}

}  // namespace

CError* CControlSurfaceEvents::onMinMaxUpdate(CAttrMap& args) {
    const CString& sender = args.getString("sender");
    CTarget<CMinMax*> changed;
    changed.bind(this, sender);
    if (!changed.find()) {
        const CString text = sender.narrowCopy();
        CConsole::printLineAbout(getFullName(), "Unable to find min/max object: %s", text.c_str());
        return nullptr;
    }
    for (std::int32_t i = 0; i < layers.count; ++i) {
        CLayerRecord* record = layers[i];
        const bool onX = isSameLink(record->minMaxX, changed);
        const bool onY = isSameLink(record->minMaxY, changed);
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
    if (isBandwidthDragActive) return nullptr;
    isBandwidthDragActive = true;
    bandwidthDragInfo.startDrag(this, nullptr, 0, true, false);
    bandwidthStarts.clear();
    if (!selection) return nullptr;
    for (const CPointPair& pair : selection->selected) {
        const CPointRecord* point = getPointRecord(pair);
        bandwidthStarts.append(point ? point->bandwidth : 0.0);
    }
    return nullptr;
}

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

CError* CControlSurfaceEvents::prepareGroupDrag(bool withGrabOffset) {
    grabOffset[0] = grabOffset[1] = 0.0;
    double gx = 0.0, gy = 0.0;
    if (withGrabOffset && getReadoutPointPosition(gx, gy)) {
        grabOffset[0] = pressPosition[0] - gx;
        grabOffset[1] = pressPosition[1] - gy;
    }
    groupDragStarts.clear();
    for (CLayerRecord* record : layers) {
        for (CPointRecord* point : record->points) point->dragItem = 0;
    }
    double minX = 1.0, maxX = 0.0, minY = 1.0, maxY = 0.0;  // y counted downward
    if (selection) {
        for (const CPointPair& pair : selection->selected) {
            groupDragStarts.append(CGroupDragStart{});
            CPointRecord* point = getPointRecord(pair);
            if (!point) continue;
            CGroupDragStart& start = groupDragStarts[groupDragStarts.count - 1];
            start.x = std::clamp(point->x, 0.0, 1.0);
            start.y = isGlued ? point->lookupY : std::clamp(point->y, 0.0, 1.0);
            dragInfo.addItem();
            point->dragItem = dragInfo.items.count - 1;
            minX = std::min(minX, start.x);
            maxX = std::max(maxX, start.x);
            minY = std::min(minY, 1.0 - start.y);
            maxY = std::max(maxY, 1.0 - start.y);
        }
    }
    const CViewRect moved{plotRect.x + minX * plotRect.w, plotRect.y + minY * plotRect.h, (maxX - minX) * plotRect.w,
                          (maxY - minY) * plotRect.h};
    CViewRect outer = plotRect;
    if (CLayerRecord* record = isGlued ? getLayer(currentLayer) : nullptr) {
        CMinMax* range = record->minMaxY.find();
        if (range && record->uiParamY) {
            const double lo = range->min, hi = range->max;
            const double a = record->uiParamY->normalizedToDisplay(0, 0.0);
            const double b = record->uiParamY->normalizedToDisplay(0, 1.0);
            if (hi != lo) {
                outer.y = (a - lo) / (hi - lo) * plotRect.h;
                outer.h = ((b - lo) - (a - lo)) / (hi - lo) * plotRect.h;
            }
        }
    }
    dragInfo.setLimitsFromRects(outer, moved);
    return nullptr;
}

CError* CControlSurfaceEvents::onSelNext() {
    if (!isSimpleXYParamMode && selection) selection->selectNextByFrequency(1);
    return nullptr;
}

CError* CControlSurfaceEvents::onSelPrev() {
    if (!isSimpleXYParamMode && selection) selection->selectNextByFrequency(-1);
    return nullptr;
}

CError* CControlSurfaceEvents::onToggleFreeformDrawing(CAttrMap& /*args*/) {
    const CLayerRecord* record = getLayer(currentLayer);
    if (!record) return nullptr;
    if (CError* error = setFreeformDrawing(currentLayer, !record->isFreeformDrawing))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onUnholdTimer() {
    if (CError* error = unholdUpdates()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onPopupResult(CAttrMap& args) {
    if (CError* error = CView::onPopupResult(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (!selection) return nullptr;
    // Writing a filter mode notifies the layer, which may change the selection.
    std::vector<CPointPair> pairs(selection->selected.begin(), selection->selected.end());
    const std::int32_t index = args.getInt("index", 0);
    for (const CPointPair& pair : pairs) {
        CLayerRecord* record = getLayer(pair.layer);
        if (!record || !getPointRecord(pair)) continue;
        auto* list = dynamic_cast<CValueList*>(findObject(record->filterModeListPath));
        if (!list) continue;
        const std::int32_t d = index - list->fixedCount;
        if (d == (isSimpleXYParamMode ? -1 : -2)) {
            if (CError* error = removePoint(pair, false, -1, true)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
            return nullptr;
        }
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
    isExportedReadoutsUpdatePending = false;
    if (CError* error = updateExportedReadouts()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CControlSurfaceEvents::onUpdateTimer() {
    if (CError* error = commitPendingEdits()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
