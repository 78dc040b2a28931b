#pragma once
// The processing state of one plug-in instance ("audio:audio-env") shared by
// the audio thread and the others, with the unfair lock that guards it and the
// collector's pending changes. Owned by its parent in the instance's tree; the
// audio thread alone writes time and latency and reads the rates unlocked.
#include <cstdint>

#include "Core/CObject.h"
#include "Platform/UnfairLock.h"

namespace qor {

class CAudioEnv : public CObject {
public:
    CAudioEnv() = default;
    ~CAudioEnv() override = default;

    static CObject* create();

    // Held only for a few field accesses or a list head swap; a waiting
    // audio thread lends the holder its priority.
    void lock() { os_unfair_lock_lock(&mLock); }
    void unlock() { os_unfair_lock_unlock(&mLock); }

    // Host set-up: true when the flag changed, so the caller notifies and
    // resets the processing exactly once per change.
    bool activate();
    bool deactivate();
    // True when the rate differed and was written (the caller then tells the
    // editor); a rate that is not finite and positive is refused.
    bool setSampleRate(double rate);
    // The rate as the editor's queries read it (under the lock).
    double getSampleRateLocked();

    // Audio thread, first sub-block of a block, with the lock held: the
    // block's end time and the visualisation rate the modules use next.
    void beginBlockLocked(std::int32_t subBlockLength);
    // Audio thread, after every sub-block.
    void advanceTime(std::int32_t samples) { time += samples / sampleRate; }
    // Audio thread, when the processing is reset: one sample of time.
    void advanceTimeForReset() { time += 1.0 / sampleRate; }
    // Visualisation request from the editor side: stores the rate and
    // returns the current block time, both under the lock.
    double requestVizRate(double rate);

    bool active = false;
    double sampleRate = 44100.0;
    std::int32_t latency = 0;  // samples, reported by the graph's output
    double time = 0.0;         // seconds of audio processed
    double blockTime = 0.0;    // time at the end of the current block's first sub-block
    double vizRate = 30.0;     // visualisation rate the audio thread uses
    double requestedVizRate = 30.0;

private:
    os_unfair_lock mLock;
};

}  // namespace qor
