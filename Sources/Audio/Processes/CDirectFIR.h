#pragma once
// The direct-form head of a zero-latency FIR channel: at most a few dozen
// taps applied sample by sample, with the history in a doubled ring so that
// the taps always read one contiguous run. Made on the set-up side; process
// runs on the audio thread and allocates nothing. Owned by the FIR module.
#include <cstdint>

namespace qor {

struct CBlockBufferRow;

class CDirectFIR {
public:
    CDirectFIR() = default;
    CDirectFIR(const CDirectFIR&) = delete;
    CDirectFIR& operator=(const CDirectFIR&) = delete;
    ~CDirectFIR() { release(); }

    // Copies `count` taps (at least 1); false, and nothing held, for none.
    bool init(CBlockBufferRow* row, const double* taps, std::int32_t count);
    // Gives the buffers back.
    void release();
    // The next block of samples starts from a history of its first sample.
    void reset() { mResetPending = true; }
    // out[i] = Σ tap[j]·x[i − j]; with `add` the output is added to out.
    void process(const double* input, double* output, std::int32_t n, bool add);

    std::int32_t getTapCount() const { return mCount; }

private:
    bool mResetPending = false;
    double* mTaps = nullptr;
    std::int32_t mCount = 0;
    double* mRing = nullptr;  // 2n: the newest sample at the position, older ones after it
    std::int32_t mPosition = 0;
};

}  // namespace qor
