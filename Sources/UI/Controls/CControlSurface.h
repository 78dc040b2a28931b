#pragma once
// "ui:control-surface": the curve editor, on which the user edits the
// control points of its layers. UI thread only; the view tree owns it.
#include "UI/Controls/CControlSurfaceVisual.h"

namespace qor {

class CControlSurface : public CControlSurfaceVisual {
public:
    CControlSurface() = default;
    ~CControlSurface() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);
};

}  // namespace qor
