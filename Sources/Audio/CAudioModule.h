#pragma once
// Base of the signal-processing state a terminal process runs, one instance
// per input channel or one for all. Created, recycled, called and deleted by
// its terminal only, on the audio thread.
#include <cstdint>

#include "Audio/CAudioChannelInfo.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioParamStorage;
class CAudioProcessTerminalBase;
class CBlockBufferArena;
struct CBlockBufferRow;

class CAudioModule : public CCheckedObject {
public:
    static constexpr std::int32_t kMaxInputs = 16;
    static constexpr std::int32_t kMaxOutputs = 32;

    CAudioModule() = default;
    CAudioModule(const CAudioModule&) = delete;
    CAudioModule& operator=(const CAudioModule&) = delete;
    virtual ~CAudioModule();

    // After the channel set-up was given (inputs, outputs, rate, latency);
    // may change the output channels (their count, ids or latencies).
    virtual void initialize();
    // Forget the signal history (process reset).
    virtual void reset();
    // Read the parameters whose changed flags are set.
    virtual void updateParams();
    // One block of `blockLength` samples: every output channel receives a
    // block buffer (its own, or a shared input with one more reference).
    virtual void process() = 0;
    // Once per new instance: register a changed flag and a value slot for
    // every parameter key (bindModuleParam).
    virtual void bindParams();

    // Sizes the changed-flag table to `size` keys, none registered.
    void setFlagTableSize(std::int32_t size);
    // The slot convention of a key: the flag goes into the changed-flag
    // table and the owner fills the value slot (or logs a key it lacks).
    // Keys outside the table get no flag.
    void bindModuleParam(std::int32_t key, const CAudioParamStorage** values, bool* changed);
    // Raises the flag of `key` (when registered) and paramsChanged.
    void markChanged(std::int32_t key);
    void markAllChanged();
    void clearChangedFlags();
    bool isChanged(std::int32_t key) const;

    // Component `component` of a parameter as this module sees it: its
    // channel group (group 0 for single-group values), its element index
    // (element 0 for single-element values), the default element when the
    // group or element holds no value. `fallback` when there is nothing to
    // read at all (no slot, no layout, no defaults).
    double paramValue(const CAudioParamStorage* values, std::int32_t component, double fallback) const;

    // Input channel i this block (valid for i below inputCount).
    const CAudioChannelInfo* inputChannel(std::int32_t i) const { return *inputChannels[i]; }
    const double* inputData(std::int32_t i) const { return (*inputChannels[i])->data; }
    // Gives output i a fresh block buffer of blockLength samples and
    // returns it.
    double* newOutputBuffer(std::int32_t i);
    // Output i reads input j in place (one more reference).
    void shareInputBuffer(std::int32_t i, std::int32_t j);
    // Output i reads `data` (a block buffer of this block, such as a second
    // port's channel) in place.
    void shareBuffer(std::int32_t i, double* data);
    // The outputs mirror the inputs: same count, ids and groups, latency
    // inputLatency + extraLatency.
    void mirrorInputs(std::int32_t extraLatency);

    CAudioProcessTerminalBase* owner = nullptr;
    CBlockBufferArena* bufferArena = nullptr;
    CBlockBufferRow* bufferLists = nullptr;
    std::int32_t channelGroup = 0;
    std::int32_t channel = 0;  // -1 when the module serves every channel
    std::int32_t elementIndex = 0;
    std::int32_t flagTableSize = 0;
    CPoolArray<bool*> changedFlags;  // per key: the module's own flag, null when not registered
    bool needsUpdate = false;
    bool paramsChanged = false;
    CAudioChannelInfo** inputChannels[kMaxInputs] = {};
    std::int32_t inputCount = 0;
    CAudioChannelInfo outputChannels[kMaxOutputs] = {};
    std::int32_t outputCount = 0;
    double sampleRate = 0.0;
    std::int32_t inputLatency = 0;
    std::int32_t blockLength = 0;
};

}  // namespace qor
