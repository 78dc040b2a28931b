/*
 * Runs chains of copies of one definition's process in series, separately for each channel group.
 * A group holds layers (the steps of the chain) and lanes (parallel chains, one per channel id for
 * a channel stack, otherwise one for the whole group), with one copy per layer and lane. update
 * aligns groups, then port entries and lanes, then the layer count, and finally rebuilds runList
 * and routes, which point into those structures. processBlock hands the inputs to the first layer
 * through the routes and runs the copies in order. Only the copies of the last layer are
 * registered as children.
 */
#include "Audio/CAudioProcessStack.h"

#include <cmath>

#include "Audio/CAudioLink.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CBlockBuffer.h"
#include "Core/CError.h"
#include "Core/QorRounding.h"

namespace qor {

namespace {

bool holds(const std::int32_t* ids, std::int32_t count, std::int32_t id) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (ids[i] == id) return true;
    }
    return false;
}

}  // namespace

CAudioProcessStack::CAudioProcessStack() { hasOwnOutput = false; }

CAudioProcessStack::~CAudioProcessStack() {
    // Only what this process made is touched: destructors leave the links
    // they feed alone, and the neighbours may be gone already.
    for (CGroup* g : groups) {
        for (CLayer* layer : g->layers) {
            for (CCopy* copy : layer->copies) {
                delete copy->process;
                delete copy;
            }
            delete layer;
        }
        for (CPortEntry* e : g->entries) delete e;
        delete g;
    }
    groups.clear();
}


CAudioProcessBase* CAudioProcessStack::create(CAudioProcessDefBase*) { return new CAudioProcessStack; }

// Caps only the upper end; setLayerCount turns negative results into 0.
std::int32_t CAudioProcessStack::layerCountOf(double value) {
    const std::int32_t n = roundHalfAwayPinned(value);
    return n > kMaxLayers ? kMaxLayers : n;
}

CError* CAudioProcessStack::init() {
    if (CError* error = CAudioProcessBase::init()) return CError::add(error, QOR_ERR_LOC, name ? *name : CString());
    hasStackParam = false;
    if (def && def->getStackParam().length() > 0) {
        // Every group's chain reads its own group of the value, so a change
        // in any group must reach the next update.
        bindParamByName(CAudioProcessDefBase::resolveName(name ? *name : CString::empty, def->getStackParam()),
                        &stackValues, &stackMask, true, false);
        hasStackParam = true;
    }
    runList.clear();
    routes.clear();
    return nullptr;
}

bool CAudioProcessStack::isChannelStack() const { return def && def->isChannelStack(); }

// A failure is printed and destroyed, since update cannot return it. The copy then holds a null
// process, but it keeps its place so that lane indices stay the same in all layers.
CAudioProcessBase* CAudioProcessStack::createCopy(std::int32_t group, std::int32_t layer) {
    if (!def) return nullptr;
    CAudioProcessBase* process = nullptr;
    if (CError* error = CAudioProcess::createProcess(def, &process, name ? *name : CString::empty, context, group,
                                                     layer, bufferLists, true, false)) {
        CError::printAndDestroy(error);
    }
    return process;
}

// Only layer 0 reads this process's inputs, so only its copies carry links, one slot per port
// entry. The slots start null and are filled by takeLane or syncEntryLinks.
CAudioProcessStack::CCopy* CAudioProcessStack::newCopy(CGroup* g, std::int32_t layer) {
    auto* copy = new CCopy;
    copy->process = createCopy(g->group, layer);
    if (layer == 0) {
        for (std::int32_t j = 0; j < g->entries.count; ++j) copy->links.append(nullptr);
    }
    return copy;
}

// The children of the last layer must be removed before this call, and a layer that stays in front
// of `fromLayer` must have dropped its links into the cut.
void CAudioProcessStack::destroyCopies(CGroup* g, std::int32_t fromLayer) {
    // Lowest layer first: each copy's disconnectAll reaches a live consumer.
    for (std::int32_t i = fromLayer; i < g->layers.count; ++i) {
        CLayer* layer = g->layers[i];
        for (CCopy* copy : layer->copies) {
            if (copy->process) {
                copy->process->disconnectAll();
                delete copy->process;
            }
            delete copy;
        }
        delete layer;
    }
    if (g->layers.count > fromLayer) g->layers.count = fromLayer;
}

// Entries come before layers: in a new group takeLane finds no layer and only counts lanes, and
// setLayerCount then makes one copy per counted lane. The two lists are rebuilt last because
// copies and links they point at may have been deleted.
void CAudioProcessStack::update() {
    if (!inputFormatChanged && stackMask == 0) return;
    alignGroups();
    for (CGroup* g : groups) {
        alignPortEntries(g);
        setLayerCount(g);
    }
    rebuildRunList();
    rebuildRoutes();
}

