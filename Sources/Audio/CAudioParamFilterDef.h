#pragma once
// The base of the parameter filter definitions of a process definition:
// names the source and destination parameters ("src", "dst", comma
// separated) and makes the filter of its kind for each process created.
// A tree object of the stored document, read-only once initialised.
#include "Core/CObject.h"
#include "Core/CStringList.h"

namespace qor {

class CAudioParamFilter;

class CAudioParamFilterDef : public CObject {
public:
    CAudioParamFilterDef() = default;
    ~CAudioParamFilterDef() override = default;

    // Reads "src", then "dst"; either empty fails.
    [[nodiscard]] CError* init() override;
    // A new filter of this kind, owned by the caller.
    virtual CAudioParamFilter* createFilter() = 0;

    // Names as written, relative to the process that uses the definition.
    const CStringList& getSourceNames() const { return mSourceNames; }
    const CStringList& getDestinationNames() const { return mDestinationNames; }

private:
    CStringList mSourceNames;
    CStringList mDestinationNames;
};

}  // namespace qor
