#pragma once
// A chain of child processes run one after another, each fed by the one
// before it (the first by the sequence's input port 0), the last giving the
// sequence's output. Children are inserted and removed while audio runs,
// with the chain rewired around them. Owned by its container; audio thread.
#include <cstdint>

#include "Audio/CAudioProcessBase.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CModProcessSeq : public CAudioProcessBase {
public:
    // A child's name lives here, where its process can point at it.
    struct CEntry : CCheckedObject {
        CString name;
        CAudioProcessBase* process = nullptr;
    };

    CModProcessSeq();
    // Destroys the children, last first.
    ~CModProcessSeq() override;

    void reset() override;
    void processBlock() override;
    void disconnectAll() override;

    // Creates a child of `childDef` named "<own name>.<baseName>" (and the
    // running number with numbered names) at `index` and wires it in. False
    // when it could not be made: the error is printed and nothing changes.
    bool insert(std::int32_t index, const char* baseName, CAudioProcessDefBase* childDef);
    // Unwires, disconnects and destroys the child at `index`.
    void remove(std::int32_t index);

    std::int32_t getCount() const { return mEntries.count; }
    const CEntry& getEntry(std::int32_t i) const { return *mEntries[i]; }

protected:
    bool mNumberedNames = false;
    std::int32_t mNextNumber = 0;

private:
    // Ends the link from `from` (null: port 0) to `to` (null: the output).
    void unlink(CAudioProcessBase* from, CAudioProcessBase* to);
    void link(CAudioProcessBase* from, CAudioProcessBase* to);

    CPoolList<CEntry*> mEntries;
};

}  // namespace qor
