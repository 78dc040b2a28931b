#pragma once
// One cue point or region of a sample file, with its label. Owned by the
// `qor::CWaveFile` that read it or will write it; one thread.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace qor {

class CWaveMarker : public CCheckedObject {
public:
    std::int64_t id = 0;            // cue point id (32-bit in the file)
    std::int64_t position = 0;      // frame index in the sample data
    std::int64_t chunkId = 0;       // four-character code, "data" for every marker read
    std::int64_t blockStart = 0;    // frames here, bytes in the file
    std::int64_t sampleOffset = 0;  // frames
    std::int64_t length = 0;        // frames; above 0 makes the marker a region
    CString label;
};

}  // namespace qor
