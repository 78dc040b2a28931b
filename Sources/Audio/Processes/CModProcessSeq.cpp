/*
 * Keeps a chain of child processes and rewires it as children come and go. mEntries holds the
 * chain in running order and mSpares the unwired children; insert moves a spare or a newly made
 * child into the chain, and remove moves it back, so an entry is in one list at a time. Both
 * rewire through unlink and link, where a null end stands for the sequence's own port 0 or output.
 * Blocks run in list order, so each child finds its predecessor's output ready.
 */
#include "Audio/Processes/CModProcessSeq.h"

#include "Audio/CAudioProcess.h"
#include "Core/CError.h"

namespace qor {

CModProcessSeq::CModProcessSeq() { hasOwnOutput = false; }

CModProcessSeq::~CModProcessSeq() {
    for (std::int32_t i = mEntries.count - 1; i >= 0; --i) {
        // The process goes before its entry, which holds the name it points at.
        delete mEntries[i]->process;
        delete mEntries[i];
    }
    mEntries.clear();
    for (std::int32_t i = mSpares.count - 1; i >= 0; --i) {
        delete mSpares[i]->process;
        delete mSpares[i];
    }
    mSpares.clear();
}

// Inserting into an empty chain calls this with both ends null, and nothing is done.
void CModProcessSeq::unlink(CAudioProcessBase* from, CAudioProcessBase* to) {
    if (from && to) {
        from->removeInput(to, 0, 0);
    } else if (to) {
        disconnectPort(0, to, 0);
    } else if (from) {
        removeChild(from);
    }
}

void CModProcessSeq::link(CAudioProcessBase* from, CAudioProcessBase* to) {
    if (from && to) {
        from->addInput(to, 0, 0);
    } else if (to) {
        connectPort(0, to, 0);
    } else if (from) {
        addChild(from);
    }
}

CModProcessSeq::CEntry* CModProcessSeq::makeEntry(const char* baseName, CAudioProcessDefBase* childDef) {
    auto* entry = new CEntry;
    entry->name = name ? *name : CString::empty;
    entry->name.appendChar('.');
    entry->name += baseName;
    // The number advances even if the process cannot be made, and removal does not give it back,
    // so a number is not reused.
    if (mNumberedNames) entry->name += CString::fromInt(mNextNumber++);
    entry->def = childDef;
    if (CError* error = CAudioProcess::createProcess(childDef, &entry->process, entry->name, context, groupIndex,
                                                     elementIndex, bufferLists, false, false)) {
        CError::printAndDestroy(error);
    }
    // This test, not the error above, decides whether the entry is kept.
    if (!entry->process) {
        delete entry;
        return nullptr;
    }
    return entry;
}

// Matches by definition alone: a spare keeps the name it was made with, whatever base name insert
// was given.
CModProcessSeq::CEntry* CModProcessSeq::takeSpare(CAudioProcessDefBase* childDef) {
    for (std::int32_t i = mSpares.count - 1; i >= 0; --i) {
        CEntry* entry = mSpares[i];
        if (entry->def != childDef) continue;
        mSpares.removeAt(i);
        entry->process->reset();
        return entry;
    }
    return nullptr;
}

bool CModProcessSeq::addSpare(const char* baseName, CAudioProcessDefBase* childDef) {
    CEntry* entry = makeEntry(baseName, childDef);
    if (!entry) return false;
    // Taken last first: the first made is the first taken.
    mSpares.insertAt(0, entry);
    return true;
}

bool CModProcessSeq::insert(std::int32_t index, const char* baseName, CAudioProcessDefBase* childDef) {
    // An index out of range, such as -1, appends.
    if (index < 0 || index > mEntries.count) index = mEntries.count;
    CEntry* entry = takeSpare(childDef);
    if (!entry) entry = makeEntry(baseName, childDef);
    if (!entry) return false;
    CAudioProcessBase* previous = index > 0 ? mEntries[index - 1]->process : nullptr;
    CAudioProcessBase* next = index < mEntries.count ? mEntries[index]->process : nullptr;
    // Inserting X at 1 into the chain A, B cuts A to B, makes A to X and X to B, and moves B to
    // index 2.
    unlink(previous, next);
    link(previous, entry->process);
    link(entry->process, next);
    mEntries.insertAt(index, entry);
    return true;
}

void CModProcessSeq::remove(std::int32_t index) {
    if (index < 0 || index >= mEntries.count) return;
    CEntry* entry = mEntries[index];
    CAudioProcessBase* previous = index > 0 ? mEntries[index - 1]->process : nullptr;
    CAudioProcessBase* next = index + 1 < mEntries.count ? mEntries[index + 1]->process : nullptr;
    unlink(previous, entry->process);
    unlink(entry->process, next);
    // For the only child both ends are null, so this links nothing and the chain is left empty.
    link(previous, next);
    entry->process->removeAllInputs();
    mEntries.removeAt(index);
    // Appended because takeSpare searches from the end: the child removed last is the first
    // reused.
    mSpares.append(entry);
}

void CModProcessSeq::reset() {
    CAudioProcessBase::reset();
    for (CEntry* entry : mEntries) entry->process->reset();
}

void CModProcessSeq::processBlock() {
    gatherInputs();
    releaseInputs();
    runChildren();
}

void CModProcessSeq::runChildren() {
    for (CEntry* entry : mEntries) entry->process->processBlock();
}

void CModProcessSeq::prepareModules(std::int32_t channels) {
    for (CEntry* entry : mEntries) entry->process->prepareModules(channels);
    // insert does not prepare a child it takes from the spares, so they are prepared here with the
    // rest.
    for (CEntry* entry : mSpares) entry->process->prepareModules(channels);
}

void CModProcessSeq::disconnectAll() {
    for (CEntry* entry : mEntries) entry->process->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

}  // namespace qor
