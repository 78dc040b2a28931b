/*
 * Runs a container of child processes: it creates them, wires them from the definition's links and
 * states, and calls them in dependency order for each block. createProcess builds a process and
 * runs init, which records the children and states and makes the children ahead of use. update
 * watches the states and calls buildSequence when something changed; that recounts the wanted
 * links, connects and disconnects the differences, and sorts the children so that sources come
 * first. Children and the container's own input and output share one link scheme, in which a null
 * record stands for the container. A child that loses its last link is parked on its record for
 * later use.
 */
#include "Audio/CAudioProcess.h"

#include <algorithm>
#include <cstring>

#include "Audio/CAudioChannelInfo.h"
#include "Audio/CAudioLink.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkStateDef.h"
#include "Audio/CAudioProcessMB.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CAudioProcessStack.h"
#include "Core/CConsole.h"
#include "Core/CError.h"

namespace qor {

// A container has no output of its own: its sound comes from its output children and from inputs
// forwarded through its ports, which is how silenceOutput treats it.
CAudioProcess::CAudioProcess() { hasOwnOutput = false; }

CAudioProcess::~CAudioProcess() {
    // These three lists only borrow pointers; the records deleted below own what they point to. A
    // child's process is deleted before its record, because the process points at the name stored
    // there.
    sequence.clear();
    instances.clear();
    bypassStateMap.clear();
    for (CLinkStateRecord* r : linkStates) delete r;
    for (CBypassStateRecord* r : bypassStates) delete r;
    for (CAudioChildRecord* r : childRecords) {
        delete r->process;
        delete r->parked;
        delete r;
    }
}

// --- creation -------------------------------------------------------------------

CError* CAudioProcess::createProcess(CAudioProcessDefBase* def, CAudioProcessBase** slot, const CString& name,
                                     CAudioProcessContext* context, std::int32_t groupIndex,
                                     std::int32_t elementIndex, CBlockBufferRow* bufferLists, bool noStack,
                                     bool noMultiband) {
    if (!def || !slot) return CError::add(nullptr, QOR_ERR_LOC, name, "@qorstr_CAudioProcess_createProcess_NoDef Audio process '%1' has no definition.", name);

    CAudioProcessBase* process = nullptr;
    // noMultiband and noStack step past the wrappers: a multiband definition called with
    // noMultiband may still become a stack, and with both flags it is made by newProcess directly.
    if (def->isMultiband() && !noMultiband) {
        process = CAudioProcessMB::create(def);
    } else if (def->isStacked() && !noStack) {
        process = CAudioProcessStack::create(def);
    } else {
        process = def->newProcess();
    }
    if (!process) {
        return CError::add(nullptr, QOR_ERR_LOC, def->getFullName(),
                           "@qorstr_CAudioProcess_createProcess_NoProcess Unable to create audio process '%1'.", name);
    }

    // Keeps the address, not a copy, so the caller's string must outlive the process. For children
    // it is the fullName of their record.
    process->name = &name;
    process->def = def;
    process->context = context;
    process->groupIndex = groupIndex;
    process->isStackMember = noStack;
    process->elementIndex = elementIndex + def->getStackIndexShift();
    process->bufferArena = context ? context->bufferArena : nullptr;
    process->bufferLists = bufferLists;
    process->inputMode = def->getInputComboMode();
    process->compInput = def->isCompInput();

    // A call with either flag set skips renames, parameter registration and filters.
    if (!noStack && !noMultiband) {
        CAudioParamCollector* collector = context ? context->paramCollector : nullptr;
        if (collector) {
            for (std::int32_t i = 0; i < def->getRemapCount(); ++i) {
                const CAudioParamRemapDef* remap = def->getRemap(i);
                for (std::int32_t k = 0; k < remap->getPairCount(); ++k) {
                    const CString orig = CAudioProcessDefBase::resolveName(name, remap->getOrigName(k));
                    const CString target = CAudioProcessDefBase::resolveName(name, remap->getNewName(k));
                    // Failures here and in the filters below delete the new process but leave
                    // *slot untouched, so the caller keeps the process it had.
                    if (CError* error = collector->addRename(orig, target)) {
                        delete process;
                        return CError::add(error, QOR_ERR_LOC, def->getFullName());
                    }
                    // Only a rename that took a reference is given back later.
                    process->remapNames.append(orig);
                }
            }
            def->registerParams(name, collector);
        }
        for (std::int32_t i = 0; i < def->getFilterCount(); ++i) {
            const CAudioProcessDefBaseInit::CFilterEntry& entry = def->getFilter(i);
            if (CError* error = process->createParamFilter(entry.filter, entry.scopePath, def)) {
                delete process;
                return CError::add(error, QOR_ERR_LOC, def->getFullName());
            }
        }
    }

    process->bindParams();
    // The old process goes only now that the new one is bound. After this point a failure leaves
    // the slot empty instead of restoring it.
    delete *slot;
    *slot = process;
    if (CError* error = process->init()) {
        // A process that failed its init never runs nor gets wired.
        delete process;
        *slot = nullptr;
        return CError::add(error, QOR_ERR_LOC, def->getFullName());
    }
    return nullptr;
}

// Works in three steps: records for the children, then the link and bypass states, then the child
// processes themselves. No links are made here; the records only set rebuildNeeded.
CError* CAudioProcess::init() {
    if (CError* error = CAudioProcessBase::init()) return CError::add(error, QOR_ERR_LOC, name ? *name : CString());
    auto* containerDef = dynamic_cast<CAudioProcessDef*>(def);
    if (!containerDef) {
        return CError::add(nullptr, QOR_ERR_LOC, name ? *name : CString(),
                           "@qorstr_CAudioProcess_init_ProcessDefClassInvalid Audio process def of invalid class "
                           "supplied.");
    }
    for (std::int32_t i = 0; i < containerDef->getChildProcessCount(); ++i) {
        CAudioProcessDefBase* childDef = containerDef->getChildProcess(i);
        // Prototype definitions get no record, so links that name them find no child and are
        // skipped.
        if (!childDef || childDef->isPrototype()) continue;
        if (CError* error = addProcess(childDef, childDef->getShortName())) {
            return CError::add(error, QOR_ERR_LOC, name ? *name : CString());
        }
    }
    for (std::int32_t i = 0; i < containerDef->getLinkStateCount(); ++i) addLinkState(containerDef->getLinkState(i));
    for (std::int32_t i = 0; i < containerDef->getBypassStateCount(); ++i) {
        addBypassState(containerDef->getBypassState(i));
    }
    // Every child is made here, on the set-up thread: a state that switches
    // one in later only wires it (creating a process looks up names under
    // the collector's lock and allocates).
    for (CAudioChildRecord* r : childRecords) {
        // Made into parked, not process: process stays null until acquireInstance moves it over. A
        // child that is itself a container makes its own children in its init, so nested ones are
        // ready too.
        if (r->isNode || !r->def) continue;
        // A child that cannot be made is reported when a build first needs it.
        CError::destroy(createProcess(r->def, &r->parked, r->fullName, context, groupIndex, elementIndex,
                                      bufferLists, false, false));
    }
    return nullptr;
}

// Binary search, which relies on children being sorted by the same compare that addProcess inserts
// with. A child marked as removed is still found until the next build purges it.
CAudioChildRecord* CAudioProcess::findChild(const CString& shortName) const {
    std::int32_t lo = 0, hi = children.count;
    while (lo < hi) {
        const std::int32_t mid = (lo + hi) / 2;
        const int c = children[mid]->shortName.compare(shortName);
        if (c == 0) return children[mid];
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return nullptr;
}

// Adds a record only. children is sorted by name for findChild, while childRecords keeps the order
// of adding, which is the order of the automatic chain. A name stays taken until a removed child
// of that name has been purged.
CError* CAudioProcess::addProcess(CAudioProcessDefBase* childDef, const CString& shortName) {
    std::int32_t at = 0;
    while (at < children.count && children[at]->shortName.compare(shortName) < 0) ++at;
    if (at < children.count && children[at]->shortName == shortName) {
        return CError::add(nullptr, QOR_ERR_LOC, name ? *name : CString(),
                           "@qorstr_CAudioProcess_addProcess_DupeName Duplicate audio process name '%1'.", shortName);
    }
    auto* record = new CAudioChildRecord;
    record->shortName = shortName;
    record->fullName = name ? *name : CString();
    record->fullName.appendChar('.');
    record->fullName += shortName;
    record->isNode = childDef && childDef->getTag() == "audio:modNode";
    record->def = childDef;
    // The serial orders the instance list, so children that are ready at the same time run in the
    // order they were added.
    record->serial = mNextSerial++;
    children.insertAt(at, record);
    childRecords.append(record);
    rebuildNeeded = true;
    return nullptr;
}

// Only marks the child, because its process is still wired and in the sequence. The next build
// ends its links and purgeRemoved then deletes it.
void CAudioProcess::removeProcess(const CString& shortName) {
    CAudioChildRecord* record = findChild(shortName);
    if (!record || !record->defined) return;
    record->defined = false;
    ++pendingRemovals;
    rebuildNeeded = true;
}

void CAudioProcess::addLinkState(CAudioProcessLinkStateDef* linkStateDef) {
    if (!linkStateDef) return;
    // Binding is handed addresses of fields in the record, so each record is allocated by itself:
    // the list may grow without moving them.
    auto* record = new CLinkStateRecord;
    record->groupIndex = groupIndex;
    record->def = linkStateDef;
    linkStates.append(record);
    bindParamByName(CAudioProcessDefBase::resolveName(name ? *name : CString(), linkStateDef->getParamName()),
                    &record->values, &record->mask, false, false);
    rebuildNeeded = true;
}

void CAudioProcess::addBypassState(CAudioProcessBypassStateDef* bypassStateDef) {
    if (!bypassStateDef) return;
    auto* record = new CBypassStateRecord;
    record->groupIndex = groupIndex;
    record->def = bypassStateDef;
    bypassStates.append(record);
    const CString base = name ? *name : CString();
    // A state read at every group of a child hears changes of every group.
    const bool anyGroup = !bypassStateDef->getGroupsOf().isEmpty();
    bindParamByName(CAudioProcessDefBase::resolveName(base, bypassStateDef->getParamName()), &record->values,
                    &record->mask, anyGroup, false);
    if (bypassStateDef->hasAndParam()) {
        bindParamByName(CAudioProcessDefBase::resolveName(base, bypassStateDef->getAndParamName()),
                        &record->andValues, &record->andMask, anyGroup, false);
    }
    // A second state with the same id takes over the lookup. The earlier record stays in
    // bypassStates, so its changes are still watched.
    bool replaced = false;
    for (CBypassStateKey& key : bypassStateMap) {
        if (key.id == bypassStateDef->getId()) {
            key.record = record;
            replaced = true;
        }
    }
    if (!replaced) bypassStateMap.append(CBypassStateKey{bypassStateDef->getId(), record});
    if (bypassStateDef->getHold() > 0.0) {
        // The timer's storage is made here, not on the audio thread.
        startTimer(bypassStateDef->getHold(), &record->holdDone);
        stopTimer(&record->holdDone);
    }
    rebuildNeeded = true;
}

// --- states ------------------------------------------------------------------------

bool CAudioProcess::isBypassStateOn(std::int32_t id) const {
    for (std::int32_t i = 0; i < bypassStateMap.count; ++i) {
        const CBypassStateKey& key = bypassStateMap[i];
        if (key.id != id) continue;
        return isRecordOn(key.record);
    }
    // An id without a state counts as off, so nothing is bypassed by it.
    return false;
}

// Tests the bare condition, before any hold. When the state looks at the groups of a child, every
// present channel on that child's port 0 must match: with channels in groups 0, 0 and 1, both
// group 0 and group 1 have to meet it. A child that is not running, or has no channels, gives
// false, so an empty set does not count as a match.
bool CAudioProcess::recordMatches(const CBypassStateRecord* r) const {
    const CString& of = r->def->getGroupsOf();
    if (of.isEmpty()) return r->def->matches(r->values, r->andValues, r->groupIndex, elementIndex);
    const CAudioChildRecord* child = findChild(of);
    const CAudioProcessBase* process = child ? child->process : nullptr;
    if (!process || !process->port0) return false;
    bool any = false;
    for (std::int32_t c = 0; c < process->port0->channelCount; ++c) {
        const CAudioChannelInfo* channel = process->port0->channelPtrs[c];
        if (!channel) continue;
        if (!r->def->matches(r->values, r->andValues, channel->channelGroup, elementIndex)) return false;
        any = true;
    }
    return any;
}

// Without a hold time the definition judges the current values directly. With one, the result is
// the held flag that update maintains, turned round for inverted states: held false and inverted
// true reads as on.
bool CAudioProcess::isRecordOn(const CBypassStateRecord* r) const {
    if (r->def->getHold() <= 0.0) return r->def->isOn(r->values, r->andValues, r->groupIndex, elementIndex);
    return r->held != r->def->isInverted();
}

// Two reasons take a child out of the wiring: its process could not be made and it is passed over,
// or its bypass state is on.
bool CAudioProcess::isChildBypassed(const CAudioChildRecord* record) const {
    return record->passThrough || (record->def && isBypassStateOn(record->def->getBypassStateId()));
}

// Passing over a child works only where the automatic chain joins its neighbours. A link on a port
// other than 0 has no counterpart once the child is gone. Links of all states are checked, not
// just the active ones, because the decision outlasts the current state.
bool CAudioProcess::canPassThrough(const CAudioChildRecord* record) const {
    const auto* containerDef = dynamic_cast<const CAudioProcessDef*>(def);
    if (!containerDef || !containerDef->isAutoLinks() || record->isNode || !record->def ||
        record->def->isOutOfOrder()) {
        return false;
    }
    for (const auto& group : containerDef->getLinksByState()) {
        for (const CAudioProcessLinkDef* link : group.value) {
            if (!link) continue;
            if (link->getSrcName().equals(record->shortName) && link->getSrcPort() != 0) return false;
            if (link->getDstName().equals(record->shortName) && link->getDstPort() != 0) return false;
        }
    }
    return true;
}

// One active state out of several is enough to drop the link.
bool CAudioProcess::isLinkBypassed(const CAudioProcessLinkDef* link) const {
    for (std::int32_t i = 0; i < link->getBypassStateIdCount(); ++i) {
        if (isBypassStateOn(link->getBypassStateId(i))) return true;
    }
    return false;
}

void CAudioProcess::update() {
    // No early exit: updateState also stores the new state in lastState, so every record must be
    // visited even when a rebuild is already certain.
    for (CLinkStateRecord* r : linkStates) {
        if (CAudioProcessLinkStateDef::updateState(r->lastState, r->values, r->groupIndex)) rebuildNeeded = true;
    }
    for (CBypassStateRecord* r : bypassStates) {
        const double hold = r->def->getHold();
        // A running timer needs a look in each update even when no parameter changed; otherwise
        // its end would go unnoticed.
        if (hold > 0.0 && (r->mask != 0 || r->andMask != 0 || r->holding)) {
            // The condition counts once it has held for the whole time: the
            // timer starts when it begins and is dropped when it ends.
            if (!recordMatches(r)) {
                // The condition ended before or after the time was up: the timer is dropped and
                // the state falls back at once. Only switching on is delayed.
                if (r->holding) stopTimer(&r->holdDone);
                r->holding = false;
                r->held = false;
            } else if (r->holding && r->holdDone) {
                r->holding = false;
                r->held = true;
            } else if (!r->held && !r->holding) {
                // A state already held is not timed again while its condition lasts.
                r->holding = true;
                startTimer(hold, &r->holdDone);
            }
            // Cleared once looked at, so an old timer end cannot complete a hold that begins
            // later.
            r->holdDone = 0;
        } else if (r->mask == 0 && r->andMask == 0) {
            // Neither a parameter change nor a running hold: the result is the same as last time.
            continue;
        }
        const std::int32_t on = isRecordOn(r) ? 1 : 0;
        // A format change rebuilds as before, whatever the states.
        if (on != r->lastOn || allParamsChanged) rebuildNeeded = true;
        r->lastOn = on;
    }
    if (rebuildNeeded) {
        rebuildNeeded = false;
        buildSequence();
    }
}

// --- building ------------------------------------------------------------------------

void CAudioProcess::buildSequence() {
    // Moves each entry's count to previousCount and starts a new count at zero. After resolveLinks
    // the pair tells what to do: 0 then 1 is a link to connect, 1 then 0 one to end, and 1 then 1
    // stays as it is, so an unchanged connection is not touched.
    for (CAudioChildRecord* r : children) {
        for (CAudioLinkEntry& e : r->sources) {
            e.previousCount = e.currentCount;
            e.currentCount = 0;
        }
    }
    for (CAudioLinkEntry& e : outputSources) {
        e.previousCount = e.currentCount;
        e.currentCount = 0;
    }
    // The order matters. Links are counted, those of unfed children are struck out, and only then
    // are the differences applied. Removed children may be deleted once their links have ended,
    // and sorting needs the final instance list.
    resolveLinks();
    checkFeeding();
    for (CAudioChildRecord* r : children) {
        // Nodes have no process to connect; their sources matter only while links are being
        // resolved.
        if (!r->isNode) applyLinkChanges(r, r->sources);
    }
    applyLinkChanges(nullptr, outputSources);
    if (pendingRemovals > 0) purgeRemoved();
    computeSequence();
    for (CAudioChildRecord* r : children) {
        // Id 0 means that the child has no rest state.
        const std::int32_t rest = r->def ? r->def->getRestStateId() : 0;
        if (r->process) r->process->restRequested = rest != 0 && isBypassStateOn(rest);
    }
    if (mPassThroughAdded) {
        // Built again without the children that could not be made: their
        // links let go, and their sources feed their consumers.
        mPassThroughAdded = false;
        // The recursion ends because a round that sets the flag marks at least one more child as
        // passed over, and such a child is not linked or created again.
        buildSequence();
    }
}

// The same link wanted twice, for example by the automatic chain and by a stated link, becomes one
// entry with count 2 and is connected once. An entry left from the previous build is found here
// too and keeps its previousCount.
void CAudioProcess::addEntry(CPoolList<CAudioLinkEntry>& list, CAudioChildRecord* source, std::int32_t sourcePort,
                             std::int32_t consumerPort) {
    for (CAudioLinkEntry& e : list) {
        if (e.source == source && e.sourcePort == sourcePort && e.consumerPort == consumerPort) {
            ++e.currentCount;
            return;
        }
    }
    list.append(CAudioLinkEntry{source, sourcePort, consumerPort, 1, 0});
}

// A node does no processing, so it is replaced by what feeds it: A into node N and N into B
// becomes A into B, on B's port. Nodes that feed nodes are followed by recursion. Without a
// consumer the sources go to the container's output.
void CAudioProcess::forwardNodeSources(CAudioChildRecord* node, CAudioChildRecord* consumer,
                                       std::int32_t consumerPort, std::int32_t depth) {
    // Nodes that feed each other in a ring would never end.
    if (depth > childRecords.count) {
        reportFeedCycle(node);
        return;
    }
    CPoolList<CAudioLinkEntry>& target = consumer ? consumer->sources : outputSources;
    for (std::int32_t i = 0; i < node->sources.count; ++i) {
        const CAudioLinkEntry e = node->sources[i];
        // Entries of earlier builds stay in a node's list with count 0 and must not be followed.
        if (e.currentCount <= 0) continue;
        if (e.source && e.source->isNode) {
            forwardNodeSources(e.source, consumer, consumerPort, depth + 1);
        } else if (!e.source) {
            // The container's input may reach a child through a node, but not the container's own
            // output.
            if (consumer) addEntry(target, nullptr, 0, consumerPort);
        } else {
            addEntry(target, e.source, 0, consumerPort);
        }
    }
}

// "*" names the container, which is usable and returned as null. An unknown child also gives null,
// so callers must test usable before reading the pointer.
CAudioChildRecord* CAudioProcess::linkEnd(const CString& shortName, bool& usable) const {
    if (shortName == "*") {
        usable = true;
        return nullptr;
    }
    CAudioChildRecord* r = findChild(shortName);
    usable = r && r->defined && !isChildBypassed(r);
    return r;
}

void CAudioProcess::resolveLinks() {
    auto* containerDef = dynamic_cast<CAudioProcessDef*>(def);
    if (!containerDef) return;

    // The automatic chain runs in the order of adding and closes over children that are left out.
    // With A, B and C and B bypassed, the input feeds A, A feeds C, and C feeds the output. Port 0
    // is used throughout.
    if (containerDef->isAutoLinks()) {
        CAudioChildRecord* previous = nullptr;
        bool first = true;
        for (CAudioChildRecord* r : childRecords) {
            if (!r->defined || (r->def && r->def->isOutOfOrder()) || isChildBypassed(r)) continue;
            if (first) {
                addEntry(r->sources, nullptr, 0, 0);
                first = false;
            } else if (r->isNode || !previous->isNode) {
                // A node takes its predecessor as a source, even another node. An ordinary child
                // after a node gets the node's sources instead.
                addEntry(r->sources, previous, 0, 0);
            } else {
                forwardNodeSources(previous, r, 0, 0);
            }
            previous = r;
        }
        if (previous) {
            if (previous->isNode) {
                forwardNodeSources(previous, nullptr, 0, 0);
            } else {
                addEntry(outputSources, previous, 0, 0);
            }
        }
    }

    // Active state ids, ascending and once each: -1 and every link state's.
    std::int32_t active[64];
    std::int32_t activeCount = 0;
    auto addActive = [&](std::int32_t id) {
        for (std::int32_t i = 0; i < activeCount; ++i) {
            if (active[i] == id) return;
        }
        if (activeCount < 64) active[activeCount++] = id;
    };
    addActive(-1);
    for (const CLinkStateRecord* r : linkStates) addActive(r->lastState);
    // Sorting makes the order in which links are added depend on the ids and not on the order of
    // the state records.
    std::sort(active, active + activeCount);

    for (std::int32_t a = 0; a < activeCount; ++a) {
        const CAudioProcessDef::CLinkList* links = containerDef->findLinks(active[a]);
        if (!links) continue;
        // Links into nodes are entered in the first pass, so that forwarding in the second finds
        // the node's sources from this state's links, wherever they stand in the list.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::int32_t i = 0; i < links->count; ++i) {
                const CAudioProcessLinkDef* link = (*links)[i];
                if (!link || isLinkBypassed(link)) continue;
                // A link from the container's input straight to its output is not made.
                if (link->isSrcContainer() && link->isDstContainer()) continue;
                bool srcUsable = false, dstUsable = false;
                CAudioChildRecord* src = linkEnd(link->getSrcName(), srcUsable);
                CAudioChildRecord* dst = linkEnd(link->getDstName(), dstUsable);
                // One missing or bypassed end drops the link; stated links are not joined across
                // the gap as the automatic chain is.
                if (!srcUsable || !dstUsable) continue;
                const bool dstIsNode = dst && dst->isNode;
                if (pass == 0) {
                    if (dstIsNode) addEntry(dst->sources, src, link->getSrcPort(), link->getDstPort());
                } else if (!dstIsNode) {
                    if (src && src->isNode) {
                        forwardNodeSources(src, dst, link->getDstPort(), 0);
                    } else {
                        addEntry(dst ? dst->sources : outputSources, src, link->getSrcPort(), link->getDstPort());
                    }
                }
            }
        }
    }
}

