#pragma once
// One worker of a window's paint pass: draws the pass's render jobs,
// taking them from the sector map's job list until none is left. Made by
// the window renderer on the UI thread for one pass, run on a pool thread;
// the pool owns it. Also holds the rule that sizes a pass's workers.
#include <cstdint>

#include "Core/CWorkerThreadPool.h"

namespace qor {

class CWindowRenderer;

class CWindowRendererThread : public CWorkerThread {
public:
    explicit CWindowRendererThread(CWindowRenderer* renderer) : mRenderer(renderer) {}
    CError* run() override;

    // The most workers a pass of a machine with `processors` online
    // processors may use besides the UI thread: 37 % of them, at most 9,
    // less the UI thread (0 with one or two processors).
    static std::int32_t workerLimit(std::int32_t processors);
    // The workers a pass of `workEstimate` (clip pixels plus 400 per view
    // draw) starts: one per 600000, rounded, at most `limit`.
    static std::int32_t workerCount(std::int32_t limit, std::int64_t workEstimate);

private:
    CWindowRenderer* mRenderer;
};

}  // namespace qor