void CAudioProcessStack::alignGroups() {
    // One bit per channel group found on port 0; the other ports do not create groups. The double
    // remainder keeps the shift within 0 to 31 for negative numbers as well: -1 % 32 is -1, and
    // adding 32 gives 31.
    std::uint32_t present = 0;
    for (std::int32_t i = 0; i < port0->channelCount; ++i) {
        const std::int32_t bit = ((port0->channels[i].channelGroup % 32) + 32) % 32;
        present |= 1u << bit;
    }
    for (std::int32_t i = 0; i < groups.count;) {
        const std::int32_t bit = ((groups[i]->group % 32) + 32) % 32;
        if (present & (1u << bit)) {
            // Clearing the bit marks the group as served, so the bits left after this loop are the
            // groups to create. The index moves on only when nothing was removed, because
            // removeGroup closes the gap.
            present &= ~(1u << bit);
            ++i;
        } else {
            removeGroup(i);
        }
    }
    for (std::int32_t bit = 0; bit < 32; ++bit) {
        if (!(present & (1u << bit))) continue;
        auto* g = new CGroup;
        g->group = bit;
        groups.append(g);
    }
}

void CAudioProcessStack::removeGroup(std::int32_t index) {
    CGroup* g = groups[index];
    if (g->layers.count > 0) {
        for (CCopy* copy : g->layers[g->layers.count - 1]->copies) removeChild(copy->process);
    }
    destroyCopies(g, 0);
    for (CPortEntry* e : g->entries) delete e;
    delete g;
    groups.removeAt(index);
}

// Brings the group's entries in line with the ports and turns channel changes into lane changes.
// Entry j and link slot j of every layer 0 copy belong together, so each insertion or removal here
// touches both.
void CAudioProcessStack::alignPortEntries(CGroup* g) {
    for (CPortEntry* e : g->entries) e->seen = false;
    for (CAudioProcessPort* port : ports) {
        std::int32_t j = 0;
        while (j < g->entries.count && g->entries[j]->number != port->number) ++j;
        if (j == g->entries.count) {
            auto* e = new CPortEntry;
            e->number = port->number;
            g->entries.append(e);
            if (g->layers.count > 0) {
                for (CCopy* copy : g->layers[0]->copies) copy->links.append(nullptr);
            }
        }
        CPortEntry* e = g->entries[j];
        e->port = port;
        e->seen = true;

        std::int32_t ids[kChannelIds];
        std::int32_t idCount = 0;
        for (std::int32_t i = 0; i < port->channelCount; ++i) {
            const CAudioChannelInfo& c = port->channels[i];
            // Ids outside the range would index past refs and laneOf, so they are ignored. As each
            // id is stored once, ids cannot overflow.
            if (c.channelGroup != g->group || c.id < 0 || c.id >= kChannelIds) continue;
            if (!holds(ids, idCount, c.id)) ids[idCount++] = c.id;
        }
        // Vanished ids are released before new ones are taken. If a lone port of a group without
        // channel lanes changes from ids 0 and 1 to 2 and 3, the count reaches 0 and the single
        // lane is destroyed and made again.
        for (std::int32_t k = 0; k < e->idCount;) {
            const std::int32_t id = e->ids[k];
            if (holds(ids, idCount, id)) {
                ++k;
                continue;
            }
            for (std::int32_t m = k; m + 1 < e->idCount; ++m) e->ids[m] = e->ids[m + 1];
            --e->idCount;
            releaseLane(g, id);
        }
        for (std::int32_t k = 0; k < idCount; ++k) {
            if (holds(e->ids, e->idCount, ids[k])) continue;
            // The id is recorded before takeLane runs, because takeLane links a new layer 0 copy
            // to each entry that has ids, and this entry must be among them.
            e->ids[e->idCount++] = ids[k];
            takeLane(g, ids[k]);
        }
        syncEntryLinks(g, j);
    }
    // Runs backwards so that removing entry j leaves the indices still to visit unchanged.
    for (std::int32_t j = g->entries.count - 1; j >= 0; --j) {
        CPortEntry* e = g->entries[j];
        if (e->seen) continue;
        // The port is gone, and with it the channels that held lanes.
        while (e->idCount > 0) releaseLane(g, e->ids[--e->idCount]);
        if (g->layers.count > 0) {
            for (CCopy* copy : g->layers[0]->copies) {
                if (copy->links[j] && copy->process) {
                    copy->process->dropIncomingLink(copy->process->findPort(e->number), copy->links[j]);
                }
                copy->links.removeAt(j);
            }
        }
        delete e;
        g->entries.removeAt(j);
    }
}