// A child counts as fed when following port 0 upstream, by the first live source at each step,
// reaches the container's input. Input on other ports does not count. An unfed child loses all its
// links: their counts drop to 0, so applyLinkChanges ends those that were connected.
void CAudioProcess::checkFeeding() {
    for (CAudioChildRecord* start : childRecords) {
        if (!start->defined) continue;
        const CAudioChildRecord* at = start;
        bool fed = false;
        bool ring = true;
        // A chain longer than the number of children has come round again.
        for (std::int32_t steps = 0; steps <= childRecords.count; ++steps) {
            const CAudioLinkEntry* next = nullptr;
            for (std::int32_t k = 0; k < at->sources.count; ++k) {
                const CAudioLinkEntry& e = at->sources[k];
                if (e.consumerPort == 0 && e.currentCount >= 1) {
                    next = &e;
                    break;
                }
            }
            // An entry without a source is the container's input, so the child is fed. No entry at
            // all means that the chain stops short.
            if (!next || !next->source) {
                fed = next != nullptr;
                ring = false;
                break;
            }
            at = next->source;
        }
        // ring is still set only when the loop ran out of steps without reaching either end.
        if (ring) reportFeedCycle(start);
        if (!fed) {
            for (CAudioLinkEntry& e : start->sources) e.currentCount = 0;
        }
    }
}

