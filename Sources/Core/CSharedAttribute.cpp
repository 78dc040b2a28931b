/*
 * Ties an attribute of this object to a named value in one of three application data stores.
 * Initialisation picks the store, settles the names and the default, attaches the listener and
 * then loads the value into the attribute. The "update" event runs the same load again, while
 * storing writes a given value to the store under the same name. The listener is detached on
 * unbinding and again on destruction.
 */
#include "Core/CSharedAttribute.h"

#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"
#include "Core/CError.h"

namespace qor {

CSharedAttribute::CSharedAttribute() : mListener(this) {}

CSharedAttribute::~CSharedAttribute() {
    // No save may reach this object while its members go.
    mListener.detach();
}

CObject* CSharedAttribute::create() { return new CSharedAttribute; }

void CSharedAttribute::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "update", CSharedAttribute, loadValue);
}

CError* CSharedAttribute::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());

    const CString storageType = getAttrString("storage-type");
    CAppData* store = nullptr;
    if (storageType.equals("local")) {
        store = getAppDataLocal();
    } else if (storageType.equals("group")) {
        store = getAppDataGroup();
    } else if (storageType.equals("global")) {
        store = getAppDataGlobal();
    } else {
        // A missing or misspelt type ends here, before mStore is set or the listener attached.
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CSharedAttribute_init_InvalidStorageType Invalid storage type \"%1\" "
                                   "specified."),
                           storageType);
    }
    mStore = store;

    mAttributeName = getAttrString("attribute");
    if (mAttributeName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CSharedAttribute_init_NoAttribute No attached attribute name specified."));
    }
    mDataName = getAttrString("data-name");
    if (mDataName.isEmpty()) mDataName = getShortName();
    mDefaultValue = getAttrString("def-value");

    // Needs the final data name, so it follows the fallback to the short name above. If the load
    // below fails, the listener stays attached until unbindAll() or the destructor detaches it.
    mListener.attachOwner(mStore, mDataName);
    if (CError* error = loadValue()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CSharedAttribute::unbindAll() {
    mListener.detach();
    return CObject::unbindAll();
}

CError* CSharedAttribute::loadValue() {
    const CString value = CAppData::loadString(mStore, mDataName, mDefaultValue);
    if (CError* error = setAttribute(mAttributeName, value, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// Writes to the store only and leaves the attached attribute as it is. The result is null even
// when the save failed.
CError* CSharedAttribute::storeValue(const CString& value) {
    // Callers have nothing to do about a failed save; it is left in the log.
    CError::printAndDestroy(CAppData::saveString(mStore, mDataName, value, this));
    return nullptr;
}

}  // namespace qor
