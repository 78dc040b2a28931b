#include "Core/CUpdateListener.h"

#include "Core/CMutexGuard.h"
#include "Core/CUpdateNotifier.h"

namespace qor {

CUpdateListener::CUpdateListener() {
    initRecursiveMutex(&mMutex);
}

CUpdateListener::~CUpdateListener() {
    {
        CMutexGuard lock(&mMutex);
        leaveNotifier();
    }
    pthread_mutex_destroy(&mMutex);
}

void CUpdateListener::update(const CUpdateRecord* record) { (void)record; }

// Lock order: this listener, then the notifier's stripe, then the notifier.
void CUpdateListener::attach(CUpdateNotifier* notifier, const void* value) {
    CMutexGuard lock(&mMutex);
    leaveNotifier();
    if (!notifier) return;
    CMutexGuard stripeLock(CUpdateNotifier::stripeLockOf(notifier));
    const std::uint64_t serial = CUpdateNotifier::liveSerialOf(notifier);
    if (serial == 0) return;  // already gone, or going: nothing to join
    mKey = notifier->makeKey(value);
    mNotifier = notifier;
    mNotifierSerial = serial;
    notifier->addListener(this, mKey);
}

void CUpdateListener::leaveNotifier() {
    CUpdateNotifier* notifier = mNotifier;
    if (!notifier) return;
    {
        // A notifier that died has dropped its listeners already; another one
        // that now lives at its address never had this one.
        CMutexGuard stripeLock(CUpdateNotifier::stripeLockOf(notifier));
        if (CUpdateNotifier::liveSerialOf(notifier) == mNotifierSerial) notifier->removeListener(this, mKey);
    }
    mNotifier = nullptr;
    mNotifierSerial = 0;
}

CUpdateNotifier* CUpdateListener::getNotifier() {
    CMutexGuard lock(&mMutex);
    if (mNotifier && !CUpdateNotifier::isAlive(mNotifier, mNotifierSerial)) {
        mNotifier = nullptr;
        mNotifierSerial = 0;
    }
    return mNotifier;
}

std::int64_t CUpdateListener::getKey() {
    CMutexGuard lock(&mMutex);
    return mKey;
}

}  // namespace qor
