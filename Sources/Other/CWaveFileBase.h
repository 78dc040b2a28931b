#pragma once
// A sample file as its readers see it: the format record and the one virtual
// operation that delivers frames as doubles. `qor::CWaveFile` is the only
// implementation; its owner uses it from one thread at a time.
#include <cstdint>

#include "Core/CCheckedObject.h"

namespace qor {

class CError;

// Format of the sample data (read from a file, or set before writing one).
struct CWaveFormat {
    double sampleRate = 0.0;        // frames per second
    std::int32_t channels = 0;      // interleaved, 1 to 256
    std::int64_t frameCount = 0;    // frames of sample data after an open
    bool isFloat = false;           // IEEE samples
    std::int32_t blockAlign = 0;    // bytes of one frame
    std::int32_t physicalBits = 0;  // container of one sample: 8, 16, 24, 32 (integers) or 32, 64 (floats)
    std::int32_t realBits = 0;      // significant bits
    std::uint64_t channelMask = 0;  // speaker mask of an extensible format, else 0
};

class CWaveFileBase : public CCheckedObject {
public:
    CWaveFileBase() = default;
    CWaveFileBase(const CWaveFileBase&) = delete;
    CWaveFileBase& operator=(const CWaveFileBase&) = delete;
    virtual ~CWaveFileBase();

    // Up to `frames` frames from the read position into channelBuffers[c]
    // (one buffer per channel, room for `frames` doubles each); framesRead
    // is the count delivered, or -1 when the data was already at its end.
    // Integers come scaled to -1..1 by their container width.
    [[nodiscard]] virtual CError* readSamples(double* const* channelBuffers, std::int32_t frames,
                                              std::int32_t& framesRead) = 0;

    const CWaveFormat& format() const { return mFormat; }
    double sampleRate() const { return mFormat.sampleRate; }
    std::int32_t channels() const { return mFormat.channels; }
    std::int64_t frameCount() const { return mFormat.frameCount; }

protected:
    CWaveFormat mFormat;
};

}  // namespace qor
