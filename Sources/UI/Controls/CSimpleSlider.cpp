#include "UI/Controls/CSimpleSlider.h"

#include "Core/CError.h"

namespace qor {

CSimpleSlider::CSimpleSlider() = default;

CSimpleSlider::~CSimpleSlider() {
    mGlobalSettings.unbind();
    mMultiChangeDisplay.unbind();
}

CObject* CSimpleSlider::create() { return new CSimpleSlider; }

void CSimpleSlider::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "ui-style-shadow-hidden", CSimpleSlider, attrUiStyleShadowHidden);
}

CError* CSimpleSlider::attrUiStyleShadowHidden(CAttrValue& /*value*/) { return nullptr; }

}  // namespace qor
