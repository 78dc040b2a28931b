#pragma once
// A host's audio thread of its own: runs each call handed to it there and
// returns when it is done, so blocks keep their order against the set-up
// calls the host makes on its main thread, as a host's device thread and
// UI thread take turns. Made and ended on one thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qorhost {

class CHostAudioThread {
public:
    CHostAudioThread();
    ~CHostAudioThread();
    CHostAudioThread(const CHostAudioThread&) = delete;
    CHostAudioThread& operator=(const CHostAudioThread&) = delete;

    // Runs `call` on the thread and waits for it.
    void run(const std::function<void()>& call);

private:
    void loop();

    std::mutex mMutex;
    std::condition_variable mChanged;
    const std::function<void()>* mCall = nullptr;  // the call waiting or running
    bool mQuit = false;
    std::thread mThread;
};

}  // namespace qorhost
