#pragma once
// The "audio:param-shared-storage" child of a process definition: one
// parameter of the process kept in step with an application-data item of the
// local, group or global store. Read once while the document loads, then
// read-only; process creation hands it to the collector.
#include "Core/CObject.h"
#include "Core/CString.h"

namespace qor {

class CAppData;

class CAudioParamSharedStorage : public CObject {
public:
    CAudioParamSharedStorage() = default;
    ~CAudioParamSharedStorage() override = default;

    static CObject* create();

    // Reads "param", "data-name" and "storage-type".
    [[nodiscard]] CError* init() override;

    // Relative to the process that uses the definition.
    const CString& getParamName() const { return mParamName; }
    const CString& getDataName() const { return mDataName; }
    // Null while the framework's stores are not set up.
    CAppData* getStore() const { return mStore; }

private:
    CString mParamName;
    CString mDataName;
    CAppData* mStore = nullptr;
};

}  // namespace qor
