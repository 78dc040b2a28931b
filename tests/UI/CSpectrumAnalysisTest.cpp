/*
 * Checks the spectrum analysis of sample data against an independent calculation with FFTW.
 * Samples come from a reader in memory or from files on disk, run through the accumulator, and the
 * resulting magnitudes are compared with a reference built from the same frames and window.
 * Further tests cover the stored data set, its names and modes, refused settings, and what happens
 * on abort, cancel or a failing read. A reader can be consumed once, so a second analysis needs a
 * fresh one.
 */
#include "UI/CSpectrumAnalysis.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "Audio/Processes/SpectrumWindow.h"
#include "Core/Application.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/ServicesTestSupport.h"
#include "Other/CWaveFile.h"
#include "Other/CWaveFileBase.h"
#include "UI/CSpectrumData.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/RawParamTestSupport.h"

namespace qor {
namespace {

using Channels = std::vector<std::vector<double>>;
using Settings = CSpectrumAnalysis::Settings;
using Outcome = CSpectrumAnalysis::Outcome;

// Gives the null argument the type Progress*, which a bare nullptr does not have.
CSpectrumAnalysis::Progress* const kNoProgress = nullptr;

using test::textOf;

// Samples in memory, delivered in blocks of at most `chunk` frames; at the
// end it answers `endCount` (−1, or 0 like a reader that just delivers
// nothing), and it can fail on a chosen read.
class CMemoryWave : public CWaveFileBase {
public:
    // The frame count is taken from the first channel, so the channels must be equally long.
    CMemoryWave(double rate, Channels channels) : mChannels(std::move(channels)) {
        mFormat.sampleRate = rate;
        mFormat.channels = static_cast<std::int32_t>(mChannels.size());
        mFormat.frameCount = mChannels.empty() ? 0 : static_cast<std::int64_t>(mChannels[0].size());
    }
    CError* readSamples(double* const* buffers, std::int32_t frames, std::int32_t& framesRead) override {
        ++reads;
        // Reads are counted from 1 before this comparison, so failingRead = 1 fails the first read
        // and the default 0 never matches. The position does not move on a failure.
        if (reads == failingRead) return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@test Disk gone.");
        const std::int64_t left = mFormat.frameCount - mPosition;
        if (left <= 0) {
            framesRead = endCount;
            return nullptr;
        }
        // The minimum is taken in 64 bits and is at most `frames`, so the narrowing cast cannot
        // lose anything.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>({left, frames, chunk}));
        for (std::size_t c = 0; c < mChannels.size(); ++c)
            std::copy_n(mChannels[c].begin() + mPosition, n, buffers[c]);
        mPosition += n;
        framesRead = n;
        return nullptr;
    }
    // Lets a test change the rate or channel count after construction, so that the format no
    // longer agrees with the samples held.
    CWaveFormat& format() { return mFormat; }

