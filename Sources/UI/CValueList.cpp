#include "UI/CValueList.h"

#include "Core/CError.h"

namespace qor {

CObject* CValueList::create() { return new CValueList; }

CError* CValueList::setItems(const CStringList& newItems) {
    items = newItems;
    itemsCopy = newItems;
    if (CError* error = emitEvent("values-changed", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
