#pragma once
// Drawing of the curve editor: the geometry pass places the points, the
// prepare pass builds a draw list on the UI thread, and render only
// replays that list, on any render thread.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Other/CColorizeState.h"
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qor {

class CControlSurfaceVisual : public CControlSurfaceEvents {
public:
    CControlSurfaceVisual() = default;
    ~CControlSurfaceVisual() override;

    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void render(CRenderJob* job) override;
    bool prepare() override;
    [[nodiscard]] CError* updateVisuals() override;

    // One per drawn point, for colorized bands; owned.
    CPoolList<CColorizeState*> colorStates;
    CColorizeState snapMarkerColorState;
};

}  // namespace qor
