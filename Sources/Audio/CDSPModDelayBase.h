#pragma once
// A delay line of whole samples whose delay changes by a raised-cosine fade
// between the old and the new read position, never by a jump. Its history is
// a ring of block buffers taken from a row when first needed. A second tap
// can feed the line back into itself (a comb), faded the same way. Owned by
// its user (a link delay record or a module); audio thread only.
#include <cstdint>

#include "Audio/CBlockBufferRow.h"
#include "Audio/CDelayTap.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CDSPModDelayBase : public CCheckedObject {
public:
    // Longest run of samples copied or mixed in one go.
    static constexpr std::int32_t kMaxChunk = 256;
    // Bounds that keep ring positions inside 32 bits.
    static constexpr std::int32_t kMaxDelay = 1 << 28;
    static constexpr std::int32_t kMaxBlockSize = 1 << 20;
    static constexpr double kCrossfadeSeconds = 0.015;

    CDSPModDelayBase();
    CDSPModDelayBase(const CDSPModDelayBase&) = delete;
    CDSPModDelayBase& operator=(const CDSPModDelayBase&) = delete;
    // Gives every ring block back to its row.
    virtual ~CDSPModDelayBase();

    // Crossfade length for a sample rate: 15 ms rounded half away from zero,
    // at least one sample.
    static std::int32_t crossfadeLengthFor(double sampleRate);

    // Sets the line up empty with delay 0: blocks of `blockSize` samples
    // from `row`, crossfades of `crossfadeLength` samples, a ring that always
    // holds `minimumSpan` samples; with `fillFromInput` the history that was
    // never written reads as the first sample after each reset, else as 0.
    // Without a row the line stays empty and passes its input through.
    // Feedback is off, its tap at 1 sample with gain 0.
    void init(CBlockBufferRow* row, std::int32_t blockSize, std::int32_t crossfadeLength, bool fillFromInput,
              std::int32_t minimumSpan);

    // Moves `tap` to `delay` samples: at once while nothing has run through
    // the line since the last reset, else by a crossfade; during a crossfade
    // the value waits and the latest one wins.
    // A feedback tap's delay below 1 counts as 1.
    void setDelay(CDelayTap& tap, std::int32_t delay, double gain);
    // With feedback on, what is written is the input plus the feedback
    // tap's read times its gain.
    void setFeedback(bool on);
    // Counts `done` samples of a running crossfade; at its end a waiting
    // delay starts the next crossfade at once.
    void advanceCrossfade(CDelayTap& tap, std::int32_t done);
    // Sizes the ring for every delay that is read (both taps' while they
    // fade, the feedback tap's only while feedback is on).
    void updateCapacity();
    // Empties the history (blocks go back to the row) and ends the running
    // crossfades at their targets.
    void reset();

    // Before each block: the first block after a reset fixes the fill value
    // (with fill from input). An empty block changes nothing.
    void startBlock(const double* input, std::int32_t count);
    // Delays `count` samples; input and output may be the same buffer. A
    // line that was never set up passes its input through.
    void process(const double* input, double* output, std::int32_t count);
    // startBlock and process on a block buffer: in place when the caller
    // holds its only reference, else into a new buffer from the row, giving
    // up the caller's reference to the old one. Returns the delayed data.
    double* processBuffer(double* buffer, std::int32_t count);

    CDelayTap& getOutputTap() { return mOutputTap; }
    const CDelayTap& getOutputTap() const { return mOutputTap; }
    CDelayTap& getFeedbackTap() { return mFeedbackTap; }
    const CDelayTap& getFeedbackTap() const { return mFeedbackTap; }
    bool isFeedbackOn() const { return mFeedbackOn; }
    std::int32_t getBlockSize() const { return mBlockSize; }
    std::int32_t getCrossfadeLength() const { return mCrossfadeLength; }
    std::int32_t getMinimumSpan() const { return mMinimumSpan; }
    std::int32_t getRingLength() const { return mRingLength; }
    std::int32_t getCapacity() const { return mRingLength * mBlockSize; }
    double getFillValue() const { return mFillValue; }
    bool isFillPending() const { return mFillPending; }
    bool isCrossfading() const { return mOutputTap.crossfading; }
    CBlockBufferRow* getRow() const { return mRow; }

protected:
    // destination[i] = source[i] + tap[i] * k
    virtual void mixScaled(const double* source, const double* tap, double* destination, std::int32_t count,
                           double k) = 0;
    // destination[i] += source[i]
    virtual void accumulate(const double* source, double* destination, std::int32_t count) = 0;

private:
    using Step = std::int32_t (CDSPModDelayBase::*)(const double*, double*, std::int32_t);

    // Each step handles one chunk and returns its length.
    std::int32_t stepPlain(const double* input, double* output, std::int32_t count);
    std::int32_t stepCrossfade(const double* input, double* output, std::int32_t count);
    std::int32_t stepFeedback(const double* input, double* output, std::int32_t count);
    std::int32_t stepFeedbackCrossfade(const double* input, double* output, std::int32_t count);
    void selectStep();

    void startCrossfade(CDelayTap& tap);
    // A crossfade cut short: the tap jumps to what it was heading for.
    void endCrossfadeNow(CDelayTap& tap);
    void resize(std::int32_t delay);
    void releaseRing();
    // The longest run from the write position that stays inside one block
    // for the write and for each read, and ends with a fade.
    std::int32_t chunkLength(std::int32_t count) const;
    // The same, and never longer than a feedback delay: the feedback reads
    // then never meet what the chunk writes.
    std::int32_t feedbackChunkLength(std::int32_t count) const;
    std::int32_t readChunkLimit(std::int32_t delay) const;
    // The ring block at `index`, taken from the row and filled with the fill
    // value when the slot is empty.
    double* ringBlock(std::int32_t index);
    const double* readPointer(std::int32_t delay);
    void writeChunk(const double* input, std::int32_t count);
    double* writePointer() { return ringBlock(mWriteBlock) + mWriteOffset; }
    // The output of a chunk, read at the output tap (faded while it fades).
    void readOutput(double* output, std::int32_t count);
    void advanceWrite(std::int32_t count);

    CBlockBufferRow* mRow = nullptr;
    std::int32_t mBlockSize = 1;
    std::int32_t mCrossfadeLength = 1;
    double mFillValue = 0.0;
    bool mFillFromInput = false;
    std::int32_t mMinimumSpan = 0;
    bool mFillPending = true;

    std::int32_t mRingLength = 0;
    CPoolArray<double*> mRing;
    std::int32_t mBasePosition = 0;  // ring length * block size
    std::int32_t mWriteBlock = 0;
    std::int32_t mWriteOffset = 0;
    std::int32_t mWritePosition = 0;  // base position + write block * block size + write offset

    bool mFeedbackOn = false;
    Step mStep = &CDSPModDelayBase::stepPlain;
    CDelayTap mOutputTap;
    CDelayTap mFeedbackTap;
};

}  // namespace qor
