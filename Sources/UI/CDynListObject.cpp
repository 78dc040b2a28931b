/*
 * Drops the cached item records before announcing a change, so listeners that query refill them.
 */
#include "UI/CDynListObject.h"

#include "Core/CError.h"

namespace qor {

CError* CDynListObject::notifyListUpdated() {
    itemCache.destroy();
    if (CError* error = emitEvent("dynamic-list-updated", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
