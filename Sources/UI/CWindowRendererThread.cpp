/*
 * Drains the window's job list on a pool thread and sizes the set of such workers by processors
 * and estimated work.
 */
#include "UI/CWindowRendererThread.h"

#include <algorithm>
#include <cmath>

#include "UI/CWindowRenderer.h"

namespace qor {

CError* CWindowRendererThread::run() {
    while (mRenderer->renderNextJob()) {
    }
    return nullptr;
}

std::int32_t CWindowRendererThread::workerLimit(std::int32_t processors) {
    // With 8 processors, ceil(2.96) = 3, less one, leaves 2 workers.
    const double share = std::ceil(0.37 * std::max(processors, 1));
    return static_cast<std::int32_t>(std::min(share, 9.0)) - 1;
}

std::int32_t CWindowRendererThread::workerCount(std::int32_t limit, std::int64_t workEstimate) {
    const double threads = std::floor(static_cast<double>(workEstimate) * 1.6666666666666667e-6 + 0.5);
    return static_cast<std::int32_t>(std::max(0.0, std::min(threads, static_cast<double>(limit))));
}

}  // namespace qor
