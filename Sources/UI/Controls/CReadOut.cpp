#include "UI/Controls/CReadOut.h"

#include "Core/CError.h"

namespace qor {

CReadOut::CReadOut() = default;

CReadOut::~CReadOut() = default;

CObject* CReadOut::create() { return new CReadOut; }

void CReadOut::initHandlerTable(CHandlerTable* table) {
    CTextView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "element", CReadOut, attrElement);
}

CError* CReadOut::attrElement(CAttrValue& /*value*/) { return nullptr; }

}  // namespace qor
