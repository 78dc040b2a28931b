/*
 * Runs the audio modules of one process: one module over all input channels, one per channel
 * group, or one per channel, as the definition asks. update() must come before processBlock(): it
 * turns format and parameter changes into new, retired or updated modules and leaves the output
 * table and run list matching them. A change to a smooth parameter swaps in a second module, and
 * both run while their outputs are crossfaded. processBlock() then runs the list, mixes the
 * entries in crossfade and hands the buffers to the output links. Retired modules and entries go
 * to spare lists and are taken again from there.
 */
#include "Audio/CAudioProcessTerminalBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/CAudioLink.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CBlockBuffer.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/QorMath.h"

namespace qor {

namespace {

// Half away from zero; past the i32 range a count is the maximum above and
// 0 below (as is NaN).
std::int32_t roundedSampleCount(double x) {
    // Rounding works on the magnitude, so 2.5 gives 3 and -2.5 gives -3. The negated test on the
    // next line also catches NaN, which fails every comparison and so ends as 0.
    const double r = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
    if (!(r < 2147483647.0)) return r > 0.0 ? 2147483647 : 0;
    if (r < -2147483647.0) return 0;
    return static_cast<std::int32_t>(r);
}

}  // namespace

CAudioProcessTerminalBase::CAudioProcessTerminalBase() {
    // The list is null-terminated from the start, so it is valid before the first
    // rebuildRunList().
    mRunList.reserve(CPoolArray<CAudioModule*>::kInline);
    mRunList.data[0] = nullptr;
}

// Entries and the spare list own the modules, and a module is in one of them at a time. The run
// list only borrows pointers to the same modules, so it is released without deleting anything.
CAudioProcessTerminalBase::~CAudioProcessTerminalBase() {
    mKeys.array.release();
    mXfades.array.release();
    for (std::int32_t i = mSpare.count - 1; i >= 0; --i) delete mSpare[i];
    mSpare.array.release();
    mRunList.release();
    for (std::int32_t i = mSpareEntries.count - 1; i >= 0; --i) delete mSpareEntries[i];
    mSpareEntries.array.release();
    for (std::int32_t i = 0; i < mEntries.count; ++i) {
        CModuleEntry* entry = mEntries[i];
        delete entry->oldModule;
        delete entry->module;
        delete entry;
    }
    mEntries.array.release();
}

// ---- Set-up ----

CError* CAudioProcessTerminalBase::init() {
    if (CError* error = CAudioProcessBase::init()) return CError::add(error, QOR_ERR_LOC, name ? *name : CString());
    mHighestKey = -1;
    mKeys.clear();
    CAudioProcessDefBase* definition = def;
    if (definition) {
        const auto& params = definition->getModuleParams();
        const std::int32_t n = params.count();
        // The watches keep the addresses of the masks: no growth after this.
        mKeys.array.reserve(n > 0 ? n : 1);
        // Each definition becomes one entry in the key table, with its value storage and change
        // mask bound by address. Null definitions are skipped, so the table may end up shorter
        // than n.
        for (const auto& node : params) {
            CAudioParamAllocDef* alloc = node.value;
            if (!alloc) continue;
            CKeyEntry& entry = mKeys.array.data[mKeys.count++];
            entry = CKeyEntry();
            entry.key = node.key;
            entry.isSmoothUpdate = alloc->isSmoothUpdate();
            entry.useAllGroups = alloc->useAllGroups();
            // makeModule() sizes each module's table of changed flags from this. With no
            // parameters it stays -1, which gives a table of size 0.
            if (entry.key > mHighestKey) mHighestKey = entry.key;
            bindParamDef(alloc, &entry.values, &entry.changeMask);
        }
    }
    mRunCount = 0;
    mRunList.data[0] = nullptr;
    mRunListChanged = false;
    // The crossfade length is in seconds. A missing definition, or a length at or below the
    // minimum, gives the minimum.
    const double length = definition ? definition->getAttrDouble("xfade-length") : 0.0;
    mXfadeLength = length > kMinXfadeLength ? length : kMinXfadeLength;
    return nullptr;
}

// Looks the key up in the table that init() filled, so it finds nothing before init(). For an
// unknown key the caller's pointer is left as it was, and an error is printed unless the context
// is making things ahead.
void CAudioProcessTerminalBase::regModuleParam(std::int32_t key, const CAudioParamStorage** values) {
    for (std::int32_t i = 0; i < mKeys.count; ++i) {
        if (mKeys[i].key == key) {
            *values = mKeys[i].values;
            return;
        }
    }
    if (context && context->makingAhead) return;
    if (name && !name->isEmpty()) {
        CConsole::printLineAbout(*name, "regModuleParam error %i", key);
    } else {
        CConsole::printLine("regModuleParam error %i", key);
    }
}

// For each of the module's own channels, finds the channel with the same id and group on another
// port. The result is the address of the port's pointer slot, not of the channel itself, so a
// later change of the slot is seen through it. An unknown port or an empty own channel gives null.
void CAudioProcessTerminalBase::getInputBuffer(CAudioChannelInfo** out[], CAudioChannelInfo** const own[],
                                               std::int32_t count, std::int32_t port) {
    CAudioProcessPort* found = port >= 0 ? findPort(static_cast<std::uint32_t>(port)) : nullptr;
    if (!found) {
        for (std::int32_t i = 0; i < count; ++i) out[i] = nullptr;
        return;
    }
    const std::int32_t channels = found->channelCount;
    // Only a single-channel request falls back to another channel of the same group; requests for
    // several channels need an exact match for each.
    if (count == 1) {
        out[0] = nullptr;
        const CAudioChannelInfo* d = own[0] ? *own[0] : nullptr;
        if (!d) return;
        CAudioChannelInfo** sameGroup = nullptr;
        for (std::int32_t p = 0; p < channels; ++p) {
            const CAudioChannelInfo* c = found->channelPtrs[p];
            if (!c) continue;
            if (c->id == d->id && c->channelGroup == d->channelGroup) {
                out[0] = &found->channelPtrs[p];
                return;
            }
            // Each further match overwrites this, so the last channel of the group wins. For own
            // id 2 in group 0 and a port with ids 0 and 1 in that group, the slot of id 1 is
            // returned.
            if (c->channelGroup == d->channelGroup) sameGroup = &found->channelPtrs[p];
        }
        out[0] = sameGroup;
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        out[i] = nullptr;
        const CAudioChannelInfo* d = own[i] ? *own[i] : nullptr;
        if (!d) continue;
        for (std::int32_t p = 0; p < channels; ++p) {
            const CAudioChannelInfo* c = found->channelPtrs[p];
            if (c && c->id == d->id && c->channelGroup == d->channelGroup) {
                out[i] = &found->channelPtrs[p];
                break;
            }
        }
    }
}

// ---- Modules ----

void CAudioProcessTerminalBase::toSpare(CAudioModule* module) {
    if (module) mSpare.append(module);
}

CAudioModule* CAudioProcessTerminalBase::makeModule() {
    CAudioModule* module = createModule();
    module->owner = this;
    module->bufferArena = bufferArena;
    module->bufferLists = bufferLists;
    module->elementIndex = elementIndex;
    // The table covers keys 0 to mHighestKey, so init() must have read the definitions before any
    // module is made.
    module->setFlagTableSize(mHighestKey + 1);
    module->bindParams();
    return module;
}

void CAudioProcessTerminalBase::acquireModule(CModuleEntry* entry) {
    // A recycled instance keeps its bindings.
    CAudioModule* module = mSpare.count > 0 ? mSpare[--mSpare.count] : makeModule();
    // Deletes whatever module the entry still holds. A caller that wants to keep the old one must
    // clear the field first, as replaceModule() does.
    delete entry->module;
    entry->module = module;
}

CAudioProcessTerminalBase::CModuleEntry* CAudioProcessTerminalBase::takeEntry() {
    if (mSpareEntries.count == 0) return new CModuleEntry;
    CModuleEntry* entry = mSpareEntries[--mSpareEntries.count];
    // A recycled entry still carries its last state, and a stale module pointer here would be
    // deleted by acquireModule().
    entry->module = nullptr;
    entry->oldModule = nullptr;
    entry->clearCrossfade();
    return entry;
}

// Stocks modules and entries ahead of time so that a later rebuildEntries() for this many channels
// finds them in the spare lists. One per channel is also enough for the grouped case, which can't
// have more groups than channels.
void CAudioProcessTerminalBase::prepareModules(std::int32_t channels) {
    // Spares are taken before anything is made, and a spare never used is
    // what a module made at that moment would be.
    const std::int32_t n =
        def && def->isTerminalWhole() ? 1 : std::clamp(channels, 1, +CAudioChannelInfo::kChannelsPerPort);
    mEntries.array.ensure(mEntries.count, n);
    mSpare.array.ensure(mSpare.count, n);
    mSpareEntries.array.ensure(mSpareEntries.count, n);
    while (mEntries.count + mSpare.count < n) mSpare.append(makeModule());
    while (mEntries.count + mSpareEntries.count < n) mSpareEntries.append(new CModuleEntry);
    // The extra slot is for the null that closes the run list.
    if (n + 1 > mRunList.capacity) mRunList.reserve(n + 1);
}

// Fits the entries to the current channels of port 0, keeping the modules that still have a place
// so that their state carries on. Crossfades must have ended before this, because retiring an
// entry parks only its current module, not an old one.
void CAudioProcessTerminalBase::rebuildEntries() {
    CAudioProcessPort* port = port0;
    std::int32_t channels = port->channelCount;
    if (channels > CAudioChannelInfo::kChannelsPerPort) channels = CAudioChannelInfo::kChannelsPerPort;
    if (channels < 0) channels = 0;
    CAudioModule* fresh[CAudioChannelInfo::kChannelsPerPort];
    std::int32_t freshCount = 0;
    // A new module must reach the run list, or it would never run.
    const auto addModule = [&](std::int32_t group, std::int32_t channel) {
        CModuleEntry* entry = takeEntry();
        mEntries.append(entry);
        acquireModule(entry);
        entry->module->channelGroup = group;
        entry->module->channel = channel;
        mRunListChanged = true;
        fresh[freshCount++] = entry->module;
    };
    // Clears the entry's pointer once the module is spare, so the module has one owner. The timer
    // holds the address of done and must stop before the entry is reused. Removal puts another
    // entry at index i, so callers don't advance after it.
    const auto retireEntry = [&](std::int32_t i) {
        CModuleEntry* entry = mEntries[i];
        toSpare(entry->module);
        entry->module = nullptr;
        stopTimer(&entry->done);
        mSpareEntries.append(entry);
        mEntries.removeAt(i);
        mRunListChanged = true;
    };

    if (def && def->isTerminalWhole()) {
        // Channel -1 marks a module that isn't tied to a single channel.
        if (mEntries.count == 0) addModule(groupIndex, -1);
        CAudioModule* module = mEntries[0]->module;
        for (std::int32_t i = 0; i < channels; ++i) module->inputChannels[i] = &port->channelPtrs[i];
        module->inputCount = channels;
    } else if (def && def->isTerminalGrouped()) {
        // One module per channel group, each over its group's channels in
        // port order: a module that combines channels (a stereo link) never
        // mixes groups that have settings of their own.
        std::int32_t groups[CAudioChannelInfo::kChannelsPerPort];
        // Collects the distinct groups in port order. Channels in groups 0, 1, 0 give the groups 0
        // and 1; the module of group 0 then gets positions 0 and 2 as its inputs.
        std::int32_t groupCount = 0;
        for (std::int32_t p = 0; p < channels; ++p) {
            const std::int32_t g = port->channels[p].channelGroup;
            bool seen = false;
            for (std::int32_t k = 0; k < groupCount && !seen; ++k) seen = groups[k] == g;
            if (!seen) groups[groupCount++] = g;
        }
        bool served[CAudioChannelInfo::kChannelsPerPort] = {};
        for (std::int32_t i = 0; i < mEntries.count;) {
            CModuleEntry* entry = mEntries[i];
            std::int32_t k = 0;
            while (k < groupCount && groups[k] != entry->module->channelGroup) ++k;
            // Retires modules whose group is gone, and second modules for a group that already has
            // one.
            if (k == groupCount || served[k]) {
                retireEntry(i);
                continue;
            }
            served[k] = true;
            ++i;
        }
        for (std::int32_t k = 0; k < groupCount; ++k) {
            if (!served[k]) addModule(groups[k], -1);
        }
        for (std::int32_t i = 0; i < mEntries.count; ++i) {
            CAudioModule* module = mEntries[i]->module;
            std::int32_t n = 0;
            for (std::int32_t p = 0; p < channels; ++p) {
                if (port->channels[p].channelGroup == module->channelGroup) module->inputChannels[n++] = &port->channelPtrs[p];
            }
            module->inputCount = n;
        }
    } else {
        // Maps a channel id to its place on the port, with -1 for absent. Ids 3 and 5 at positions
        // 0 and 1 make modules for channels 3 and 5, fed from slots 0 and 1. If an id occurs
        // twice, the later position wins. groupOf is set only where positionOf is, so it must not
        // be read for an absent id.
        std::int32_t positionOf[CAudioChannelInfo::kChannelsPerPort];
        std::int32_t groupOf[CAudioChannelInfo::kChannelsPerPort];
        bool served[CAudioChannelInfo::kChannelsPerPort] = {};
        for (std::int32_t c = 0; c < CAudioChannelInfo::kChannelsPerPort; ++c) positionOf[c] = -1;
        for (std::int32_t p = 0; p < channels; ++p) {
            const CAudioChannelInfo& info = port->channels[p];
            if (info.id < 0 || info.id >= CAudioChannelInfo::kChannelsPerPort) continue;
            positionOf[info.id] = p;
            groupOf[info.id] = info.channelGroup;
        }
        for (std::int32_t i = 0; i < mEntries.count;) {
            CModuleEntry* entry = mEntries[i];
            const std::int32_t c = entry->module->channel;
            if (c < 0 || c >= CAudioChannelInfo::kChannelsPerPort || positionOf[c] < 0 || served[c]) {
                retireEntry(i);
                continue;
            }
            // The same channel id may have moved to another group, which decides the parameter
            // change bits this module listens to.
            entry->module->channelGroup = groupOf[c];
            served[c] = true;
            ++i;
        }
        for (std::int32_t c = 0; c < CAudioChannelInfo::kChannelsPerPort; ++c) {
            if (positionOf[c] >= 0 && !served[c]) addModule(groupOf[c], c);
        }
        for (std::int32_t i = 0; i < mEntries.count; ++i) {
            CAudioModule* module = mEntries[i]->module;
            module->inputChannels[0] = &port->channelPtrs[positionOf[module->channel]];
            module->inputCount = 1;
        }
    }

    for (std::int32_t i = 0; i < mEntries.count; ++i) {
        CAudioModule* module = mEntries[i]->module;
        module->sampleRate = inputRate;
        module->inputLatency = inputLatency;
        module->mirrorInputs(0);
    }
    // New modules are initialised last, when their inputs, sample rate and latency are in place.
    // Kept modules aren't initialised again.
    for (std::int32_t i = 0; i < freshCount; ++i) fresh[i]->initialize();
}

// Puts a second module in the entry's place and sets up the crossfade from the old one. Returns
// true while a crossfade is to run, which means the entry belongs in mXfades; false means a direct
// switch, because the two modules' outputs don't pair up.
bool CAudioProcessTerminalBase::replaceModule(CModuleEntry* entry) {
    // On a repeated replacement the module faded out last time is still here. It goes back to the
    // spares first and may be the very one taken below.
    toSpare(entry->oldModule);
    CAudioModule* old = entry->module;
    entry->oldModule = old;
    entry->module = nullptr;
    acquireModule(entry);
    // The output table points into the modules' own channels, so it has to be rebuilt for the new
    // module.
    mOutputsChanged = true;
    mRunListChanged = true;

    CAudioModule* module = entry->module;
    module->channelGroup = old->channelGroup;
    module->channel = old->channel;
    module->sampleRate = old->sampleRate;
    module->inputLatency = old->inputLatency;
    module->inputCount = old->inputCount;
    for (std::int32_t i = 0; i < old->inputCount; ++i) module->inputChannels[i] = old->inputChannels[i];
    module->mirrorInputs(0);
    module->initialize();
    // The new module has seen no parameter yet, so all of them are applied, not just those that
    // changed. The flags are then cleared so that the next update doesn't take these for new
    // changes.
    module->markAllChanged();
    module->needsUpdate = true;
    module->updateParams();
    module->needsUpdate = false;
    module->paramsChanged = false;
    module->clearChangedFlags();

    bool same = module->outputCount == old->outputCount;
    for (std::int32_t i = 0; same && i < module->outputCount; ++i) {
        same = module->outputChannels[i].id == old->outputChannels[i].id &&
               module->outputChannels[i].channelGroup == old->outputChannels[i].channelGroup;
    }
    // Different ids, groups or counts rule out a crossfade. A difference in latency alone doesn't,
    // but the output format must still be announced.
    bool latencyChanged = !same;
    for (std::int32_t i = 0; same && i < module->outputCount; ++i) {
        if (module->outputChannels[i].latency != old->outputChannels[i].latency) latencyChanged = true;
    }
    // Consumers must learn any change of what the outputs carry.
    if (latencyChanged) mFormatChanged = true;
    if (!same) {
        toSpare(old);
        entry->oldModule = nullptr;
        entry->crossfading = false;
        return false;
    }

    entry->crossfading = true;
    entry->done = 0;
    entry->replaceAgain = false;
    for (std::int32_t i = 0; i < module->outputCount; ++i) startOscillator(entry->osc[i], mXfadeSamples);
    // The old module is heard alone until the slowest output of the new one has caught up. With
    // input latency 64 and output latencies 64 and 576, preDelay is 512; with 480 crossfade
    // samples at 48000 Hz, the timer runs 992 samples, about 20.7 ms.
    std::int32_t latency = module->inputLatency;
    for (std::int32_t i = 0; i < module->outputCount; ++i) {
        if (module->outputChannels[i].latency > latency) latency = module->outputChannels[i].latency;
    }
    entry->preDelay = latency - module->inputLatency;
    entry->xfadeRemaining = mXfadeSamples;
    startTimer(static_cast<double>(entry->preDelay + mXfadeSamples) / inputRate, &entry->done);
    return true;
}

// Doesn't take the entry out of mXfades; that is left to the caller. The run list must be rebuilt
// before the next block, since it still names the old module.
void CAudioProcessTerminalBase::endCrossfade(CModuleEntry* entry) {
    stopTimer(&entry->done);
    entry->clearCrossfade();
    toSpare(entry->oldModule);
    entry->oldModule = nullptr;
    mRunListChanged = true;
}

void CAudioProcessTerminalBase::endAllCrossfades() {
    for (std::int32_t i = 0; i < mXfades.count; ++i) endCrossfade(mXfades[i]);
    mXfades.clear();
    // Entries that were never listed may still have a timer running.
    for (std::int32_t i = 0; i < mEntries.count; ++i) stopTimer(&mEntries[i]->done);
}

void CAudioProcessTerminalBase::finishCrossfades() {
    for (std::int32_t i = 0; i < mXfades.count;) {
        CModuleEntry* entry = mXfades[i];
        bool keep = true;
        if (entry->done) {
            if (!entry->replaceAgain) {
                endCrossfade(entry);
                keep = false;
            } else {
                // Parameters changed during the crossfade, so the module just faded in becomes the
                // old one and another takes over with the current values. The entry stays listed
                // only if that starts a new crossfade.
                keep = replaceModule(entry);
            }
        }
        if (keep) {
            ++i;
        } else {
            mXfades.removeAt(i);
        }
    }
}

// ---- Parameters ----

void CAudioProcessTerminalBase::updateChangedModules() {
    for (std::int32_t i = 0; i < mEntries.count; ++i) {
        CAudioModule* module = mEntries[i]->module;
        if (!module->paramsChanged) continue;
        // A parameter may change what an output carries (its latency, say);
        // the consumers must then hear of it.
        std::int32_t before[kMaxOutputs][3];
        const std::int32_t count = module->outputCount;
        for (std::int32_t j = 0; j < count && j < kMaxOutputs; ++j) {
            before[j][0] = module->outputChannels[j].id;
            before[j][1] = module->outputChannels[j].channelGroup;
            before[j][2] = module->outputChannels[j].latency;
        }
        module->updateParams();
        module->needsUpdate = false;
        module->paramsChanged = false;
        // The count is compared first, since the saved values are only filled for the old number
        // of outputs.
        bool same = module->outputCount == count;
        for (std::int32_t j = 0; same && j < count && j < kMaxOutputs; ++j) {
            const CAudioChannelInfo& out = module->outputChannels[j];
            same = before[j][0] == out.id && before[j][1] == out.channelGroup && before[j][2] == out.latency;
        }
        if (!same) mFormatChanged = true;
    }
}

void CAudioProcessTerminalBase::clearAllChangedFlags() {
    for (std::int32_t i = 0; i < mEntries.count; ++i) mEntries[i]->module->clearChangedFlags();
}

// ---- Block ----

void CAudioProcessTerminalBase::update() {
    // Crossfades end before the entries are rebuilt, and the crossfade length is recomputed for
    // the new rate: 0.01 s at 48000 Hz is 480 samples. The change masks aren't looked at here
    // because each module gets a full update anyway.
    if (inputFormatChanged) {
        endAllCrossfades();
        rebuildEntries();
        mFormatChanged = true;
        mXfadeSamples = roundedSampleCount(inputRate * mXfadeLength);
        for (std::int32_t i = 0; i < mEntries.count; ++i) {
            mEntries[i]->module->markAllChanged();
            mEntries[i]->module->needsUpdate = true;
        }
        updateChangedModules();
        clearAllChangedFlags();
    } else {
        bool smooth = def && def->isSmoothUpdate();
        bool any = false;
        for (std::int32_t i = 0; i < mKeys.count; ++i) {
            const CKeyEntry& entry = mKeys[i];
            const auto mask = static_cast<std::uint32_t>(entry.changeMask);
            if (mask == 0) continue;
            any = true;
            // With a single group, bit 0 speaks for all modules. Otherwise bit g speaks for
            // channel group g: a mask of 4 reaches only modules of group 2. The range check below
            // keeps the shift within 32 bits.
            const bool oneGroup = !entry.values || !entry.values->isLayoutSet() || entry.values->isSingleGroup();
            for (std::int32_t m = 0; m < mEntries.count; ++m) {
                CAudioModule* module = mEntries[m]->module;
                bool hit = entry.useAllGroups;
                if (!hit) {
                    const std::int32_t g = oneGroup ? 0 : module->channelGroup;
                    hit = g >= 0 && g < 32 && ((mask >> g) & 1u) != 0;
                }
                if (hit) module->markChanged(entry.key);
            }
            // One changed smooth parameter is enough to make this block's whole update a
            // crossfade, including the other keys that changed with it.
            smooth = smooth || entry.isSmoothUpdate;
        }
        if (any) {
            if (smooth) {
                for (std::int32_t m = 0; m < mEntries.count; ++m) {
                    CModuleEntry* entry = mEntries[m];
                    if (!entry->module->paramsChanged) continue;
                    if (!entry->crossfading) {
                        if (replaceModule(entry)) mXfades.append(entry);
                    } else {
                        // A module in mid-crossfade isn't replaced at once; finishCrossfades()
                        // does it when the current fade is done. The flag is cleared so that a
                        // later direct update doesn't apply the change to this module as well.
                        entry->replaceAgain = true;
                        entry->module->paramsChanged = false;
                    }
                }
            } else {
                updateChangedModules();
            }
            clearAllChangedFlags();
        }
    }
    // This must come before the checks below, as it can set each of the three flags.
    // announceOutput() rebuilds the output table itself, so a pending table change is dropped with
    // it.
    finishCrossfades();
    if (mFormatChanged) {
        mFormatChanged = false;
        mOutputsChanged = false;
        announceOutput();
    }
    if (mOutputsChanged) {
        mOutputsChanged = false;
        rebuildOutputTable();
    }
    if (mRunListChanged) {
        mRunListChanged = false;
        rebuildRunList();
    }
}

void CAudioProcessTerminalBase::announceOutput() {
    CAudioChannelInfo channels[kMaxOutputs];
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < mEntries.count; ++i) {
        const CAudioModule* module = mEntries[i]->module;
        for (std::int32_t j = 0; j < module->outputCount && count < kMaxOutputs; ++j) {
            CAudioChannelInfo& out = channels[count++];
            out.id = module->outputChannels[j].id;
            out.channelGroup = module->outputChannels[j].channelGroup;
            out.latency = module->outputChannels[j].latency;
        }
    }
    rebuildOutputTable();
    setOutputFormat(channels, count, inputRate);
}

