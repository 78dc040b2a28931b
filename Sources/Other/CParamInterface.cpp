/*
 * Carries protocol messages between two endpoints through queues on both sides. On the base side,
 * queueClientData files blocks per client index and popClientData hands them out oldest first; on
 * the client side, queueBaseData collects blocks and raises an event whose handler runs them. In
 * each connector a recursive mutex guards the endpoint pointer while messages run, and a separate
 * short lock guards the queues, so queueing does not wait for a running message.
 */
#include "Other/CParamInterface.h"

#include <cstring>
#include <utility>

#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutexGuard.h"
#include "Other/CParamInterfaceEndpoint.h"

namespace qor {

namespace {

// Spare block records kept for reuse, at most.
constexpr std::int32_t kMaxSpareRecords = 1024;

// Whether the block's event name is one of the bulk visualisation answers,
// which a full queue gives up first.
bool isBulkMessage(const CByteBuffer& block) {
    // A block starts with a four-byte little-endian length followed by the event name, so a
    // viz-data block begins with 8, 0, 0, 0. A block too short for its stated length counts as not
    // bulk.
    if (block.size() < 4) return false;
    const unsigned char* p = block.data();
    const std::uint32_t length = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    if (length > static_cast<std::uint32_t>(block.size() - 4)) return false;
    auto is = [&](const char* name) {
        return std::strlen(name) == length && std::memcmp(p + 4, name, length) == 0;
    };
    return is("viz-data") || is("export-slot-names");
}

}  // namespace

// ---------------------------------------------------------------------------
// Base connector

struct CParamInterfaceBaseConnector::CBlockRecord : CCheckedObject {
    CByteBuffer bytes;
    // Set once when queued, so that dropping and popping can keep the queue's bulk count right
    // without parsing the bytes again.
    bool bulk = false;
    CBlockRecord* next = nullptr;  // in the spare list or a released chain
};

struct CParamInterfaceBaseConnector::CClientQueue : CCheckedObject {
    // Slots before head still hold pointers to records that were already handed out, so deletion
    // has to start at head.
    ~CClientQueue() {
        for (std::int32_t i = head; i < blocks.count; ++i) delete blocks[i];
    }
    std::int32_t size() const { return blocks.count - head; }

    // Queued blocks are [head, count): popping moves the head, so the drain
    // never shifts the array.
    CPoolList<CBlockRecord*> blocks;
    std::int32_t head = 0;
    // Sum of the sizes of the blocks in [head, count), compared with kMaxQueuedBytes; every
    // append, pop and drop must adjust it.
    std::int64_t bytes = 0;
    std::int32_t bulk = 0;     // bulk blocks queued
    std::int32_t dropped = 0;  // since takeDroppedCount
};

CParamInterfaceBaseConnector::CParamInterfaceBaseConnector() { initRecursiveMutex(&mConnectorMutex); }

CParamInterfaceBaseConnector::~CParamInterfaceBaseConnector() {
    for (auto& node : mQueues) delete node.value;
    mQueues.destroy();
    while (mSpareRecords) {
        CBlockRecord* next = mSpareRecords->next;
        delete mSpareRecords;
        mSpareRecords = next;
    }
    pthread_mutex_destroy(&mConnectorMutex);
}

void CParamInterfaceBaseConnector::setBase(CParamInterfaceEndpoint* base) {
    CMutexGuard guard(&mConnectorMutex);
    mBase = base;
}

CParamInterfaceEndpoint* CParamInterfaceBaseConnector::getBase() {
    CMutexGuard guard(&mConnectorMutex);
    return mBase;
}

CError* CParamInterfaceBaseConnector::processClientData(CMemoryReader& message) {
    // Held for the whole run, so setBase on another thread waits until the request has finished.
    // The order is connector mutex first, then endpoint mutex.
    CMutexGuard guard(&mConnectorMutex);
    if (!mBase) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject No base object "
                           "defined.");
    }
    CString name;
    mBase->lockEndpoint();
    CError* error = mBase->runMessage(message.data(), message.size(), message.position(), name);
    mBase->unlockEndpoint();
    if (!error) return nullptr;
    return CError::add(error, QOR_ERR_LOC, getFullName(),
                       "@qorstr_CParamInterfaceBaseConnector_processClientData_RequestFailed Request '%1' failed.",
                       name);
}

// Called with the queue lock held, because it changes the spare list. A reused record comes back
// with empty bytes, since releaseRecords cleared them.
CParamInterfaceBaseConnector::CBlockRecord* CParamInterfaceBaseConnector::newRecord() {
    CBlockRecord* record = mSpareRecords;
    if (!record) return new CBlockRecord;
    mSpareRecords = record->next;
    --mSpareCount;
    record->next = nullptr;
    return record;
}

