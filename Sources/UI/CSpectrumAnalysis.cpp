/*
 * Turns a whole sample file into one stored spectrum. accumulate checks the format and settings,
 * reads blocks into per-channel ring buffers and, at each completed hop, has analyseChannel window
 * and transform every ring into one shared accumulator. At the end of the data it scales the bins
 * and fills the result. analyzeToBytes serialises that result, and the analyzeSampleFile overloads
 * store the bytes in the parameter. A cancelled or aborted run comes back as a null error with
 * outcome.complete false, so callers must test both.
 */
#include "UI/CSpectrumAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Audio/CAudioVizData.h"
#include "Audio/CFFTPlan.h"
#include "Audio/Processes/SpectrumWindow.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Other/CWaveFileBase.h"
#include "UI/CSpectrumData.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CProgressState.h"
#include "fft/fft.h"

namespace qor {

namespace {

CString contextName(CObject* context) { return context ? context->getFullName() : CString::empty; }

// Everything one run needs, in one aligned block: the work buffer first
// (the transform wants it aligned), then the window, the accumulator, the
// read buffers and the circular frame buffers.
class CAnalysisBuffers {
public:
    CAnalysisBuffers() = default;
    CAnalysisBuffers(const CAnalysisBuffers&) = delete;
    CAnalysisBuffers& operator=(const CAnalysisBuffers&) = delete;
    ~CAnalysisBuffers() {
        if (mBlock) fftAlignedFree(mBlock);
        delete[] read;
        delete[] frames;
    }

    // Returns false when the block would be too large or an allocation fails, and leaves the
    // release to the destructor. Call it once per object, since it overwrites the owning pointers.
    // Two channels at n = 4096 take 8192 + 2049 + 2 * (16384 + 4096) = 51201 doubles.
    bool alloc(std::int32_t channels, std::int32_t n) {
        const std::int64_t doubles = static_cast<std::int64_t>(n) * 2 + (n / 2 + 1) +
                                     static_cast<std::int64_t>(channels) * (CSpectrumAnalysis::kBlockFrames + n);
        // The allocator takes an int byte count, so the 64-bit size is checked before it is
        // narrowed.
        if (doubles * 8 > 0x7FFFFFC0) return false;
        mBlock = static_cast<double*>(fftAlignedAlloc(static_cast<int>(doubles * 8)));
        read = new (std::nothrow) double*[static_cast<std::size_t>(channels)];
        frames = new (std::nothrow) double*[static_cast<std::size_t>(channels)];
        if (!mBlock || !read || !frames) return false;
        // The zeros matter twice: the rings start as silence before the first sample, and the
        // accumulator starts its sums or maxima at 0.
        std::memset(mBlock, 0, static_cast<std::size_t>(doubles) * 8);
        work = mBlock;
        window = work + n;
        accumulator = window + n;
        double* p = accumulator + (n / 2 + 1);
        for (std::int32_t c = 0; c < channels; ++c, p += CSpectrumAnalysis::kBlockFrames) read[c] = p;
        for (std::int32_t c = 0; c < channels; ++c, p += n) frames[c] = p;
        return true;
    }

