/*
 * Runs the audition of a temporary band across several parameter groups. The settings are read
 * first, which also stores the surface that the other methods work through. Starting a sweep
 * collects the groups, adds a point in those that have room and records it by group; that map is
 * what says a sweep is running. Ending it removes those points, then puts back the unit labels and
 * the current layer and clears the graph flags.
 */
#include "UI/Controls/CControlSurfaceSweep.h"

#include <deque>

#include "Core/CError.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurfaceBase.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/CGraph.h"

namespace qor {

namespace {

const char* const kFilterModeAttr = "temp-point-filter-mode";

// One temporary point to remove, with every group it was added in.
struct CRemoval {
    CControlSurfaceSweep::CPointPair pair;
    CPoolList<std::int32_t> groups;
};

}  // namespace

CControlSurfaceSweep::~CControlSurfaceSweep() { groupList.unbind(); }

void CControlSurfaceSweep::readTempPointSettings(CControlSurfaceBase* owner) {
    // The sweep methods reach the surface through this pointer without a null test, so this call
    // has to come before them.
    surface = owner;
    // Without the attribute there is no mode to give: filter mode 0 would
    // audition a band that is switched off.
    tempFilterMode = owner->hasAttr(kFilterModeAttr) ? owner->getAttrInt(kFilterModeAttr) : -1;
    if (tempFilterMode != -1) {
        groupList.bind(owner, CString::empty, CString::empty, nullptr, "temp-point-audio-groups");
        groupList.setRequired(true);
    }
    // Without a named layer none is temporary (-1): layer 0 would lose its
    // fixed end anchors and its simple-xy removal.
    tempLayer = owner->findLayerByName(owner->getAttrString("temp-point-layer-name"));
}

void CControlSurfaceSweep::collectSweepGroups() {
    sweepGroups.clear();
    // Left unbound without a filter mode: nothing to resolve, nothing logged.
    CValueList* list = groupList.getOwner() ? groupList.find() : nullptr;
    if (!list) return;
    for (const CString* item : list->items) {
        // In "Left;3" the last semicolon is at 4 and the tail "3" gives group 2. An item without a
        // semicolon is skipped, and a repeated group is kept once.
        const std::int32_t at = item->findLast(";");
        if (at < 0) continue;
        // Stored 1-based; a tail that is no positive number names no group.
        const std::int32_t group = CString(*item, at + 1, item->length() - at - 1).toInt(0) - 1;
        if (group >= 0 && sweepGroups.indexOf(group) < 0) sweepGroups.append(group);
    }
    // The current layer's group joins the sweep even if no item lists it: beginSweep makes a
    // draggable point only for a current group found in this list.
    const CControlSurfaceBase::CLayerRecord* layer = surface->getLayer(surface->currentLayer);
    if (layer && layer->uiParamCount) {
        const std::int32_t group = layer->uiParamCount->getCurrentGroup();
        if (sweepGroups.indexOf(group) < 0) sweepGroups.append(group);
    }
}

// Success and an added point are separate answers: a full group, or an addPoint that leaves
// lastAddedPoint at none, returns null with added false. With count 8 and maximum 8 nothing is
// added; with count 7 addPoint is called.
CError* CControlSurfaceSweep::addTempPoint(std::int32_t group, double x, double y, bool& added) {
    added = false;
    const std::int32_t layer = surface->currentLayer;
    const CControlSurfaceBase::CLayerRecord* record = surface->getLayer(layer);
    if (record && record->uiParamCount) {
        std::int32_t count = 0;
        std::int32_t maximum = 0;
        if (CError* error = surface->getPointCount(layer, count, maximum, group))
            return CError::add(error, QOR_ERR_LOC, surface->getFullName());
        // A full group has no element left for the temporary band.
        if (count >= maximum) return nullptr;
    }
    if (CError* error = surface->addPoint(layer, true, group, x, y))
        return CError::add(error, QOR_ERR_LOC, surface->getFullName());
    if (surface->lastAddedPoint.isNone()) return nullptr;
    tempPoints.findOrInsert(group)->value = surface->lastAddedPoint;
    added = true;
    return nullptr;
}

CError* CControlSurfaceSweep::findUnitLabels(CObject*& labelX, CObject*& labelY) {
    labelX = nullptr;
    labelY = nullptr;
    if (CError* error = surface->findObjectByAttr("label-units-x", labelX, true))
        return CError::add(error, QOR_ERR_LOC, surface->getFullName());
    if (CError* error = surface->findObjectByAttr("label-units-y", labelY, true))
        return CError::add(error, QOR_ERR_LOC, surface->getFullName());
    return nullptr;
}

// Without a graph there is nothing to switch, and that is no error. The sweep-mode flag is touched
// only in simple-xy mode.
CError* CControlSurfaceSweep::setGraphFlags(std::int32_t on) {
    auto* graph = dynamic_cast<CGraph*>(surface->graph.find());
    if (!graph) return nullptr;
    if (CError* error = graph->setAttrInt("is-sum-ignores-current-graph", on, true))
        return CError::add(error, QOR_ERR_LOC, surface->getFullName());
    if (surface->isSimpleXYParamMode) {
        if (CError* error = graph->setAttrInt("is-sweep-mode", on, true))
            return CError::add(error, QOR_ERR_LOC, surface->getFullName());
    }
    return nullptr;
}

CError* CControlSurfaceSweep::beginSweep(double x, double y) {
    // Switched before the groups are collected, because collectSweepGroups, addTempPoint and the
    // lookup of the current group all read currentLayer.
    if (surface->isSimpleXYParamMode) {
        savedCurrentLayer = surface->currentLayer;
        surface->currentLayer = tempLayer;
    }
    tempPoints.destroy();
    currentTempPoint = CPointPair{};
    collectSweepGroups();

    // The current group's point goes last: it is the one the drag moves.
    const std::int32_t current = surface->getLayerGroup(surface->currentLayer);
    bool added = false;
    for (const std::int32_t group : sweepGroups) {
        if (group == current) continue;
        if (CError* error = addTempPoint(group, x, y, added)) return error;
    }
    // If the current group is full, points in the other groups stay, but currentTempPoint remains
    // none and the selection is left as it was.
    if (sweepGroups.indexOf(current) >= 0) {
        if (CError* error = addTempPoint(current, x, y, added)) return error;
        if (added) {
            currentTempPoint = surface->lastAddedPoint;
            surface->selection->clear(true);
            surface->selection->add(currentTempPoint, true);
        }
    }
    // No group took a point, so the layer switch is undone here and the labels and graph are never
    // touched.
    if (tempPoints.count() == 0) {
        if (surface->isSimpleXYParamMode) {
            surface->currentLayer = savedCurrentLayer;
            savedCurrentLayer = -1;
        }
        return nullptr;
    }

    CObject* labelX = nullptr;
    CObject* labelY = nullptr;
    if (CError* error = findUnitLabels(labelX, labelY)) return error;
    // Kept before the titles are overwritten below; endSweep writes them back.
    savedTitleX = labelX->getAttrString("title");
    savedTitleY = labelY->getAttrString("title");
    if (CError* error = labelX->setAttribute("title", CString("Hz"), true))
        return CError::add(error, QOR_ERR_LOC, surface->getFullName());
    if (CError* error = labelY->setAttribute("title", CString("dB"), true))
        return CError::add(error, QOR_ERR_LOC, surface->getFullName());
    return setGraphFlags(1);
}

CError* CControlSurfaceSweep::endSweep() {
    std::deque<CRemoval> removals;
    for (const auto& node : tempPoints) {
        const CPointPair pair = node.value;
        const CControlSurfaceBase::CLayerRecord* layer = surface->getLayer(pair.layer);
        if (!layer) continue;
        // The next sweep starts with the bandwidth the user left on this one.
        if (pair == currentTempPoint && layer->uiParamBW) tempBandwidth = layer->uiParamBW->getValues(pair.point)[0];
        // Groups that share a pair are merged into one removal: if groups 0 and 2 both hold layer
        // 1, point 4, removePoint is called once for that pair with the list 0, 2.
        CRemoval* removal = nullptr;
        for (CRemoval& r : removals) {
            if (r.pair == pair) removal = &r;
        }
        if (!removal) {
            removal = &removals.emplace_back();
            removal->pair = pair;
        }
        removal->groups.append(node.key);
    }
    for (const CRemoval& removal : removals) {
        if (CError* error = surface->removePoint(removal.pair, true, -1, false, &removal.groups))
            return CError::add(error, QOR_ERR_LOC, surface->getFullName());
    }
    // Cleared only after every removal has succeeded, because a non-empty map is what isSweeping
    // reports.
    tempPoints.destroy();
    currentTempPoint = CPointPair{};

    CObject* labelX = nullptr;
    CObject* labelY = nullptr;
    if (CError* error = findUnitLabels(labelX, labelY)) return error;
    if (CError* error = labelX->setAttribute("title", savedTitleX, true))
        return CError::add(error, QOR_ERR_LOC, surface->getFullName());
    if (CError* error = labelY->setAttribute("title", savedTitleY, true))
        return CError::add(error, QOR_ERR_LOC, surface->getFullName());
    // A value below 0 means no layer was saved, so it goes back to -1 once it has been used.
    if (surface->isSimpleXYParamMode && savedCurrentLayer >= 0) {
        surface->currentLayer = savedCurrentLayer;
        savedCurrentLayer = -1;
    }
    return setGraphFlags(0);
}

}  // namespace qor
