// The product bundle's stereo behaviour under every host call profile of
// the test host: both channels processed whether or not the host arranges
// the buses, the same output whatever the profile, a latency that matches
// the audio, silence flags that match the channels, Link linking, and a
// restarted instance equal to a fresh one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CBundleTest.h"
#include "CHostPlugin.h"
#include "CHostProfile.h"
#include "CPinkNoise.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"

namespace qorhost::stereo {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr std::int32_t kMaxBlock = 1024;
constexpr std::int32_t kBlock = 480;
constexpr std::int32_t kBlocks = 20;
constexpr std::int32_t kLength = kBlock * kBlocks;

using CSignal = std::vector<std::vector<double>>;
using CSettings = std::vector<std::pair<const char*, const char*>>;

// Left and right noise of different levels and spectra, loud enough to be
// compressed hard, with a silent start so that silence flags show.
CSignal stereoInput() {
    CPinkNoise left(11), right(12);
    CSignal in(2, std::vector<double>(kLength, 0.0));
    for (std::int32_t i = 2 * kBlock; i < kLength; ++i) {
        in[0][static_cast<std::size_t>(i)] = 0.9 * left.next();
        in[1][static_cast<std::size_t>(i)] = 0.3 * right.next() + 0.2 * std::sin(2.0 * M_PI * 330.0 * i / kRate);
    }
    return in;
}

class CBundleStereo : public CBundleTest {
protected:
    // An instance set up and started as `profile`'s host does (null with a
    // failure when it cannot be).
    static std::unique_ptr<CHostPlugin> startedPlugin(const CHostProfile& profile,
                                                      SpeakerArrangement main = SpeakerArr::kStereo,
                                                      bool sidechain = false, bool sample64 = false) {
        auto plugin = std::make_unique<CHostPlugin>();
        std::string error;
        if (!plugin->create(sModule->factory(), error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        plugin->prepare(profile, main, sidechain);
        if (!plugin->start(kRate, kMaxBlock, sample64, false, error)) {
            ADD_FAILURE() << profile.name << ": " << error;
            return nullptr;
        }
        plugin->startTransport();
        return plugin;
    }
};

// Runs `in` (one vector per main channel) through the instance in blocks
// of kBlock, `settings` (parameter title, display text) at the first
// sample; every block's silence flags are checked against its channels.
CSignal render(CHostPlugin& plugin, const CSignal& in, const CSettings& settings, const char* what,
               const CSignal* sidechain = nullptr) {
    for (const auto& [title, text] : settings) {
        const auto [id, value] = parameterValue(plugin.controller(), title, text);
        int32 index = 0;
        plugin.changes().queueFor(id)->addPoint(0, value, index);
    }
    const std::int32_t channels = plugin.outputChannels(0);
    CSignal out(static_cast<std::size_t>(channels));
    for (std::int32_t at = 0; at < kLength; at += kBlock) {
        for (std::size_t c = 0; c < in.size(); ++c)
            plugin.setInput(0, static_cast<std::int32_t>(c), in[c].data() + at, kBlock);
        for (std::size_t c = 0; sidechain && c < sidechain->size(); ++c)
            plugin.setInput(1, static_cast<std::int32_t>(c), (*sidechain)[c].data() + at, kBlock);
        EXPECT_EQ(plugin.process(kBlock), kResultOk);
        std::uint64_t zeros = 0;
        for (std::int32_t c = 0; c < channels; ++c) {
            bool zero = true;
            for (std::int32_t i = 0; i < kBlock; ++i) {
                const double v = plugin.output(0, c, i);
                out[static_cast<std::size_t>(c)].push_back(v);
                zero = zero && v == 0.0;
            }
            if (zero && c < plugin.passedOutputChannels(0)) zeros |= std::uint64_t{1} << c;
        }
        EXPECT_EQ(plugin.outputSilenceFlags(0), zeros) << what << ", block at " << at;
    }
    return out;
}

double rms(const std::vector<double>& x, std::size_t from = 0) {
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) sum += x[i] * x[i];
    return x.size() > from ? std::sqrt(sum / static_cast<double>(x.size() - from)) : 0.0;
}

double largestDifference(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return INFINITY;
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// The lag (0 to 31 samples) at which the output lines up best with the input.
std::int32_t measuredLatency(const std::vector<double>& in, const std::vector<double>& out) {
    std::int32_t best = 0;
    double bestSum = -INFINITY;
    for (std::int32_t lag = 0; lag < 32; ++lag) {
        double sum = 0.0;
        for (std::size_t i = static_cast<std::size_t>(lag); i < out.size(); ++i)
            sum += out[i] * in[i - static_cast<std::size_t>(lag)];
        if (sum > bestSum) bestSum = sum, best = lag;
    }
    return best;
}

// A mono instance's output for one channel of the input.
std::vector<double> monoRun(std::unique_ptr<CHostPlugin> plugin,
                            const std::vector<double>& in, const CSettings& settings) {
    if (!plugin) return {};
    return render(*plugin, {in}, settings, "mono run")[0];
}

TEST_F(CBundleStereo, EveryProfileOnItsOwnThreadsProcessesBothChannelsAlikeWithItsLatencyAndFlags) {
    const CSignal in = stereoInput();
    for (const char* factor : {"1x", "4x"}) {
        const CSettings settings = {{"Oversmp", factor}, {"Link", "0"}, {"Thresh", "-30"}, {"Ratio", "4"}};
        SCOPED_TRACE(factor);
        // Two mono runs, one per side, arranged mono.
        std::vector<double> mono[2];
        for (std::size_t c = 0; c < 2; ++c)
            mono[c] = monoRun(startedPlugin(*CHostProfile::find("arrangements-first"), SpeakerArr::kMono),
                              in[c], settings);
        CSignal first;
        std::string firstName;
        for (const CHostProfile& profile : CHostProfile::all()) {
            SCOPED_TRACE(profile.name);
            std::unique_ptr<CHostPlugin> plugin = startedPlugin(profile);
            ASSERT_TRUE(plugin);
            ASSERT_EQ(plugin->outputChannels(0), 2);
            const CSignal out = render(*plugin, in, settings, profile.name);
            // Both channels carry their own side, as two mono runs do.
            for (std::size_t c = 0; c < 2; ++c) {
                EXPECT_GT(rms(out[c], 2 * kBlock), 0.01) << "channel " << c;
                EXPECT_LE(largestDifference(out[c], mono[c]), 1e-6) << "channel " << c << " against its mono run";
            }
            const std::int32_t reported = static_cast<std::int32_t>(plugin->processor()->getLatencySamples());
            EXPECT_EQ(measuredLatency(in[0], out[0]), reported);
            // The same bits in every profile.
            if (first.empty()) {
                first = out;
                firstName = profile.name;
            } else {
                for (std::size_t c = 0; c < 2; ++c)
                    EXPECT_EQ(largestDifference(out[c], first[c]), 0.0) << "channel " << c << " against " << firstName;
            }
            // A render repeats after a reset.
            plugin->restart();
            const CSignal again = render(*plugin, in, {}, profile.name);
            for (std::size_t c = 0; c < 2; ++c)
                EXPECT_EQ(largestDifference(again[c], out[c]), 0.0) << "channel " << c << " after a restart";
        }
    }
}

// Every change a host may make to the buses without arranging them keeps
// the declared layout: what is passed is read, the rest is silence.
TEST_F(CBundleStereo, BusChangesWithoutArrangementsKeepTheDeclaredLayout) {
    using Action = std::function<void(CHostPlugin&)>;
    const Action none = [](CHostPlugin&) {};
    const Action sidechainOn = [](CHostPlugin& p) { p.component()->activateBus(kAudio, kInput, 1, true); };
    struct CCase {
        const char* name;
        Action beforeStart;  // bus calls before the set-up
        Action afterStart;   // what process is passed
        bool rightSounds;    // else exact zeros
    };
    const CCase cases[] = {
        {"as declared", none, none, true},
        {"sidechain switched on alone", sidechainOn, none, true},
        {"main bus alone passed, sidechain on", sidechainOn, [](CHostPlugin& p) { p.passInputBuses(1); }, true},
        {"main bus alone passed, sidechain off", none, [](CHostPlugin& p) { p.passInputBuses(1); }, true},
        {"sidechain passed with 0 channels", sidechainOn, [](CHostPlugin& p) { p.passChannels(kInput, 1, 0); }, true},
        {"right input not passed", none, [](CHostPlugin& p) { p.passChannels(kInput, 0, 1); }, false},
        {"right output not passed", none, [](CHostPlugin& p) { p.passChannels(kOutput, 0, 1); }, false},
    };
    const CSignal in = stereoInput();
    const CSettings settings = {{"Link", "0"}, {"Thresh", "-30"}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = std::make_unique<CHostPlugin>();
        std::string error;
        ASSERT_TRUE(plugin->create(sModule->factory(), error)) << error;
        plugin->prepare(*CHostProfile::find("sdk-audiohost"), SpeakerArr::kStereo, false);
        c.beforeStart(*plugin);
        ASSERT_TRUE(plugin->start(kRate, kMaxBlock, false, false, error)) << error;
        c.afterStart(*plugin);
        const CSignal out = render(*plugin, in, settings, c.name);
        EXPECT_GT(rms(out[0], 2 * kBlock), 0.01);
        if (c.rightSounds) {
            EXPECT_GT(rms(out[1], 2 * kBlock), 0.01);
        } else {
            EXPECT_EQ(rms(out[1]), 0.0);
        }
    }
    // A mono main bus: taken or not, the buses report what is processed.
    auto plugin = std::make_unique<CHostPlugin>();
    std::string error;
    ASSERT_TRUE(plugin->create(sModule->factory(), error)) << error;
    const tresult taken = plugin->prepare(*CHostProfile::find("arrangements-first"), SpeakerArr::kMono, false);
    ASSERT_TRUE(plugin->start(kRate, kMaxBlock, false, false, error)) << error;
    SpeakerArrangement inArr = 0, outArr = 0;
    plugin->processor()->getBusArrangement(kInput, 0, inArr);
    plugin->processor()->getBusArrangement(kOutput, 0, outArr);
    if (taken == kResultTrue) {
        EXPECT_EQ(inArr, SpeakerArr::kMono);
        EXPECT_EQ(outArr, SpeakerArr::kMono);
    }
    EXPECT_EQ(plugin->inputChannels(0), SpeakerArr::getChannelCount(inArr));
    ASSERT_EQ(plugin->outputChannels(0), SpeakerArr::getChannelCount(outArr));
    const CSignal out = render(*plugin, {in[0], in[0]}, settings, "mono");
    for (const std::vector<double>& channel : out) EXPECT_GT(rms(channel, 2 * kBlock), 0.01);
}

// The gain of each channel per sample, seen through a right input that is
// the left one scaled by kScale: every stage after the gain is linear, so
// the right output is kScale times the left one, to 64-bit rounding, where
// the gains agree. The largest difference of the two gains in dB.
constexpr double kScale = 0.4;

double largestGainDifferenceDb(const CSignal& out) {
    double worst = 0.0;
    for (std::size_t i = 0; i < out[0].size(); ++i) {
        if (std::fabs(out[0][i]) < 1e-3) continue;
        worst = std::max(worst, std::fabs(20.0 * std::log10(std::fabs(out[1][i] / (kScale * out[0][i])))));
    }
    return worst;
}

TEST_F(CBundleStereo, LinkGivesBothChannelsOneGainAtFullAndTheirOwnAtNone) {
    CSignal in = stereoInput();
    for (std::size_t i = 0; i < in[0].size(); ++i) in[1][i] = kScale * in[0][i];
    struct CRow {
        const char* factor;
        const char* mode;
        const char* feedback;
        const char* below;
        double unlinked;  // dB the gains differ by at least without Link
        bool sidechain = false;  // SC Ext on, the detector hearing other audio on a routed sidechain
    };
    const CRow rows[] = {
        {"1x", "Smooth", "Off", "Off", 3.0}, {"1x", "Peak", "Off", "Off", 3.0}, {"1x", "Dual", "Off", "Off", 3.0},
        {"4x", "Smooth", "Off", "Off", 3.0}, {"4x", "Peak", "Off", "Off", 3.0}, {"4x", "Dual", "Off", "Off", 3.0},
        {"1x", "Smooth", "On", "Off", 3.0},  {"8x", "Peak", "On", "Off", 3.0},
        // Below works under the threshold, where the two sides differ less.
        {"1x", "Smooth", "Off", "On", 0.1},
        {"1x", "Smooth", "Off", "Off", 3.0, true}, {"4x", "Dual", "Off", "Off", 3.0, true},
    };
    const CSignal sidechain = stereoInput();
    for (const CRow& row : rows) {
        const std::string what = std::string(row.factor) + " " + row.mode + ", Feedbk " + row.feedback + ", Below " +
                                 row.below + (row.sidechain ? ", SC Ext" : "");
        SCOPED_TRACE(what);
        double difference[3] = {};
        const char* links[3] = {"0", "50", "100"};
        for (std::int32_t k = 0; k < 3; ++k) {
            const char* profile = row.sidechain ? "arrangements-first" : "declared-layout";
            std::unique_ptr<CHostPlugin> plugin =
                startedPlugin(*CHostProfile::find(profile), SpeakerArr::kStereo, row.sidechain, true);
            ASSERT_TRUE(plugin);
            const CSettings settings = {{"Oversmp", row.factor}, {"Mode", row.mode},   {"Feedbk", row.feedback},
                                        {"Below", row.below},    {"Link", links[k]},   {"Thresh", "-30"},
                                        {"Ratio", "8"},          {"SC Ext", row.sidechain ? "On" : "Off"}};
            difference[k] = largestGainDifferenceDb(
                render(*plugin, in, settings, what.c_str(), row.sidechain ? &sidechain : nullptr));
        }
        // Unlinked, the quieter side is compressed less; linked, not at all
        // differently; half way, in between.
        EXPECT_GT(difference[0], row.unlinked) << "Link 0";
        EXPECT_LT(difference[2], 1e-9) << "Link 100";
        EXPECT_GT(difference[1], 0.2 * difference[0]) << "Link 50 against " << difference[0];
        EXPECT_LT(difference[1], 0.8 * difference[0]) << "Link 50 against " << difference[0];
    }
}

// Qtractor's pattern: no reset before a render, switching the plug-in off
// and on is setProcessing and setActive off and on, and the transport start
// is a 0-sample block. A project opened with the settings in its state, an
// instance given them as automation and one switched off and on after
// playing give the same render.
TEST_F(CBundleStereo, RestartedEqualsFreshUnderTheDeclaredLayout) {
    const CHostProfile& profile = *CHostProfile::find("declared-layout");
    const CSignal in = stereoInput();
    const CSignal silence(2, std::vector<double>(kLength, 0.0));
    for (const char* factor : {"1x", "4x"}) {
        SCOPED_TRACE(factor);
        const CSettings settings = {{"Oversmp", factor}, {"Thresh", "-30"}, {"Ratio", "4"}, {"Mix", "80"}};
        std::unique_ptr<CHostPlugin> fresh = startedPlugin(profile);
        ASSERT_TRUE(fresh);
        render(*fresh, silence, settings, "fresh settings");
        const CSignal reference = render(*fresh, in, {}, "fresh");
        // The values reach the stored state once the host's loop has run.
        fresh->host().runFor(std::chrono::milliseconds(100));
        IPtr<MemoryStream> state = owned(new MemoryStream);
        ASSERT_EQ(fresh->component()->getState(state), kResultOk);

        // The project: its state set before the set-up, as hosts restore.
        auto opened = std::make_unique<CHostPlugin>();
        std::string error;
        ASSERT_TRUE(opened->create(sModule->factory(), error)) << error;
        state->seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(opened->component()->setState(state), kResultOk);
        opened->prepare(profile, SpeakerArr::kStereo, false);
        ASSERT_TRUE(opened->start(kRate, kMaxBlock, false, false, error)) << error;
        opened->startTransport();
        const CSignal fromProject = render(*opened, in, {}, "opened");

        std::unique_ptr<CHostPlugin> plugin = startedPlugin(profile);
        ASSERT_TRUE(plugin);
        render(*plugin, silence, settings, "settings");
        render(*plugin, in, {}, "playback");
        plugin->restart();
        plugin->startTransport();
        const CSignal out = render(*plugin, in, {}, "restarted");
        for (std::size_t c = 0; c < 2; ++c) {
            EXPECT_EQ(largestDifference(out[c], reference[c]), 0.0) << "channel " << c << ", restarted";
            EXPECT_EQ(largestDifference(fromProject[c], reference[c]), 0.0) << "channel " << c << ", opened";
        }
    }
}

// A process call of 0 samples carrying values (a flush): the next block
// starts from them, and a point of its own for the same parameter wins.
TEST_F(CBundleStereo, ZeroSampleCallValuesApplyAtTheNextBlocksStart) {
    const CHostProfile& profile = *CHostProfile::find("declared-layout");
    const CSignal in = stereoInput();
    struct CCase {
        const char* name;
        CSettings flushed;  // in the 0-sample call
        CSettings block;    // the first block's own points
        CSettings same;     // points alone that give the same render
    };
    const CCase cases[] = {
        {"flushed alone", {{"Thresh", "-40"}, {"Ratio", "8"}}, {}, {{"Thresh", "-40"}, {"Ratio", "8"}}},
        {"the block's point wins", {{"Thresh", "-40"}}, {{"Thresh", "-20"}}, {{"Thresh", "-20"}}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CHostPlugin> expected = startedPlugin(profile);
        std::unique_ptr<CHostPlugin> plugin = startedPlugin(profile);
        ASSERT_TRUE(expected && plugin);
        const CSignal reference = render(*expected, in, c.same, "points");
        for (const auto& [title, text] : c.flushed) {
            const auto [id, value] = parameterValue(plugin->controller(), title, text);
            int32 index = 0;
            plugin->changes().queueFor(id)->addPoint(0, value, index);
        }
        ASSERT_EQ(plugin->process(0), kResultOk);
        const CSignal out = render(*plugin, in, c.block, "flushed");
        for (std::size_t ch = 0; ch < 2; ++ch) EXPECT_EQ(largestDifference(out[ch], reference[ch]), 0.0) << ch;
    }
}

// Qtractor calls process with 0 samples from its UI thread when the
// transport starts, while its engine's thread runs blocks: no block may
// pass silence for it (a gate that served one call at a time skipped the
// block that met one).
TEST_F(CBundleStereo, ZeroSampleCallsOnAnotherThreadNeverTakeABlocksPlace) {
    const CHostProfile& profile = *CHostProfile::find("declared-layout");
    const CSignal in = stereoInput();
    std::unique_ptr<CHostPlugin> alone = startedPlugin(profile);
    std::unique_ptr<CHostPlugin> plugin = startedPlugin(profile);
    ASSERT_TRUE(alone && plugin);
    const CSignal reference = render(*alone, in, {}, "alone");
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> calls{0};
    std::thread ui([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            ProcessData data;
            data.numSamples = 0;
            data.symbolicSampleSize = kSample32;
            plugin->processor()->process(data);
            calls.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Blocks start only once the other thread is calling.
    while (calls.load() < 100) std::this_thread::yield();
    const CSignal out = render(*plugin, in, {}, "beside 0-sample calls");
    stop = true;
    ui.join();
    for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ(largestDifference(out[c], reference[c]), 0.0) << "channel " << c;
}

}  // namespace
}  // namespace qorhost::stereo
