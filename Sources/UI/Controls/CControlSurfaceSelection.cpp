/*
 * Keeps lists of (layer, point) pairs for one selection key and ties them to the surface's current
 * point. Picking and stepping change the lists and publish the point's number through its layer's
 * selection parameter, but do not set the current point themselves. A band parked by
 * setCurrentBandPair becomes current when commitPendingBand runs. attach has to come first, since
 * much of the work needs the surface and is skipped without it.
 */
#include "UI/Controls/CControlSurfaceSelection.h"

#include <vector>

#include "Core/CError.h"
#include "Core/COrderedMap.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qor {

namespace {

using CDrawnPointList = CControlSurfaceStructs::CDrawnPointList;
using CDrawnPointRecord = CControlSurfaceStructs::CDrawnPointRecord;
using CLayerRecord = CControlSurfaceStructs::CLayerRecord;

// A pair can outlive its point, so both the layer and the index are checked: with 4 points, 0 to 3
// are valid.
bool isValidPair(const CControlSurfaceBase& surface, const CControlSurfaceSelection::CPointPair& pair) {
    const CLayerRecord* layer = surface.getLayer(pair.layer);
    return layer && pair.point >= 0 && pair.point < layer->pointCount;
}

// The target is emptied first, so the two arguments must be different lists.
void copyPairs(CPoolList<CControlSurfaceSelection::CPointPair>& to,
               const CPoolList<CControlSurfaceSelection::CPointPair>& from) {
    to.clear();
    for (const CControlSurfaceSelection::CPointPair& pair : from) to.append(pair);
}

// Closes the gaps in place and keeps the order. If the second of four pairs is invalid, the third
// and fourth move up by one and the count becomes 3.
void keepValid(const CControlSurfaceBase& surface, CPoolList<CControlSurfaceSelection::CPointPair>& pairs) {
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < pairs.count; ++i) {
        if (isValidPair(surface, pairs[i])) pairs[kept++] = pairs[i];
    }
    pairs.count = kept;
}

}  // namespace

void CControlSurfaceSelection::attach(CControlSurfaceBase* owner) { surface = owner; }

void CControlSurfaceSelection::add(CPointPair pair, bool isExplicit) {
    if (!surface || !isValidPair(*surface, pair)) return;
    const CLayerRecord* layer = surface->getLayer(pair.layer);
    // Points that are inactive, hidden or being drawn freehand cannot join the selection, and such
    // a call changes nothing.
    if (layer->isInactive || layer->isPointsHidden || layer->isFreeformDrawing) return;
    if (selected.indexOf(pair) < 0) selected.append(pair);
    // Adding a pair twice does not duplicate it, but the last call decides its explicit mark: a
    // later add that is not explicit takes the mark away.
    const std::int32_t at = explicitlySelected.indexOf(pair);
    if (isExplicit) {
        if (at < 0) explicitlySelected.append(pair);
    } else {
        explicitlySelected.removeAt(at);
    }
}

void CControlSurfaceSelection::remove(CPointPair pair) {
    selected.removeAt(selected.indexOf(pair));
    explicitlySelected.removeAt(explicitlySelected.indexOf(pair));
}

// Empties both selection lists and asks for a redraw. Callers that publish a new point right
// afterwards pass false, so that the parameter does not go through an empty value in between. The
// saved copies stay as they are.
void CControlSurfaceSelection::clear(bool publishNone) {
    selected.clear();
    explicitlySelected.clear();
    if (!surface) return;
    if (publishNone) publishSelected(CPointPair{});
    surface->isCurrentGraphPointDirty = true;
    surface->invalidate();
}

void CControlSurfaceSelection::selectOnly(CPointPair pair) {
    clear(false);
    add(pair, false);
    publishSelected(pair);
}

// Writes the selection number to the parameter of the pair's layer and empties the one of the
// current point's layer. It reads the surface's current point to find the latter, so it must run
// before that point changes.
void CControlSurfaceSelection::publishSelected(CPointPair pair) {
    if (!surface) return;
    const CLayerRecord* currentLayer = surface->getLayer(surface->currentPoint.layer);
    const CLayerRecord* pairLayer = surface->getLayer(pair.layer);
    CUIParam* previous = currentLayer ? currentLayer->uiParamSel : nullptr;
    CUIParam* next = pairLayer ? pairLayer->uiParamSel : nullptr;
    // A parameter that the new band's layer shares keeps its number; it is
    // overwritten below.
    if (previous && previous->getBridge() && (!next || next->getBridge() != previous->getBridge())) {
        previous->setValue(0, -1, CUIParamValues{});
    }
    if (next) {
        CUIParamValues number;
        // Numbers are counted from 1 here, so point 0 is published as 1.
        number[0] = pair.point + 1;
        next->setValue(0, -1, number);
    }
}