// An entry's link exists exactly while the entry has channels. Copies made by takeLane are linked
// already; this covers copies that existed before the entry gained its first id or lost its last
// one.
void CAudioProcessStack::syncEntryLinks(CGroup* g, std::int32_t entry) {
    if (g->layers.count == 0) return;
    const CPortEntry* e = g->entries[entry];
    for (CCopy* copy : g->layers[0]->copies) {
        if (!copy->process) continue;
        CAudioLink*& link = copy->links[entry];
        if (e->idCount > 0 && !link) {
            link = copy->process->addOutputLink(e->number, 0);
        } else if (e->idCount == 0 && link) {
            copy->process->dropIncomingLink(copy->process->findPort(e->number), link);
            link = nullptr;
        }
    }
}

// Counts one port's use of a channel id and opens a lane on the first use. With ids 0 and 1 on one
// port and id 0 on another, refs are 2 and 1 and totalRefs is 3: a channel stack has two lanes,
// any other stack one, opened by the first id taken.
void CAudioProcessStack::takeLane(CGroup* g, std::int32_t id) {
    ++g->refs[id];
    ++g->totalRefs;
    const bool channelStack = isChannelStack();
    if (g->refs[id] > 1 || (!channelStack && g->totalRefs > 1)) return;
    const std::int32_t lane = g->laneCount++;
    g->laneIds[lane] = id;
    g->laneOf[id] = lane;
    for (std::int32_t i = 0; i < g->layers.count; ++i) {
        // Every layer appends exactly one copy, so the copy's index equals `lane` throughout.
        // Going from layer 0 upwards means the previous copy exists when this one is linked to it.
        CCopy* copy = newCopy(g, i);
        g->layers[i]->copies.append(copy);
        if (!copy->process) continue;
        if (i == 0) {
            for (std::int32_t j = 0; j < g->entries.count; ++j) {
                if (g->entries[j]->idCount > 0) copy->links[j] = copy->process->addOutputLink(g->entries[j]->number, 0);
            }
        } else if (CAudioProcessBase* previous = g->layers[i - 1]->copies[lane]->process) {
            previous->addInput(copy->process, 0, 0);
        }
        if (i == g->layers.count - 1) addChild(copy->process);
    }
}

// Drops one use and closes the lane when the last one ends: the id's last use in a channel stack,
// the group's last use otherwise, where the single lane is always 0.
void CAudioProcessStack::releaseLane(CGroup* g, std::int32_t id) {
    --g->refs[id];
    --g->totalRefs;
    const bool channelStack = isChannelStack();
    if (g->refs[id] > 0 || (!channelStack && g->totalRefs > 0)) return;
    const std::int32_t lane = channelStack ? g->laneOf[id] : 0;
    if (lane < 0 || lane >= g->laneCount) return;
    // Lowest layer first, so each copy's disconnectAll reaches a live consumer.
    for (std::int32_t i = 0; i < g->layers.count; ++i) {
        CCopy* copy = g->layers[i]->copies[lane];
        if (copy->process) {
            if (i == g->layers.count - 1) removeChild(copy->process);
            copy->process->disconnectAll();
            delete copy->process;
        }
        delete copy;
        g->layers[i]->copies.removeAt(lane);
    }
    // Closes the gap so that lane numbers match the shifted copies. If ids 0, 1 and 5 hold lanes 0
    // to 2 and id 1 goes, id 5 moves to lane 1 in both tables.
    for (std::int32_t l = lane; l + 1 < g->laneCount; ++l) {
        g->laneIds[l] = g->laneIds[l + 1];
        g->laneOf[g->laneIds[l]] = l;
    }
    --g->laneCount;
}

void CAudioProcessStack::setLayerCount(CGroup* g) {
    // One layer is the count without a usable stack parameter. A count of 0 leaves the group with
    // no copies and no children, while its entries and lanes stay counted for a later growth.
    std::int32_t target = 1;
    if (hasStackParam && stackValues && stackValues->isLayoutSet()) {
        const std::int32_t group = stackValues->isSingleGroup() ? 0 : g->group;
        double value = 1.0;
        if (stackValues->getElementCount(group) > 0) {
            value = stackValues->getGroupValues(group)[0];
        } else if (const double* d = stackValues->getDefaultElement(0)) {
            value = d[0];
        }
        target = layerCountOf(value);
    }
    if (target < 0) target = 0;
    const std::int32_t current = g->layers.count;
    if (target == current) return;
    // The last layer is about to change, so its copies stop being children before any is deleted;
    // the new last layer is registered at the end.
    if (current > 0) {
        for (CCopy* copy : g->layers[current - 1]->copies) removeChild(copy->process);
    }
    if (target < current) {
        // Going from 3 layers to 1, layer 0 drops its links into layer 1 while both exist; then
        // layers 1 and 2 are destroyed.
        if (target > 0) {
            CLayer* last = g->layers[target - 1];
            CLayer* cut = g->layers[target];
            for (std::int32_t l = 0; l < last->copies.count && l < cut->copies.count; ++l) {
                if (last->copies[l]->process && cut->copies[l]->process) {
                    last->copies[l]->process->removeInput(cut->copies[l]->process, 0, 0);
                }
            }
        }
        destroyCopies(g, target);
    } else {
        const bool wasEmpty = current == 0;
        for (std::int32_t i = current; i < target; ++i) {
            auto* layer = new CLayer;
            g->layers.append(layer);
            for (std::int32_t l = 0; l < g->laneCount; ++l) {
                CCopy* copy = newCopy(g, i);
                layer->copies.append(copy);
                if (i == 0 || !copy->process) continue;
                if (CAudioProcessBase* previous = g->layers[i - 1]->copies[l]->process) {
                    previous->addInput(copy->process, 0, 0);
                }
            }
        }
        // A layer 0 made here starts with null link slots, so each entry that already has channels
        // is linked now.
        if (wasEmpty) {
            for (std::int32_t j = 0; j < g->entries.count; ++j) syncEntryLinks(g, j);
        }
    }
    if (target >= 1) {
        for (CCopy* copy : g->layers[target - 1]->copies) addChild(copy->process);
    }
}