void CParamInterfaceBaseConnector::releaseRecords(CBlockRecord* chain) {
    if (!chain) return;
    CBlockRecord* tail = chain;
    std::int32_t n = 0;
    // Storage is freed before the lock is taken, which keeps the locked part short. The walk also
    // finds the tail, so the whole chain joins the spare list in one step.
    for (CBlockRecord* r = chain; r; r = r->next) {
        r->bytes.alloc(0);
        tail = r;
        ++n;
    }
    CBlockRecord* surplus = nullptr;
    // The queue lock is not recursive, so callers must have released it before they get here.
    lockQueues();
    if (mSpareCount < kMaxSpareRecords) {
        tail->next = mSpareRecords;
        mSpareRecords = chain;
        mSpareCount += n;
    } else {
        surplus = chain;
    }
    unlockQueues();
    while (surplus) {
        CBlockRecord* next = surplus->next;
        delete surplus;
        surplus = next;
    }
}

// Needs a non-empty queue. The victim is the oldest bulk block if there is one, otherwise the
// oldest block: from request, viz-data, request the middle one goes. The record is only linked
// into the released chain, leaving the freeing to the caller once the lock is gone.
void CParamInterfaceBaseConnector::dropOneBlock(CClientQueue& queue, CBlockRecord*& released) {
    std::int32_t index = queue.head;
    if (queue.bulk > 0) {
        for (std::int32_t i = queue.head; i < queue.blocks.count; ++i) {
            if (queue.blocks[i]->bulk) {
                index = i;
                break;
            }
        }
    }
    CBlockRecord* record = queue.blocks[index];
    // Dropping the front only moves head; a bulk block further back has to be cut out of the
    // array, which keeps the order of the others.
    if (index == queue.head) {
        ++queue.head;
    } else {
        queue.blocks.removeAt(index);
    }
    if (queue.head == queue.blocks.count) queue.head = queue.blocks.count = 0;
    queue.bytes -= record->bytes.size();
    if (record->bulk) --queue.bulk;
    ++queue.dropped;
    record->next = released;
    released = record;
}

void CParamInterfaceBaseConnector::queueClientData(std::int32_t clientIndex, CByteBuffer& block, bool copy,
                                                   CBlockRecord*& released) {
    if (block.size() == 0) return;
    auto* node = mQueues.findOrInsert(clientIndex);
    if (!node->value) node->value = new CClientQueue;
    CClientQueue& queue = *node->value;
    // Makes room for one more: at 4096 blocks a single drop leaves 4095 before the append. The
    // size check ends the loop on an empty queue, so a block larger than the 8 MiB limit is still
    // accepted, alone.
    while (queue.size() > 0 &&
           (queue.size() >= kMaxQueuedBlocks || queue.bytes + block.size() > kMaxQueuedBytes)) {
        dropOneBlock(queue, released);
    }
    CBlockRecord* record = newRecord();
    if (copy) {
        record->bytes = block;
    } else {
        record->bytes = std::move(block);
    }
    // Has to follow the copy or move, because only then does the record hold the message.
    record->bulk = isBulkMessage(record->bytes);
    // Reuses the popped slots at the front instead of growing the array. With capacity 8, head 3
    // and count 8, the 5 live pointers move to the start and the append goes to slot 5.
    if (queue.blocks.count == queue.blocks.array.capacity && queue.head > 0) {
        const std::int32_t n = queue.size();
        std::memmove(static_cast<void*>(queue.blocks.array.data), queue.blocks.array.data + queue.head,
                     static_cast<std::size_t>(n) * sizeof(CBlockRecord*));
        queue.head = 0;
        queue.blocks.count = n;
    }
    queue.blocks.append(record);
    queue.bytes += record->bytes.size();
    if (record->bulk) ++queue.bulk;
}

CParamInterfaceBaseConnector::CClientQueue* CParamInterfaceBaseConnector::takeClientQueue(std::int32_t clientIndex) {
    auto* node = mQueues.find(clientIndex);
    if (!node) return nullptr;
    CClientQueue* queue = node->value;
    mQueues.erase(node);
    return queue;
}

void CParamInterfaceBaseConnector::freeQueue(CClientQueue* queue) { delete queue; }

// Only the unlinking happens under the lock. After that the record belongs to this thread alone,
// so its bytes can be moved out without blocking threads that queue.
bool CParamInterfaceBaseConnector::popClientData(std::int32_t clientIndex, CByteBuffer& out) {
    lockQueues();
    auto* node = mQueues.find(clientIndex);
    CClientQueue* queue = node ? node->value : nullptr;
    if (!queue || queue->size() == 0) {
        unlockQueues();
        return false;
    }
    CBlockRecord* record = queue->blocks[queue->head++];
    if (queue->head == queue->blocks.count) queue->head = queue->blocks.count = 0;
    // The size must be read before the bytes are moved into out, or the queue's total would drift.
    queue->bytes -= record->bytes.size();
    if (record->bulk) --queue->bulk;
    unlockQueues();
    out = std::move(record->bytes);
    // releaseRecords follows next, so the record must form a chain of one.
    record->next = nullptr;
    releaseRecords(record);
    return true;
}

