#pragma once
// An event bridge that keeps posted calls in a queue until its owner's
// thread drains it with pump(): the stand-in for a platform run-loop bridge,
// and the bridge of tests. Posting is safe from any thread; pump() runs on
// the handler's thread. Owned by its handler object.
#include <pthread.h>

#include <cstdint>

#include "Core/CObjectEventBridge.h"
#include "Core/CPoolArray.h"

namespace qor {

class CObjectEventBridgeHandler;

class CQueuedEventBridge : public CObjectEventBridge {
public:
    explicit CQueuedEventBridge(CObjectEventBridgeHandler* handler);
    CQueuedEventBridge(const CQueuedEventBridge&) = delete;
    CQueuedEventBridge& operator=(const CQueuedEventBridge&) = delete;
    // Frees the calls that never ran.
    ~CQueuedEventBridge() override;

    // Queues a copy of `args`; never fails.
    [[nodiscard]] CError* post(const CAttrMap& args) override;

    // Runs the calls queued before this pump began, in posting order, on the
    // calling thread; errors are printed to the log. Calls posted meanwhile
    // wait for the next pump. Returns the number of calls run.
    std::int32_t pump();
    // Pumps until the queue stays empty (at most `maxRounds` pumps).
    std::int32_t pumpAll(std::int32_t maxRounds = 64);
    std::int32_t pendingCount();

private:
    CObjectEventBridgeHandler* mHandler;
    pthread_mutex_t mLock;
    CPoolList<CAttrMap*> mQueue;
};

}  // namespace qor
