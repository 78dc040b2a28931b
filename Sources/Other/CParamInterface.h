#pragma once
// The two connectors of the editor protocol. The base connector sits next to
// an instance's interface base (audio side): it runs the editors' requests on
// the base and keeps one queue of answers and updates per client index. The
// client connector sits next to an editor's interface client: it sends the
// client's requests and runs the drained blocks on the client. Both are tree
// objects owned by their parents; the classes with the suffix Uni carry the
// blocks between the two inside one process.
#include <pthread.h>

#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Platform/UnfairLock.h"

namespace qor {

class CMemoryReader;
class CParamInterfaceEndpoint;

class CParamInterfaceBaseConnector : public CObject {
public:
    // What one client's queue may hold; beyond it the oldest blocks go, bulk
    // visualisation data first, so an editor that stops draining cannot make
    // the audio side grow without bound.
    static constexpr std::int32_t kMaxQueuedBlocks = 4096;
    static constexpr std::int64_t kMaxQueuedBytes = std::int64_t{8} << 20;

    CParamInterfaceBaseConnector();
    // Frees every queued block; the base is not owned.
    ~CParamInterfaceBaseConnector() override;

    // ---- set-up (UI thread) ----

    // The endpoint requests run on; null unbinds. Under the connector mutex.
    void setBase(CParamInterfaceEndpoint* base);
    CParamInterfaceEndpoint* getBase();

    // ---- requests (UI thread) ----

    // Runs one message (the reader stands at its start) on the base, under
    // the connector mutex and the base's endpoint mutex. An error names the
    // request's event.
    [[nodiscard]] virtual CError* processClientData(CMemoryReader& message);

    // ---- answers and updates (any thread) ----

    // Queues one message for the client index, or for every client (−1); the
    // bytes are moved out of `block` when queued. Takes only the queue lock.
    virtual void sendToClient(std::int32_t clientIndex, CByteBuffer& block) = 0;

    // ---- drain (the client's thread) ----

    // Moves the oldest block of the client into `out`; false when none.
    bool popClientData(std::int32_t clientIndex, CByteBuffer& out);
    // Bytes of the oldest block of the client; 0 when none.
    std::int32_t peekClientDataSize(std::int32_t clientIndex);
    // Blocks of the client queued now.
    std::int32_t getQueuedCount(std::int32_t clientIndex);
    // Blocks dropped from the client's full queue since the last call.
    std::int32_t takeDroppedCount(std::int32_t clientIndex);

protected:
    struct CBlockRecord;
    struct CClientQueue;

    void lockQueues() { os_unfair_lock_lock(&mQueueLock); }
    void unlockQueues() { os_unfair_lock_unlock(&mQueueLock); }
    // Under the queue lock: appends the bytes of `block` (a copy when `copy`,
    // else moved) to the client's queue, created when missing. Records that
    // made room go to `released`, to be freed after the lock.
    void queueClientData(std::int32_t clientIndex, CByteBuffer& block, bool copy, CBlockRecord*& released);
    // Under the queue lock: takes the client's queue out of the map; the
    // caller frees it after unlocking with freeQueue.
    CClientQueue* takeClientQueue(std::int32_t clientIndex);
    static void freeQueue(CClientQueue* queue);
    // Frees the byte storage of a chain of records (no lock held) and keeps
    // the records for reuse.
    void releaseRecords(CBlockRecord* chain);

private:
    CBlockRecord* newRecord();
    void dropOneBlock(CClientQueue& queue, CBlockRecord*& released);

    os_unfair_lock mQueueLock;
    COrderedMap<std::int32_t, CClientQueue*> mQueues;
    // Spare records, so a warm audio thread queues without allocating.
    CBlockRecord* mSpareRecords = nullptr;
    std::int32_t mSpareCount = 0;
    pthread_mutex_t mConnectorMutex;  // recursive
    CParamInterfaceEndpoint* mBase = nullptr;
};

class CParamInterfaceClientConnector : public CObject {
public:
    CParamInterfaceClientConnector();
    // Frees the blocks still pending; the client is not owned.
    ~CParamInterfaceClientConnector() override;

    static void initHandlerTable(CHandlerTable* table);

    // Listens to its own "process-base-data-proxy".
    [[nodiscard]] CError* init() override;

    // The endpoint drained blocks run on; returns the client index. Under
    // the connector mutex.
    std::int32_t attachClient(CParamInterfaceEndpoint* client);
    void detachClient();

    // Runs one request on the audio side before returning; true when it ran
    // without error.
    virtual bool sendToBase(CByteBuffer& block) = 0;
    // Moves every block queued for this client to its pending list.
    [[nodiscard]] virtual CError* processQueue();
    // Handler of "process-base-data": runs the pending blocks on the client
    // in order; the first error ends the run and drops the rest.
    [[nodiscard]] virtual CError* onProcessBaseData();

    std::int32_t getClientIndex() const { return mClientIndex; }
    std::int32_t getPendingCount();

protected:
    struct CPendingBlock;
    struct CPendingList;

    // Appends a drained block to the pending list and asks for it to be run
    // (at once on the connector's own thread, posted otherwise).
    void queueBaseData(CByteBuffer& block);

    std::int32_t mClientIndex = 0;

private:
    static void freePending(CPendingList* list);

    pthread_mutex_t mConnectorMutex;  // recursive
    CParamInterfaceEndpoint* mClient = nullptr;
    os_unfair_lock mPendingLock;
    CPendingList* mPending = nullptr;
};

}  // namespace qor
