/*
 * Creates filter stages in pool memory, records them in running order and destroys them again.
 */
#include "Audio/Filters/CFilterProgram.h"

#include <new>

#include "Core/CQorMemAllocator.h"

namespace qor {

CFilterStage* CFilterProgram::addStage() {
    void* block = CQorMemAllocator::alloc(sizeof(CFilterStage));
    if (!block) return nullptr;
    // The empty braces zero the stage, so kernelSet starts null and layout 0.
    auto* stage = ::new (block) CFilterStage{};
    mStages.append(stage);
    return stage;
}

void CFilterProgram::clear() {
    destroyFilterStages(mStages.begin(), mStages.count, 0);
    mStages.count = 0;
    mStages.array.release();
}

void CFilterProgram::discardStages() {
    destroyFilterStages(mStages.begin(), mStages.count, 0);
    mStages.count = 0;
    latency = 0;
}

}  // namespace qor