// Lists only the current modules' channels. During a crossfade mixEntry() puts the mix there, so
// the old module's outputs never need a place in the table.
void CAudioProcessTerminalBase::rebuildOutputTable() {
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < mEntries.count; ++i) {
        CAudioModule* module = mEntries[i]->module;
        for (std::int32_t j = 0; j < module->outputCount && count < kMaxOutputs; ++j) {
            mOutputTable[count++] = &module->outputChannels[j];
        }
    }
    mOutputTableCount = count;
}

void CAudioProcessTerminalBase::rebuildRunList() {
    // Starts at 1 for the closing null. Three entries with one in crossfade need 1 + 2 + 1 + 1 = 5
    // slots, more than prepareModules() reserves for three channels, hence the growth below.
    std::int32_t needed = 1;
    for (std::int32_t i = 0; i < mEntries.count; ++i) needed += mEntries[i]->crossfading ? 2 : 1;
    if (needed > mRunList.capacity) {
        std::int32_t capacity = mRunList.capacity;
        while (capacity < needed) capacity = CPoolArray<CAudioModule*>::grown(capacity);
        mRunList.reserve(capacity);
    }
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < mEntries.count; ++i) {
        CModuleEntry* entry = mEntries[i];
        mRunList.data[count++] = entry->module;
        if (entry->crossfading && entry->oldModule) mRunList.data[count++] = entry->oldModule;
    }
    mRunList.data[count] = nullptr;
    mRunCount = count;
}

