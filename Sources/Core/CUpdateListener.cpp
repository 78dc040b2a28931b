#include "Core/CUpdateListener.h"

#include "Core/CUpdateNotifier.h"

namespace qor {

namespace {

class CMutexLock {
public:
    explicit CMutexLock(pthread_mutex_t* mutex) : mMutex(mutex) { pthread_mutex_lock(mMutex); }
    ~CMutexLock() { pthread_mutex_unlock(mMutex); }
    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

private:
    pthread_mutex_t* mMutex;
};

}  // namespace

CUpdateListener::CUpdateListener() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mMutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CUpdateListener::~CUpdateListener() {
    {
        CMutexLock lock(&mMutex);
        leaveNotifier();
    }
    pthread_mutex_destroy(&mMutex);
}

void CUpdateListener::update(const CUpdateRecord* record) { (void)record; }

// Lock order: this listener, then the notifier's stripe, then the notifier.
void CUpdateListener::attach(CUpdateNotifier* notifier, const void* value) {
    CMutexLock lock(&mMutex);
    leaveNotifier();
    if (!notifier) return;
    CMutexLock stripeLock(CUpdateNotifier::stripeLockOf(notifier));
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
        CMutexLock stripeLock(CUpdateNotifier::stripeLockOf(notifier));
        if (CUpdateNotifier::liveSerialOf(notifier) == mNotifierSerial) notifier->removeListener(this, mKey);
    }
    mNotifier = nullptr;
    mNotifierSerial = 0;
}

CUpdateNotifier* CUpdateListener::getNotifier() {
    CMutexLock lock(&mMutex);
    if (mNotifier && !CUpdateNotifier::isAlive(mNotifier, mNotifierSerial)) {
        mNotifier = nullptr;
        mNotifierSerial = 0;
    }
    return mNotifier;
}

std::int64_t CUpdateListener::getKey() {
    CMutexLock lock(&mMutex);
    return mKey;
}

}  // namespace qor
