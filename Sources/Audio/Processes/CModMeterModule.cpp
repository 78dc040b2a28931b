/*
 * Cuts the incoming stream into frames and sends one meter record per frame, whatever the block
 * size. initialize() reads the attributes and picks the record rate, updateParams() resolves the
 * second input and restarts the measurement, and process() splits blocks at frame ends. mToRecord
 * carries the unfinished part of a frame from block to block, and mModuleTime advances with the
 * samples consumed. Until updateParams() has set mPrepared, reset() and process() do nothing.
 */
#include "Audio/Processes/CModMeterModule.h"

#include <cmath>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CAudioVizData.h"
#include "Audio/Processes/ModConventions.h"

namespace qor {

namespace {

// A rate of 0 (or one that is no number) would never end a frame.
double usableRecordRate(double recordsPerSecond) {
    return std::fabs(recordsPerSecond) > 0.0 ? recordsPerSecond : CModMeterModule::kDefaultRecordRate;
}

}  // namespace

std::int32_t CModMeterModule::frameLength(double rate, double recordsPerSecond) {
    // At 48000 and 30 records per second a frame is 1600 samples; 44100 at 60 gives 735, raised to
    // 736. A negative rate yields a negative frame and ends at kMinFrame.
    std::int32_t frame = roundKey(rate / usableRecordRate(recordsPerSecond));
    if (frame % 2 != 0) ++frame;
    return frame < kMinFrame + 1 ? kMinFrame : frame;
}

CAudioEnv* CModMeterModule::environment() const {
    return owner && owner->context ? owner->context->audioEnv : nullptr;
}

CAudioVizCollector* CModMeterModule::collector() const {
    return owner && owner->context ? owner->context->vizCollector : nullptr;
}

void CModMeterModule::bindParams() { keys.bind(*this); }

void CModMeterModule::initialize() {
    CObject* def = owner ? owner->def : nullptr;
    const CString fps = def ? def->getAttrString("fps") : CString();
    if (!fps.isEmpty()) {
        bool ok = false;
        const double value = fps.toDouble(kDefaultRecordRate, &ok);
        // An "fps" that does not parse still counts as fixed, at the default rate; only an empty
        // one follows the environment.
        mRecordRate = ok ? value : kDefaultRecordRate;
        mFixedRate = true;
    } else {
        const CAudioEnv* env = environment();
        mRecordRate = env ? env->vizRate : kDefaultRecordRate;
        mFixedRate = false;
    }
    CAudioVizCollector* viz = collector();
    mSource = viz && owner->name ? viz->getVizSource(*owner->name) : nullptr;
    mPrepared = false;
    isDiff = def && def->getAttrBool("is-diff");
    isCompression = def && def->getAttrBool("is-compression");
    isInverted = def && def->getAttrBool("is-inverted");
}

void CModMeterModule::reset() {
    if (!mPrepared) return;
    mFrameLength = frameLength(sampleRate, mRecordRate);
    mToRecord = mFrameLength;
    const CAudioEnv* env = environment();
    mModuleTime = env ? env->time : 0.0;
    mRepeats.reset();
    setupStatistics();
}

void CModMeterModule::updateParams() {
    bool restart = needsUpdate;
    for (std::int32_t k = 0; k < kKeyCount && !restart; ++k) {
        // A change of gain alone must not restart the statistics, so both gain keys are left out
        // here and read below.
        restart = k != kGain1 && k != kGain2 && keys.changed[k];
    }
    if (restart) {
        CAudioChannelInfo** side[1] = {};
        if (owner && inputCount > 0) owner->getInputBuffer(side, inputChannels, 1, 1);
        // The second input is the one getInputBuffer() delivers, else input channel 1, else
        // channel 0 itself. The pointer's target is read again per block in process(), as the
        // channel behind it may change.
        mSecond = side[0] ? side[0] : inputChannels[inputCount >= 2 ? 1 : 0];
        mPrepared = true;
        outputCount = 0;
        reset();
    }
    if (keys.changed[kGain1]) gain1 = keys.read(*this, kGain1, 1.0);
    if (keys.changed[kGain2]) gain2 = keys.read(*this, kGain2, 1.0);
}

void CModMeterModule::submitRecord() {
    CAudioVizDataMeter* record = makeVizRecord();
    record->channel = channel < 0 ? 0 : channel;
    record->element = elementIndex;
    // mModuleTime stands at the end of the frame, so half a frame is taken off to stamp its
    // middle. This needs the length of the frame just finished, which is why process() submits
    // before it recomputes mFrameLength.
    record->time = mModuleTime - mFrameLength * 0.5 / sampleRate;
    record->group = channelGroup;
    mRepeats.begin();
    mRepeats.add(record->level);
    mRepeats.add(record->peak);
    CAudioVizCollector* viz = collector();
    if (viz && mSource && mRepeats.shouldSend(record->time)) {
        viz->submitVizData(mSource, record);
    } else {
        // A record that is not submitted has no other holder and must be freed here.
        delete record;
    }
}

void CModMeterModule::process() {
    if (!mPrepared || inputCount < 1) return;
    const CAudioChannelInfo* second = mSecond ? *mSecond : nullptr;
    secondInput = second && second->data ? second->data : inputData(0);
    consumed = 0;
    std::int32_t remaining = blockLength;
    // With a frame of 1600 and blocks of 512, three blocks leave mToRecord at 64. The fourth runs
    // 64 samples, submits, then starts the next frame with the other 448 and leaves 1152. A block
    // longer than a frame goes round more than once.
    while (remaining >= mToRecord) {
        runLength = mToRecord;
        mModuleTime += mToRecord / sampleRate;
        runStatistics();
        submitRecord();
        consumed += mToRecord;
        remaining -= mToRecord;
        // The rate is read again only at a frame end, so a frame keeps the length it started with.
        if (!mFixedRate) {
            const CAudioEnv* env = environment();
            mRecordRate = env ? env->vizRate : kDefaultRecordRate;
            mFrameLength = frameLength(sampleRate, mRecordRate);
        }
        mToRecord = mFrameLength;
    }
    // The rest of the block is measured now, without a record, because the next call brings new
    // input.
    if (remaining > 0) {
        runLength = remaining;
        mToRecord -= remaining;
        mModuleTime += remaining / sampleRate;
        runStatistics();
    }
}

}  // namespace qor