    std::int32_t chunk = CSpectrumAnalysis::kBlockFrames;
    std::int32_t endCount = -1;
    std::int32_t failingRead = 0;
    std::int32_t reads = 0;

private:
    Channels mChannels;
    std::int64_t mPosition = 0;
};

class CStubProgress : public CSpectrumAnalysis::Progress {
public:
    // Cancelling is tied to the number of updates already received: with cancelAfter = 3 it
    // answers true once three fractions are recorded, and a negative value never cancels.
    bool isCancelled() override { return cancelAfter >= 0 && static_cast<int>(fractions.size()) >= cancelAfter; }
    CError* setProgress(double fraction) override {
        // Recorded before the failure is raised, so a failing update is counted as well.
        fractions.push_back(fraction);
        if (failing) return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@test Window gone.");
        return nullptr;
    }
    int cancelAfter = -1;
    bool failing = false;
    std::vector<double> fractions;
};

Channels sines(std::int32_t channels, std::int64_t frames, double rate) {
    Channels out(static_cast<std::size_t>(channels), std::vector<double>(static_cast<std::size_t>(frames)));
    for (std::int32_t c = 0; c < channels; ++c) {
        // Each channel gets its own tone and level, 440 Hz at 0.5 and then 893.7 Hz at 0.25, so a
        // channel that is skipped or read twice changes the result. The faint cosine adds a
        // component unrelated to the sample rate.
        const double hz = 440.0 * (c + 1) + 13.7 * c;
        for (std::int64_t i = 0; i < frames; ++i)
            out[c][i] = (0.5 / (c + 1)) * std::sin(2.0 * M_PI * hz * i / rate) + 0.01 * std::cos(0.37 * i * (c + 1));
    }
    return out;
}

// The accumulator over the same frames and window, with FFTW: frames end
// every hop, the last one in the zeros after the data.
struct Reference {
    std::vector<double> values;
    std::int64_t analyses = 0;
};

Reference fftwReference(const Channels& channels, const Settings& s) {
    const std::int32_t n = s.fftSize;
    // The hop is rounded to whole frames: 512 points at overlap 0.9 give 51.2, hence 51. It must
    // come out as at least 1, because the length is divided by it below.
    const auto hop = static_cast<std::int64_t>(std::floor((1.0 - s.overlap) * n + 0.5));
    const auto length = static_cast<std::int64_t>(channels[0].size());
    const bool peak = s.mode == 1 || s.mode == 3;
    std::vector<double> window(static_cast<std::size_t>(n));
    buildSpectrumWindow(s.windowType, window.data(), n);
    // Memory from the FFTW allocators has to go back through fftw_free, and the plan refers to
    // both arrays, so they must stay alive as long as it is executed.
    double* in = fftw_alloc_real(static_cast<std::size_t>(n));
    fftw_complex* out = fftw_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    // FFTW_ESTIMATE picks a plan without measuring, and the input is filled after planning in any
    // case.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    Reference ref;
    ref.values.assign(static_cast<std::size_t>(n / 2 + 1), 0.0);
    // 48000 frames at hop 1024 give 46 whole hops, and one more analysis ends in the zeros behind
    // the data, which makes 47.
    ref.analyses = length / hop + 1;
    std::int64_t count = 0;
    for (std::int64_t j = 1; j <= ref.analyses; ++j) {
        // The first frame is mostly or partly before the data whenever the hop is shorter than the
        // transform: with n = 2048 and hop 1024 it starts at -1024. Indices outside the data read
        // as zero.
        const std::int64_t start = j * hop - n;
        for (const std::vector<double>& x : channels) {
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int64_t t = start + i;
                in[i] = window[i] * (t >= 0 && t < length ? x[static_cast<std::size_t>(t)] : 0.0);
            }
            fftw_execute(plan);
            for (std::int32_t k = 0; k <= n / 2; ++k) {
                const double m = std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]);
                // Peak modes keep the largest magnitude per bin over all frames and channels; the
                // others add up and are divided by the number of transforms at the end.
                ref.values[k] = peak ? std::max(ref.values[k], m) : ref.values[k] + m;
            }
            // Counts transforms, not frames, so stereo data with 47 analyses is divided by 94.
            ++count;
        }
    }
    if (!peak) {
        for (double& v : ref.values) v /= static_cast<double>(count);
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
    return ref;
}

// Bins far from the tones sit at the transforms' rounding noise, so the
// comparison is relative to the spectrum's largest value.
void expectMatches(const CAudioVizDataSpectrum& result, const Reference& ref) {
    ASSERT_EQ(result.getValueCount(), static_cast<std::int32_t>(ref.values.size()));
    const double largest = *std::max_element(ref.values.begin(), ref.values.end());
    // Protects the division below from a silent spectrum. A failed assertion leaves just this
    // helper; the calling test goes on.
    ASSERT_GT(largest, 0.0);
    double worst = 0.0;
    for (std::size_t k = 0; k < ref.values.size(); ++k)
        worst = std::max(worst, std::fabs(result.getValues()[k] - ref.values[k]));
    EXPECT_LE(worst / largest, 1e-12) << "largest difference from FFTW, relative to the peak";
}

Outcome run(CWaveFileBase& reader, const Settings& s, CAudioVizDataSpectrum& result,
            CSpectrumAnalysis::Progress* progress = nullptr, const std::atomic<std::uint8_t>* abortFlag = nullptr) {
    Outcome outcome;
    CError* error = CSpectrumAnalysis::accumulate(nullptr, reader, progress, s, abortFlag, result, outcome);
    // An EXPECT is needed here because the fatal ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(error, nullptr) << textOf(error);
    return outcome;
}

