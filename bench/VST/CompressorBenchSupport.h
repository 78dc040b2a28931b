#pragma once
// What the compressor's bundle benchmarks share: the product bundle loaded
// through the test host's library, stereo in and out at 48 kHz in 512-sample
// blocks of 64-bit samples, −20 dB at 4:1 and an oversampling setting, fed
// one second of stereo pink noise at −10 dBFS RMS, cycled.
#include <benchmark/benchmark.h>
#include <time.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "CHostPlugin.h"
#include "CPinkNoise.h"
#include "CVST3Module.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace qorhost::bench {

// The calling thread's CPU time in seconds.
inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Blocks each instance runs in its turn where several are timed against
// each other in one process: long enough that its working set is back in
// the cache after the first.
constexpr std::int32_t kTurnBlocks = 8;

class CCompressorRun {
public:
    static constexpr std::int32_t kBlock = 512;
    static constexpr double kRate = 48000.0;
    static constexpr std::int32_t kNoiseBlocks = 94;  // one second

    // Loads, starts and sets up, with one more parameter set by its text
    // where `title` is given; false with the reason in `error`.
    bool open(const char* bundle, const char* oversampling, std::string& error, const char* title = nullptr,
              const char* text = nullptr) {
        using namespace Steinberg::Vst;
        if (!mModule.load(bundle, error)) return false;
        mPlugin.reset(new CHostPlugin);
        if (!mPlugin->create(mModule.factory(), error)) return false;
        mPlugin->arrange({SpeakerArr::kStereo}, {SpeakerArr::kStereo});
        if (!mPlugin->start(kRate, kBlock, true, false, error)) return false;
        if (!queueText("Thresh", "-20") || !queueText("Ratio", "4") || !queueText("Oversmp", oversampling) ||
            (title && !queueText(title, text))) {
            error = "parameters";
            return false;
        }
        // The values derived from these (slope, oversampling) follow on the
        // main thread's next timer.
        mPlugin->process(kBlock);
        mPlugin->host().runFor(std::chrono::milliseconds(50));
        CPinkNoise noise;
        mSamples = noise.take(static_cast<std::size_t>(kNoiseBlocks) * kBlock * 2, -10.0);
        return true;
    }
    // Stops the plug-in and unloads the bundle.
    void close() {
        if (mPlugin) {
            mPlugin->stop();
            mPlugin.reset();
        }
        std::string ignored;
        (void)mModule.unload(ignored);
    }

    // One more parameter by its text, applied with the next block.
    bool setText(const char* title, const char* text) { return queueText(title, text); }

    // The next block of noise through the plug-in.
    void block() {
        const double* at = mSamples.data() + static_cast<std::size_t>(mNext) * kBlock * 2;
        mPlugin->setInput(0, 0, at, kBlock);
        mPlugin->setInput(0, 1, at + kBlock, kBlock);
        mNext = (mNext + 1) % kNoiseBlocks;
        mPlugin->process(kBlock);
    }

    CHostPlugin& plugin() { return *mPlugin; }
    const CVST3Module& module() const { return mModule; }

private:
    Steinberg::Vst::ParamID findParam(const char* title) {
        using namespace Steinberg;
        using namespace Steinberg::Vst;
        IEditController* controller = mPlugin->controller();
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            controller->getParameterInfo(i, info);
            std::int32_t c = 0;
            while (title[c] && info.title[c] == static_cast<TChar>(title[c])) ++c;
            if (!title[c] && !info.title[c]) return info.id;
        }
        return kNoParamId;
    }
    bool queueText(const char* title, const char* text) {
        using namespace Steinberg;
        using namespace Steinberg::Vst;
        const ParamID id = findParam(title);
        TChar wide[64] = {};
        for (std::int32_t i = 0; text[i] && i < 63; ++i) wide[i] = static_cast<TChar>(text[i]);
        ParamValue value = 0.0;
        if (id == kNoParamId || mPlugin->controller()->getParamValueByString(id, wide, value) != kResultOk) return false;
        int32 index = 0;
        return mPlugin->changes().queueFor(id)->addPoint(0, value, index) == kResultOk;
    }

    CVST3Module mModule;
    std::unique_ptr<CHostPlugin> mPlugin;
    std::vector<double> mSamples;
    std::int32_t mNext = 0;
};

// Runs `runs` in turns of kTurnBlocks blocks each, first as a warm-up and
// then once a turn each for every iteration of `state`, so a busy machine's
// drift falls on all of them alike; `between(i)` follows run i's turn,
// untimed. Returns each run's thread CPU seconds over the timed turns.
template <std::size_t N, class Between>
std::array<double, N> timeInTurns(benchmark::State& state, std::array<CCompressorRun, N>& runs, Between between) {
    auto turn = [&](std::size_t i) {
        const double start = threadSeconds();
        for (std::int32_t b = 0; b < kTurnBlocks; ++b) runs[i].block();
        const double spent = threadSeconds() - start;
        between(i);
        return spent;
    };
    for (std::int32_t warm = 0; warm < 2 * CCompressorRun::kNoiseBlocks / kTurnBlocks; ++warm) {
        for (std::size_t i = 0; i < N; ++i) (void)turn(i);
    }
    std::array<double, N> spent{};
    for (auto _ : state) {
        for (std::size_t i = 0; i < N; ++i) spent[i] += turn(i);
    }
    return spent;
}

}  // namespace qorhost::bench