void CAudioProcess::reportFeedCycle(const CAudioChildRecord* record) {
    CError::printAndDestroy(CError::add(nullptr, QOR_ERR_LOC, name ? *name : CString(),
                                        "@qorstr_CAudioProcess_buildSequence_FeedCycle Audio process '%1' feeds "
                                        "itself through port 0 of its sources.",
                                        record->fullName));
}

// Every live entry holds one reference on its consumer and one on its source, so a child stays in
// use as long as some link needs it. Ended links are undone first, then new ones are made. A child
// that loses its last reference in the first part is parked, and is reset if a new link then takes
// it up again.
void CAudioProcess::applyLinkChanges(CAudioChildRecord* record, CPoolList<CAudioLinkEntry>& list) {
    CAudioProcessBase* consumer = record ? record->process : nullptr;
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < list.count; ++i) {
        const CAudioLinkEntry e = list[i];
        if (e.currentCount > 0) {
            list[kept++] = e;
            continue;
        }
        // Added and struck out within the same build: nothing was connected or counted, so it is
        // simply forgotten.
        if (e.previousCount == 0) continue;
        if (e.source) {
            CAudioProcessBase* producer = e.source->process;
            if (record) {
                if (producer && consumer) producer->removeInput(consumer, e.consumerPort, e.sourcePort);
            } else if (producer) {
                // Links to the container's output are kept as output children, not as inputs of a
                // consumer.
                removeChild(producer);
            }
            releaseInstance(e.source);
        } else if (consumer) {
            // Without a source the link is the container's own input port forwarded to the child.
            disconnectPort(static_cast<std::uint32_t>(e.sourcePort), consumer, e.consumerPort);
        }
        releaseInstance(record);
        // Read again, since the release may just have parked the consumer and cleared its process.
        consumer = record ? record->process : nullptr;
    }
    list.count = kept;

    for (std::int32_t i = 0; i < list.count; ++i) {
        const CAudioLinkEntry e = list[i];
        // Connected by an earlier build and still wanted.
        if (e.previousCount > 0) continue;
        acquireInstance(record);
        // Read again, since the consumer's process may have been made or unparked by this very
        // call.
        consumer = record ? record->process : nullptr;
        if (e.source) {
            acquireInstance(e.source);
            CAudioProcessBase* producer = e.source->process;
            // A child whose process could not be made stays unwired.
            if (!producer) continue;
            if (record) {
                if (consumer) producer->addInput(consumer, e.consumerPort, e.sourcePort);
            } else {
                addChild(producer);
            }
        } else if (consumer) {
            connectPort(static_cast<std::uint32_t>(e.sourcePort), consumer, e.consumerPort);
        }
    }
}

