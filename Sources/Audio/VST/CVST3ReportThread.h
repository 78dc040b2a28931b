#pragma once
// The module's one report thread: it sends the latency changes the audio
// thread hands it, for every instance of the module, when CVST3ReportLink
// says they are due (no run loop reaches the host's UI thread, an offline
// render, or a loop that left one for two of its periods) and no host call
// is in the way; it sleeps until the next one falls due or a post wakes it. Started with the first instance; the
// module's exit stops it. Nothing ever waits for it while it is inside a
// host call: an instance leaving lets go of its link, and a module exit
// that finds it in a call leaves it to end by itself; it holds a reference
// to its own module so its code stays mapped until then. Handler
// references that would end on it are parked for a main thread instead.
#include <semaphore.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Steinberg::Vst {
class IComponentHandler;
}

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

    // Report thread: `handler`'s reference goes to the next main thread that
    // calls releaseParked (a host may not expect the last one elsewhere);
    // after the module's exit, when none will, at once.
    void park(Steinberg::Vst::IComponentHandler* handler);
    // Main thread (add, remove and the module's exit also do it).
    void releaseParked();

    // Module entry and exit (they nest): the last exit stops the thread,
    // joining it only when it is not inside a host call, and returns true.
    void moduleEntered();
    bool moduleExited();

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
    std::vector<Steinberg::Vst::IComponentHandler*> mParked;  // one reference each
    std::thread mThread;
    std::thread::id mThreadId;
    void* mModule = nullptr;  // the thread's reference to the module
    std::int32_t mEntries = 0;
    bool mRunning = false;
    bool mStop = false;
    bool mInCall = false;
    bool mExited = false;  // the module's last exit came and no instance since
};

}  // namespace qor