// Layers are listed in chain order, so each copy runs after the one it reads from.
void CAudioProcessStack::rebuildRunList() {
    runList.clear();
    for (CGroup* g : groups) {
        for (CLayer* layer : g->layers) {
            for (CCopy* copy : layer->copies) {
                if (copy->process) runList.append(copy->process);
            }
        }
    }
}

// Formats each layer 0 link for the channels its lane carries and records where processBlock finds
// their data. In a channel stack with ids 0 and 1, the link of lane 1 carries id 1 only; otherwise
// the single lane carries both.
void CAudioProcessStack::rebuildRoutes() {
    routes.clear();
    const bool channelStack = isChannelStack();
    for (CGroup* g : groups) {
        if (g->layers.count == 0) continue;
        CLayer* first = g->layers[0];
        for (std::int32_t j = 0; j < g->entries.count; ++j) {
            const CPortEntry* e = g->entries[j];
            if (e->idCount == 0) continue;
            CAudioChannelInfo descs[kChannelIds];
            for (std::int32_t k = 0; k < e->idCount; ++k) {
                descs[k].id = e->ids[k];
                descs[k].channelGroup = g->group;
                descs[k].latency = inputLatency;
            }
            for (std::int32_t l = 0; l < first->copies.count; ++l) {
                CAudioLink* link = first->copies[l]->links.count > j ? first->copies[l]->links[j] : nullptr;
                if (!link) continue;
                // A lane's link carries the channels of that lane only; one
                // that has none here is formatted empty, so no stale channel
                // stays on it.
                CAudioChannelInfo laneDescs[kChannelIds];
                std::int32_t n = 0;
                for (std::int32_t k = 0; k < e->idCount; ++k) {
                    if (channelStack && g->laneOf[e->ids[k]] != l) continue;
                    laneDescs[n++] = descs[k];
                }
                setLinkFormat(link, laneDescs, n, inputRate);
                for (std::int32_t k = 0; k < n; ++k) {
                    // The address of the slot is kept, not the channel it holds, because the slot
                    // may point at a different channel in each block. processBlock follows it
                    // after gatherInputs.
                    CAudioChannelInfo** slot = findInputChannel(e->number, laneDescs[k].id, g->group);
                    if (slot) routes.append(CRoute{link, slot});
                }
            }
        }
    }
}

void CAudioProcessStack::processBlock() {
    gatherInputs();
    for (const CRoute& route : routes) {
        const CAudioChannelInfo* channel = *route.channel;
        if (!channel) continue;
        double* data = channel->data;
        // The extra reference belongs to the link, so the buffer outlives the releaseInputs call
        // below and is still there when the copies run.
        if (data) retainBlockBuffer(data);
        route.link->putData(channel->id, data);
        route.link->blockLength = blockLength;
    }
    releaseInputs();
    for (CAudioProcessBase* p : runList) {
        // A copy whose predecessor could not be made has nothing to read.
        if (p->hasIncomingLinks()) p->processBlock();
    }
}

void CAudioProcessStack::reset() {
    CAudioProcessBase::reset();
    for (CAudioProcessBase* p : runList) p->reset();
}

// Each chain is walked from its first layer on, so a copy lets go while its consumer still exists;
// the links of the stack itself follow.
void CAudioProcessStack::disconnectAll() {
    for (CGroup* g : groups) {
        for (CLayer* layer : g->layers) {
            for (CCopy* copy : layer->copies) {
                if (copy->process) copy->process->disconnectAll();
            }
        }
    }
    CAudioProcessBase::disconnectAll();
}

}  // namespace qor
