#include "Audio/CAudioParamRegistryNameListener.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamRegistry.h"
#include "Core/CMutexGuard.h"

namespace qor {

CAudioParamRegistryNameListener::CAudioParamRegistryNameListener() {
    pthread_mutex_init(&mPendingMutex, nullptr);
}

CAudioParamRegistryNameListener::~CAudioParamRegistryNameListener() {
    detach();
    pthread_mutex_destroy(&mPendingMutex);
}

void CAudioParamRegistryNameListener::update(const CUpdateRecord* record) {
    CAudioParamRegistry* owner = mOwner;
    if (!owner || !record || record->source == owner) return;
    // A preset the registry applies writes the parameter with other sources
    // (the parameter itself when it loads) before the registry names the
    // program after the preset: no rename of its own.
    if (owner->isNamingOnThisThread()) return;
    const auto* change = static_cast<const CAudioParamCollector::CChangeRecord*>(record);
    if (!change->param || !change->change || change->change->group != 0) return;
    // The notifying thread holds the parameter's lock: its text is stable.
    CString name(owner->getId(), ":");
    name += change->param->getString(0, 0);
    rename(name);
}

void CAudioParamRegistryNameListener::rename(const CString& fullName) {
    CAudioParamRegistry* owner = mOwner;
    if (owner->tryLockRegistry()) {
        // A rename still waiting is older than this one.
        lockMutex(&mPendingMutex);
        mHasPending = false;
        pthread_mutex_unlock(&mPendingMutex);
        owner->renameFromParam(fullName);
        owner->unlockRegistry();
        return;
    }
    CAudioParamCollector* collector = owner->getCollector();
    lockMutex(&mPendingMutex);
    const bool queued = mHasPending;
    mPendingName = fullName;
    mHasPending = true;
    pthread_mutex_unlock(&mPendingMutex);
    if (!queued && collector) collector->addDeferredCall(this, 0, 0.0);
}

void CAudioParamRegistryNameListener::onDeferredCall(std::int32_t /*value*/, double /*number*/) {
    CAudioParamRegistry* owner = mOwner;
    if (!owner) return;
    // The registry first: a rename made meanwhile may clear the pending one.
    owner->lockRegistry();
    lockMutex(&mPendingMutex);
    const bool pending = mHasPending;
    const CString name(mPendingName);
    mHasPending = false;
    pthread_mutex_unlock(&mPendingMutex);
    if (pending) owner->renameFromParam(name);
    owner->unlockRegistry();
}

}  // namespace qor
