/*
 * Links the editor and the audio side by direct calls and queues. Requests go straight through:
 * sendToBase runs processClientData on the caller's thread and returns when it is done. Updates
 * are deferred: sendToClient queues a block under the queue lock for one client or for all, and
 * the timer of the client connector later empties that client's queue. A client connector gets its
 * index in init and gives it up, with its queue, in detachFromParent.
 */
#include "Other/CParamInterfaceUni.h"

#include "Core/CAttrMap.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"

namespace qor {

// ---------------------------------------------------------------------------
// Base connector

CObject* CParamInterfaceBaseConnectorUni::create() { return new CParamInterfaceBaseConnectorUni; }

void CParamInterfaceBaseConnectorUni::sendToClient(std::int32_t clientIndex, CByteBuffer& block) {
    if (block.size() == 0) return;
    // Collects the records queueClientData lets go of, so they are released after unlocking and
    // the lock is held only briefly.
    CBlockRecord* released = nullptr;
    lockQueues();
    if (clientIndex == -1) {
        for (auto* node = mClients.first(); node;) {
            auto* next = mClients.next(node);
            // The flag is true while another client still needs the block: with three clients it
            // is true, true, false.
            queueClientData(node->key, block, next != nullptr, released);
            node = next;
        }
    } else if (mClients.find(clientIndex)) {
        queueClientData(clientIndex, block, false, released);
    }
    unlockQueues();
    releaseRecords(released);
}

std::int32_t CParamInterfaceBaseConnectorUni::registerClient(CParamInterfaceClientConnectorUni* client) {
    lockQueues();
    // Tested before the increment, so no index above kMaxClientIndex is given out.
    // unregisterClient does not lower the counter, so closing an editor does not free its index.
    // The failure value -1 cannot be an index, as sendToClient reads it as all clients.
    if (mClientCounter >= kMaxClientIndex) {
        unlockQueues();
        return -1;
    }
    const std::int32_t index = ++mClientCounter;
    mClients.findOrInsert(index)->value = client;
    unlockQueues();
    return index;
}

void CParamInterfaceBaseConnectorUni::unregisterClient(std::int32_t clientIndex) {
    lockQueues();
    // Client and queue leave under one lock, so sendToClient, which looks the client up under the
    // same lock, cannot queue for it in between.
    mClients.erase(clientIndex);
    CClientQueue* queue = takeClientQueue(clientIndex);
    unlockQueues();
    freeQueue(queue);
}

std::int32_t CParamInterfaceBaseConnectorUni::getClientCount() {
    lockQueues();
    const std::int32_t count = mClients.count();
    unlockQueues();
    return count;
}

// ---------------------------------------------------------------------------
// Client connector

CObject* CParamInterfaceClientConnectorUni::create() { return new CParamInterfaceClientConnectorUni; }

void CParamInterfaceClientConnectorUni::initHandlerTable(CHandlerTable* table) {
    CParamInterfaceClientConnector::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "fps", CParamInterfaceClientConnectorUni, onFps);
    QOR_EVENT_HANDLER(table, "timer", CParamInterfaceClientConnectorUni, onTimer);
}

CObject* CParamInterfaceClientConnectorUni::findAudioRoot() {
    CObject* root = getRoot();
    if (!root) return this;
    // The attribute points to a variable that holds the root, not to the root itself, hence the
    // two null tests. When it is missing, of another type or null, the connector searches its own
    // tree.
    const CAttrValue* pointer = root->attributes().find("BaseConnectorRootPtr");
    if (pointer && pointer->getType() == CAttrValue::kPointer) {
        auto* const* holder = static_cast<CObject* const*>(pointer->getPointer());
        if (holder && *holder) return *holder;
    }
    return root;
}

CError* CParamInterfaceClientConnectorUni::init() {
    if (CError* error = CParamInterfaceClientConnector::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    CParamInterfaceBaseConnectorUni* base = nullptr;
    if (CError* error = findAudioRoot()->findObjectChecked(getAttrString("base-connector"), base)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    const std::int32_t index = base->registerClient(this);
    if (index < 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CParamInterfaceClientConnectorUni_init_NoClientIndex No client index left: %1 "
                           "editors were connected already.",
                           CString::fromInt(CParamInterfaceBaseConnectorUni::kMaxClientIndex + 1));
    }
    // Set only once registration succeeded, so detachFromParent does not unregister an index that
    // was not obtained.
    mBaseConnector = base;
    mClientIndex = index;
    mRegistered = true;
    return nullptr;
}

void CParamInterfaceClientConnectorUni::detachFromParent() {
    // Comes first, while the base pointer is still set; messages not yet fetched go with the
    // queue. With flag and pointer cleared, later calls of sendToBase and processQueue return
    // without touching the base.
    if (mRegistered) mBaseConnector->unregisterClient(mClientIndex);
    mRegistered = false;
    mBaseConnector = nullptr;
    CParamInterfaceClientConnector::detachFromParent();
}

bool CParamInterfaceClientConnectorUni::sendToBase(CByteBuffer& block) {
    if (!mBaseConnector) return false;
    CMemoryReader reader(block.data(), block.size());
    CError* error = mBaseConnector->processClientData(reader);
    if (!error) return true;
    CError::printAndDestroy(error);
    return false;
}

CError* CParamInterfaceClientConnectorUni::processQueue() {
    if (!mRegistered) return nullptr;
    CByteBuffer block;
    while (mBaseConnector->popClientData(mClientIndex, block)) queueBaseData(block);
    // Asked once after the queue is drained, so a backlog gives one line per round instead of one
    // per message.
    if (const std::int32_t dropped = mBaseConnector->takeDroppedCount(mClientIndex)) {
        CConsole::printLineAbout(getFullName(), "Editor %d fell behind: %d queued messages were dropped.",
                                 mClientIndex, dropped);
    }
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::onFps(CAttrValue& value) {
    const double fps = value.getDouble(0.0);
    if (mTimer) {
        if (CError* error = mTimer->setAttrDouble("fps", fps, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    CAttrMap attrs;
    attrs.setDouble("fps", fps);
    CObject* timer = nullptr;
    if (CError* error = createChild(timer, getAttrString("timer-tag"), "timer", false, nullptr, &attrs)) {
        // A timer that did not initialise would never tick: drop it, so the
        // next "fps" tries again.
        if (timer) timer->release();
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    mTimer = timer;
    // The timer's "tick" arrives here as the event "timer", which runs onTimer and so empties the
    // queue.
    listenObject(timer->getFullName(), "tick", "timer");
    return nullptr;
}

CError* CParamInterfaceClientConnectorUni::onTimer() {
    if (CError* error = processQueue()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
