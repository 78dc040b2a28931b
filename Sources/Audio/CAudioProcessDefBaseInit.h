#pragma once
// First layer of every process definition: sorts the definition's children
// into the lists process creation reads (module parameters by key, renames,
// shared storages, parameter filters, parameter definitions with their names
// relative to the process). Filled once while the document loads, then
// read-only; the lists point at children the definition owns.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CAudioParamAllocDef;
class CAudioParamDef;
class CAudioParamFilterDef;
class CAudioParamRemapDef;
class CAudioParamSharedStorage;

class CAudioProcessDefBaseInit : public CObject {
public:
    // A shared storage and the name of its parameter relative to the process
    // (".name" or ".group.name").
    struct CSharedStorageEntry : CCheckedObject {
        CAudioParamSharedStorage* storage = nullptr;
        CString relativeName;
    };
    // A filter and the suffix of the names it resolves ("" or ".group").
    struct CFilterEntry : CCheckedObject {
        CAudioParamFilterDef* filter = nullptr;
        CString scopePath;
    };
    // A parameter definition and its name relative to the process.
    struct CParamEntry : CCheckedObject {
        CAudioParamDef* param = nullptr;
        CString relativeName;
    };

    using CModuleParamMap = COrderedMap<std::int32_t, CAudioParamAllocDef*>;

    CAudioProcessDefBaseInit() = default;
    ~CAudioProcessDefBaseInit() override;

    // Sorts the children (after the base step).
    [[nodiscard]] CError* initChilds() override;

    // "audio:param-alloc" children by their "index"; the last one of an
    // index wins.
    const CModuleParamMap& getModuleParams() const { return mModuleParams; }
    CAudioParamAllocDef* findModuleParam(std::int32_t index) const;

    std::int32_t getRemapCount() const { return mRemaps.count; }
    CAudioParamRemapDef* getRemap(std::int32_t i) const { return mRemaps[i]; }

    std::int32_t getSharedStorageCount() const { return mSharedStorages.count; }
    const CSharedStorageEntry& getSharedStorage(std::int32_t i) const { return *mSharedStorages[i]; }

    std::int32_t getFilterCount() const { return mFilters.count; }
    const CFilterEntry& getFilter(std::int32_t i) const { return *mFilters[i]; }

    std::int32_t getParamCount() const { return mParams.count; }
    const CParamEntry& getParam(std::int32_t i) const { return *mParams[i]; }
    // The parameter definition of a relative name (".gain"), or null.
    CAudioParamDef* findParamDef(const CString& relativeName) const;

private:
    void appendSharedStorage(CAudioParamSharedStorage* storage, const CString& relativeName);
    void appendFilter(CAudioParamFilterDef* filter, const CString& scopePath);
    void appendParam(CAudioParamDef* param, const CString& relativeName);
    // The children of a "core:object" group named `group`.
    void sortGroup(CObject* group);
    void freeLists();

    CModuleParamMap mModuleParams;
    CPoolList<CAudioParamRemapDef*> mRemaps;
    CPoolList<CSharedStorageEntry*> mSharedStorages;
    CPoolList<CFilterEntry*> mFilters;
    CPoolList<CParamEntry*> mParams;
};

}  // namespace qor
