#include "UI/Controls/CControlSurfaceVisual.h"

#include "Core/CError.h"
#include "UI/Controls/CControlSurfaceSelection.h"

namespace qor {

CControlSurfaceVisual::~CControlSurfaceVisual() {
    for (CColorizeState* state : colorStates) delete state;
    colorStates.clear();
}

CError* CControlSurfaceVisual::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CControlSurfaceEvents::handleViewAreaUpdate(total, clip)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

void CControlSurfaceVisual::render(CRenderJob* /*job*/) {}

bool CControlSurfaceVisual::prepare() {
    if (selection && !pendingPoint.isNone()) selection->commitPendingBand();
    return false;
}

CError* CControlSurfaceVisual::updateVisuals() { return nullptr; }

}  // namespace qor
