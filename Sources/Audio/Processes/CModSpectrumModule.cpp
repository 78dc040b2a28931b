/*
 * Collects the input in a ring and, after each hop, transforms the latest mSize samples into a
 * magnitude spectrum. One or two accumulators, each with its own mode, gather these spectra, and
 * every few frames postSpectrum sends them to the visualisation collector. updateParams has to run
 * before process: it derives sizes and coefficients and, for changes that invalidate the gathered
 * data, restarts the analysis through reset. Frames can span several blocks or fall several to a
 * block, so ring position, countdown and accumulators live in members.
 */
#include "Audio/Processes/CModSpectrumModule.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CFFTPlan.h"
#include "Audio/Processes/ModConventions.h"
#include "Audio/Processes/SpectrumKernels.h"
#include "Audio/Processes/SpectrumWindow.h"
#include "fft/fft.h"

namespace qor {

namespace {

void zero(double* data, std::int32_t count) { std::fill(data, data + count, 0.0); }

// Modes 1 to 4 accumulate their own way; any other is the exponential average.
bool isAverage(std::int32_t mode) {
    return mode < CModSpectrumModule::kPeakHold || mode > CModSpectrumModule::kDeviation;
}

}  // namespace

CModSpectrumModule::~CModSpectrumModule() {
    // Holds the slot of each buffer that setupAnalysis acquires; a buffer added there needs its
    // slot here too.
    for (double** slot : {&mFrame, &mWindow, &mRing, &mPrimaryAcc, &mPrimaryAux, &mSecondaryAcc, &mSecondaryAux,
                          &mScratch, &mPrimaryKept, &mSecondaryKept}) {
        releaseBlockBuffer(slot);
    }
    releaseFFTPlan(mPlan);
}

// The key counts from the smallest order, so 0 selects kMinOrder. An order of 11 means 2048
// samples and 1025 bins.
std::int32_t CModSpectrumModule::orderOf(double sizeKey) {
    // Past 20 the buffers and transforms stop being an analysis an editor
    // can show; below 6 there are too few bins to draw.
    return std::clamp(roundKey(sizeKey) + kMinOrder, kMinOrder, kMaxOrder);
}

std::int32_t CModSpectrumModule::framesPerPost(double rate, std::int32_t hop, double fps) {
    const double frames = std::trunc(rate / (hop * fps));
    // Written as a negation so that NaN also ends here. A result of 0 makes analyseFrame post
    // after every frame. At 48000 Hz and 30 records a second, a hop of 512 gives 3.125, so 3
    // frames per record.
    if (!(frames >= 1.0)) return 0;
    // A rate of zero records a second gives infinity, which must not reach the integer cast.
    return frames < 2147483647.0 ? static_cast<std::int32_t>(frames) : 2147483647;
}

// Null without an owner or context; callers then fall back to time 0 and 30 records a second.
CAudioEnv* CModSpectrumModule::environment() const {
    return owner && owner->context ? owner->context->audioEnv : nullptr;
}

CAudioVizCollector* CModSpectrumModule::collector() const {
    return owner && owner->context ? owner->context->vizCollector : nullptr;
}

void CModSpectrumModule::bindParams() { mKeys.bind(*this); }

void CModSpectrumModule::initialize() {
    CAudioVizCollector* viz = collector();
    // A collector implies an owner, so only the name needs its own check. The secondary spectrum
    // gets a source of its own, told apart by the suffix.
    if (viz && owner->name) {
        mPrimarySource = viz->getVizSource(*owner->name);
        mSecondarySource = viz->getVizSource(CString(*owner->name, "-sec"));
    }
}

void CModSpectrumModule::reset() {
    mPrimaryRepeats.reset();
    mSecondaryRepeats.reset();
    setupAnalysis();
    const CAudioEnv* env = environment();
    // Peak hold and mean report the time since this moment as their span.
    mResetTime = env ? env->time : 0.0;
}

void CModSpectrumModule::setupAnalysis() {
    // A plan fits one transform order only, so a new size needs another one; otherwise the plan is
    // kept.
    if (mPlan && mPlan->order != mOrder) {
        releaseFFTPlan(mPlan);
        mPlan = nullptr;
    }
    if (!mPlan) mPlan = acquireFFTPlan(mOrder);
    ensureBlockBuffer(bufferLists, mFrame, mSize);
    ensureBlockBuffer(bufferLists, mWindow, mSize);
    buildSpectrumWindow(mWindowType, mWindow, mSize);
    mRingPosition = 0;
    ensureBlockBuffer(bufferLists, mRing, mSize);
    // The first frame comes after one hop, usually before the ring is full; the part not yet
    // written has to read as silence.
    zero(mRing, mSize);
    ensureBlockBuffer(bufferLists, mPrimaryAcc, mBins);
    ensureBlockBuffer(bufferLists, mPrimaryAux, mBins);
    zero(mPrimaryAcc, mBins);
    zero(mPrimaryAux, mBins);
    // Only the mean mode raises this count. In the other modes it stays 0, which tells
    // postSpectrum to copy the values undivided.
    mPrimaryCount = 0;
    mPrimaryMoved = false;
    ensureBlockBuffer(bufferLists, mPrimaryKept, mBins);
    zero(mPrimaryKept, mBins);
    ensureBlockBuffer(bufferLists, mScratch, mBins);
    if (mSecondaryEnabled) {
        ensureBlockBuffer(bufferLists, mSecondaryAcc, mBins);
        ensureBlockBuffer(bufferLists, mSecondaryAux, mBins);
        zero(mSecondaryAcc, mBins);
        zero(mSecondaryAux, mBins);
        mSecondaryCount = 0;
        mSecondaryMoved = false;
        ensureBlockBuffer(bufferLists, mSecondaryKept, mBins);
        zero(mSecondaryKept, mBins);
    } else {
        // Without a secondary spectrum its buffers go back; the null pointers let a later setup
        // acquire them afresh.
        releaseBlockBuffer(&mSecondaryAcc);
        releaseBlockBuffer(&mSecondaryAux);
        releaseBlockBuffer(&mSecondaryKept);
        mSecondaryAcc = nullptr;
        mSecondaryAux = nullptr;
        mSecondaryKept = nullptr;
    }
}

void CModSpectrumModule::updateParams() {
    // Collects whether the gathered data has become useless. Averaging time and overlap are left
    // out on purpose of this flag: they only change coefficients and hop, and the running analysis
    // goes on.
    bool changed = mKeys.changed[kResetTrigger] || needsUpdate;
    if (mKeys.changed[kSize]) {
        mOrder = orderOf(mKeys.read(*this, kSize, 5.0));
        mSize = 1 << mOrder;
        mBins = mSize / 2 + 1;
        changed = true;
    }
    if (mKeys.changed[kWindow]) {
        mWindowType = roundKey(mKeys.read(*this, kWindow, 0.0));
        changed = true;
    }
    if (mKeys.changed[kOverlap]) mHopFraction = 1.0 - mKeys.read(*this, kOverlap, 0.5);
    if (mKeys.changed[kPrimaryMode]) {
        mPrimaryMode = roundKey(mKeys.read(*this, kPrimaryMode, 0.0));
        changed = true;
    }
    if (mKeys.changed[kSecondaryEnabled]) {
        mSecondaryEnabled = isSwitchOn(mKeys.read(*this, kSecondaryEnabled, 0.0));
        changed = true;
    }
    if (mKeys.changed[kSecondaryMode]) {
        mSecondaryMode = roundKey(mKeys.read(*this, kSecondaryMode, 0.0));
        // A new secondary mode restarts the analysis only while it is shown.
        if (!changed) changed = mSecondaryEnabled;
    }
    if (mKeys.changed[kAveraging]) mAveraging = mKeys.read(*this, kAveraging, 0.3);

    const CAudioEnv* env = environment();
    if (mKeys.changed[kAveraging] || mKeys.changed[kOverlap] || changed) {
        // An overlap of 1 or more would never move the analysis on.
        mHop = std::max(1, roundKey(mSize * mHopFraction));
        // h is the hop as a fraction of the averaging time. The exponents are log2 of 10 and of
        // 100, so mC1 is 1 - 10^-h and a step has 10 percent left to go after one averaging time,
        // or 1 percent with mC2. A hop of 1024 at 48000 Hz and 0.3 s gives h 0.071, mC1 0.151 and
        // mC2 0.279.
        const double h = mHop / (mAveraging * sampleRate);
        mC1 = 1.0 - std::exp2(-3.321928094887362 * h);
        mC2 = 1.0 - std::exp2(-6.643856189774724 * h);
        mFramesPerPost = framesPerPost(sampleRate, mHop, env ? env->vizRate : 30.0);
    }
    if (changed) {
        // Comes after the sizes, window and modes are settled, since setupAnalysis allocates and
        // clears by them.
        reset();
        mFrameCounter = 0;
        mToFrame = mHop;
        outputCount = 0;
    }
    // process moves this clock on from here by the samples it consumes, so each frame gets its own
    // time within the block.
    mModuleTime = env ? env->time : 0.0;
}

void CModSpectrumModule::process() {
    // Nothing to analyse at no rate, or without a plan to transform with.
    if (!(sampleRate > 0.0) || !mPlan || inputCount < 1 || !inputData(0)) return;
    const double* x = inputData(0);
    std::int32_t remaining = blockLength;
    while (remaining > 0) {
        // Cuts the block at frame boundaries. With a hop of 256 and 100 samples to go, a block of
        // 512 is taken as 100, 256 and 156, which leaves 100 to go again. The hop is at least 1,
        // so the loop always advances.
        const std::int32_t m = std::min(remaining, mToFrame);
        copyIntoRing(x, m);
        mModuleTime += m / sampleRate;
        if (m == mToFrame) {
            analyseFrame();
        } else {
            mToFrame -= m;
        }
        x += m;
        remaining -= m;
    }
}

void CModSpectrumModule::copyIntoRing(const double* x, std::int32_t m) {
    // Of a run longer than the ring only its last N samples stay.
    if (m > mSize) {
        // The position moves on as if the skipped samples had been written. With size 64, position
        // 10 and 100 samples, 36 are skipped and writing starts at 46; the 64 copied samples then
        // lead back to 46, which is also 110 modulo 64.
        mRingPosition = static_cast<std::int32_t>((mRingPosition + static_cast<std::int64_t>(m - mSize)) % mSize);
        x += m - mSize;
        m = mSize;
    }
    // The run may cross the end of the ring; what does not fit before it continues at the start.
    const std::int32_t head = std::min(m, mSize - mRingPosition);
    std::copy(x, x + head, mRing + mRingPosition);
    std::copy(x + head, x + m, mRing);
    mRingPosition += m;
    if (mRingPosition >= mSize) mRingPosition -= mSize;
}

void CModSpectrumModule::analyseFrame() {
    // The oldest sample sits at the write position.
    bestSpectrumKernels().window(mRing, mRingPosition, mWindow, mFrame, mSize);
    (void)fftForward(mFrame, mFrame, mPlan->spec, mPlan->work);

    // Both accumulators read the same transformed frame, so a secondary spectrum costs no second
    // transform.
    accumulateSpectrum(mPrimaryMode, mPrimaryAcc, mPrimaryAux, mPrimaryCount, mPrimaryMoved);
    if (mSecondaryEnabled) {
        accumulateSpectrum(mSecondaryMode, mSecondaryAcc, mSecondaryAux, mSecondaryCount, mSecondaryMoved);
    }

    if (++mFrameCounter >= mFramesPerPost) {
        postSpectrum(mPrimaryAcc, mPrimaryCount, false);
        if (mSecondaryEnabled) postSpectrum(mSecondaryAcc, mSecondaryCount, true);
        mFrameCounter = 0;
        const CAudioEnv* env = environment();
        // Asked for again after each post, so a changed display rate takes effect without a
        // parameter update.
        mFramesPerPost = framesPerPost(sampleRate, mHop, env ? env->vizRate : 30.0);
    }
    mToFrame = mHop;
}

void CModSpectrumModule::accumulateSpectrum(std::int32_t mode, double* a, double* q, std::int32_t& count,
                                            bool& moved) {
    const std::int32_t bins = mBins;
    const double* x = mFrame;
    const double c1 = mC1;
    const double c2 = mC2;
    if (isAverage(mode)) {
        // The average goes along with the magnitudes (its arithmetic fits in
        // while the roots are computed), and so does the check whether it
        // moved; the magnitudes themselves are not kept.
        const auto averageEnd = [a, c1](std::int32_t k, double magnitude) {
            const double was = a[k];
            a[k] += (magnitude - was) * c1;
            return spectrumValueMoved(was, a[k]);
        };
        // Given an accumulator and no magnitude buffer, the kernel averages the inner bins and
        // reports whether one of them moved.
        const bool inside = bestSpectrumKernels().magnitudes(x, nullptr, a, c1, bins);
        // Both ends are averaged whether or not the first one moved.
        const bool first = averageEnd(0, std::fabs(x[0]));
        const bool last = averageEnd(bins - 1, std::fabs(x[1]));
        // Stays set over several frames until postSpectrum has passed it on, so a movement between
        // two records is not lost.
        moved = moved || inside || first || last;
        return;
    }
    double* s = mScratch;
    // The transform packs the two purely real bins into the first two values: x[0] belongs to the
    // first bin and x[1] to the last. The kernel call supplies the bins between them.
    s[0] = std::fabs(x[0]);
    s[bins - 1] = std::fabs(x[1]);
    bestSpectrumKernels().magnitudes(x, s, nullptr, c1, bins);
    switch (mode) {
    case kPeakHold:
        for (std::int32_t k = 0; k < bins; ++k) a[k] = std::max(a[k], s[k]);
        break;
    case kMean:
        // Holds the plain sum; the division by count waits until a record is made.
        for (std::int32_t k = 0; k < bins; ++k) a[k] += s[k];
        ++count;
        break;
    case kPeakDecay:
        // Rises at once and falls by the averaging coefficient: from 1 towards 0 with c1 0.151,
        // the next value is 0.849.
        for (std::int32_t k = 0; k < bins; ++k) a[k] = s[k] > a[k] ? s[k] : a[k] + (s[k] - a[k]) * c1;
        break;
    case kDeviation:
        for (std::int32_t k = 0; k < bins; ++k) {
            // q follows the mean, and a holds the root of an averaged squared distance from it.
            // From zero, a magnitude of 1 with c2 0.25 gives q 0.25, d 0.75 and a 0.375. The
            // absolute value keeps the root's argument from going negative.
            q[k] += (s[k] - q[k]) * c2;
            const double d = s[k] - q[k];
            a[k] = std::sqrt(std::fabs((d * d - a[k] * a[k]) * c2 + a[k] * a[k]));
        }
        break;
    default:
        break;
    }
}

void CModSpectrumModule::postSpectrum(const double* acc, std::int32_t count, bool secondary) {
    CAudioVizCollector* viz = collector();
    CAudioVizCollector::CSource* source = secondary ? mSecondarySource : mPrimarySource;
    if (!viz || !source) return;
    CAudioVizDataSpectrum* record = viz->makeSpectrumRecord(mBins);
    const std::int32_t mode = secondary ? mSecondaryMode : mPrimaryMode;
    // Dates the record at the middle of its frame: 2048 samples at 48000 Hz put it 21.3 ms before
    // the newest sample.
    record->time = mModuleTime - mSize / (2.0 * sampleRate);
    record->channel = channel;
    record->group = channelGroup;
    record->element = 0;
    record->sampleRate = sampleRate;
    record->fftSize = mSize;
    record->windowType = mWindowType;
    record->mode = mode;
    record->timeSpan = mode == kPeakHold || mode == kMean ? mModuleTime - mResetTime : mAveraging;
    double* values = record->getValues();
    // Divides a copy, so the running sum in acc stays intact for the frames that follow.
    if (count >= 1) {
        const double scale = 1.0 / count;
        for (std::int32_t k = 0; k < mBins; ++k) values[k] = acc[k] * scale;
    } else {
        std::copy(acc, acc + mBins, values);
    }
    // The span a peak hold or mean covers grows with every record; the
    // picture does not show it, so it makes no change.
    CAudioVizRepeatFilter& repeats = secondary ? mSecondaryRepeats : mPrimaryRepeats;
    repeats.begin();
    repeats.add(static_cast<std::int64_t>(mode));
    repeats.add(static_cast<std::int64_t>(mSize));
    repeats.add(static_cast<std::int64_t>(mWindowType));
    repeats.add(sampleRate);
    // The averages already know from accumulateSpectrum whether they moved; the other modes hand
    // over their values and the kept buffer for comparison.
    if (isAverage(mode)) {
        bool& moved = secondary ? mSecondaryMoved : mPrimaryMoved;
        repeats.addRunChange(mBins, moved);
        // From here on the flag speaks only of frames after this record.
        moved = false;
    } else {
        repeats.addRun(values, secondary ? mSecondaryKept : mPrimaryKept, mBins);
    }
    if (!repeats.shouldSend(record->time)) {
        // A record held back as a repeat was never submitted, so it still belongs to this method
        // and has to be freed here.
        delete record;
        return;
    }
    viz->submitVizData(source, record);
}

}  // namespace qor
