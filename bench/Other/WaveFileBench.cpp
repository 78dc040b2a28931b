// Reading and writing 60 s of stereo 48 kHz through CWaveFile against
// libsndfile (sf_readf_double / sf_writef_double plus the split into, or
// gathering from, per-channel buffers that our owners need).
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Other/CWaveFile.h"

using namespace qor;

namespace {

constexpr int kChannels = 2;
constexpr int kRate = 48000;
// 2,880,000 frames; the LL makes the product 64-bit, like the type it is stored in.
constexpr std::int64_t kFrames = 60LL * kRate;
// Both libraries are driven with CWaveFile's own block size, so they make calls of equal length.
constexpr int kBlock = CWaveFile::kBlockFrames;

// One sample format described twice: sfFormat is what libsndfile gets, the bit counts and isFloat
// are what CWaveFile gets. A new row has to keep the two in agreement.
struct Form {
    const char* name;
    int sfFormat;
    int physicalBits;
    int realBits;
    bool isFloat;
};

const Form kForms[] = {
    {"pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 16, false},
    {"pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, 24, false},
    {"float32", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32, 32, true},
    {"pcm24in32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32, 24, false},
    {"float64", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 64, 64, true},
};

// /dev/shm is held in memory on Linux, so disk speed stays out of the timing when it is writable.
std::string folder() { return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

std::string pathOf(const Form& form, const char* who) {
    // The process id keeps two runs at the same time apart, and who separates the files of one
    // form. Process 123 would get a name such as qor-wave-bench-123-pcm16-in.wav.
    return folder() + "/qor-wave-bench-" + std::to_string(::getpid()) + "-" + form.name + "-" + who + ".wav";
}

// One block of a stereo signal per channel, reused for every block written.
const std::vector<std::vector<double>>& signal() {
    static const std::vector<std::vector<double>> s = [] {
        // The two sines add up to at most 0.8, which stays below full scale, so the integer
        // formats do not clip. The second channel's main tone has twice the frequency of the
        // first.
        std::vector<std::vector<double>> out(kChannels, std::vector<double>(kBlock));
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < kBlock; ++i) out[c][i] = 0.7 * std::sin(0.0131 * i * (c + 1)) + 0.1 * std::sin(0.9 * i);
        return out;
    }();
    return s;
}

// The file read by both readers: written once by libsndfile, then in the page cache.
const std::string& inputFile(const Form& form) {
    static std::string paths[std::size(kForms)];
    // The index comes from the element's address, so form must be a reference into kForms and not
    // a copy.
    const std::size_t index = static_cast<std::size_t>(&form - kForms);
    // An empty path means the file for this form has not been written yet; later calls return the
    // stored path at once.
    if (paths[index].empty()) {
        paths[index] = pathOf(form, "in");
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = form.sfFormat;
        SNDFILE* file = sf_open(paths[index].c_str(), SFM_WRITE, &info);
        // Interleaved once and reused for all blocks: frame 3 of channel 1 lands at index 3 * 2 +
        // 1 = 7.
        std::vector<double> interleaved(static_cast<std::size_t>(kBlock) * kChannels);
        for (int i = 0; i < kBlock; ++i)
            for (int c = 0; c < kChannels; ++c)
                interleaved[static_cast<std::size_t>(i * kChannels + c)] = signal()[c][i];
        for (std::int64_t done = 0; done < kFrames; done += kBlock)
            sf_writef_double(file, interleaved.data(), std::min<std::int64_t>(kBlock, kFrames - done));
        sf_close(file);
        // Runs before paths is destroyed, because the array was constructed before this
        // registration and exit undoes things in reverse order. One handler is registered per form
        // written and each goes through all paths; unlinking a file that is already gone merely
        // fails.
        std::atexit([] {
            for (const std::string& p : paths)
                if (!p.empty()) ::unlink(p.c_str());
        });
    }
    return paths[index];
}

void check(CError* err, benchmark::State& state) {
    // Null means success. Otherwise the error belongs to this function, which destroys it and
    // marks the benchmark as failed.
    if (!err) return;
    CError::destroy(err);
    state.SkipWithError("CWaveFile failed");
}

void BM_ReadOurs(benchmark::State& state) {
    const Form& form = kForms[state.range(0)];
    const std::string& path = inputFile(form);
    std::vector<std::vector<double>> out(kChannels, std::vector<double>(kBlock));
    double* channels[kChannels] = {out[0].data(), out[1].data()};
    for (auto _ : state) {
        // A new object in each pass, so opening the file is part of the measured time.
        CWaveFile file;
        check(file.open(path.c_str()), state);
        std::int32_t got = 0;
        // The end of the file shows as a read that yields no frames, so that last empty call is
        // timed too, as it is in the libsndfile loop.
        do {
            check(file.readSamples(channels, kBlock, got), state);
            benchmark::DoNotOptimize(out[1][0]);
        } while (got > 0);
    }
    state.SetLabel(form.name);
    // Items are frames, not single samples: one pass counts 2,880,000 for both channels together.
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ReadSndfile(benchmark::State& state) {
    const Form& form = kForms[state.range(0)];
    const std::string& path = inputFile(form);
    std::vector<std::vector<double>> out(kChannels, std::vector<double>(kBlock));
    std::vector<double> interleaved(static_cast<std::size_t>(kBlock) * kChannels);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        sf_count_t got;
        while ((got = sf_readf_double(file, interleaved.data(), kBlock)) > 0) {
            // Splitting into channels is timed on purpose, since readSamples fills per-channel
            // buffers directly and both sides should end with the same result.
            for (sf_count_t i = 0; i < got; ++i)
                for (int c = 0; c < kChannels; ++c)
                    out[c][i] = interleaved[static_cast<std::size_t>(i * kChannels + c)];
            benchmark::DoNotOptimize(out[1][0]);
        }
        sf_close(file);
    }
    state.SetLabel(form.name);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_WriteOurs(benchmark::State& state) {
    const Form& form = kForms[state.range(0)];
    // Each pass writes to this same path; the file is removed once the loop is done.
    const std::string path = pathOf(form, "ours");
    const double* channels[kChannels] = {signal()[0].data(), signal()[1].data()};
    for (auto _ : state) {
        CWaveFile file;
        CWaveFormat f;
        f.sampleRate = kRate;
        f.channels = kChannels;
        f.physicalBits = form.physicalBits;
        f.realBits = form.realBits;
        f.isFloat = form.isFloat;
        // Bytes per frame: 2 * 24 / 8 = 6 for pcm24, and 2 * 32 / 8 = 8 for pcm24in32, where the
        // physical width counts and not the 24 real bits.
        f.blockAlign = kChannels * form.physicalBits / 8;
        file.setFormat(f);
        check(file.createFile(path.c_str()), state);
        for (std::int64_t done = 0; done < kFrames; done += kBlock)
            check(
                file.writeSamples(channels, static_cast<std::int32_t>(std::min<std::int64_t>(kBlock, kFrames - done))),
                state);
        // Finishing the file belongs to the cost of writing it, just as sf_close does on the other
        // side.
        check(file.finalizeFile(), state);
    }
    ::unlink(path.c_str());
    state.SetLabel(form.name);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_WriteSndfile(benchmark::State& state) {
    const Form& form = kForms[state.range(0)];
    const std::string path = pathOf(form, "sndfile");
    std::vector<double> interleaved(static_cast<std::size_t>(kBlock) * kChannels);
    for (auto _ : state) {
        // For writing, sf_open takes the rate, channel count and format from this structure, so
        // they are filled in before the call.
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = form.sfFormat;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        for (std::int64_t done = 0; done < kFrames; done += kBlock) {
            // The last block is shortened when the total is not a multiple of the block size, so
            // exactly kFrames frames are written.
            const auto n = std::min<std::int64_t>(kBlock, kFrames - done);
            // Gathering is repeated for each block inside the timing, because the signal is held
            // per channel and writeSamples takes it that way.
            for (std::int64_t i = 0; i < n; ++i)
                for (int c = 0; c < kChannels; ++c)
                    interleaved[static_cast<std::size_t>(i * kChannels + c)] = signal()[c][i];
            sf_writef_double(file, interleaved.data(), n);
        }
        sf_close(file);
    }
    ::unlink(path.c_str());
    state.SetLabel(form.name);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void forms(benchmark::internal::Benchmark* b) {
    // One argument per row of kForms, so a new row reaches all four benchmarks without further
    // changes.
    for (int i = 0; i < static_cast<int>(std::size(kForms)); ++i) b->Arg(i);
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ReadOurs)->Apply(forms);
BENCHMARK(BM_ReadSndfile)->Apply(forms);
BENCHMARK(BM_WriteOurs)->Apply(forms);
BENCHMARK(BM_WriteSndfile)->Apply(forms);