// Makes the pair the current band, stores its index in "curpos-band-sel" and adds it to the
// selection. An invalid pair leaves no current band and stores -1.
CError* CControlSurfaceSelection::setCurrentBand(CPointPair pair, bool clearPending) {
    if (!surface) return nullptr;
    if (clearPending) surface->pendingPoint = CPointPair{};
    // Simple XY points have no current band.
    if (surface->isSimpleXYParamMode) return nullptr;
    const CPointPair old = surface->currentPoint;
    if (isValidPair(*surface, pair)) {
        surface->currentPoint = pair;
        if (CError* error = surface->setAttrInt("curpos-band-sel", pair.point, true)) {
            return CError::add(error, QOR_ERR_LOC, surface->getFullName());
        }
        add(surface->currentPoint, false);
    } else {
        if (CError* error = surface->setAttrInt("curpos-band-sel", -1, true)) {
            return CError::add(error, QOR_ERR_LOC, surface->getFullName());
        }
        surface->currentPoint = CPointPair{};
    }
    // The forced update is queued only if the band really changed, so choosing the same band again
    // costs none.
    if (!(surface->currentPoint == old)) {
        if (CViewArea* area = surface->getArea()) area->queueForcedUpdate();
    }
    return nullptr;
}

void CControlSurfaceSelection::setCurrentBandPair(CPointPair pair) {
    if (surface) surface->pendingPoint = pair;
}

CControlSurfaceSelection::CPointPair CControlSurfaceSelection::currentBand() const {
    return surface ? surface->currentPoint : CPointPair{};
}

bool CControlSurfaceSelection::containsParamElement(CUIParam* param, std::int32_t element) const {
    // An empty selection restricts nothing, so every element counts as selected. This comes before
    // the null checks and holds for a null parameter too.
    if (selected.count == 0) return true;
    if (!surface || !param) return false;
    for (const CPointPair& pair : selected) {
        if (pair.point != element) continue;
        const CLayerRecord* layer = surface->getLayer(pair.layer);
        if (layer && (layer->uiParamXY == param || layer->uiParamY == param)) return true;
    }
    return false;
}

bool CControlSurfaceSelection::isSelectedAt(double x, double y) const {
    if (!surface) return false;
    for (const CDrawnPointRecord& drawn : surface->drawnPoints) {
        // The right and lower edges are outside: with hitX 10 and a width of 8, x from 10 to just
        // under 18 hits. Where points overlap, one selected point among them is enough.
        if (x >= drawn.hitX && y >= drawn.hitY && x < drawn.hitX + drawn.hitWidth && y < drawn.hitY + drawn.hitHeight &&
            selected.indexOf(CPointPair{drawn.layer, drawn.point}) >= 0) {
            return true;
        }
    }
    return false;
}

// Copies the selection and the current point ahead of a gesture. The explicit marks are not part
// of the copy.
void CControlSurfaceSelection::saveSelection() {
    if (surface) surface->previousPoint = surface->currentPoint;
    copyPairs(savedSelection, selected);
}

// Puts the saved selection back and publishes the saved point. The copy is used up, so each
// restore needs its own save; a second one would leave nothing selected.
void CControlSurfaceSelection::restoreSelection() {
    copyPairs(selected, savedSelection);
    savedSelection.clear();
    if (surface) publishSelected(surface->previousPoint);
}

// Takes back the points that a segment pick added. The snapshot must have been filled before the
// pick, as pickAt does not do it, and without a picked segment nothing happens.
void CControlSurfaceSelection::restoreFromSnapshot() {
    if (pickedSegment == -1) return;
    copyPairs(selected, selectionBeforeSegmentPick);
    pickedSegment = -1;
    segmentEnds.clear();
}