// Adds a reference, and on the first one brings the child into use, from its parked process if
// there is one, else by creating it. The container itself is counted under key -1 and needs no
// process.
void CAudioProcess::acquireInstance(CAudioChildRecord* record) {
    const std::int32_t key = record ? record->serial : -1;
    std::int32_t at = 0;
    for (; at < instances.count; ++at) {
        const CAudioChildRecord* r = instances[at].record;
        const std::int32_t k = r ? r->serial : -1;
        if (k == key) {
            ++instances[at].count;
            return;
        }
        // The list is sorted by key, so the first larger key marks the place for the new instance:
        // 4 goes between 2 and 7.
        if (k > key) break;
    }
    instances.insertAt(at, CInstance{record, 1});
    if (!record) return;
    if (CAudioProcessBase* parked = record->parked) {
        // Wired afresh by the caller; starts from a clean state as a new one would.
        record->parked = nullptr;
        record->process = parked;
        parked->reset();
        return;
    }
    CError* error = createProcess(record->def, &record->process, record->fullName, context, groupIndex, elementIndex,
                                  bufferLists, false, false);
    if (!error) return;
    CError::printAndDestroy(error);
    // When the child cannot be passed over, its instance remains with a null process. Its links
    // stay unwired, and creation is tried again only after the instance has been released and
    // acquired anew.
    if (!canPassThrough(record)) return;
    // Gone past from now on, so it is neither retried nor logged again.
    record->passThrough = true;
    mPassThroughAdded = true;
    CError::printAndDestroy(CError::add(nullptr, QOR_ERR_LOC, name ? *name : CString(),
                                        "@qorstr_CAudioProcess_acquireInstance_PassThrough Audio process '%1' could "
                                        "not be made; its input passes straight to its consumers.",
                                        record->fullName));
}

