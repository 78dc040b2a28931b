#include "UI/Controls/CControlSurfaceEvents.h"

#include <vector>

#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "UI/CFileDialog.h"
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

CError* CControlSurfaceEvents::onAutoScrollTimer() { return nullptr; }

CError* CControlSurfaceEvents::onCopyGroup(CAttrMap& /*args*/) { return nullptr; }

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

CError* CControlSurfaceEvents::onMinMaxUpdate(CAttrMap& /*args*/) { return nullptr; }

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

CError* CControlSurfaceEvents::onReset(CAttrMap& /*args*/) { return nullptr; }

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
