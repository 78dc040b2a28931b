/*
 * Builds, runs and replaces the chain of child processes chosen through the definition. When the
 * index or count key takes a new rounded value, update calls tearDown and then build. Port 0 and
 * the connected extra ports feed the first child, each child feeds port 0 of the next, and the
 * last gives the output. mExtraPorts records which forwards exist, so tearDown undoes exactly
 * those and alignExtraPorts can follow port changes between rebuilds.
 */
#include "Audio/Processes/CModProcessSwitch.h"

#include "Audio/CAudioProcess.h"
#include "Audio/Processes/CModProcessSwitchDef.h"
#include "Audio/Processes/ModConventions.h"
#include "Core/CError.h"

namespace qor {

CModProcessSwitch::CModProcessSwitch() { hasOwnOutput = false; }

CModProcessSwitch::~CModProcessSwitch() {
    mExtraPorts.clear();
    for (std::int32_t i = mChildren.count - 1; i >= 0; --i) delete mChildren[i];
    mChildren.clear();
}

void CModProcessSwitch::bindParams() { mKeys.bind(*this); }

// Needs at least one child, which update checks. Drops the forwards of ports that lost their feed,
// then adds those of newly fed ports; port 0 is left alone, as build and tearDown handle it.
void CModProcessSwitch::alignExtraPorts() {
    CAudioProcessBase* first = mChildren[0];
    // A port that nothing feeds any more is kept alive only by this forward.
    for (std::int32_t i = mExtraPorts.count - 1; i >= 0; --i) {
        const auto number = static_cast<std::uint32_t>(mExtraPorts[i]);
        const CAudioProcessPort* port = findPort(number);
        if (port && port->incoming.count > 0) continue;
        disconnectPort(number, first, mExtraPorts[i]);
        // The loop runs downward, so this removal does not shift the entries still to be visited.
        mExtraPorts.removeAt(i);
    }
    for (std::int32_t p = 0; p < ports.count; ++p) {
        const CAudioProcessPort* port = ports[p];
        const auto number = static_cast<std::int32_t>(port->number);
        // Ports already recorded are skipped, or they would be connected to the first child twice.
        if (number < 1 || port->incoming.count == 0 || mExtraPorts.indexOf(number) >= 0) continue;
        connectPort(port->number, first, number);
        mExtraPorts.append(number);
    }
}

void CModProcessSwitch::update() {
    if (inputFormatChanged && mChildren.count > 0) alignExtraPorts();
    if (!mKeys.changed(kIndex) && !mKeys.changed(kCount)) return;
    const std::int32_t index = roundKey(mKeys.read(kIndex, groupIndex, elementIndex, 0.0));
    const std::int32_t count = roundKey(mKeys.read(kCount, groupIndex, elementIndex, 0.0));
    // A changed key that still rounds to the same index and count keeps the children and their
    // state.
    if (index == mLastIndex && count == mLastCount) return;
    // Stored before building, so a pair of values that yields no child is not tried again until
    // one of them changes.
    mLastIndex = index;
    mLastCount = count;
    tearDown();
    build(index, count);
}

void CModProcessSwitch::tearDown() {
    if (mChildren.count == 0) return;
    CAudioProcessBase* first = mChildren[0];
    disconnectPort(0, first, 0);
    for (std::int32_t number : mExtraPorts) disconnectPort(static_cast<std::uint32_t>(number), first, number);
    mExtraPorts.clear();
    for (std::int32_t i = 0; i + 1 < mChildren.count; ++i) mChildren[i]->removeInput(mChildren[i + 1], 0, 0);
    removeChild(mChildren[mChildren.count - 1]);
    // Every child is disconnected before the first is deleted, so that no deletion has to deal
    // with a link to a sibling.
    for (CAudioProcessBase* child : mChildren) child->disconnectAll();
    for (std::int32_t i = mChildren.count - 1; i >= 0; --i) delete mChildren[i];
    mChildren.clear();
}

void CModProcessSwitch::build(std::int32_t index, std::int32_t count) {
    const auto* switchDef = dynamic_cast<CModProcessSwitchDef*>(def);
    const CModProcessSwitchDef::CItem* item = switchDef ? switchDef->selectItem(index) : nullptr;
    const bool bank = switchDef && switchDef->isAllpassBank();
    // A bank covers the elements above its own up to count - 1: count 8 at element 2 wants 8 - 1 -
    // 2 = 5 children, elements 3 to 7. At element 7 it wants 0 and the switch stays empty. The
    // 64-bit arithmetic keeps extreme counts from overflowing before the cut to kMaxChildren.
    const std::int64_t wanted = bank ? std::int64_t{count} - 1 - elementIndex : 1;
    if (!item || wanted < 1) return;
    const auto n = static_cast<std::int32_t>(wanted > kMaxChildren ? kMaxChildren : wanted);

    // Changed only while there are no children, since the names of all of them point at this one
    // string.
    mChildName = name ? *name : CString::empty;
    if (!item->childName.isEmpty()) {
        mChildName.appendChar('.');
        mChildName += item->childName;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        CAudioProcessBase* child = nullptr;
        const std::int32_t element = bank ? elementIndex + 1 + i : elementIndex;
        if (CError* error = CAudioProcess::createProcess(item->def, &child, mChildName, context, groupIndex, element,
                                                         bufferLists, false, false)) {
            CError::printAndDestroy(error);
        }
        // A child that could not be made is left out, and its neighbours are linked directly to
        // each other.
        if (child) mChildren.append(child);
    }
    if (mChildren.count == 0) return;

    CAudioProcessBase* first = mChildren[0];
    connectPort(0, first, 0);
    // No check for duplicates is needed, unlike in alignExtraPorts: mExtraPorts is empty whenever
    // there are no children.
    for (std::int32_t p = 0; p < ports.count; ++p) {
        const CAudioProcessPort* port = ports[p];
        const auto number = static_cast<std::int32_t>(port->number);
        if (number < 1 || port->incoming.count == 0) continue;
        connectPort(port->number, first, number);
        mExtraPorts.append(number);
    }
    for (std::int32_t i = 0; i + 1 < mChildren.count; ++i) mChildren[i]->addInput(mChildren[i + 1], 0, 0);
    addChild(mChildren[mChildren.count - 1]);
}

void CModProcessSwitch::reset() {
    CAudioProcessBase::reset();
    for (CAudioProcessBase* child : mChildren) child->reset();
}

void CModProcessSwitch::processBlock() {
    gatherInputs();
    releaseInputs();
    for (CAudioProcessBase* child : mChildren) child->processBlock();
}

void CModProcessSwitch::disconnectAll() {
    for (CAudioProcessBase* child : mChildren) child->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

}  // namespace qor
