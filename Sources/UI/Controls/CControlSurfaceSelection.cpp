#include "UI/Controls/CControlSurfaceSelection.h"

#include "Core/CError.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qor {

namespace {

bool isValidPair(const CControlSurfaceBase& surface, const CControlSurfaceSelection::CPointPair& pair) {
    const CControlSurfaceStructs::CLayerRecord* layer = surface.getLayer(pair.layer);
    return layer && pair.point >= 0 && pair.point < layer->pointCount;
}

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
    const CControlSurfaceStructs::CLayerRecord* layer = surface->getLayer(pair.layer);
    if (layer->isInactive || layer->isPointsHidden || layer->isFreeformDrawing) return;
    if (selected.indexOf(pair) < 0) selected.append(pair);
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

void CControlSurfaceSelection::clear(bool /*publishNone*/) {}

void CControlSurfaceSelection::selectOnly(CPointPair /*pair*/) {}

void CControlSurfaceSelection::publishSelected(CPointPair /*pair*/) {}

CError* CControlSurfaceSelection::setCurrentBand(CPointPair /*pair*/, bool /*clearPending*/) { return nullptr; }

void CControlSurfaceSelection::setCurrentBandPair(CPointPair pair) {
    if (surface) surface->pendingPoint = pair;
}

CControlSurfaceSelection::CPointPair CControlSurfaceSelection::currentBand() const {
    return surface ? surface->currentPoint : CPointPair{};
}

bool CControlSurfaceSelection::containsParamElement(CUIParam* /*param*/, std::int32_t /*element*/) const {
    return true;
}

bool CControlSurfaceSelection::isSelectedAt(double /*x*/, double /*y*/) const { return false; }

void CControlSurfaceSelection::saveSelection() {}

void CControlSurfaceSelection::restoreSelection() {}

void CControlSurfaceSelection::restoreFromSnapshot() {}

void CControlSurfaceSelection::selectNextByFrequency(std::int32_t /*direction*/) {}

void CControlSurfaceSelection::pickAt(bool /*toggle*/, bool /*editableOnly*/, bool /*segmentPick*/, double /*x*/,
                                      double /*y*/) {}

void CControlSurfaceSelection::dropInvalid() {
    if (!surface) return;
    keepValid(*surface, selected);
    keepValid(*surface, explicitlySelected);
}

void CControlSurfaceSelection::commitPendingBand() {
    if (!surface || surface->pendingPoint.layer == -1 || surface->pendingPoint.point == -1) return;
    if (CError* error = setCurrentBand(surface->pendingPoint, false)) {
        CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, surface->getFullName()));
    }
    surface->requestExportedReadoutsUpdate();
    if (CError* error = surface->updateCurrentGraphPoint(false)) {
        CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, surface->getFullName()));
    }
    surface->pendingPoint = CPointPair{};
}

}  // namespace qor