// The counterpart of acquireInstance: with a count of 2, the first release changes only the number
// and the second parks the process. Parking instead of deleting lets a later state bring the child
// back without creating it.
void CAudioProcess::releaseInstance(CAudioChildRecord* record) {
    for (std::int32_t i = 0; i < instances.count; ++i) {
        if (instances[i].record != record) continue;
        if (--instances[i].count > 0) return;
        instances.removeAt(i);
        if (record && record->process) {
            CAudioProcessBase* process = record->process;
            // Cleared before parking, so a process is held either as in use or as parked and is
            // not deleted twice.
            record->process = nullptr;
            // Its links were ended one by one above; its inner wiring stays.
            process->removeAllInputs();
            delete record->parked;
            record->parked = process;
        }
        return;
    }
}

// Runs after all link changes, when no ordinary child's list and no output entry names a removed
// record any more. It must be followed by computeSequence, because the old sequence may still hold
// the processes deleted here.
void CAudioProcess::purgeRemoved() {
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < childRecords.count; ++i) {
        CAudioChildRecord* r = childRecords[i];
        if (r->defined) {
            childRecords[kept++] = r;
            continue;
        }
        for (std::int32_t c = 0; c < children.count; ++c) {
            if (children[c] == r) {
                children.removeAt(c);
                break;
            }
        }
        // Nodes keep stale entries between builds; none may name it.
        for (CAudioChildRecord* other : children) {
            std::int32_t k = 0;
            for (std::int32_t e = 0; e < other->sources.count; ++e) {
                if (other->sources[e].source != r) other->sources[k++] = other->sources[e];
            }
            other->sources.count = k;
        }
        for (std::int32_t n = 0; n < instances.count; ++n) {
            // Stepping n back makes the loop look at the entry that has moved into the freed
            // place.
            if (instances[n].record == r) instances.removeAt(n--);
        }
        delete r->process;
        delete r->parked;
        delete r;
    }
    childRecords.count = kept;
    pendingRemovals = 0;
}

