#pragma once
// The module's one report thread: where a host offers no way onto its UI
// thread (no run loop on the component's or the factory's host context, no
// open editor), it sends the latency changes the audio thread marks, at
// once, for every instance that asks for it. Started with the first such
// instance; the module's exit stops it. Nothing ever waits for it while it
// is inside a host call: an instance leaving lets go of its link, and a
// module exit that finds it in a call leaves it to end by itself; it holds
// a reference to its own module so its code stays mapped until then.
#include <semaphore.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace qor {

class CVST3ReportLink;

class CVST3ReportThread {
public:
    // The module's one object (never destroyed).
    static CVST3ReportThread& get();

    // Main thread: the thread serves `link` (a reference is held) and runs.
    void add(CVST3ReportLink* link);
    // Main thread: lets go of `link`; never waits.
    void remove(CVST3ReportLink* link);
    // Any thread, the audio thread included: never blocks.
    void wake() { sem_post(&mWake); }

    // Module entry and exit (they nest): the last exit stops the thread,
    // joining it only when it is not inside a host call.
    void moduleEntered();
    void moduleExited();

    // Whether the thread runs, and its id (for tests).
    bool isRunning();
    std::thread::id threadId();

    CVST3ReportThread();
    CVST3ReportThread(const CVST3ReportThread&) = delete;
    CVST3ReportThread& operator=(const CVST3ReportThread&) = delete;

private:
    void run();
    void stop();

    sem_t mWake;
    std::mutex mMutex;  // guards the fields below; never held across a host call
    std::vector<CVST3ReportLink*> mLinks;
    std::thread mThread;
    std::thread::id mThreadId;
    void* mModule = nullptr;  // the thread's reference to the module
    std::int32_t mEntries = 0;
    bool mRunning = false;
    bool mStop = false;
    bool mInCall = false;
};

}  // namespace qor
