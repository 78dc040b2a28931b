#include "UI/Controls/CMultiChangeDisplay.h"

#include "Core/CError.h"

namespace qor {

CMultiChangeDisplay::CMultiChangeDisplay() = default;

CMultiChangeDisplay::~CMultiChangeDisplay() {
    mOwner.unbind();
    mController.unbind();
}

CObject* CMultiChangeDisplay::create() { return new CMultiChangeDisplay; }

void CMultiChangeDisplay::initHandlerTable(CHandlerTable* table) {
    CFrame::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "element", CMultiChangeDisplay, attrElement);
    QOR_ATTR_HANDLER(table, "offset-y", CMultiChangeDisplay, attrOffsetY);
}

CError* CMultiChangeDisplay::attrOffsetY(CAttrValue& /*value*/) { return nullptr; }
CError* CMultiChangeDisplay::attrElement(CAttrValue& /*value*/) { return nullptr; }

}  // namespace qor
