#pragma once
// "ui:view-color-slot": names the colour of one slot of its parent view. A
// tree object on the UI thread, owned by the view.
#include "Core/CObject.h"

namespace qor {

class CView;

class CViewColorSlot : public CObject {
public:
    static CObject* create();
    [[nodiscard]] CError* init() override;

private:
    CView* mOwner = nullptr;
};

}  // namespace qor
