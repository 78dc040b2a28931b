/*
 * Tears down filter stages.
 */
#include "Audio/Filters/CFilterStage.h"

#include "Core/CQorMemAllocator.h"

namespace qor {

// The array keeps its stale pointers, so the caller must lower its count afterwards.
void destroyFilterStages(CFilterStage** stages, std::int32_t count, std::int32_t first) {
    for (std::int32_t i = count - 1; i >= first; --i) {
        CFilterStage* stage = stages[i];
        stage->~CFilterStage();
        CQorMemAllocator::free(stage);
    }
}

}  // namespace qor