    double* work = nullptr;
    double* window = nullptr;
    double* accumulator = nullptr;
    double** read = nullptr;
    double** frames = nullptr;

private:
    double* mBlock = nullptr;
};

class CPlanHolder {
public:
    explicit CPlanHolder(CFFTPlan* plan) : plan(plan) {}
    CPlanHolder(const CPlanHolder&) = delete;
    CPlanHolder& operator=(const CPlanHolder&) = delete;
    ~CPlanHolder() { releaseFFTPlan(plan); }
    CFFTPlan* plan;
};

// The progress window as the analysis sees it. The window may be torn down
// while it pumps events; the shared state outlives it.
class CWindowProgress : public CSpectrumAnalysis::Progress {
public:
    explicit CWindowProgress(CProgressBar* window) : mWindow(window), mState(window->shareState()) {}
    CWindowProgress(const CWindowProgress&) = delete;
    CWindowProgress& operator=(const CWindowProgress&) = delete;
    ~CWindowProgress() override {
        if (mState) mState->release();
    }
    // Reads the shared state where there is one, as mWindow may already be gone; a torn-down
    // window counts as cancelled.
    bool isCancelled() override { return mState ? mState->isClosed || mState->isTornDown : mWindow->isClosed(); }
    CError* setProgress(double fraction) override {
        // Must come before the call below, which would use a destroyed window. The null lets the
        // run go on to its next isCancelled, which ends it.
        if (mState && mState->isTornDown) return nullptr;
        return mWindow->setCurrentProgress(fraction);
    }

private:
    CProgressBar* mWindow;
    CProgressState* mState;
};

// A peak run keeps squared magnitudes (one square root per bin at the end
// gives the same maxima); an averaged run sums magnitudes.
void analyseChannel(const double* frame, std::int32_t writePos, const CFFTPlan& plan, const double* window,
                    double* __restrict work, double* __restrict accumulator, bool peak) {
    const std::int32_t n = plan.size;
    // The oldest sample sits at the write position.
    const std::int32_t head = n - writePos;
    // Unrolls the ring into time order. With n = 8 and writePos = 3, head is 5: work[0..4] takes
    // frame[3..7] and work[5..7] takes frame[0..2].
    for (std::int32_t i = 0; i < head; ++i) work[i] = window[i] * frame[writePos + i];
    for (std::int32_t i = head; i < n; ++i) work[i] = window[i] * frame[i - head];
    (void)fftForward(work, work, plan.spec, plan.work);  // the plan was made for this order
    // The transform packs its two purely real bins, 0 and n/2, into work[0] and work[1]; a bin k
    // between them has its real part at 2k and its imaginary part at 2k + 1.
    const std::int32_t half = n / 2;
    if (peak) {
        accumulator[0] = std::max(accumulator[0], work[0] * work[0]);
        accumulator[half] = std::max(accumulator[half], work[1] * work[1]);
        for (std::int32_t k = 1; k < half; ++k) {
            const double re = work[2 * k];
            const double im = work[2 * k + 1];
            const double power = re * re + im * im;
            accumulator[k] = accumulator[k] > power ? accumulator[k] : power;
        }
    } else {
        accumulator[0] += std::fabs(work[0]);
        accumulator[half] += std::fabs(work[1]);
        for (std::int32_t k = 1; k < half; ++k) {
            const double re = work[2 * k];
            const double im = work[2 * k + 1];
            accumulator[k] += std::sqrt(re * re + im * im);
        }
    }
}

bool isPeak(std::int32_t mode) { return mode == 1 || mode == 3; }

}  // namespace

// A stored 1 makes CSpectrumCurve combine spectra by maximum, a stored 2 by sum.
std::int32_t CSpectrumAnalysis::storedMode(std::int32_t mode) {
    if (isPeak(mode)) return 1;
    if (mode == 0 || mode == 2 || mode == 4) return 2;
    return mode;
}

void CSpectrumAnalysis::channelNames(std::int32_t channels, CString& first, CString& second) {
    if (channels == 1) {
        first = "Mono";
        second = "L";
        return;
    }
    first = channels == 2 ? "Stereo" : "Multi";
    second = "L+R";
    for (std::int32_t c = 3; c <= channels; ++c) {
        second += "+";
        second += CString::fromInt(c);
    }
}

CError* CSpectrumAnalysis::accumulate(CObject* context, CWaveFileBase& reader, Progress* progress,
                                      const Settings& settings, const std::atomic<std::uint8_t>* abortFlag,
                                      CAudioVizDataSpectrum& result, Outcome& outcome) {
    // Reset first, so that every early return reports an incomplete run, whatever the caller
    // passed in.
    outcome = Outcome{};
    const std::int32_t channels = reader.channels();
    const double sampleRate = reader.sampleRate();
    const std::int32_t n = settings.fftSize;
    if (channels < 1 || !(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        return CError::add(nullptr, QOR_ERR_LOC, contextName(context),
                           "@qorstr_CSpectrum_analyzeSampleFile_InvalidFormat The sample file has %1 channels at %2 "
                           "Hz; the analysis needs at least one channel and a positive rate.",
                           CString::fromInt(channels), CString::fromDouble(sampleRate, 3));
    }
    // A power of two has a single bit set, so 4096 & 4095 is 0 while 3000 & 2999 is not. The ring
    // mask and the order search below depend on it.
    if (n < kMinFftSize || n > kMaxFftSize || (n & (n - 1)) != 0) {
        return CError::add(nullptr, QOR_ERR_LOC, contextName(context),
                           "@qorstr_CSpectrum_analyzeSampleFile_InvalidFftSize FFT size %1 is not a power of two "
                           "from 4 to 65536.",
                           CString::fromInt(n));
    }
    // Written so that NaN fails too.
    const double hopFrames = std::floor((1.0 - settings.overlap) * n + 0.5);
    // Overlap 0.5 at n = 4096 gives floor(2048.5) = 2048 frames; 0.9 at n = 4 gives floor(0.9) = 0
    // and is refused, as a zero hop would never advance.
    if (!(settings.overlap >= 0.0 && settings.overlap < 1.0) || hopFrames < 1.0) {
        return CError::add(nullptr, QOR_ERR_LOC, contextName(context),
                           "@qorstr_CSpectrum_analyzeSampleFile_InvalidOverlap Overlap %1 must lie in 0 to below 1 "
                           "and leave a hop of at least one frame at FFT size %2.",
                           CString::fromDouble(settings.overlap, 6), CString::fromInt(n));
    }
    // The checks above leave 1 <= hop <= n, so a copy of at most one hop wraps around the ring no
    // more than once.
    const auto hop = static_cast<std::int32_t>(hopFrames);
    const std::int32_t bins = n / 2 + 1;
    const std::int32_t mask = n - 1;
    const bool peak = isPeak(settings.mode);
    const std::int64_t length = std::max<std::int64_t>(reader.frameCount(), 0);

    std::int32_t order = 0;
    while ((1 << order) < n) ++order;
    CPlanHolder holder(acquireFFTPlan(order));
    CAnalysisBuffers buffers;
    if (!holder.plan || !buffers.alloc(channels, n)) {
        return CError::add(nullptr, QOR_ERR_LOC, contextName(context),
                           "@qorstr_CSpectrum_analyzeSampleFile_NoMemory Not enough memory to analyse %1 channels "
                           "at FFT size %2.",
                           CString::fromInt(channels), CString::fromInt(n));
    }
    const CFFTPlan& plan = *holder.plan;
    buildSpectrumWindow(settings.windowType, buffers.window, n);

    std::int64_t framesRead = 0;
    std::int64_t frameCount = 0;  // (channel, frame) pairs summed
    // Starts at 0, so the first data block reaches the progress check. Each pass then moves it by
    // one percent of the length: 10000000 frames give 100000, reached by the seventh full block
    // (114688 frames).
    std::int64_t threshold = 0;
    std::int64_t percent = 0;
    std::int32_t writePos = 0;
    std::int32_t toHop = hop;
    bool endOfData = false;
    while (!(abortFlag && abortFlag->load(std::memory_order_relaxed))) {
        std::int32_t count = 0;
        if (CError* err = reader.readSamples(buffers.read, kBlockFrames, count))
            return CError::add(err, QOR_ERR_LOC, contextName(context));
        // A reader that delivers nothing has ended too; waiting for more would never end.
        if (count <= 0) {
            // Silence follows the data so that a partly filled hop can complete. With 10000 frames
            // and a hop of 2048, four analyses use 8192 frames and the fifth gets the last 1808
            // plus 240 zeros.
            if (!endOfData) {
                for (std::int32_t c = 0; c < channels; ++c)
                    std::memset(buffers.read[c], 0, sizeof(double) * kBlockFrames);
            }
            endOfData = true;
            count = kBlockFrames;
        }
        framesRead += count;

        std::int32_t position = 0;
        while (position < count) {
            const std::int32_t m = std::min(count - position, toHop);
            // Frames that fit before the end of the ring; the rest goes to its start. At n = 4096,
            // writePos = 3584 and m = 1024, each part takes 512 and writePos becomes 4608 & 4095 =
            // 512.
            const std::int32_t first = std::min(m, n - writePos);
            for (std::int32_t c = 0; c < channels; ++c) {
                std::memcpy(buffers.frames[c] + writePos, buffers.read[c] + position, sizeof(double) * first);
                if (m > first) std::memcpy(buffers.frames[c], buffers.read[c] + position + first, sizeof(double) * (m - first));
            }
            writePos = (writePos + m) & mask;
            position += m;
            toHop -= m;
            // The block is used up here, and toHop carries the remainder into the next one.
            if (toHop > 0) continue;
            toHop = hop;
            for (std::int32_t c = 0; c < channels; ++c)
                analyseChannel(buffers.frames[c], writePos, plan, buffers.window, buffers.work, buffers.accumulator,
                               peak);
            frameCount += channels;
            ++outcome.analyses;
            // One analysis is enough after the end; more would add silence to the average.
            if (endOfData) break;
        }

        // A file shorter than a large hop can end with no analysis done, so blocks of silence go
        // on until there is one. This also keeps frameCount above 0 for the division.
        if (endOfData && outcome.analyses > 0) {
            double* values = buffers.accumulator;
            if (peak) {
                for (std::int32_t k = 0; k < bins; ++k) values[k] = std::sqrt(values[k]);
            } else {
                // Two channels and five hops make frameCount 10, so each bin is a mean over
                // channels and time alike.
                const double scale = 1.0 / static_cast<double>(frameCount);
                for (std::int32_t k = 0; k < bins; ++k) values[k] *= scale;
            }
            result.sampleRate = sampleRate;
            result.fftSize = n;
            result.mode = storedMode(settings.mode);
            result.timeSpan = static_cast<double>(length) / sampleRate;
            result.windowType = settings.windowType;
            result.setValueCount(bins);
            std::memcpy(result.getValues(), values, sizeof(double) * bins);
            outcome.complete = true;
            return nullptr;
        }
        if (framesRead >= threshold) {
            // A cancel is no error: outcome.complete simply stays false. It is polled at this
            // threshold only, whereas the abort flag is read before each block.
            if (progress && progress->isCancelled()) return nullptr;
            if (progress) {
                const double fraction = length > 0 ? std::min(1.0, static_cast<double>(framesRead) / length) : 1.0;
                if (CError* err = progress->setProgress(fraction))
                    return CError::add(err, QOR_ERR_LOC, contextName(context));
            }
            ++percent;
            threshold = percent * length / 100;
        }
    }
    // Only the abort flag leads here. outcome.analyses keeps its count, but result has not been
    // written.
    return nullptr;
}

CError* CSpectrumAnalysis::analyzeToBytes(CObject* context, CWaveFileBase& reader, Progress* progress,
                                          const Settings& settings, const std::atomic<std::uint8_t>* abortFlag,
                                          CByteBuffer& bytes, Outcome& outcome) {
    CAudioVizDataSpectrum result;
    if (CError* err = accumulate(context, reader, progress, settings, abortFlag, result, outcome))
        return CError::add(err, QOR_ERR_LOC);
    // A run stopped early leaves bytes as the caller passed it.
    if (!outcome.complete) return nullptr;
    CString first;
    CString second;
    channelNames(reader.channels(), first, second);
    CSpectrumData set;
    set.fromVizSpectrum(result, first, second, true);
    if (CError* err = set.saveToBuffer(bytes)) return CError::add(err, QOR_ERR_LOC, contextName(context));
    return nullptr;
}

CError* CSpectrumAnalysis::analyzeSampleFile(CObject* context, CWaveFileBase& reader, Progress* progress,
                                             const Settings& settings, CUIParam* param, std::int32_t element,
                                             const std::atomic<std::uint8_t>* abortFlag) {
    CByteBuffer bytes;
    Outcome outcome;
    if (CError* err = analyzeToBytes(context, reader, progress, settings, abortFlag, bytes, outcome))
        return CError::add(err, QOR_ERR_LOC);
    // The parameter is touched only here, so a failed or stopped run changes nothing in it. param
    // must not be null once a run completes.
    if (outcome.complete) param->setRawValue(element, 0, bytes);
    return nullptr;
}

CError* CSpectrumAnalysis::analyzeSampleFile(CObject* context, CWaveFileBase& reader, CProgressBar* window,
                                             const Settings& settings, CUIParam* param, std::int32_t element,
                                             const std::atomic<std::uint8_t>* abortFlag) {
    // The cast picks the Progress overload; a bare nullptr would match both pointer types.
    if (!window) return analyzeSampleFile(context, reader, static_cast<Progress*>(nullptr), settings, param, element,
                                          abortFlag);
    CWindowProgress progress(window);
    return analyzeSampleFile(context, reader, &progress, settings, param, element, abortFlag);
}

}  // namespace qor
