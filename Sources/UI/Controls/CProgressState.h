#pragma once
// What a long operation and its progress window both know: whether the
// operation must stop, whether the user paused it, and whether the window
// is gone. Counted: the window holds one reference and the operation may
// take its own, so the answer outlives the window. UI thread only.
#include <cstdint>

#include "Core/CCheckedObject.h"

namespace qor {

class CProgressState : public CCheckedObject {
public:
    // With one reference, the caller's; null when the pool is exhausted.
    static CProgressState* create();
    CProgressState(const CProgressState&) = delete;
    CProgressState& operator=(const CProgressState&) = delete;

    CProgressState* retain() {
        ++mReferences;
        return this;
    }
    // Frees the state with its last reference.
    void release();

    bool isClosed = false;    // the operation must stop
    bool isPaused = false;
    bool isTornDown = false;  // the window object no longer exists

private:
    CProgressState() = default;
    ~CProgressState() = default;

    std::int32_t mReferences = 1;
};

}  // namespace qor