// The answer holds only for the moment of the call: a full queue may drop its front block before
// the next pop, which then returns a block of another size.
std::int32_t CParamInterfaceBaseConnector::peekClientDataSize(std::int32_t clientIndex) {
    lockQueues();
    auto* node = mQueues.find(clientIndex);
    const CClientQueue* queue = node ? node->value : nullptr;
    const std::int32_t size = queue && queue->size() > 0 ? queue->blocks[queue->head]->bytes.size() : 0;
    unlockQueues();
    return size;
}

std::int32_t CParamInterfaceBaseConnector::getQueuedCount(std::int32_t clientIndex) {
    lockQueues();
    auto* node = mQueues.find(clientIndex);
    const std::int32_t count = node && node->value ? node->value->size() : 0;
    unlockQueues();
    return count;
}

std::int32_t CParamInterfaceBaseConnector::takeDroppedCount(std::int32_t clientIndex) {
    lockQueues();
    auto* node = mQueues.find(clientIndex);
    std::int32_t dropped = 0;
    // The swap reads and resets the counter in one locked step, so each drop is reported once.
    if (node && node->value) std::swap(dropped, node->value->dropped);
    unlockQueues();
    return dropped;
}

// ---------------------------------------------------------------------------
// Client connector

struct CParamInterfaceClientConnector::CPendingBlock : CCheckedObject {
    CByteBuffer bytes;
};

struct CParamInterfaceClientConnector::CPendingList : CCheckedObject {
    CPoolList<CPendingBlock*> blocks;
};

CParamInterfaceClientConnector::CParamInterfaceClientConnector() { initRecursiveMutex(&mConnectorMutex); }

CParamInterfaceClientConnector::~CParamInterfaceClientConnector() {
    freePending(mPending);
    pthread_mutex_destroy(&mConnectorMutex);
}

void CParamInterfaceClientConnector::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "process-base-data", CParamInterfaceClientConnector, onProcessBaseData);
}

CError* CParamInterfaceClientConnector::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Connects the proxy event that queueBaseData emits to the handler registered in
    // initHandlerTable; without it, drained blocks would stay pending.
    listenObject(getFullName(), "process-base-data-proxy", "process-base-data");
    return nullptr;
}

std::int32_t CParamInterfaceClientConnector::attachClient(CParamInterfaceEndpoint* client) {
    CMutexGuard guard(&mConnectorMutex);
    mClient = client;
    return mClientIndex;
}

void CParamInterfaceClientConnector::detachClient() {
    CMutexGuard guard(&mConnectorMutex);
    mClient = nullptr;
}

// This default does nothing and reports success; moving the blocks is left to an override.
CError* CParamInterfaceClientConnector::processQueue() { return nullptr; }

std::int32_t CParamInterfaceClientConnector::getPendingCount() {
    os_unfair_lock_lock(&mPendingLock);
    const std::int32_t count = mPending ? mPending->blocks.count : 0;
    os_unfair_lock_unlock(&mPendingLock);
    return count;
}

void CParamInterfaceClientConnector::queueBaseData(CByteBuffer& block) {
    auto* pending = new CPendingBlock;
    pending->bytes = std::move(block);
    os_unfair_lock_lock(&mPendingLock);
    // The handler takes the whole list away, so the first block after a run needs a new one.
    if (!mPending) mPending = new CPendingList;
    mPending->blocks.append(pending);
    os_unfair_lock_unlock(&mPendingLock);
    // Emitted after unlocking, since the handler may run at once on this thread and takes the same
    // non-recursive lock. There is no caller to return an error to, so it is printed here.
    CError::printAndDestroy(emitEvent("process-base-data-proxy", false));
}

CError* CParamInterfaceClientConnector::onProcessBaseData() {
    // Detaches the whole list in one step. Blocks that arrive during the run go to a new list with
    // their own event, and a later event that finds nothing left returns without error.
    os_unfair_lock_lock(&mPendingLock);
    CPendingList* list = mPending;
    mPending = nullptr;
    os_unfair_lock_unlock(&mPendingLock);
    if (!list) return nullptr;

    CError* result = nullptr;
    {
        // Held over the whole batch, so detachClient on another thread returns only after the
        // client has finished with it.
        CMutexGuard guard(&mConnectorMutex);
        if (!mClient) {
            result = CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                 "@qorstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject No client "
                                 "object defined.");
        } else {
            mClient->lockEndpoint();
            for (CPendingBlock* block : list->blocks) {
                CString name;
                if (CError* error = mClient->runMessage(block->bytes.data(), block->bytes.size(), 0, name)) {
                    result = CError::add(error, QOR_ERR_LOC, getFullName());
                    break;
                }
            }
            mClient->unlockEndpoint();
        }
    }
    // Reached on every outcome, so blocks after a failed one, or all of them when no client is
    // attached, are freed without being run.
    freePending(list);
    return result;
}

void CParamInterfaceClientConnector::freePending(CPendingList* list) {
    if (!list) return;
    for (CPendingBlock* block : list->blocks) delete block;
    delete list;
}

}  // namespace qor
