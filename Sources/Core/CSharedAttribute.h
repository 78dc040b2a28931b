#pragma once
// Tree object "core:shared-attribute": mirrors one application-data item in
// one of its own attributes, so that a user setting outlives the process and
// is the same in every root. A save of the item by anyone reaches every
// mirror through a posted "update" on the mirror's own thread. Owned by its
// parent; storeValue may be called from any thread.
#include "Core/CObject.h"
#include "Core/CSharedAttributeListener.h"
#include "Core/CString.h"

namespace qor {

class CAppData;

class CSharedAttribute : public CObject {
public:
    CSharedAttribute();
    ~CSharedAttribute() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // Reads the configuration, watches the item and loads its value.
    [[nodiscard]] CError* init() override;
    // Stops watching, then unbinds like any object.
    CError* unbindAll() override;

    // Sets the mirrored attribute from the store (the item, or the default).
    [[nodiscard]] virtual CError* loadValue();
    // Saves `value` as the item; every mirror of it (this one included)
    // follows through its "update". Never fails: a failed save is logged.
    [[nodiscard]] CError* storeValue(const CString& value);

    CAppData* getStore() const { return mStore; }
    const CString& getAttributeName() const { return mAttributeName; }
    const CString& getDataName() const { return mDataName; }
    const CString& getDefaultValue() const { return mDefaultValue; }

private:
    CSharedAttributeListener mListener;
    CAppData* mStore = nullptr;
    CString mAttributeName;
    CString mDataName;
    CString mDefaultValue;
};

}  // namespace qor
