#pragma once
// A chain of child processes run one after another, each fed by the one
// before it (the first by the sequence's input port 0), the last giving the
// sequence's output. Children are inserted and removed while audio runs,
// with the chain rewired around them; removed ones are kept as spares. Owned by its container; audio thread.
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
        CAudioProcessDefBase* def = nullptr;
    };

    CModProcessSeq();
    // Destroys the children, last first.
    ~CModProcessSeq() override;

    void reset() override;
    void processBlock() override;
    void disconnectAll() override;
    void prepareModules(std::int32_t channels) override;

    // Creates a child of `childDef` named "<own name>.<baseName>" (and the
    // running number with numbered names) at `index` and wires it in; a
    // spare of that definition is taken (reset) instead of making one. False
    // when it could not be made: the error is printed and nothing changes.
    bool insert(std::int32_t index, const char* baseName, CAudioProcessDefBase* childDef);
    // Unwires and disconnects the child at `index` and keeps it as a spare.
    void remove(std::int32_t index);
    // Set-up: makes a spare of `childDef`, named as insert would, so a later
    // insert on the audio thread makes nothing. False when it cannot be made.
    bool addSpare(const char* baseName, CAudioProcessDefBase* childDef);
    std::int32_t getSpareCount() const { return mSpares.count; }

    std::int32_t getCount() const { return mEntries.count; }
    const CEntry& getEntry(std::int32_t i) const { return *mEntries[i]; }

protected:
    // Runs every child's block in order.
    void runChildren();

    bool mNumberedNames = false;
    std::int32_t mNextNumber = 0;

private:
    // Ends the link from `from` (null: port 0) to `to` (null: the output).
    void unlink(CAudioProcessBase* from, CAudioProcessBase* to);
    void link(CAudioProcessBase* from, CAudioProcessBase* to);

    // Spares are taken last first, so their list never grows on the audio
    // thread beyond what set-up and earlier removals sized.
    CEntry* makeEntry(const char* baseName, CAudioProcessDefBase* childDef);
    CEntry* takeSpare(CAudioProcessDefBase* childDef);

    CPoolList<CEntry*> mEntries;
    CPoolList<CEntry*> mSpares;
};

}  // namespace qor