// Prepares a cosine that runs from 0.5 to -0.5 over the given samples. Each value follows from the
// two before it, next = 2 cos(step) * current - previous, so no cosine is computed per sample.
// previous is the value one step before the start. For 4 samples the values are 0.5, 0.354, 0 and
// -0.354.
void CAudioProcessTerminalBase::startOscillator(CXfadeOsc& osc, std::int32_t samples) {
    osc.value = 0.5;
    if (samples >= 1) {
        const double step = kPi / samples;
        osc.previous = 0.5 * std::sin(kPi / 2 - step);
        osc.coefficient = 2.0 * std::cos(step);
    } else {
        osc.previous = 0.0;
        osc.coefficient = 0.0;
    }
}

// Fills the block in up to three phases: old signal alone, crossfade, new signal alone. The
// counters are reduced in place, so a phase can span blocks. With preDelay 100, remaining 480 and
// blocks of 256, the first block has 100 old and 156 mixed samples, the second 256 mixed, the
// third 68 mixed and 188 new. Null data counts as silence.
void CAudioProcessTerminalBase::mixCrossfade(CXfadeOsc& osc, std::int32_t& preDelay, std::int32_t& remaining,
                                             const double* oldData, const double* newData, double* out,
                                             std::int32_t n) {
    std::int32_t pos = 0;
    if (preDelay > 0 && pos < n) {
        const std::int32_t take = preDelay < n ? preDelay : n;
        for (std::int32_t i = 0; i < take; ++i) out[i] = oldData ? oldData[i] : 0.0;
        pos += take;
        preDelay -= take;
    }
    if (remaining > 0 && pos < n) {
        const std::int32_t take = remaining < n - pos ? remaining : n - pos;
        double e = osc.value;
        double previous = osc.previous;
        const double coefficient = osc.coefficient;
        for (std::int32_t i = pos; i < pos + take; ++i) {
            const double a = oldData ? oldData[i] : 0.0;
            const double b = newData ? newData[i] : 0.0;
            // The two gains add up to 1 at each sample, so a signal that both modules carry alike
            // passes at an unchanged level.
            out[i] = (0.5 + e) * a + (0.5 - e) * b;
            const double next = coefficient * e - previous;
            previous = e;
            e = next;
        }
        // Saved so that the next block carries on the curve where this one stopped.
        osc.value = e;
        osc.previous = previous;
        pos += take;
        remaining -= take;
    }
    for (std::int32_t i = pos; i < n; ++i) out[i] = newData ? newData[i] : 0.0;
}

