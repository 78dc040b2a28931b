#pragma once
// The "audio:param-remap" child of a process definition: pairs of parameter
// names {orig, new} telling a process to use the new name wherever its
// definition names the orig one. Read once while the document loads, then
// read-only; process creation enters the pairs into the collector.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CAudioParamRemapDef : public CObject {
public:
    CAudioParamRemapDef() = default;
    ~CAudioParamRemapDef() override;

    static CObject* create();

    // Reads "orig"/"new" and the "value" texts of the "content" children.
    [[nodiscard]] CError* initChilds() override;

    std::int32_t getPairCount() const { return mPairs.count; }
    const CString& getOrigName(std::int32_t i) const { return mPairs[i]->origName; }
    const CString& getNewName(std::int32_t i) const { return mPairs[i]->newName; }

private:
    struct CPair : CCheckedObject {
        CString origName;
        CString newName;
    };

    void appendPair(const CString& origName, const CString& newName);
    // One "value" text: "a=b c=d" or "a=b;c=d".
    [[nodiscard]] CError* parseContent(const CString& text);
    void freePairs();

    CPoolList<CPair*> mPairs;
};

}  // namespace qor
