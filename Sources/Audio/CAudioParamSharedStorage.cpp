/*
 * Reads from a definition element which parameter is shared, under which data name and in which
 * application-data store. The three attributes are checked in that order and the first missing or
 * unknown one ends init with an error. The store is borrowed from the framework, so nothing here
 * frees it.
 */
#include "Audio/CAudioParamSharedStorage.h"

#include "Core/Application.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"
#include "Core/CError.h"

namespace qor {

CObject* CAudioParamSharedStorage::create() { return new CAudioParamSharedStorage; }

CError* CAudioParamSharedStorage::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());

    mParamName = getAttrString("param");
    if (mParamName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamSharedStorage_init_InvalidParamName Invalid parameter name specified.");
    }
    mDataName = getAttrString("data-name");
    if (mDataName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamSharedStorage_init_InvalidDataName Invalid shared data name specified.");
    }
    // A missing attribute matches none of the three names and ends in the error branch as well.
    // The store pointer itself is not checked, because it may be null while the framework's stores
    // are not set up.
    const CString& type = getAttrString("storage-type");
    if (type.equals("local")) {
        mStore = getAppDataLocal();
    } else if (type.equals("group")) {
        mStore = getAppDataGroup();
    } else if (type.equals("global")) {
        mStore = getAppDataGlobal();
    } else {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamSharedStorage_init_InvalidStorageType Invalid storage type \"%1\" "
                           "specified.",
                           type);
    }
    return nullptr;
}

}  // namespace qor
