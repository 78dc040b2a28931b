/*
 * Runs one pthread per object and keeps a process-wide table of thread names by handle. A started
 * thread enters threadMain, which registers its name and then calls run(). waitSignal and
 * signalThread share one flag under mMutex, and stopThread sets the stop request before raising
 * that flag, so a sleeping run() wakes and sees it. The name table has its own lock, separate from
 * the objects' mutexes.
 */
#include "Core/CThread.h"

#include <cstring>
#include <new>
#include <sched.h>

#include "Core/CError.h"
#include "Core/COrderedMap.h"
#include "Core/CSystem.h"
#include "Platform/UnfairLock.h"

namespace qor {

namespace {

using CThreadNames = COrderedMap<std::uint64_t, CString>;

// The registry outlives every thread object, including the idle workers that
// are stopped from an exit handler, so it is never torn down.
struct CThreadNameRegistry {
    os_unfair_lock lock;
    CThreadNames names;
};

CThreadNameRegistry& nameRegistry() {
    alignas(CThreadNameRegistry) static unsigned char storage[sizeof(CThreadNameRegistry)];
    // Placement new into static storage registers no destructor, and the function-local static is
    // built once even when threads race here. The empty parentheses zero the lock, which is its
    // unlocked state.
    static CThreadNameRegistry* registry = ::new (storage) CThreadNameRegistry();
    return *registry;
}

std::uint64_t keyOf(pthread_t handle) {
    static_assert(sizeof(pthread_t) <= sizeof(std::uint64_t));
    std::uint64_t key = 0;
    // Copying bytes works whether pthread_t is a pointer or an integer; the zeroed key keeps spare
    // bytes defined when the handle is narrower.
    std::memcpy(&key, &handle, sizeof handle);
    return key;
}

class CNameLock {
public:
    CNameLock() : mLock(nameRegistry().lock) { os_unfair_lock_lock(&mLock); }
    ~CNameLock() { os_unfair_lock_unlock(&mLock); }
    CNameLock(const CNameLock&) = delete;
    CNameLock& operator=(const CNameLock&) = delete;

private:
    os_unfair_lock& mLock;
};

// The kernel's copy of the name: at most 15 bytes.
void setSystemThreadName(const CString& name) {
    char text[16];
    std::int32_t n = 0;
    // A 20-character name keeps its first 15 characters and the terminator lands in text[15];
    // anything outside ASCII becomes '?', so each character takes one byte.
    for (; n < 15 && n < name.length(); ++n) {
        const std::int32_t c = name[n];
        text[n] = c > 0 && c < 128 ? static_cast<char>(c) : '?';
    }
    text[n] = 0;
    ::pthread_setname_np(::pthread_self(), text);
}

}  // namespace

CThread::CThread() {
    pthread_mutex_init(&mMutex, nullptr);
    pthread_cond_init(&mCondition, nullptr);
}

CThread::CThread(const CString& name) : mName(name) {
    pthread_mutex_init(&mMutex, nullptr);
    pthread_cond_init(&mCondition, nullptr);
}

CThread::~CThread() {
    stopThread();
    pthread_cond_destroy(&mCondition);
    pthread_mutex_destroy(&mMutex);
}

CError* CThread::runThread(bool highPriority) {
    // mRunning means started and not yet joined, so it stays true after run() returns by itself;
    // stopThread must come before another start.
    if (mRunning)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CThread_runThread_AlreadyRunning Thread is already running."));
    mRunning = true;
    // Both flags are reset before the thread exists, so a stop or signal left from an earlier run
    // cannot reach the new one.
    mStopRequested.store(false, std::memory_order_release);
    pthread_mutex_lock(&mMutex);
    mSignalled = false;
    pthread_mutex_unlock(&mMutex);

    if (pthread_attr_init(&mAttributes) != 0) {
        mRunning = false;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CThread_runThread_createThreadAttrsError Error creating thread attributes."));
    }
    pthread_attr_setdetachstate(&mAttributes, PTHREAD_CREATE_JOINABLE);
    if (highPriority) {
        sched_param priority{};
        priority.sched_priority = sched_get_priority_max(SCHED_RR);
        pthread_attr_setinheritsched(&mAttributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&mAttributes, SCHED_RR);
        pthread_attr_setschedparam(&mAttributes, &priority);
        pthread_attr_setscope(&mAttributes, PTHREAD_SCOPE_SYSTEM);
    }
    int result = pthread_create(&mHandle, &mAttributes, &CThread::threadMain, this);
    if (result == EPERM && highPriority) {
        // Real-time scheduling needs a privilege most users lack; a thread at
        // the normal priority serves better than none.
        pthread_attr_setinheritsched(&mAttributes, PTHREAD_INHERIT_SCHED);
        result = pthread_create(&mHandle, &mAttributes, &CThread::threadMain, this);
    }
    if (result != 0) {
        mRunning = false;
        pthread_attr_destroy(&mAttributes);
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CThread_runThread_createThreadError Error creating thread."));
    }
    if (!mName.isEmpty()) setThreadName(mHandle, mName);
    return nullptr;
}

void CThread::stopThread() {
    if (!mRunning) return;
    mStopRequested.store(true, std::memory_order_release);
    pthread_mutex_lock(&mMutex);
    mSignalled = true;
    pthread_cond_signal(&mCondition);
    pthread_mutex_unlock(&mMutex);
    // Nothing cuts run() short: a run() that neither waits nor checks the stop flag holds the
    // caller here until it returns.
    pthread_join(mHandle, nullptr);
    pthread_attr_destroy(&mAttributes);
    if (!mName.isEmpty()) removeThreadName(mHandle);
    mRunning = false;
}

bool CThread::waitSignal() {
    pthread_mutex_lock(&mMutex);
    while (!mSignalled) pthread_cond_wait(&mCondition, &mMutex);
    // The signal is a flag, not a count: three signals before a wait give one wake-up. The stop's
    // own signal is consumed here too, so run() must leave once this returns false; another wait
    // could sleep forever while stopThread is joining.
    mSignalled = false;
    pthread_mutex_unlock(&mMutex);
    return !mStopRequested.load(std::memory_order_acquire);
}

void CThread::signalThread() {
    pthread_mutex_lock(&mMutex);
    mSignalled = true;
    pthread_cond_signal(&mCondition);
    pthread_mutex_unlock(&mMutex);
}

void* CThread::threadMain(void* argument) {
    CThread* thread = static_cast<CThread*>(argument);
    if (!thread->mName.isEmpty()) {
        // Registered here too, so the thread finds its own name from its
        // first instruction on, before its starter gets round to it.
        setThreadName(::pthread_self(), thread->mName);
        setSystemThreadName(thread->mName);
    }
    CError* error = thread->run();
    CSystem::showError(error);
    return nullptr;
}

void CThread::setThreadName(pthread_t handle, const CString& name) {
    CNameLock lock;
    // The starter and the thread itself both register the same handle; the later write just
    // replaces an equal name.
    nameRegistry().names.findOrInsert(keyOf(handle))->value = name;
}

void CThread::removeThreadName(pthread_t handle) {
    CNameLock lock;
    nameRegistry().names.erase(keyOf(handle));
}

CString CThread::getThreadName(pthread_t handle) {
    CNameLock lock;
    const CThreadNames::Node* node = nameRegistry().names.find(keyOf(handle));
    return node ? node->value : CString();
}

}  // namespace qor
