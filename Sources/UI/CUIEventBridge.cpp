#include "UI/CUIEventBridge.h"

#include <climits>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/NeverDestroyed.h"
#include "Platform/UnfairLockGuard.h"
#include "Platform/WindowSystem.h"
#include "UI/CStdEventBridge.h"

namespace qor {

namespace {

using CPendingCalls = COrderedMap<std::int32_t, CAttrMap*>;

// Every live bridge of the process with the calls posted to it and not yet
// delivered. Only ever held for a few map operations.
struct CBridgeRegistry {
    os_unfair_lock lock;
    COrderedMap<CUIEventBridge*, CPendingCalls> bridges;
    std::int32_t nextId = 1;
};

// Never destroyed: a late delivery may look bridges up while statics go away.
// It holds heap blocks only for live bridges, so a module unloaded after its
// bridges went leaves nothing of it behind.
CBridgeRegistry& registry() { return platform::neverDestroyed<CBridgeRegistry>(); }

// The next id after `id`, wrapping from the largest to 1.
std::int32_t following(std::int32_t id) { return id == INT_MAX ? 1 : id + 1; }

void deliver(void* bridge, std::int64_t id) {
    CError* error = CUIEventBridge::dispatchPosted(static_cast<CUIEventBridge*>(bridge), static_cast<std::int32_t>(id));
    if (error) CError::printAndDestroy(error);
}

}  // namespace

CUIEventBridge::CUIEventBridge(CStdEventBridge* owner) : mOwner(owner) {
    CBridgeRegistry& r = registry();
    CUnfairLockGuard guard(&r.lock);
    r.bridges.findOrInsert(this);
}

CUIEventBridge::~CUIEventBridge() {
    unregister();
    CWorkerThreadPool::releaseIdleThreads();
}

void CUIEventBridge::setNextId(std::int32_t id) {
    CBridgeRegistry& r = registry();
    CUnfairLockGuard guard(&r.lock);
    r.nextId = id >= 1 ? id : 1;
}

void CUIEventBridge::requestDelivery(platform::WindowSystem* system, std::int32_t id) {
    platform::PostedTask task;
    task.run = &deliver;
    task.context = this;
    task.value = id;
    system->post(task);
}

CError* CUIEventBridge::post(const CAttrMap& args) {
    CAttrMap* copy = copyArgs(args);
    CBridgeRegistry& r = registry();
    std::int32_t id = 0;
    platform::WindowSystem* system = nullptr;
    {
        CUnfairLockGuard guard(&r.lock);
        auto* entry = r.bridges.find(this);
        if (entry) {
            // After the counter wrapped, ids still waiting are not reused.
            id = r.nextId;
            while (entry->value.contains(id)) id = following(id);
            r.nextId = following(id);
            entry->value.findOrInsert(id)->value = copy;
            copy = nullptr;
            system = mWindowSystem.load(std::memory_order_relaxed);
        }
    }
    if (copy) {
        freeArgs(copy);  // the bridge is being torn down
        return nullptr;
    }
    if (system) requestDelivery(system, id);
    return nullptr;
}

void CUIEventBridge::setWindowSystem(platform::WindowSystem* system) {
    CPoolList<std::int32_t> waiting;
    CBridgeRegistry& r = registry();
    {
        CUnfairLockGuard guard(&r.lock);
        mWindowSystem.store(system, std::memory_order_relaxed);
        if (auto* entry = r.bridges.find(this); entry && system) {
            for (auto& call : entry->value) waiting.append(call.key);
        }
    }
    for (std::int32_t id : waiting) requestDelivery(system, id);
}

CError* CUIEventBridge::dispatchPosted(CUIEventBridge* bridge, std::int32_t id) {
    CAttrMap* args = nullptr;
    CBridgeRegistry& r = registry();
    {
        CUnfairLockGuard guard(&r.lock);
        if (auto* entry = r.bridges.find(bridge)) {
            if (auto* call = entry->value.find(id)) {
                args = call->value;
                entry->value.erase(call);
            }
        }
    }
    // The bridge is only touched once the registry vouched for it.
    if (!args) return nullptr;
    CError* error = bridge->mOwner->handleBridgedEvent(*args);
    freeArgs(args);
    return error ? CError::add(error, QOR_ERR_LOC) : nullptr;
}

void CUIEventBridge::unregister() {
    CPoolList<CAttrMap*> dropped;
    CBridgeRegistry& r = registry();
    {
        CUnfairLockGuard guard(&r.lock);
        if (auto* entry = r.bridges.find(this)) {
            for (auto& call : entry->value) dropped.append(call.value);
            r.bridges.erase(entry);
        }
    }
    for (CAttrMap* args : dropped) freeArgs(args);
}

std::int32_t CUIEventBridge::pendingCount() {
    CBridgeRegistry& r = registry();
    CUnfairLockGuard guard(&r.lock);
    auto* entry = r.bridges.find(this);
    return entry ? entry->value.count() : 0;
}

}  // namespace qor
