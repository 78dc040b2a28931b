#pragma once
// A joinable system thread with a name, a wake-up signal and a stop request;
// subclasses put the thread's work in run(). The object belongs to the thread
// that starts and stops it; run() itself talks to it only through
// waitSignal() and the stop flag. A subclass whose run() uses the subclass's
// own members stops the thread in its own destructor.
#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace qor {

class CError;

class CThread : public CCheckedObject {
public:
    CThread();
    explicit CThread(const CString& name);
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    // Stops and joins the thread when it still runs.
    virtual ~CThread();

    // Starts the thread. With `highPriority` it asks for round-robin
    // real-time scheduling at the top priority, and runs at the normal one
    // where the system refuses that.
    [[nodiscard]] CError* runThread(bool highPriority = false);
    // Requests the stop, wakes the thread and joins it; nothing when it does
    // not run. The thread can be started again afterwards.
    void stopThread();

    // For run(): sleeps until signalled, consumes the signal, and tells
    // whether to go on (false once a stop was requested).
    bool waitSignal();
    // Wakes a waitSignal(); a signal given while the thread works is kept
    // for its next wait.
    void signalThread();

    bool isRunning() const { return mRunning; }
    bool isStopRequested() const { return mStopRequested.load(std::memory_order_acquire); }
    const CString& getName() const { return mName; }
    pthread_t getHandle() const { return mHandle; }

    // Names of the framework's running threads, by handle.
    static void setThreadName(pthread_t handle, const CString& name);
    static void removeThreadName(pthread_t handle);
    static CString getThreadName(pthread_t handle);

protected:
    // The thread's work. An error it returns is logged and freed.
    virtual CError* run() = 0;

private:
    static void* threadMain(void* argument);

    pthread_t mHandle{};
    pthread_mutex_t mMutex;
    pthread_cond_t mCondition;
    bool mSignalled = false;
    pthread_attr_t mAttributes;
    bool mRunning = false;
    std::atomic<bool> mStopRequested{false};
    CString mName;
};

}  // namespace qor