void CControlSurfaceSelection::selectNextByFrequency(std::int32_t direction) {
    if (!surface || surface->layerCount() == 0) return;
    CPointPair target = surface->currentPoint;
    // With no current point, stepping starts at the first point of the current layer, whatever the
    // direction.
    if (target.isNone()) {
        target = CPointPair{surface->currentLayer, 0};
    } else if (!surface->drawnPoints.empty()) {
        const CDrawnPointList& drawn = surface->drawnPoints;
        // Pixel x stands for frequency; a taken key moves up to the next free
        // one, so points at one x keep their drawing order.
        COrderedMap<std::int64_t, std::int32_t> byX;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(drawn.size()); ++i) {
            // The factor leaves room between neighbouring pixels: two points at pixel 120 get the
            // keys 120000 and 120001, well before 121000 for the next pixel.
            std::int64_t key = static_cast<std::int64_t>(drawn[static_cast<std::size_t>(i)].pixelX) * 1000;
            bool inserted = false;
            auto* node = byX.findOrInsert(key, &inserted);
            while (!inserted) node = byX.findOrInsert(++key, &inserted);
            node->value = i;
        }
        std::vector<CPointPair> order;
        order.reserve(drawn.size());
        // The map is walked in key order, which gives the points from left to right across all
        // drawn layers.
        for (const auto& node : byX) {
            const CDrawnPointRecord& point = drawn[static_cast<std::size_t>(node.value)];
            order.push_back(CPointPair{point.layer, point.point});
        }
        const auto count = static_cast<std::int32_t>(order.size());
        std::int32_t found = -1;
        for (std::int32_t i = 0; i < count && found < 0; ++i) {
            if (order[static_cast<std::size_t>(i)] == surface->currentPoint) found = i;
        }
        // Stepping wraps round: from the last of 5 points, +1 gives 5 and so 0. If the current
        // point is not drawn, found stays -1, and +1 leads to the first point while -1 leads to
        // the last.
        std::int32_t index = found + direction;
        if (index < 0) index = count - 1;
        if (index >= count) index = 0;
        target = order[static_cast<std::size_t>(index)];
        if (!isValidPair(*surface, target)) {
            const CLayerRecord* current = surface->getLayer(surface->currentLayer);
            target.point = direction > 0 ? 0 : (current ? current->pointCount : 0) - 1;
        }
    }
    clear(false);
    add(target, false);
    publishSelected(target);
}

// Selects the point under the pointer, or the nearest segment if no point is hit and segmentPick
// is set. With toggle, a point that is already selected is removed instead.
void CControlSurfaceSelection::pickAt(bool toggle, bool editableOnly, bool segmentPick, double x, double y) {
    if (!surface) return;
    surface->isCurrentGraphPointDirty = true;
    surface->invalidate();
    if (surface->drawnPoints.empty()) return;
    const std::int32_t hit = surface->hitTestPoints(editableOnly, false, false, x, y, 1e10);
    if (hit >= 0) {
        const CDrawnPointRecord& drawn = surface->drawnPoints[static_cast<std::size_t>(hit)];
        const CPointPair pair{drawn.layer, drawn.point};
        if (toggle && selected.indexOf(pair) >= 0) {
            // The published number is emptied only if the removed point is the current one;
            // removing another point leaves it alone.
            if (pair == surface->currentPoint) publishSelected(CPointPair{});
            remove(pair);
        } else {
            publishSelected(pair);
            add(pair, true);
        }
    } else if (segmentPick) {
        pickedSegment = surface->findNearestSegment(editableOnly, x, y);
        if (pickedSegment >= 0) {
            CDragInfo& tracker = surface->dragInfo;
            if (!tracker.isLockX) {
                // The segment moves only vertically from where it was picked.
                tracker.isLockX = true;
                // Each dragged item keeps the x it has at this moment as its locked x. A lock that
                // is already on is left untouched, so its stored values are not overwritten.
                for (CDragItem* item : tracker.items) {
                    item->lockOffset.x = item->offset.x;
                    item->lockFree.x = item->free.x;
                }
            }
            const CControlSurfaceStructs::CSegmentRecord& segment =
                surface->segments[static_cast<std::size_t>(pickedSegment)];
            // Both ends join the selection without an explicit mark, and segmentEnds remembers
            // them separately from points chosen directly.
            add(segment.start, false);
            add(segment.end, false);
            segmentEnds.clear();
            segmentEnds.append(segment.start);
            segmentEnds.append(segment.end);
        }
    }
    surface->updateSliderHighlights();
}

// Removes pairs whose layer or point no longer exists. Needed after points or layers were taken
// away, since the lists hold plain indexes.
void CControlSurfaceSelection::dropInvalid() {
    if (!surface) return;
    keepValid(*surface, selected);
    keepValid(*surface, explicitlySelected);
}

void CControlSurfaceSelection::commitPendingBand() {
    // Both halves of the pair must be set; otherwise no band is waiting.
    if (!surface || surface->pendingPoint.layer == -1 || surface->pendingPoint.point == -1) return;
    if (CError* error = setCurrentBand(surface->pendingPoint, false)) {
        CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, surface->getFullName()));
    }
    surface->requestExportedReadoutsUpdate();
    if (CError* error = surface->updateCurrentGraphPoint(false)) {
        CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, surface->getFullName()));
    }
    // Cleared last and also after an error, so a band that failed is not tried again in the next
    // pass.
    surface->pendingPoint = CPointPair{};
}

}  // namespace qor
