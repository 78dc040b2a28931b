/*
 * Delays samples through a ring of blocks and fades between read positions when a delay changes.
 * process repeats the step chosen by selectStep; each step picks a chunk that stays inside one
 * block for the write and every read, writes it to the ring, reads the output, then advances the
 * write position and any fade. Changes of delay or feedback, and fades that end, pass through
 * updateCapacity, which lets resize rebuild the ring around the current block. Blocks are taken
 * when first touched, and history never written reads as mFillValue. Every new stream needs
 * startBlock before process.
 */
#include "Audio/CDSPModDelayBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Audio/CBlockBuffer.h"

namespace qor {

namespace {

// A feedback tap that is never set reads one sample back and adds nothing.
CDelayTap idleFeedbackTap(CDSPModDelayBase* owner) {
    CDelayTap tap;
    tap.owner = owner;
    tap.delay = 1;
    tap.previousDelay = 1;
    tap.gain = 0.0;
    tap.previousGain = 0.0;
    return tap;
}

}  // namespace

CDSPModDelayBase::CDSPModDelayBase() {
    mOutputTap.owner = this;
    mFeedbackTap = idleFeedbackTap(this);
}

CDSPModDelayBase::~CDSPModDelayBase() { releaseRing(); }

std::int32_t CDSPModDelayBase::crossfadeLengthFor(double sampleRate) {
    const double samples = kCrossfadeSeconds * sampleRate;
    // Written as a negation so that a NaN rate also ends up at 1. Otherwise 44100 Hz gives 661.5
    // and thus 662 samples.
    if (!(samples >= 1.0)) return 1;
    if (samples >= static_cast<double>(kMaxDelay)) return kMaxDelay;
    return static_cast<std::int32_t>(std::floor(samples + 0.5));
}

void CDSPModDelayBase::init(CBlockBufferRow* row, std::int32_t blockSize, std::int32_t crossfadeLength,
                            bool fillFromInput, std::int32_t minimumSpan) {
    // The ring must be emptied while mRingLength still tells how many slots to release. Setting
    // the length to 0 afterwards makes updateCapacity below build the slots from nothing.
    releaseRing();
    mRingLength = 0;
    mBasePosition = 0;
    mWriteBlock = 0;
    mWriteOffset = 0;
    mWritePosition = 0;
    mRow = row;
    mBlockSize = std::clamp(blockSize, 1, kMaxBlockSize);
    mCrossfadeLength = std::clamp(crossfadeLength, 1, kMaxDelay);
    mFillValue = 0.0;
    mFillFromInput = fillFromInput;
    mMinimumSpan = std::clamp(minimumSpan, 0, kMaxDelay);
    mOutputTap = CDelayTap();
    mOutputTap.owner = this;
    mFeedbackOn = false;
    mFeedbackTap = idleFeedbackTap(this);
    selectStep();
    reset();
    updateCapacity();
}

void CDSPModDelayBase::setDelay(CDelayTap& tap, std::int32_t delay, double gain) {
    // A feedback read of 0 samples back would read what is being written.
    delay = std::clamp(delay, &tap == &mFeedbackTap ? 1 : 0, kMaxDelay);
    // While a fade from 100 to 200 runs, a request for 300 waits, and a later request for 200
    // cancels it, as the fade already leads there. Negative values mean that nothing waits, so
    // gains must be zero or above.
    if (tap.crossfading) {
        tap.pendingDelay = delay == tap.delay ? -1 : delay;
        tap.pendingGain = gain == tap.gain ? -1.0 : gain;
        return;
    }
    if (delay == tap.delay && gain == tap.gain) return;
    if (mFillPending) {
        // Nothing has run through the line: there is nothing to fade from.
        tap.delay = delay;
        tap.gain = gain;
    } else {
        tap.previousDelay = tap.delay;
        tap.delay = delay;
        tap.pendingDelay = -1;
        tap.previousGain = tap.gain;
        tap.gain = gain;
        tap.pendingGain = -1.0;
        // Sets the crossfading flag before updateCapacity looks at it, so the ring is sized for
        // the old delay as well as the new one.
        startCrossfade(tap);
    }
    updateCapacity();
}

void CDSPModDelayBase::setFeedback(bool on) {
    if (on == mFeedbackOn) return;
    mFeedbackOn = on;
    selectStep();
    updateCapacity();
}

// Prepares the recurrence c[i+1] = factor * c[i] - c[i-1], which yields 0.5 * cos(i * step)
// without a cosine call per sample; previousCosine is its value at i = -1. With a length of 4, the
// old position's weight c + 0.5 runs 1, 0.854, 0.5, 0.146, and the new one gets the rest.
void CDSPModDelayBase::startCrossfade(CDelayTap& tap) {
    const double step = std::numbers::pi / mCrossfadeLength;
    tap.crossfading = true;
    tap.samplesLeft = mCrossfadeLength;
    tap.cosine = 0.5;
    tap.previousCosine = 0.5 * std::sin(std::numbers::pi / 2 - step);
    tap.factor = 2.0 * std::cos(step);
    selectStep();
}

void CDSPModDelayBase::advanceCrossfade(CDelayTap& tap, std::int32_t done) {
    if (!tap.crossfading) return;
    if (tap.samplesLeft > done) {
        tap.samplesLeft -= done;
        return;
    }
    // Chunks are capped at samplesLeft, so a fade ends exactly on a chunk boundary. A waiting
    // value then starts from the target just reached; if just one of delay and gain waits, the
    // other keeps its value through the new fade.
    if (tap.pendingDelay >= 0 || tap.pendingGain >= 0.0) {
        tap.previousDelay = tap.delay;
        if (tap.pendingDelay >= 0) {
            tap.delay = tap.pendingDelay;
            tap.pendingDelay = -1;
        }
        tap.previousGain = tap.gain;
        if (tap.pendingGain >= 0.0) {
            tap.gain = tap.pendingGain;
            tap.pendingGain = -1.0;
        }
        startCrossfade(tap);
    } else {
        tap.crossfading = false;
        selectStep();
    }
    // The tap faded out is no longer read, so the ring may shrink.
    updateCapacity();
}

void CDSPModDelayBase::updateCapacity() {
    if (!mRow) return;  // never set up: the line passes its input through
    std::int32_t delay = mOutputTap.delay;
    if (mOutputTap.crossfading) delay = std::max(delay, mOutputTap.previousDelay);
    if (mFeedbackOn) {
        delay = std::max(delay, mFeedbackTap.delay);
        if (mFeedbackTap.crossfading) delay = std::max(delay, mFeedbackTap.previousDelay);
    }
    resize(delay);
}

void CDSPModDelayBase::resize(std::int32_t delay) {
    const std::int64_t span = std::max(delay, mMinimumSpan);
    // Makes the ring hold at least span + kMaxChunk samples, so a chunk written before the read
    // cannot overwrite the oldest sample that is read. With blocks of 1024, a span of 768 needs 1
    // block and 769 needs 2.
    const auto length = static_cast<std::int32_t>((mBlockSize + span + kMaxChunk - 1) / mBlockSize);
    const std::int32_t old = mRingLength;
    if (length == old) return;
    const std::size_t blockBytes = static_cast<std::size_t>(mBlockSize) * sizeof(double);
    const std::int32_t offset = mWriteOffset;
    const std::size_t tailBytes = static_cast<std::size_t>(mBlockSize - offset) * sizeof(double);

    // Reads find the block written k blocks ago at index -k modulo the ring
    // length, so first put the block being written at index 0 (the older
    // ones follow it backwards from the end).
    if (old > 0) std::rotate(mRing.data, mRing.data + mWriteBlock, mRing.data + old);

    // Shrinking from 4 blocks to 2, slots 1, 2 and 3 hold the blocks written 3, 2 and 1 blocks
    // ago. Slot 2 supplies the current block's tail, slots 1 and 2 are released, and slot 3 moves
    // to slot 1.
    if (length < old) {
        // Past the write offset the current block must now hold the samples
        // of `length` blocks ago: they sit in that older block.
        double* current = mRing.data[0];
        const double* older = mRing.data[old - length];
        if (current) {
            if (older) {
                std::memcpy(current + offset, older + offset, tailBytes);
            } else {
                std::fill(current + offset, current + mBlockSize, mFillValue);
            }
        }
        for (std::int32_t i = 1; i <= old - length; ++i) releaseBlockBuffer(mRing.data[i]);
        std::memmove(static_cast<void*>(mRing.data + 1), mRing.data + old - length + 1,
                     static_cast<std::size_t>(length - 1) * sizeof(double*));
    } else {
        // Growing from 2 blocks to 4, the block written 1 ago moves from slot 1 to slot 3, slots 1
        // and 2 become empty, and the current block's tail goes to a new block in slot 2, for 2
        // blocks ago.
        if (length > mRing.capacity) mRing.reserve(length);
        if (old > 0) {
            std::memmove(static_cast<void*>(mRing.data + length - old + 1), mRing.data + 1,
                         static_cast<std::size_t>(old - 1) * sizeof(double*));
            for (std::int32_t i = 1; i <= length - old; ++i) mRing.data[i] = nullptr;
        } else {
            for (std::int32_t i = 0; i < length; ++i) mRing.data[i] = nullptr;
        }
        // The tail of the current block holds the samples of `old` blocks
        // ago; they move to that block's new place, and the tail itself now
        // stands for history the ring never held.
        double* current = mRing.data[0];
        if (old > 0 && current) {
            double* older = allocBlockBuffer(mRow, static_cast<std::int32_t>(blockBytes));
            std::fill(older, older + offset, mFillValue);
            std::memcpy(older + offset, current + offset, tailBytes);
            std::fill(current + offset, current + mBlockSize, mFillValue);
            mRing.data[length - old] = older;
        }
    }
    // After shrinking, slots past the new length still hold old pointers. They are not used:
    // releaseRing stops at mRingLength, and growing overwrites every slot it adds.
    mRingLength = length;
    mBasePosition = length * mBlockSize;
    mWriteBlock = 0;
    mWritePosition = mBasePosition + offset;
}

void CDSPModDelayBase::releaseRing() {
    for (std::int32_t i = 0; i < mRingLength; ++i) {
        releaseBlockBuffer(mRing.data[i]);
        mRing.data[i] = nullptr;
    }
}

// Keeps the ring's length and drops just its blocks; ringBlock takes new ones on demand. With the
// fill pending again, the next setDelay moves a tap at once instead of fading.
void CDSPModDelayBase::reset() {
    releaseRing();
    mWriteBlock = 0;
    mWriteOffset = 0;
    mWritePosition = mBasePosition;
    mFillPending = true;
    endCrossfadeNow(mOutputTap);
    if (mFeedbackOn) endCrossfadeNow(mFeedbackTap);
    selectStep();
}

// Leaves mStep as it was, so the caller must run selectStep afterwards, as reset does.
void CDSPModDelayBase::endCrossfadeNow(CDelayTap& tap) {
    if (!tap.crossfading) return;
    tap.crossfading = false;
    if (tap.pendingDelay >= 0) {
        tap.delay = tap.pendingDelay;
        tap.pendingDelay = -1;
    }
    if (tap.pendingGain >= 0.0) {
        tap.gain = tap.pendingGain;
        tap.pendingGain = -1.0;
    }
    updateCapacity();
}

// Must come before process on a fresh line, for process itself never ends the pending fill;
// processBuffer makes both calls.
void CDSPModDelayBase::startBlock(const double* input, std::int32_t count) {
    // An empty block carries no first sample, so the fill stays pending.
    if (!mFillPending || count <= 0) return;
    mFillPending = false;
    if (mFillFromInput) mFillValue = input[0];
}

void CDSPModDelayBase::process(const double* input, double* output, std::int32_t count) {
    if (mRingLength == 0) {
        if (count > 0 && output != input) std::memmove(output, input, static_cast<std::size_t>(count) * sizeof(double));
        return;
    }
    // mStep is read again for each chunk because a step may end or start a fade and so select
    // another one. Every step handles at least one sample, so the loop always ends.
    for (std::int32_t done = 0; done < count;) done += (this->*mStep)(input + done, output + done, count - done);
}

double* CDSPModDelayBase::processBuffer(double* buffer, std::int32_t count) {
    startBlock(buffer, count);
    // Other holders of a shared buffer must not see it change, hence the copy below. An unset line
    // leaves the samples as they are and has no row to allocate from, so it keeps the buffer even
    // when shared.
    if (blockBufferRefCount(buffer) == 1 || mRingLength == 0) {
        process(buffer, buffer, count);
        return buffer;
    }
    double* delayed = allocBlockBuffer(mRow, count * static_cast<std::int32_t>(sizeof(double)));
    process(buffer, delayed, count);
    releaseBlockBuffer(buffer);
    return delayed;
}

// Has to run after every change of mFeedbackOn or of a crossfading flag that a step depends on; a
// stale step would skip a fade or keep running one that has ended.
void CDSPModDelayBase::selectStep() {
    if (!mFeedbackOn) {
        mStep = mOutputTap.crossfading ? &CDSPModDelayBase::stepCrossfade : &CDSPModDelayBase::stepPlain;
    } else if (mOutputTap.crossfading || mFeedbackTap.crossfading) {
        mStep = &CDSPModDelayBase::stepFeedbackCrossfade;
    } else {
        mStep = &CDSPModDelayBase::stepFeedback;
    }
}

// Counts the samples from the read position to the end of its block. With blocks of 1024, write
// position 3172 and delay 2000, the read is at 1172, offset 148, which leaves 876.
std::int32_t CDSPModDelayBase::readChunkLimit(std::int32_t delay) const {
    return mBlockSize - (mWritePosition - delay) % mBlockSize;
}

std::int32_t CDSPModDelayBase::chunkLength(std::int32_t count) const {
    std::int32_t m = std::min({count, kMaxChunk, mBlockSize - mWriteOffset, readChunkLimit(mOutputTap.delay)});
    if (mOutputTap.crossfading) {
        m = std::min({m, readChunkLimit(mOutputTap.previousDelay), mOutputTap.samplesLeft});
    }
    return m;
}

std::int32_t CDSPModDelayBase::feedbackChunkLength(std::int32_t count) const {
    const CDelayTap& tap = mFeedbackTap;
    // A feedback delay of 1 therefore moves one sample per chunk. Both taps' delays are at least
    // 1, so the chunk never becomes empty.
    std::int32_t m = std::min({chunkLength(count), tap.delay, readChunkLimit(tap.delay)});
    if (tap.crossfading) m = std::min({m, tap.previousDelay, readChunkLimit(tap.previousDelay), tap.samplesLeft});
    return m;
}

double* CDSPModDelayBase::ringBlock(std::int32_t index) {
    double*& block = mRing.data[index];
    if (!block) {
        // Filled even when it is about to be written: the part not yet
        // written is read as history by long delays.
        block = allocBlockBuffer(mRow, mBlockSize * static_cast<std::int32_t>(sizeof(double)));
        std::fill(block, block + mBlockSize, mFillValue);
    }
    return block;
}

// The write position includes one whole ring length, so subtracting a delay cannot go below zero
// and a single subtraction wraps the index. With 3 blocks of 1024, position 3172 less 2000 is
// 1172: slot 1, offset 148.
const double* CDSPModDelayBase::readPointer(std::int32_t delay) {
    const std::int32_t position = mWritePosition - delay;
    std::int32_t index = position / mBlockSize;
    if (index >= mRingLength) index -= mRingLength;
    return ringBlock(index) + position % mBlockSize;
}

void CDSPModDelayBase::writeChunk(const double* input, std::int32_t count) {
    std::memcpy(ringBlock(mWriteBlock) + mWriteOffset, input, static_cast<std::size_t>(count) * sizeof(double));
}

void CDSPModDelayBase::advanceWrite(std::int32_t count) {
    mWriteOffset += count;
    mWritePosition += count;
    // Chunks stop at the block's end, so the offset reaches mBlockSize exactly and never passes
    // it.
    if (mWriteOffset < mBlockSize) return;
    mWriteOffset = 0;
    if (++mWriteBlock == mRingLength) {
        mWriteBlock = 0;
        mWritePosition = mBasePosition;
    }
}

std::int32_t CDSPModDelayBase::stepPlain(const double* input, double* output, std::int32_t count) {
    const std::int32_t m = chunkLength(count);
    // Written first, so a delay shorter than the chunk reads this chunk.
    writeChunk(input, m);
    std::memcpy(output, readPointer(mOutputTap.delay), static_cast<std::size_t>(m) * sizeof(double));
    advanceWrite(m);
    return m;
}

void CDSPModDelayBase::readOutput(double* output, std::int32_t count) {
    CDelayTap& tap = mOutputTap;
    const double* target = readPointer(tap.delay);
    if (!tap.crossfading) {
        std::memcpy(output, target, static_cast<std::size_t>(count) * sizeof(double));
        return;
    }
    const double* faded = readPointer(tap.previousDelay);
    double c = tap.cosine;
    double previous = tap.previousCosine;
    const double factor = tap.factor;
    for (std::int32_t i = 0; i < count; ++i) {
        // The two weights add up to 1, so a steady signal keeps its level through the fade. The
        // cosine pair is stored back below because a fade usually spans several chunks.
        output[i] = (c + 0.5) * faded[i] + (0.5 - c) * target[i];
        const double next = factor * c - previous;
        previous = c;
        c = next;
    }
    tap.cosine = c;
    tap.previousCosine = previous;
}

std::int32_t CDSPModDelayBase::stepCrossfade(const double* input, double* output, std::int32_t count) {
    const std::int32_t m = chunkLength(count);
    writeChunk(input, m);
    readOutput(output, m);
    // The write position moves before the fade does: a fade that ends may resize the ring, and
    // resize treats everything past mWriteOffset as old history, which would include this chunk.
    advanceWrite(m);
    advanceCrossfade(mOutputTap, m);
    return m;
}

std::int32_t CDSPModDelayBase::stepFeedback(const double* input, double* output, std::int32_t count) {
    const std::int32_t m = feedbackChunkLength(count);
    // The sum goes into the ring before the output is read, so input and output may share a buffer
    // and a short output delay already hears the feedback.
    double* write = writePointer();
    mixScaled(input, readPointer(mFeedbackTap.delay), write, m, mFeedbackTap.gain);
    readOutput(output, m);
    advanceWrite(m);
    return m;
}

std::int32_t CDSPModDelayBase::stepFeedbackCrossfade(const double* input, double* output, std::int32_t count) {
    CDelayTap& feedback = mFeedbackTap;
    const bool feedbackFading = feedback.crossfading;
    const bool outputFading = mOutputTap.crossfading;
    const std::int32_t m = feedbackChunkLength(count);
    double* write = writePointer();
    if (feedbackFading) {
        double faded[kMaxChunk];
        const double* old = readPointer(feedback.previousDelay);
        const double* target = readPointer(feedback.delay);
        const double oldGain = feedback.previousGain;
        const double gain = feedback.gain;
        double c = feedback.cosine;
        double previous = feedback.previousCosine;
        const double factor = feedback.factor;
        for (std::int32_t i = 0; i < m; ++i) {
            // Each gain fades with its own read position. Halfway from gain 0.4 to 0.8, with both
            // samples at 1, the result is 0.5 * 0.4 + 0.5 * 0.8 = 0.6.
            faded[i] = (c + 0.5) * oldGain * old[i] + (0.5 - c) * gain * target[i];
            const double next = factor * c - previous;
            previous = c;
            c = next;
        }
        feedback.cosine = c;
        feedback.previousCosine = previous;
        std::memcpy(write, input, static_cast<std::size_t>(m) * sizeof(double));
        accumulate(faded, write, m);
    } else {
        mixScaled(input, readPointer(feedback.delay), write, m, feedback.gain);
    }
    readOutput(output, m);
    advanceWrite(m);
    // Both fades advance by the same chunk, which feedbackChunkLength has capped at the shorter
    // remainder. Either call may resize the ring, so pointers taken above must not be used from
    // here on.
    if (feedbackFading) advanceCrossfade(feedback, m);
    if (outputFading) advanceCrossfade(mOutputTap, m);
    return m;
}

}  // namespace qor
