#pragma once
// "ui:simple-slider": a flat slider bar over one parameter element; drags,
// wheel turns and resets go through its ".ui-param-controller" child, and
// Alt shows the linked multi-change display. UI thread, except render,
// which only reads what prepare left; owned by the view tree.
#include "Core/CTarget.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"
#include "UI/Controls/CMultiChangeDisplay.h"

namespace qor {

class CUIParamController;

class CSimpleSlider : public CView, public CUIParamUpdateHandler {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CView::operator new;
    using CView::operator delete;

    CSimpleSlider();
    ~CSimpleSlider() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] virtual CError* attrUiStyleShadowHidden(CAttrValue& value);

protected:
    CTarget<CGlobalSettings*> mGlobalSettings;
    CTarget<CMultiChangeDisplay*> mMultiChangeDisplay;
    CUIParamController* mController = nullptr;
    double mValue = 0;  // normalised
    bool mVertical = false;
    bool mShadowHidden = false;
    bool mHighlighted = false;
    double mDragOffsetX = 0;  // pixels
    double mDragOffsetY = 0;
};

}  // namespace qor
