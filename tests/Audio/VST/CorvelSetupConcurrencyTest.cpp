// Hosts that make set-up calls while their audio thread keeps processing:
// the call order is the host's fault, but the plug-in must not turn it into
// corrupted memory. Each case makes its set-up calls 300 times beside a
// thread that processes short blocks without pause; every block is whole:
// passed as silence (flagged) or the graph's finite output, never garbage.
// Under the sanitizers (the ThreadSanitizer tree runs it too) the calls
// must leave no report.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/ProductSupport.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kSetUpRate = 48000.0;
constexpr std::int32_t kBlock = 64;
constexpr std::int32_t kOverlaps = 300;
// Far above anything the compressor makes of a -6 dBFS sine.
constexpr double kGarbage = 8.0;

// What the processing thread saw.
struct CBlocks {
    std::atomic<std::int64_t> count{0};
    std::int64_t passed = 0;   // flagged silent
    std::int64_t garbage = 0;  // NaN, Inf, absurd, or a flagged block that is not silent
};

// Processes blocks without pause until `stop`; the input is a sine.
void processUntil(test::CProduct& product, const std::atomic<bool>& stop, CBlocks& blocks,
                  const std::function<void(std::int64_t)>& beforeBlock) {
    qorhost::CHostPlugin& plugin = product.plugin();
    std::vector<double> in(kBlock);
    for (std::int64_t b = 0; !stop.load(std::memory_order_relaxed); ++b) {
        for (std::int32_t i = 0; i < kBlock; ++i)
            in[static_cast<std::size_t>(i)] = 0.5 * std::sin(2.0 * M_PI * 441.0 * static_cast<double>(b * kBlock + i) / kSetUpRate);
        for (std::int32_t c = 0; c < 4; ++c) plugin.setInput(c / 2, c % 2, in.data(), kBlock);
        if (beforeBlock) beforeBlock(b);
        plugin.process(kBlock);
        const bool flagged = plugin.outputSilenceFlags(0) != 0;
        bool whole = true;
        for (std::int32_t c = 0; c < plugin.outputChannels(0); ++c) {
            for (std::int32_t i = 0; i < kBlock; ++i) {
                const double x = plugin.output(0, c, i);
                if (!std::isfinite(x) || std::fabs(x) > kGarbage || (flagged && x != 0.0)) whole = false;
            }
        }
        blocks.passed += flagged ? 1 : 0;
        blocks.garbage += whole ? 0 : 1;
        blocks.count.fetch_add(1, std::memory_order_release);
    }
}

// A host that answers a latency change at once, on whatever thread tells
// it, by restarting the processing while its audio thread keeps going.
class CRestartingHandler : public test::CLastingComponentHandler {
public:
    CRestartingHandler() = default;
    virtual ~CRestartingHandler() = default;

    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        const CInside inside(mInside);
        qorhost::CHostPlugin* plugin = mPlugin.load();
        if (!(flags & kLatencyChanged) || !plugin) return kResultOk;
        plugin->processor()->setProcessing(false);
        plugin->component()->setActive(false);
        plugin->processor()->getLatencySamples();
        plugin->component()->setActive(true);
        plugin->processor()->setProcessing(true);
        answers.fetch_add(1);
        return kResultOk;
    }

    std::atomic<std::int32_t> answers{0};
    // Answers for `plugin` from now on; null: no more, once a call that
    // still answered has returned.
    void answerFor(qorhost::CHostPlugin* plugin) {
        mPlugin.store(plugin);
        while (!plugin && mInside.load() > 0) std::this_thread::yield();
    }

private:
    struct CInside {
        explicit CInside(std::atomic<std::int32_t>& n) : n(n) { n.fetch_add(1); }
        ~CInside() { n.fetch_sub(1); }
        std::atomic<std::int32_t>& n;
    };
    std::atomic<std::int32_t> mInside{0};
    std::atomic<qorhost::CHostPlugin*> mPlugin{nullptr};
};

