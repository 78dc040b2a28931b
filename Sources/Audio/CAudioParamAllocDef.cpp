/*
 * Reads the object's attributes in a fixed order and stops at the first failure: base init, then
 * the name, then the index, then the three flags, so after an error the attributes not yet reached
 * keep their defaults.
 */
#include "Audio/CAudioParamAllocDef.h"

#include "Core/CError.h"

namespace qor {

// The new object has an empty name until init has succeeded on it.
CObject* CAudioParamAllocDef::create() { return new CAudioParamAllocDef; }

CError* CAudioParamAllocDef::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mParamName = getAttrString("param-name");
    if (mParamName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name specified.");
    }
    mIndex = getAttrInt("index");
    // Index 0 passes; −1 ends init here.
    if (mIndex < 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamAllocDef_init_InvalidIndex Invalid parameter's '%1' index '%2' "
                           "specified.",
                           mParamName, CString::fromInt(mIndex));
    }
    mUseAllGroups = getAttrBool("use-all-groups");
    mUseAllElements = getAttrBool("use-all-elements");
    mSmoothUpdate = getAttrBool("is-smooth-update");
    return nullptr;
}

}  // namespace qor