Settings settings(std::int32_t mode, std::int32_t fftSize, double overlap, std::int32_t windowType = 0) {
    Settings s;
    s.mode = mode;
    s.fftSize = fftSize;
    s.overlap = overlap;
    s.windowType = windowType;
    return s;
}

TEST(CSpectrumAnalysis, OneSecondMonoAtHop1024Takes47Analyses) {
    const Channels samples = sines(1, 48000, 48000.0);
    CMemoryWave reader(48000.0, samples);
    CAudioVizDataSpectrum result;
    const Settings s = settings(2, 2048, 0.5);
    const Outcome outcome = run(reader, s, result);
    EXPECT_TRUE(outcome.complete);
    // 47 * 1024 = 48128, which is 128 past the last of the 48000 frames.
    EXPECT_EQ(outcome.analyses, 47) << "after frames 1024 ... 47104 and 128 frames into the zero block";
    EXPECT_EQ(result.timeSpan, 1.0);
    EXPECT_EQ(result.sampleRate, 48000.0);
    EXPECT_EQ(result.fftSize, 2048);
    // A real transform of 2048 points has 2048 / 2 + 1 distinct bins.
    EXPECT_EQ(result.getValueCount(), 1025);
    expectMatches(result, fftwReference(samples, s));
}

TEST(CSpectrumAnalysis, MatchesFFTWOverTheSameFramesAndWindow) {
    struct Case {
        const char* label;
        std::int32_t channels;
        std::int64_t frames;
        Settings s;
        std::int32_t chunk;
    };
    // The odd chunk sizes make hops end in the middle of a delivered block, so the result must not
    // depend on how the data is cut up. The 500 frames are shorter than the hop of 1024 and still
    // give 500 / 1024 + 1 = 1 analysis. The smallest transform has hop floor(3.5) = 3 and thus 100
    // / 3 + 1 = 34.
    const Case cases[] = {
        {"stereo peak, Blackman, blocks of odd sizes", 2, 70001, settings(3, 4096, 0.5, 1), 1000},
        {"three channels average, no overlap, squared Nuttall", 3, 40000, settings(0, 1024, 0.0, 2), 16384},
        {"high overlap, root sine window", 1, 30000, settings(1, 512, 0.9, 3), 777},
        {"shorter than one hop: the zeros complete it", 2, 500, settings(2, 2048, 0.5), 16384},
        {"the smallest transform", 1, 100, settings(2, 4, 0.25), 16384},
        {"a hop of exactly the block", 1, 50000, settings(2, 32768, 0.5), 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Channels samples = sines(c.channels, c.frames, 44100.0);
        CMemoryWave reader(44100.0, samples);
        reader.chunk = c.chunk;
        CAudioVizDataSpectrum result;
        const Outcome outcome = run(reader, c.s, result);
        const Reference ref = fftwReference(samples, c.s);
        EXPECT_TRUE(outcome.complete);
        EXPECT_EQ(outcome.analyses, ref.analyses);
        expectMatches(result, ref);
    }
}

TEST(CSpectrumAnalysis, ModesAreNormalisedAndChoosePeakOrMean) {
    struct Case {
        std::int32_t mode, stored;
        bool peak;
    };
    // Modes 0 and 4 are stored as 2, and 3 is stored as 1, while the unknown mode 7 is kept as it
    // is and averages.
    const Case cases[] = {{0, 2, false}, {1, 1, true}, {2, 2, false}, {3, 1, true}, {4, 2, false}, {7, 7, false}};
    const Channels samples = sines(2, 20000, 48000.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CMemoryWave reader(48000.0, samples);
        CByteBuffer bytes;
        Outcome outcome;
        CError* error = CSpectrumAnalysis::analyzeToBytes(nullptr, reader, nullptr, settings(c.mode, 1024, 0.5), nullptr,
                                                          bytes, outcome);
        ASSERT_EQ(error, nullptr) << textOf(error);
        CSpectrumData set;
        ASSERT_EQ(set.loadFromMemory(bytes), nullptr);
        EXPECT_EQ(set.mode, c.stored);

        // The first reader stands at its end by now, so the direct run needs its own.
        CMemoryWave again(48000.0, samples);
        CAudioVizDataSpectrum result;
        run(again, settings(c.mode, 1024, 0.5), result);
        // The reference is asked for mode 1 or 2 alone, which shows that the other numbers
        // calculate exactly as one of these two.
        expectMatches(result, fftwReference(samples, settings(c.peak ? 1 : 2, 1024, 0.5)));
    }
}

TEST(CSpectrumAnalysis, NamesFollowTheChannelCount) {
    struct Case {
        std::int32_t channels;
        const char* first;
        const char* second;
    };
    // The first two channels are lettered and later ones numbered from 3; any count above two in
    // this table is called Multi.
    const Case cases[] = {{1, "Mono", "L"}, {2, "Stereo", "L+R"}, {5, "Multi", "L+R+3+4+5"}, {3, "Multi", "L+R+3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        CMemoryWave reader(44100.0, sines(c.channels, 3000, 44100.0));
        CByteBuffer bytes;
        Outcome outcome;
        CError* error =
            CSpectrumAnalysis::analyzeToBytes(nullptr, reader, nullptr, settings(2, 256, 0.5), nullptr, bytes, outcome);
        ASSERT_EQ(error, nullptr) << textOf(error);
        CSpectrumData set;
        ASSERT_EQ(set.loadFromMemory(bytes), nullptr);
        EXPECT_EQ(std::string(set.name.narrowCopy().c_str()), c.first);
        EXPECT_EQ(std::string(set.channelText.narrowCopy().c_str()), c.second);
        EXPECT_DOUBLE_EQ(set.timeSpan, 3000.0 / 44100.0);
    }
}

TEST(CSpectrumAnalysis, ANothingReadEndsTheDataLikeTheEndMark) {
    const Channels samples = sines(1, 48000, 48000.0);
    CMemoryWave ended(48000.0, samples);
    CMemoryWave empty(48000.0, samples);
    // One reader reports the end with -1, the other by delivering zero frames without an error.
    empty.endCount = 0;
    CAudioVizDataSpectrum a;
    CAudioVizDataSpectrum b;
    const Outcome first = run(ended, settings(2, 2048, 0.5), a);
    const Outcome second = run(empty, settings(2, 2048, 0.5), b);
    EXPECT_TRUE(second.complete) << "a reader that keeps delivering nothing must not hold the analysis forever";
    EXPECT_EQ(second.analyses, first.analyses);
    ASSERT_EQ(a.getValueCount(), b.getValueCount());
    // Exact equality is right here: both runs see the same samples in the same blocks, so even the
    // rounding must agree.
    for (std::int32_t k = 0; k < a.getValueCount(); ++k) EXPECT_EQ(a.getValues()[k], b.getValues()[k]) << k;
}

TEST(CSpectrumAnalysis, SettingsOutsideTheRangeAreErrors) {
    struct Case {
        const char* label;
        std::int32_t channels;
        double rate;
        std::int32_t fftSize;
        double overlap;
        const char* message;
    };
    // NaN compares false with everything, so a plain test for too small or too large would let it
    // pass. 2^17 is a power of two but above the accepted range, and gets the same message. Size 4
    // with overlap 0.9 leaves floor(0.4 + 0.5) = 0 frames per hop, which could never advance.
    const Case cases[] = {
        {"no channels", 0, 48000.0, 1024, 0.5, "at least one channel"},
        {"rate 0", 1, 0.0, 1024, 0.5, "positive rate"},
        {"negative rate", 1, -48000.0, 1024, 0.5, "positive rate"},
        {"NaN rate", 1, NAN, 1024, 0.5, "positive rate"},
        {"FFT size 2", 1, 48000.0, 2, 0.5, "power of two"},
        {"FFT size 0", 1, 48000.0, 0, 0.5, "power of two"},
        {"FFT size 1000", 1, 48000.0, 1000, 0.5, "power of two"},
        {"FFT size 2^17", 1, 48000.0, 1 << 17, 0.5, "power of two"},
        {"negative FFT size", 1, 48000.0, -1024, 0.5, "power of two"},
        {"overlap 1", 1, 48000.0, 1024, 1.0, "Overlap"},
        {"negative overlap", 1, 48000.0, 1024, -0.25, "Overlap"},
        {"NaN overlap", 1, 48000.0, 1024, NAN, "Overlap"},
        {"a hop below one frame", 1, 48000.0, 4, 0.9, "Overlap"},
    };
    test::CRawParamScope scope;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CMemoryWave reader(48000.0, sines(1, 1000, 48000.0));
        // The samples stay valid mono data; the format alone carries the bad value, so the refusal
        // must come from checking it.
        reader.format().channels = c.channels;
        reader.format().sampleRate = c.rate;
        const std::string message = textOf(CSpectrum::analyzeSampleFile(
            scope.root, reader, nullptr, 2, c.fftSize, 0, c.overlap, scope.param(), 0, nullptr));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(reader.reads, 0) << "refused before reading";
        EXPECT_TRUE(scope.stored().empty());
    }
}

TEST(CSpectrumAnalysis, StoresTheDataSetAndNothingOnAbortCancelOrError) {
    // Ten whole blocks make each progress update a step of one tenth.
    const Channels samples = sines(2, 10 * CSpectrumAnalysis::kBlockFrames, 48000.0);
    const Settings s = settings(2, 4096, 0.5);
    CByteBuffer expected;
    {
        // The bytes made here are the yardstick for what the parameter must hold after the
        // complete run at the end.
        CMemoryWave reader(48000.0, samples);
        Outcome outcome;
        CError* error = CSpectrumAnalysis::analyzeToBytes(nullptr, reader, nullptr, s, nullptr, expected, outcome);
        ASSERT_EQ(error, nullptr) << textOf(error);
    }
    // One scope serves all the blocks below, so the successful run has to come last: once it has
    // stored its data, the checks for an empty parameter would fail.
    test::CRawParamScope scope;
    {
        SCOPED_TRACE("abort flag set before the call");
        CMemoryWave reader(48000.0, samples);
        const std::atomic<std::uint8_t> abortFlag{1};
        CError* error = CSpectrum::analyzeSampleFile(scope.root, reader, nullptr, 2, 4096, 0, 0.5, scope.param(), 0,
                                                     &abortFlag);
        // An abort is not an error: the call returns null, and the missing data is its trace.
        EXPECT_EQ(error, nullptr) << textOf(error);
        EXPECT_EQ(reader.reads, 0);
        EXPECT_TRUE(scope.stored().empty());
    }
    {
        SCOPED_TRACE("cancelled after three updates");
        CMemoryWave reader(48000.0, samples);
        CStubProgress progress;
        progress.cancelAfter = 3;
        CError* error = CSpectrumAnalysis::analyzeSampleFile(scope.root, reader, &progress, s, scope.param(), 0, nullptr);
        EXPECT_EQ(error, nullptr) << textOf(error);
        // The doubles are compared exactly. Three tenths obtained in one division match the
        // literal 0.3, whereas adding 0.1 three times gives 0.30000000000000004.
        EXPECT_EQ(progress.fractions, (std::vector<double>{0.1, 0.2, 0.3}));
        EXPECT_TRUE(scope.stored().empty());
    }
    // Read 1 fails before any data has arrived, read 4 after three blocks have been taken in;
    // neither may leave a partial spectrum behind.
    for (std::int32_t failing : {1, 4}) {
        SCOPED_TRACE("a read fails");
        CMemoryWave reader(48000.0, samples);
        reader.failingRead = failing;
        const std::string message = textOf(
            CSpectrumAnalysis::analyzeSampleFile(scope.root, reader, kNoProgress, s, scope.param(), 0, nullptr));
        EXPECT_NE(message.find("Disk gone."), std::string::npos) << message;
        EXPECT_NE(message.find("CSpectrumAnalysis"), std::string::npos) << message;
        EXPECT_TRUE(scope.stored().empty());
    }
    {
        SCOPED_TRACE("the progress display fails");
        CMemoryWave reader(48000.0, samples);
        CStubProgress progress;
        progress.failing = true;
        const std::string message = textOf(
            CSpectrumAnalysis::analyzeSampleFile(scope.root, reader, &progress, s, scope.param(), 0, nullptr));
        EXPECT_NE(message.find("Window gone."), std::string::npos) << message;
        EXPECT_TRUE(scope.stored().empty());
    }
    {
        SCOPED_TRACE("to the end, one update per block");
        CMemoryWave reader(48000.0, samples);
        CStubProgress progress;
        CError* error = CSpectrumAnalysis::analyzeSampleFile(scope.root, reader, &progress, s, scope.param(), 0, nullptr);
        ASSERT_EQ(error, nullptr) << textOf(error);
        ASSERT_EQ(progress.fractions.size(), 10u);
        // The read that reports the end brings no further update, so ten blocks give ten fractions
        // and the last is exactly 1.
        EXPECT_EQ(progress.fractions.back(), 1.0);
        EXPECT_EQ(scope.stored(), test::Bytes(expected.data(), expected.data() + expected.size()));
    }
}

// A sine file on disk: frames as the sample-file reader delivers them.
Channels readAll(const std::string& path, CWaveFile& file) {
    EXPECT_EQ(file.open(path.c_str()), nullptr);
    Channels out(static_cast<std::size_t>(file.channels()));
    // One allocation holds the channels one after another, and the pointers below lead into it, so
    // it must not be resized while they are in use.
    std::vector<double> block(static_cast<std::size_t>(file.channels()) * 4096);
    std::vector<double*> buffers;
    for (std::int32_t c = 0; c < file.channels(); ++c) buffers.push_back(block.data() + c * 4096);
    for (;;) {
        std::int32_t n = 0;
        CError* error = file.readSamples(buffers.data(), 4096, n);
        EXPECT_EQ(error, nullptr) << textOf(error);
        // Stops on an error as well as at the end, since a failing reader would otherwise keep the
        // loop running.
        if (error || n <= 0) break;
        for (std::int32_t c = 0; c < file.channels(); ++c)
            out[c].insert(out[c].end(), buffers[c], buffers[c] + n);
    }
    return out;
}

void expectFileMatches(const std::string& path, const Settings& s) {
    // A separate object for the reference, because reading all samples leaves it at the end of the
    // file.
    CWaveFile reference;
    const Channels samples = readAll(path, reference);
    ASSERT_FALSE(samples.empty());
    CWaveFile file;
    ASSERT_EQ(file.open(path.c_str()), nullptr);
    CAudioVizDataSpectrum result;
    const Outcome outcome = run(file, s, result);
    EXPECT_TRUE(outcome.complete);
    EXPECT_DOUBLE_EQ(result.timeSpan, static_cast<double>(samples[0].size()) / file.sampleRate());
    // The reference uses the samples as read back from the file, so the rounding to 16 or 24 bits
    // affects both sides equally and the strict tolerance still holds.
    expectMatches(result, fftwReference(samples, s));
}

TEST(CSpectrumAnalysis, SineFilesOfOurWriterAndOfSoxMatchFFTW) {
    qor::testing::ScratchFolder scratch("spectrum-analysis");
    {
        SCOPED_TRACE("our writer, 24-bit stereo");
        CWaveFormat format;
        format.sampleRate = 48000.0;
        format.channels = 2;
        format.physicalBits = 24;
        format.realBits = 24;
        // Two channels of 24 bits take 2 * 3 = 6 bytes per frame.
        format.blockAlign = 6;
        const Channels samples = sines(2, 72000, 48000.0);
        CRandomSeedSource source;
        initRandomSeedSource(source);
        CWaveFile writer;
        writer.setFormat(format);
        writer.setSeedSource(&source);
        const std::string path = scratch / "ours.wav";
        CError* error = writer.createFile(path.c_str());
        const double* channels[] = {samples[0].data(), samples[1].data()};
        // Each step runs if the previous one succeeded, and the first error is kept for the
        // assertion below.
        if (!error) error = writer.writeSamples(channels, 72000);
        if (!error) error = writer.finalizeFile();
        // The writer holds a pointer to the source, so it is detached before the source is
        // released. Both happen before the assertion, which would leave the test on an error and
        // skip them.
        writer.setSeedSource(nullptr);
        releaseRandomSeedSource(source);
        ASSERT_EQ(error, nullptr) << textOf(error);
        expectFileMatches(path, settings(3, 4096, 0.5, 1));
    }
    {
        SCOPED_TRACE("sox, 16-bit stereo");
        const std::string path = scratch / "sox.wav";
        const std::string command =
            "sox -n -r 44100 -c 2 -b 16 '" + path + "' synth 1.3 sine 1000 sine 3000 vol 0.5 2>/dev/null";
        // Skipping returns from the whole test, which is why this block stands last: the file of
        // our own writer has been checked by then.
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "sox is not installed";
        // 1.3 seconds at 44100 Hz are 57330 frames, so hop 1024 gives 55 + 1 = 56 analyses.
        expectFileMatches(path, settings(2, 2048, 0.5));
    }
}

}  // namespace
}  // namespace qor
