#pragma once
// Spectrum of a whole sample file: a windowed FFT frame slides over every
// channel, each bin keeps its largest or its summed magnitude, and the
// result becomes a stored spectrum for a raw parameter item. One call runs
// to completion on the calling thread (the UI thread, whose events the
// progress display pumps); the working storage lives for that call only.
#include <atomic>
#include <cstdint>

namespace qor {

class CAudioVizDataSpectrum;
class CByteBuffer;
class CError;
class CObject;
class CProgressBar;
class CString;
class CUIParam;
class CWaveFileBase;

class CSpectrumAnalysis {
public:
    // Frames asked of the reader per block.
    static constexpr std::int32_t kBlockFrames = 16384;
    static constexpr std::int32_t kMinFftSize = 4;
    static constexpr std::int32_t kMaxFftSize = 1 << 16;

    // What the analysis asks of its progress display.
    class Progress {
    public:
        virtual ~Progress() = default;
        virtual bool isCancelled() = 0;
        // fraction 0..1 of the file read
        [[nodiscard]] virtual CError* setProgress(double fraction) = 0;
    };

    struct Settings {
        std::int32_t mode = 2;  // 1, 3: peak; others: average
        std::int32_t fftSize = 4096;
        std::int32_t windowType = 0;
        double overlap = 0.5;  // share of a frame the next one repeats, 0 <= overlap < 1
    };

    struct Outcome {
        bool complete = false;       // the end of the data was reached; false after abort or cancel
        std::int64_t analyses = 0;   // hops at which the channels were analysed
    };

    // Reads the file from its current position to the end. On completion
    // `result` holds the spectrum (linear magnitudes of bins 0..N/2) and its
    // header. `progress` and `abortFlag` may be null; the flag is read
    // before each block.
    [[nodiscard]] static CError* accumulate(CObject* context, CWaveFileBase& reader, Progress* progress,
                                            const Settings& settings, const std::atomic<std::uint8_t>* abortFlag,
                                            CAudioVizDataSpectrum& result, Outcome& outcome);

    // accumulate, then the written data set in `bytes` when complete.
    [[nodiscard]] static CError* analyzeToBytes(CObject* context, CWaveFileBase& reader, Progress* progress,
                                                const Settings& settings, const std::atomic<std::uint8_t>* abortFlag,
                                                CByteBuffer& bytes, Outcome& outcome);

    // analyzeToBytes, stored as item 0 of `element` of a raw-data parameter;
    // abort and cancel store nothing and are no error.
    [[nodiscard]] static CError* analyzeSampleFile(CObject* context, CWaveFileBase& reader, Progress* progress,
                                                   const Settings& settings, CUIParam* param, std::int32_t element,
                                                   const std::atomic<std::uint8_t>* abortFlag);
    // The same with a progress window (null: none): its current bar and its
    // close button.
    [[nodiscard]] static CError* analyzeSampleFile(CObject* context, CWaveFileBase& reader, CProgressBar* window,
                                                   const Settings& settings, CUIParam* param, std::int32_t element,
                                                   const std::atomic<std::uint8_t>* abortFlag);

    // 1 for the peak modes 1 and 3, 2 for 0, 2 and 4; others unchanged.
    static std::int32_t storedMode(std::int32_t mode);
    // "Mono"/"L", "Stereo"/"L+R", "Multi"/"L+R+3+..." by channel count.
    static void channelNames(std::int32_t channels, CString& first, CString& second);
};

}  // namespace qor
