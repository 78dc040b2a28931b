/*
 * Reads the two name lists of a filter definition from its attributes, stopping with an error at
 * the first list that comes out empty.
 */
#include "Audio/CAudioParamFilterDef.h"

#include "Core/CError.h"

namespace qor {

CError* CAudioParamFilterDef::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    getAttrString("src").split(mSourceNames, ',', true, true);
    if (mSourceNames.count() == 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined.");
    }
    // When this check fails, mSourceNames is already filled, so a failed init leaves the object
    // half set.
    getAttrString("dst").split(mDestinationNames, ',', true, true);
    if (mDestinationNames.count() == 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamFilterDef_init_NoDstParams No destination parameters defined.");
    }
    return nullptr;
}

}  // namespace qor
