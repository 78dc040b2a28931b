#pragma once
// Binds one parameter key of a process's module to a parameter
// ("audio:param-alloc"): the parameter's name relative to the process, the
// key's index and how much of the parameter the key watches. A tree object
// of the stored document under a process definition, read-only once
// initialised.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CString.h"

namespace qor {

class CAudioParamAllocDef : public CObject {
public:
    CAudioParamAllocDef() = default;
    ~CAudioParamAllocDef() override = default;

    static CObject* create();

    // Reads "param-name" (required), "index" (0 or more), "use-all-groups",
    // "use-all-elements" and "is-smooth-update".
    [[nodiscard]] CError* init() override;

    const CString& getParamName() const { return mParamName; }
    std::int32_t getIndex() const { return mIndex; }
    bool useAllGroups() const { return mUseAllGroups; }
    bool useAllElements() const { return mUseAllElements; }
    bool isSmoothUpdate() const { return mSmoothUpdate; }

private:
    CString mParamName;
    std::int32_t mIndex = 0;
    bool mUseAllGroups = false;
    bool mUseAllElements = false;
    bool mSmoothUpdate = false;
};

}  // namespace qor