// Scans the instances again and again and places each one whose sources are all placed, until a
// scan adds nothing. With A feeding B and B feeding C but listed as C, A, B, the first scan places
// A and B and the second C. The container's input counts as placed from the start.
void CAudioProcess::computeSequence() {
    sequence.clear();
    mIdle.clear();
    const std::int32_t n = instances.count;
    // Placed flags live in the records' sequence index for children: -1
    // unplaced, else the instance number. The container's own entry uses
    // a local flag.
    bool containerPlaced = false;
    for (std::int32_t i = 0; i < n; ++i) {
        if (instances[i].record) instances[i].record->sequenceIndex = -1;
    }
    auto isPlaced = [&](const CAudioChildRecord* r) { return !r || r->sequenceIndex >= 0; };
    std::int32_t placed = 0;
    for (bool progress = true; progress;) {
        progress = false;
        for (std::int32_t i = 0; i < n; ++i) {
            CAudioChildRecord* r = instances[i].record;
            if (r ? r->sequenceIndex >= 0 : containerPlaced) continue;
            const CPoolList<CAudioLinkEntry>& sources = r ? r->sources : outputSources;
            bool ready = true;
            for (std::int32_t k = 0; k < sources.count && ready; ++k) ready = isPlaced(sources[k].source);
            if (!ready) continue;
            if (r) {
                r->sequenceIndex = i;
                // A child without a process is marked as placed as well, so that its consumers are
                // not held up.
                if (r->process) sequence.append(r->process);
            } else {
                // The container's own entry waits for its output sources but does not run as a
                // step.
                containerPlaced = true;
            }
            ++placed;
            progress = true;
        }
    }
    // A shortfall means that some children wait for each other in a ring, through ports that
    // checkFeeding does not follow. They are kept in mIdle, outside the sequence, and processBlock
    // silences their outputs.
    mSequenceComplete = placed == n;
    if (!mSequenceComplete) {
        CConsole::printAboutObject("process seq err", name ? *name : CString());
        for (std::int32_t i = 0; i < n; ++i) {
            CAudioChildRecord* r = instances[i].record;
            if (r && r->sequenceIndex < 0 && r->process) mIdle.append(r->process);
        }
    }
}

