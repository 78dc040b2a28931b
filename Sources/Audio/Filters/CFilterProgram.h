#pragma once
// What a filter generator produces for one sample rate: the stages to run in
// order and the latency they add. A plain record owned by its user (a filter
// module, the response view); one thread at a time.
#include <cstdint>

#include "Audio/Filters/CFilterStage.h"
#include "Core/CPoolArray.h"

namespace qor {

class CFilterProgram {
public:
    CFilterProgram() = default;
    CFilterProgram(const CFilterProgram&) = delete;
    CFilterProgram& operator=(const CFilterProgram&) = delete;
    ~CFilterProgram() { clear(); }

    // A new zeroed stage after the last one; null when the pool has no room
    // (nothing is added then).
    CFilterStage* addStage();
    // Destroys every stage (last first) and frees the stage array.
    void clear();
    // For the next generation: no stages, latency 0, the array kept.
    void discardStages();

    std::int32_t getStageCount() const { return mStages.count; }
    CFilterStage* getStage(std::int32_t i) const { return mStages[i]; }

    std::int32_t latency = 0;  // samples

private:
    CPoolList<CFilterStage*> mStages;
};

}  // namespace qor