TEST(CorvelSetupConcurrency, SetUpCallsBesideAProcessingThreadLeaveEveryBlockWhole) {
    struct CCase {
        const char* name;
        // One overlap's calls on the main thread (the n-th).
        std::function<void(test::CProduct&, IBStream*, std::int32_t)> calls;
    };
    const CCase cases[] = {
        {"setProcessing toggled",
         [](test::CProduct& p, IBStream*, std::int32_t) {
             p.plugin().processor()->setProcessing(false);
             p.plugin().processor()->setProcessing(true);
         }},
        {"setActive off and on",
         [](test::CProduct& p, IBStream*, std::int32_t) {
             p.plugin().component()->setActive(false);
             p.plugin().component()->setActive(true);
         }},
        {"setupProcessing at another rate and back",
         [](test::CProduct& p, IBStream*, std::int32_t n) {
             ProcessSetup setup{kRealtime, kSample64, 4096, n % 2 ? 44100.0 : kSetUpRate};
             p.plugin().processor()->setupProcessing(setup);
         }},
        {"activateBus on the sidechain",
         [](test::CProduct& p, IBStream*, std::int32_t) {
             p.plugin().component()->activateBus(kAudio, kInput, 1, false);
             p.plugin().component()->activateBus(kAudio, kInput, 1, true);
         }},
        {"setBusArrangements as they are",
         [](test::CProduct& p, IBStream*, std::int32_t) {
             SpeakerArrangement in[] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
             SpeakerArrangement out[] = {SpeakerArr::kStereo};
             p.plugin().processor()->setBusArrangements(in, 2, out, 1);
             p.plugin().component()->activateBus(kAudio, kInput, 1, true);
         }},
        {"setState",
         [](test::CProduct& p, IBStream* state, std::int32_t) {
             int64 ignored = 0;
             state->seek(0, IBStream::kIBSeekSet, &ignored);
             p.plugin().component()->setState(state);
         }},
    };
    std::int64_t passed = 0;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::CProduct product(kSetUpRate);
        ASSERT_TRUE(product.ok());
        ASSERT_TRUE(product.set("Oversmp", "4x"));
        product.run({std::vector<double>(kBlock, 0.0), std::vector<double>(kBlock, 0.0)}, kBlock);
        IPtr<MemoryStream> state = owned(new MemoryStream);
        ASSERT_EQ(product.plugin().component()->getState(state), kResultOk);

        std::atomic<bool> stop{false};
        CBlocks blocks;
        std::thread audio([&] { processUntil(product, stop, blocks, nullptr); });
        for (std::int32_t n = 0; n < kOverlaps; ++n) {
            // Each call meets a thread that has processed since the last one.
            const std::int64_t seen = blocks.count.load(std::memory_order_acquire);
            while (blocks.count.load(std::memory_order_acquire) == seen) std::this_thread::yield();
            c.calls(product, state, n);
        }
        stop.store(true);
        audio.join();
        EXPECT_EQ(blocks.garbage, 0) << "blocks that were neither silence nor the graph's output";
        passed += blocks.passed;
    }
    EXPECT_GT(passed, 0) << "some block met a set-up call and passed";
}

// Without a run loop the module's report thread tells the host of a latency
// change; a host answering with a restart makes its set-up calls on that
// thread while the audio thread, which automates Oversmp, keeps processing.
TEST(CorvelSetupConcurrency, RestartsAnsweredOnTheReportThreadLeaveEveryBlockWhole) {
    test::CProduct product(kSetUpRate, false, false);
    ASSERT_TRUE(product.ok());
    static CRestartingHandler handler;
    handler.answers.store(0);
    handler.answerFor(&product.plugin());
    ASSERT_EQ(product.plugin().controller()->setComponentHandler(&handler), kResultOk);
    const auto id = static_cast<ParamID>(product.paramId("Oversmp"));
    ParamValue factors[2] = {};
    TChar one[] = {'1', 'x', 0};
    TChar four[] = {'4', 'x', 0};
    ASSERT_EQ(product.plugin().controller()->getParamValueByString(id, one, factors[0]), kResultOk);
    ASSERT_EQ(product.plugin().controller()->getParamValueByString(id, four, factors[1]), kResultOk);

    std::atomic<bool> stop{false};
    CBlocks blocks;
    std::int32_t switches = 0;  // audio thread
    std::thread audio([&] {
        processUntil(product, stop, blocks, [&](std::int64_t) {
            // The next switch once the host answered the last one; the
            // factor goes with every block, as automation does.
            if (handler.answers.load() >= switches) ++switches;
            int32 index = 0;
            product.plugin().changes().queueFor(id)->addPoint(0, factors[switches % 2], index);
        });
    });
    // Counts answers and blocks, not time: a sanitized run on a busy machine
    // is slow. A switch unanswered for 50000 blocks (a minute of audio) was lost.
    std::int32_t answered = 0;
    std::int64_t answeredAt = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::int32_t now = handler.answers.load();
        const std::int64_t at = blocks.count.load();
        if (now >= kOverlaps) break;
        if (now != answered) {
            answered = now;
            answeredAt = at;
        } else if (at - answeredAt > 50000) {
            break;
        }
    }
    answered = handler.answers.load();
    stop.store(true);
    audio.join();
    handler.answerFor(nullptr);
    EXPECT_GE(answered, kOverlaps) << "each switch of Oversmp reached the host and was answered";
    EXPECT_EQ(blocks.garbage, 0) << "blocks that were neither silence nor the graph's output";
}

}  // namespace
}  // namespace qor