// The number of live link ends that refer to the record, null being the container; 0 when it is
// not in use.
std::int32_t CAudioProcess::getInstanceCount(const CAudioChildRecord* record) const {
    for (std::int32_t i = 0; i < instances.count; ++i) {
        if (instances[i].record == record) return instances[i].count;
    }
    return 0;
}

// --- running ---------------------------------------------------------------------------

void CAudioProcess::silenceOutput(CAudioProcessBase* process, std::int32_t length) {
    // A process with its own output has its links emptied directly. The block length is still set,
    // so a link that carries no data has a valid length.
    if (process->hasOwnOutput) {
        const std::int32_t links = std::min(process->outputConnections.count, kMaxOutputLinks);
        for (std::int32_t l = 0; l < links; ++l) {
            if (CAudioLink* link = process->outputLinks[l]) {
                link->releaseData();
                link->blockLength = length;
            }
        }
        return;
    }
    // A container's output comes from its output children, which may be containers themselves, and
    // from inputs forwarded through its ports; both have to fall silent.
    for (CAudioProcessBase* child : process->outputChildren) silenceOutput(child, length);
    for (CAudioProcessPort* port : process->ports) {
        for (const CAudioProcessPort::CForward& f : port->forwards) {
            f.link->releaseData();
            f.link->blockLength = length;
        }
    }
}

