#pragma once
// The sampler settings of a sample file ("smpl") with its loops and the
// sampler's own data bytes. Owned by its `qor::CWaveFile`; one thread.
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

// Every field holds the unsigned 32-bit value of the file; start and end
// are frame indexes.
struct CWaveSampleLoop {
    std::int64_t cuePointId = 0;
    std::int64_t type = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t fraction = 0;
    std::int64_t playCount = 0;
};

class CWaveSampler : public CCheckedObject {
public:
    CWaveSampler() = default;
    // Deep: every loop and the data bytes.
    CWaveSampler(const CWaveSampler& other);
    CWaveSampler& operator=(const CWaveSampler&) = delete;

    // The loop count becomes n; new loops are zero.
    void resizeLoops(std::int32_t n);
    std::int32_t loopCount() const { return mLoopCount; }
    CWaveSampleLoop& loop(std::int32_t i) { return mLoops.data[i]; }
    const CWaveSampleLoop& loop(std::int32_t i) const { return mLoops.data[i]; }

    std::int64_t manufacturer = 0;
    std::int64_t product = 0;
    std::int64_t samplePeriod = 0;
    std::int64_t midiUnityNote = 0;
    std::int64_t midiPitchFraction = 0;
    std::int64_t smpteFormat = 0;
    std::int64_t smpteOffset = 0;
    CByteBuffer samplerData;

private:
    CPoolArray<CWaveSampleLoop> mLoops;  // one loop inside
    std::int32_t mLoopCount = 0;
};

}  // namespace qor