void CAudioProcessTerminalBase::mixEntry(CModuleEntry* entry, std::int32_t n) {
    CAudioModule* module = entry->module;
    CAudioModule* old = entry->oldModule;
    std::int32_t preDelay = entry->preDelay;
    std::int32_t remaining = entry->xfadeRemaining;
    const auto bytes = static_cast<std::int32_t>(sizeof(double)) * (n > 0 ? n : 1);
    for (std::int32_t j = 0; j < module->outputCount; ++j) {
        // Each output starts from the entry's counters, since they all go through the same phases.
        // Carrying them on from one channel to the next would shorten the later channels' fades.
        // The result is stored once, after the loop.
        preDelay = entry->preDelay;
        remaining = entry->xfadeRemaining;
        double* mixed = allocBlockBuffer(bufferLists, bytes);
        double* oldData = old && j < old->outputCount ? old->outputChannels[j].data : nullptr;
        double* newData = module->outputChannels[j].data;
        mixCrossfade(entry->osc[j], preDelay, remaining, oldData, newData, mixed, n);
        if (old && j < old->outputCount) {
            // publishOutputs() only sees the current module's channels, so the old module's buffer
            // has to be let go here.
            releaseBlockBuffer(&old->outputChannels[j].data);
            old->outputChannels[j].data = nullptr;
        }
        releaseBlockBuffer(&module->outputChannels[j].data);
        module->outputChannels[j].data = mixed;
    }
    if (module->outputCount == 0) {
        // No channel to mix: the phases still run their course.
        const std::int32_t fromDelay = preDelay < n ? preDelay : n;
        preDelay -= fromDelay;
        const std::int32_t left = n - fromDelay;
        remaining -= remaining < left ? remaining : left;
    }
    entry->preDelay = preDelay;
    entry->xfadeRemaining = remaining;
}

