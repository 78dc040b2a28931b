/*
 * Handles the bookkeeping a signal-processing module needs around its process call: which
 * parameters changed, how their values are read, and which block buffer an output channel hands
 * on. A table indexed by parameter key holds pointers to the module's own bools, so a flag raised
 * by key lands directly in the module. setFlagTableSize has to run before bindModuleParam, which
 * stores a flag only for keys inside the table.
 */
#include "Audio/CAudioModule.h"

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CBlockBuffer.h"

namespace qor {

CAudioModule::~CAudioModule() = default;

void CAudioModule::initialize() {}

void CAudioModule::reset() {}

void CAudioModule::updateParams() {}

void CAudioModule::bindParams() {}

void CAudioModule::setFlagTableSize(std::int32_t size) {
    if (size < 0) size = 0;
    // An empty table still reserves one slot; with flagTableSize at 0 no lookup reaches it.
    changedFlags.reserve(size > 0 ? size : 1);
    for (std::int32_t k = 0; k < size; ++k) changedFlags.data[k] = nullptr;
    flagTableSize = size;
}

void CAudioModule::bindModuleParam(std::int32_t key, const CAudioParamStorage** values, bool* changed) {
    if (key < 0) return;
    // A key above every declared one has no flag, but is still asked for, so
    // that the terminal logs it.
    if (key < flagTableSize) changedFlags.data[key] = changed;
    if (owner) owner->regModuleParam(key, values);
}

// paramsChanged goes up even when the key has no flag.
void CAudioModule::markChanged(std::int32_t key) {
    if (key >= 0 && key < flagTableSize && changedFlags.data[key]) *changedFlags.data[key] = true;
    paramsChanged = true;
}

void CAudioModule::markAllChanged() {
    for (std::int32_t k = 0; k < flagTableSize; ++k) {
        if (changedFlags.data[k]) *changedFlags.data[k] = true;
    }
    paramsChanged = true;
}

// Lowers the per-key flags only; paramsChanged stays as it is.
void CAudioModule::clearChangedFlags() {
    for (std::int32_t k = 0; k < flagTableSize; ++k) {
        if (changedFlags.data[k]) *changedFlags.data[k] = false;
    }
}

bool CAudioModule::isChanged(std::int32_t key) const {
    return key >= 0 && key < flagTableSize && changedFlags.data[key] && *changedFlags.data[key];
}

double CAudioModule::paramValue(const CAudioParamStorage* values, std::int32_t component, double fallback) const {
    return values ? values->readValue(channelGroup, elementIndex, component, fallback) : fallback;
}

double* CAudioModule::newOutputBuffer(std::int32_t i) {
    // A block length of 0 still allocates one sample.
    const std::int32_t samples = blockLength > 0 ? blockLength : 1;
    double* buffer = allocBlockBuffer(bufferLists, samples * static_cast<std::int32_t>(sizeof(double)));
    outputChannels[i].data = buffer;
    return buffer;
}

void CAudioModule::shareInputBuffer(std::int32_t i, std::int32_t j) { shareBuffer(i, (*inputChannels[j])->data); }

void CAudioModule::shareBuffer(std::int32_t i, double* data) {
    if (data) retainBlockBuffer(data);
    outputChannels[i].data = data;
}

void CAudioModule::mirrorInputs(std::int32_t extraLatency) {
    outputCount = inputCount;
    for (std::int32_t i = 0; i < inputCount; ++i) {
        // A null input gives its index as id and group 0. Latency 64 with 32 extra makes 96.
        const CAudioChannelInfo* in = *inputChannels[i];
        outputChannels[i].id = in ? in->id : i;
        outputChannels[i].channelGroup = in ? in->channelGroup : 0;
        outputChannels[i].latency = inputLatency + extraLatency;
    }
}

}  // namespace qor