void CAudioProcess::processBlock() {
    // A state held for every group of a child ends as soon as a group comes
    // or changes that does not meet it (the child's channels can change
    // without any of this container's parameters).
    for (CBypassStateRecord* r : bypassStates) {
        if ((r->held || r->holding) && !r->def->getGroupsOf().isEmpty() && !recordMatches(r)) {
            // A mask of -1 makes update look at this state although none of its parameters
            // changed; the condition fails there and the hold ends.
            r->mask = -1;
            paramChanged = 1;
        }
    }
    // Children added or states changed since the last block need an update.
    if (rebuildNeeded) paramChanged = 1;
    gatherInputs();
    releaseInputs();
    // Sources stand before their consumers, so a child finds this block's data on its inputs.
    for (CAudioProcessBase* child : sequence) {
        // A child that nothing feeds must not run; its consumers read silence.
        if (child->hasIncomingLinks()) {
            child->processBlock();
        } else {
            silenceOutput(child, blockLength);
        }
    }
    // These do not run, yet their consumers may, so their links must not keep data from an earlier
    // block.
    for (CAudioProcessBase* child : mIdle) silenceOutput(child, blockLength);
}

void CAudioProcess::reset() {
    CAudioProcessBase::reset();
    // Parked children are left out here; acquireInstance resets them when they come back into use.
    for (CAudioProcessBase* child : sequence) child->reset();
}

void CAudioProcess::prepareModules(std::int32_t channels) {
    for (CAudioChildRecord* record : childRecords) {
        if (!record) continue;
        if (record->process) record->process->prepareModules(channels);
        // Parked processes are prepared too, because a state can switch them in later without
        // another set-up.
        if (record->parked) record->parked->prepareModules(channels);
    }
}

void CAudioProcess::disconnectAll() {
    // Goes by the instances, not the sequence, so children waiting in a ring are disconnected as
    // well. The container's own connections come last.
    for (const CInstance& instance : instances) {
        if (instance.record && instance.record->process) instance.record->process->disconnectAll();
    }
    CAudioProcessBase::disconnectAll();
}

}  // namespace qor
