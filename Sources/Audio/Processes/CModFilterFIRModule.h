#pragma once
// The module of "audio:modFilterFIR": gathers the design's arguments by
// parameter name, and runs the one tap list designed from them on every
// channel, delayed through a partitioned convolver or, in zero-latency mode,
// as a direct head of the first taps plus a convolver for the rest; reports
// the latency it adds. Made and called by its terminal on the audio thread;
// a new design replaces every channel's filter.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CModuleKeys.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CAudioFilterGenArray;
class CAudioParamStorage;
class CDirectFIR;
class CPartitionedConvolver;

class CModFilterFIRModule : public CAudioModule {
public:
    enum Key : std::int32_t {
        kCount = 0,
        kIndex = 1,
        kLatency = 2,
        kFixedRate = 3,
        kKeyCount = 4,
    };
    // Rate the designs take while "fixsr" is on.
    static constexpr double kFixedDesignRate = 44100.0;
    // Taps the direct head of zero-latency mode runs; the convolver behind
    // it works at this block size, so its output lines up behind the head.
    static constexpr std::int32_t kDirectTaps = 64;
    // log2 of the delayed mode's block size: default, and the range the
    // convolver accepts.
    static constexpr std::int32_t kDefaultLatencyLog2 = 7;
    static constexpr std::int32_t kMinLatencyLog2 = 4;
    static constexpr std::int32_t kMaxLatencyLog2 = 14;

    CModFilterFIRModule() = default;
    ~CModFilterFIRModule() override;

    void initialize() override;
    void reset() override;
    void updateParams() override;
    void process() override;
    void bindParams() override;

    // The delayed mode's block size exponent for a "latency" value: the
    // nearest integer within 4..14.
    static std::int32_t latencyLog2(double key);

    // Replaces every channel's filter by `length` taps (read during the call
    // only) of a design that adds `programLatency` samples; no taps leave
    // the channels passing their input on. Set-up work: allocates.
    void applyKernel(const double* taps, std::int32_t length, std::int32_t programLatency);

    // The design's arguments. Every declared parameter but the four keys is
    // one, by its parameter name in key order; "element-size" and
    // "element-count" (2, 3) describe the point lists "points" (2, 3).
    const COrderedMap<CString, std::int32_t>& getArgumentMap() const { return mArgMap; }
    std::int32_t getBoundArgumentCount() const { return mArgCount; }
    // True when every bound argument has values to read.
    bool argumentsValid() const;
    // Sizes the values to every slot and fills the point descriptions;
    // returns the point values (the lists one after another), null without
    // "points".
    const double* prepareArguments();
    // Every bound argument's value for design element `element`.
    void readArguments(std::int32_t element);
    const double* getArgumentValues() const { return mValues.array.data; }
    std::int32_t getArgumentValueCount() const { return mValues.count; }

    CAudioFilterGenArray* getGenArray() const { return mGenArray; }
    bool isZeroLatency() const { return mZeroLatency; }
    std::int32_t getChannelCount() const { return mConvolvers.count; }
    const CPartitionedConvolver* getConvolver(std::int32_t c) const { return mConvolvers[c]; }
    const CDirectFIR* getDirect(std::int32_t c) const { return mDirects[c]; }

protected:
    // Frees every channel's filter; the outputs report the input latency.
    void clearChannels();

    CModuleKeys<kKeyCount> mKeys;
    bool mZeroLatency = false;

private:
    static constexpr std::int32_t kPointLists = 3;

    void sizeChannels(std::int32_t count);
    void buildArgumentMap();
    // Designs the filter from the generator array and installs it.
    void rebuild();
    // A parameter's value for design element `element`; `fallback` unbound.
    double elementValue(const CAudioParamStorage* values, std::int32_t element, double fallback) const;

    bool mFirstInitialize = true;
    CAudioFilterGenArray* mGenArray = nullptr;
    COrderedMap<CString, std::int32_t> mArgMap;
    CPoolArray<const CAudioParamStorage*> mArgPtrs;
    std::int32_t mArgCount = 0;
    std::int32_t mPointSlots[kPointLists] = {-1, -1, -1};
    std::int32_t mElementSizeSlot = -1;
    std::int32_t mElementCountSlots[kPointLists] = {-1, -1, -1};
    std::int32_t mDerivedCount = 0;
    CPoolList<double> mValues;
    CPoolList<double> mPoints;  // the second and third lists behind the first

    CPoolList<CPartitionedConvolver*> mConvolvers;
    CPoolList<CDirectFIR*> mDirects;
};

}  // namespace qor