// Moves each output buffer from its module to the output links. Connections beyond kMaxOutputLinks
// get nothing and aren't counted in the references.
void CAudioProcessTerminalBase::publishOutputs() {
    std::int32_t links = outputConnections.count;
    if (links > kMaxOutputLinks) links = kMaxOutputLinks;
    for (std::int32_t t = 0; t < mOutputTableCount; ++t) {
        CAudioChannelInfo* channel = mOutputTable[t];
        double* data = channel->data;
        channel->data = nullptr;
        if (!data) continue;
        if (links == 0) {
            releaseBlockBuffer(data);
            continue;
        }
        // One reference per link: the module's own passes to one of them and the rest are added,
        // so 3 links add 2. This is done before the first putData() so that the count already
        // covers every link.
        CBlockBuffer::of(data)->refCount += links - 1;
        for (std::int32_t c = 0; c < links; ++c) outputLinks[c]->putData(channel->id, data);
    }
    for (std::int32_t c = 0; c < links; ++c) outputLinks[c]->blockLength = blockLength;
}

// Mixing needs this block's output of both the old and the new module, so it follows the run and
// precedes publishing. Inputs are released last, and also when there is nothing to run, because
// they were gathered either way.
void CAudioProcessTerminalBase::processBlock() {
    gatherInputs();
    if (mRunCount > 0) {
        runModules(mRunList.data, mRunCount);
        for (std::int32_t i = 0; i < mXfades.count; ++i) mixEntry(mXfades[i], blockLength);
        publishOutputs();
    }
    releaseInputs();
}

// Sets the block length before each process() call; a version that runs modules differently has to
// do the same.
void CAudioProcessTerminalBase::runModules(CAudioModule* const* modules, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        modules[i]->blockLength = blockLength;
        modules[i]->process();
    }
}

void CAudioProcessTerminalBase::reset() {
    CAudioProcessBase::reset();
    for (std::int32_t i = 0; i < mEntries.count; ++i) mEntries[i]->module->reset();
    const bool ended = mXfades.count > 0;
    endAllCrossfades();
    // Ended crossfades have moved their old modules to the spares, so the run list is rebuilt
    // right here; otherwise a block processed before the next update() would still run them.
    if (ended || mRunListChanged) {
        mRunListChanged = false;
        rebuildRunList();
    }
}

}  // namespace qor
