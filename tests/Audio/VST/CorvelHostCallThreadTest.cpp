// Hosts of several kinds drive the product bundle while they automate
// Oversmp (each switch changes the latency). Each latency report must reach
// the host on its UI thread where its loop runs in time, else on the
// plug-in's own thread (never the audio thread); soon after the switch where
// the loop cannot take it; never while a host call into the instance runs on
// another thread; and never so that two of the host's set-up calls overlap.
// Blocks and reports are counted, not timed: where a report is due at once,
// the host's audio thread gives the plug-in ample time after each block.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/ProductSupport.h"
#include "SanitizedBuild.h"
#include "public.sdk/source/common/memorystream.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kHostBlock = 256;
constexpr double kHostRate = 48000.0;

// The host: answers restartComponent (at once, on the thread it came on,
// with a restart of the processing where asked) and records each latency
// report with its thread and the block count at that moment. Its set-up
// calls, wherever it makes them, go through setUp.
class CHostModel : public test::CLastingComponentHandler {
public:
    struct CArrival {
        std::thread::id thread;
        std::int64_t block;
        bool besideHostCall;  // a host call into the instance ran on another thread
    };

    explicit CHostModel(test::CProduct& product) : mProduct(product) {}
    virtual ~CHostModel() = default;

    bool answer = false;             // restart the processing on each report
    std::atomic<std::int64_t> blocks{0};

    // A call into the instance on this thread, counted as a host call (and
    // a set-up call when `setUp`).
    void call(bool setUp, const std::function<void()>& body) {
        const bool main = std::this_thread::get_id() == mMainThread;
        (main ? mCallsOnMain : mCallsElsewhere).fetch_add(1);
        if (setUp && mSetUps.fetch_add(1) > 0) overlaps.fetch_add(1);
        body();
        if (setUp) mSetUps.fetch_sub(1);
        (main ? mCallsOnMain : mCallsElsewhere).fetch_sub(1);
    }
    // The host's restart of the processing at another rate (or the same).
    void restart(double rate) {
        const std::lock_guard<std::recursive_mutex> own(hostLock);
        IAudioProcessor* processor = mProduct.plugin().processor();
        IComponent* component = mProduct.plugin().component();
        call(true, [&] { processor->setProcessing(false); });
        call(true, [&] { component->setActive(false); });
        call(true, [&] {
            ProcessSetup setup{kRealtime, kSample64, 4096, rate};
            processor->setupProcessing(setup);
        });
        call(true, [&] { component->setActive(true); });
        call(true, [&] { processor->setProcessing(true); });
    }

    std::vector<CArrival> arrivals() {
        const std::lock_guard<std::mutex> guard(mMutex);
        return mArrivals;
    }
    std::size_t arrivalCount() {
        const std::lock_guard<std::mutex> guard(mMutex);
        return mArrivals.size();
    }
    // Waits up to `limit` for `n` reports.
    bool waitForArrivals(std::size_t n, Clock::duration limit) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mArrived.wait_for(lock, limit, [&] { return mArrivals.size() >= n; });
    }
    std::thread::id mainThread() const { return mMainThread; }

    std::atomic<std::int32_t> overlaps{0};
    // The host's own: its sequences of set-up calls never interleave.
    std::recursive_mutex hostLock;

    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        if (!(flags & kLatencyChanged)) return kResultOk;
        const CInside inside(mInside);
        const bool main = std::this_thread::get_id() == mMainThread;
        const bool beside = (main ? mCallsElsewhere : mCallsOnMain).load() > 0;
        {
            const std::lock_guard<std::mutex> guard(mMutex);
            mArrivals.push_back({std::this_thread::get_id(), blocks.load(), beside});
        }
        mArrived.notify_all();
        if (answer && !mStopped.load()) restart(kHostRate);
        return kResultOk;
    }
    // No more answers, once those under way have ended.
    void stop() {
        mStopped.store(true);
        while (mInside.load() > 0) std::this_thread::yield();
    }

private:
    struct CInside {
        explicit CInside(std::atomic<std::int32_t>& n) : n(n) { n.fetch_add(1); }
        ~CInside() { n.fetch_sub(1); }
        std::atomic<std::int32_t>& n;
    };
    test::CProduct& mProduct;
    std::atomic<bool> mStopped{false};
    std::atomic<std::int32_t> mInside{0};
    const std::thread::id mMainThread = std::this_thread::get_id();
    std::atomic<std::int32_t> mCallsOnMain{0};
    std::atomic<std::int32_t> mCallsElsewhere{0};
    std::atomic<std::int32_t> mSetUps{0};
    std::mutex mMutex;
    std::condition_variable mArrived;
    std::vector<CArrival> mArrivals;
};

// A host model that lives as long as the program, as a host's handler
// lives as long as the host: the plug-in may let go of its reference only at
// a later main-thread call into any instance.
CHostModel& lastingHostModel(test::CProduct& product) {
    static auto* models = new std::vector<CHostModel*>;
    models->push_back(new CHostModel(product));
    return *models->back();
}

// Oversmp's normalized values for 1x and 4x.
void oversamplingValues(test::CProduct& product, ParamID& id, ParamValue (&factors)[2]) {
    id = static_cast<ParamID>(product.paramId("Oversmp"));
    TChar one[] = {'1', 'x', 0};
    TChar four[] = {'4', 'x', 0};
    ASSERT_EQ(product.plugin().controller()->getParamValueByString(id, one, factors[0]), kResultOk);
    ASSERT_EQ(product.plugin().controller()->getParamValueByString(id, four, factors[1]), kResultOk);
}

// One block of silence with `point` (when given) on Oversmp; true when the
// block was whole (the graph's finite output or flagged silence).
bool processBlock(test::CProduct& product, ParamID id, const ParamValue* point) {
    static const std::vector<double> silence(kHostBlock, 0.0);
    qorhost::CHostPlugin& plugin = product.plugin();
    if (point) {
        int32 index = 0;
        plugin.changes().queueFor(id)->addPoint(0, *point, index);
    }
    for (std::int32_t c = 0; c < 4; ++c) plugin.setInput(c / 2, c % 2, silence.data(), kHostBlock);
    plugin.process(kHostBlock);
    bool whole = true;
    for (std::int32_t c = 0; c < plugin.outputChannels(0); ++c)
        for (std::int32_t i = 0; i < kHostBlock; ++i) whole = whole && std::isfinite(plugin.output(0, c, i));
    return whole;
}

TEST(CorvelHostCallThread, LatencyReportsComeOnTheRightThreadInTimeAndNeverBesideTheHostsCalls) {
    enum class Via { uiThread, ownThread, either };
    struct CCase {
        const char* name;
        bool runLoop;       // the component's host context offers one
        std::int32_t pumpMs;  // the host runs its loop this often; 0: never
        bool offline;
        bool answer;         // the host restarts the processing on the report's thread
        bool mainSetUps;     // the host's main thread makes set-up sequences meanwhile
        bool ampleTime;      // after each block the audio thread waits for a report due
        Via via;
        std::int32_t maxBlocks;  // blocks from the switch to the report; -1: unchecked
        std::int32_t switches;   // fewer where each answer restarts the processing
    };
    const CCase cases[] = {
        {"no run loop", false, 0, false, false, false, true, Via::ownThread, 2, 16},
        {"loop pumped every 1 ms", true, 1, false, false, false, false, Via::uiThread, -1, 16},
        {"loop pumped every 50 ms", true, 50, false, false, false, false, Via::either, -1, 16},
        {"offline, back-to-back blocks, loop never pumped", true, 0, true, false, false, true, Via::ownThread, 2, 16},
        {"reports answered with set-up calls on their thread", false, 0, false, true, false, true, Via::ownThread, -1,
         8},
        {"main thread in set-up sequences when the change comes", false, 0, false, true, true, true, Via::ownThread,
         -1, 8},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::CProduct product(kHostRate, c.offline, c.runLoop);
        ASSERT_TRUE(product.ok());
        ParamID id = 0;
        ParamValue factors[2] = {};
        oversamplingValues(product, id, factors);
        CHostModel& host = lastingHostModel(product);
        host.answer = c.answer;
        ASSERT_EQ(product.plugin().controller()->setComponentHandler(&host), kResultOk);

        std::atomic<bool> done{false};
        std::atomic<std::int32_t> posted{0};
        std::vector<std::int64_t> switchBlocks;  // audio thread, then read after join
        std::int64_t broken = 0;
        std::thread::id audioThread;
        std::thread audio([&] {
            audioThread = std::this_thread::get_id();
            for (std::int32_t s = 0; s < c.switches; ++s) {
                const ParamValue factor = factors[(s + 1) % 2];
                broken += processBlock(product, id, &factor) ? 0 : 1;
                switchBlocks.push_back(host.blocks.fetch_add(1) + 1);
                posted.store(s + 1);
                // Blocks go on until the report came; one lost for 200
                // blocks (or 5 s of waits) counts as lost.
                Clock::duration waited{};
                for (std::int32_t b = 0; b < 200 && host.arrivalCount() < static_cast<std::size_t>(s + 1); ++b) {
                    if (c.ampleTime && waited < 5s) {
                        const Clock::time_point from = Clock::now();
                        if (host.waitForArrivals(static_cast<std::size_t>(s + 1), 1s)) break;
                        waited += Clock::now() - from;
                    }
                    broken += processBlock(product, id, nullptr) ? 0 : 1;
                    host.blocks.fetch_add(1);
                    if (!c.offline && !c.ampleTime) std::this_thread::sleep_for(5ms);
                }
            }
            done.store(true);
        });
        // The host's UI thread.
        std::int32_t sequences = 0;
        Clock::time_point pumped = Clock::now();
        while (!done.load()) {
            if (c.mainSetUps) {
                host.restart(sequences++ % 2 ? 44100.0 : kHostRate);
                // A host waits for its own answers before it goes on.
                host.waitForArrivals(static_cast<std::size_t>(posted.load()), 2s);
                std::this_thread::sleep_for(1ms);
                continue;
            }
            if (c.pumpMs > 0 && Clock::now() - pumped >= std::chrono::milliseconds(c.pumpMs)) {
                product.plugin().host().runDueTimers();
                pumped = Clock::now();
            }
            std::this_thread::sleep_for(1ms);
        }
        audio.join();
        // Answers still under way end before the instance goes.
        host.stop();
        product.plugin().controller()->setComponentHandler(nullptr);
        if (c.mainSetUps) {
            EXPECT_GT(sequences, 0);
        }

        const std::vector<CHostModel::CArrival> arrivals = host.arrivals();
        EXPECT_EQ(arrivals.size(), static_cast<std::size_t>(c.switches)) << "one report per switch";
        if (arrivals.size() > static_cast<std::size_t>(c.switches)) continue;
        std::int32_t onUi = 0;
        std::int32_t late = 0;
        std::int32_t beside = 0;
        for (std::size_t i = 0; i < arrivals.size(); ++i) {
            const CHostModel::CArrival& a = arrivals[i];
            EXPECT_NE(a.thread, audioThread) << "never from the audio thread";
            onUi += a.thread == host.mainThread() ? 1 : 0;
            beside += a.besideHostCall ? 1 : 0;
            if (c.maxBlocks >= 0 && a.block - switchBlocks[i] > c.maxBlocks) ++late;
        }
        EXPECT_EQ(beside, 0) << "reports that came while a host call ran on another thread";
        EXPECT_EQ(host.overlaps.load(), 0) << "host set-up calls that overlapped";
        EXPECT_EQ(late, 0) << "reports later than " << c.maxBlocks << " blocks";
        EXPECT_EQ(broken, 0) << "blocks that were neither silence nor finite";
        if (c.via == Via::ownThread) {
            EXPECT_EQ(onUi, 0);
        }
        // The loop's timer takes each report within 20 ms, the thread waits
        // 40: only a UI thread held up for that long loses one.
        if (c.via == Via::uiThread) {
            EXPECT_GE(onUi, c.switches * 3 / 4);
        }
    }
}

// A stream whose first read or write waits until the test lets it go: the
// host's thread stays inside setState or getState meanwhile.
class CHeldStream : public MemoryStream {
public:
    CHeldStream() = default;
    explicit CHeldStream(MemoryStream& from) {
        int64 size = 0;
        from.seek(0, kIBSeekEnd, &size);
        MemoryStream::write(from.getData(), static_cast<int32>(size), nullptr);
        seek(0, kIBSeekSet, nullptr);
    }
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        hold();
        return MemoryStream::read(buffer, numBytes, numBytesRead);
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        hold();
        return MemoryStream::write(buffer, numBytes, numBytesWritten);
    }
    void waitInside() {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return mInside; });
    }
    void letGo() {
        const std::lock_guard<std::mutex> guard(mMutex);
        mLetGo = true;
        mChanged.notify_all();
    }

private:
    void hold() {
        std::unique_lock<std::mutex> lock(mMutex);
        mInside = true;
        mChanged.notify_all();
        mChanged.wait(lock, [&] { return mLetGo; });
    }
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mInside = false;
    bool mLetGo = false;
};

// The host's main thread sits inside a call into the instance (a state
// written to a slow disk) when a block changes the latency: the report
// waits for that call to return, however long the plug-in's thread waits,
// and then comes.
TEST(CorvelHostCallThread, ALatencyReportWaitsForTheHostCallInProgressOnAnotherThread) {
    test::CProduct product(kHostRate, false, false);
    ASSERT_TRUE(product.ok());
    ParamID id = 0;
    ParamValue factors[2] = {};
    oversamplingValues(product, id, factors);
    CHostModel& host = lastingHostModel(product);
    ASSERT_EQ(product.plugin().controller()->setComponentHandler(&host), kResultOk);

    IPtr<CHeldStream> stream = owned(new CHeldStream);
    std::size_t whileInside = 0;
    std::thread audio([&] {
        stream->waitInside();
        processBlock(product, id, &factors[1]);
        // Far more than the report thread needs to come.
        for (std::int32_t b = 0; b < 20; ++b) {
            processBlock(product, id, nullptr);
            std::this_thread::sleep_for(5ms);
        }
        whileInside = host.arrivalCount();
        stream->letGo();
    });
    host.call(false, [&] { product.plugin().component()->getState(stream); });
    audio.join();
    EXPECT_EQ(whileInside, 0u) << "a report came while the host's main thread was inside getState";
    ASSERT_TRUE(host.waitForArrivals(1, 10s)) << "the report never came once the call returned";
    EXPECT_NE(host.arrivals()[0].thread, host.mainThread());
    product.plugin().controller()->setComponentHandler(nullptr);
}

// Normalized value of the display text `text` of the parameter `title`.
ParamValue normalizedOf(test::CProduct& product, const char* title, const char* text) {
    TChar wide[32] = {};
    for (std::int32_t i = 0; text[i] && i < 31; ++i) wide[i] = static_cast<TChar>(text[i]);
    ParamValue value = -1.0;
    product.plugin().controller()->getParamValueByString(static_cast<ParamID>(product.paramId(title)), wide, value);
    return value;
}

// Output RMS in dB of `blocks` blocks of a -6 dBFS sine.
double loudBlocksDb(test::CProduct& product, std::int32_t blocks) {
    const std::vector<double> x = test::sine(441.0, -6.0, kHostRate, kHostBlock * blocks);
    const test::CSignal out = product.run({x, x}, kHostBlock);
    return test::rmsDb(out[0], kHostBlock * (blocks - 4), kHostBlock * blocks);
}

// Hosts send a point only when a value moves: one that meets a set-up call
// on another thread (here a project's state loading on a worker) must still
// reach the processing, at the next block that runs.
TEST(CorvelHostCallThread, APointOfABlockPassedBesideASetUpCallReachesTheNextBlock) {
    test::CProduct twin(kHostRate, false, false);
    test::CProduct product(kHostRate, false, false);
    ASSERT_TRUE(twin.ok() && product.ok());
    const auto id = static_cast<ParamID>(product.paramId("Thresh"));
    const ParamValue low = normalizedOf(product, "Thresh", "-40");
    ASSERT_GE(low, 0.0);
    IPtr<MemoryStream> saved = owned(new MemoryStream);
    ASSERT_EQ(product.plugin().component()->getState(saved), kResultOk);

    // The twin hears the point in an ordinary block.
    twin.setNormalized("Thresh", low);
    const double expected = loudBlocksDb(twin, 64);

    IPtr<CHeldStream> state = owned(new CHeldStream(*saved));
    std::thread loader([&] { product.plugin().component()->setState(state); });
    state->waitInside();
    int32 index = 0;
    product.plugin().changes().queueFor(id)->addPoint(0, low, index);
    static const std::vector<double> silence(kHostBlock, 0.0);
    for (std::int32_t c = 0; c < 4; ++c) product.plugin().setInput(c / 2, c % 2, silence.data(), kHostBlock);
    product.plugin().process(kHostBlock);
    EXPECT_NE(product.plugin().outputSilenceFlags(0), 0u) << "the block met the set-up call and passed";
    state->letGo();
    loader.join();

    EXPECT_NEAR(loudBlocksDb(product, 64), expected, 0.5) << "the point was lost";
}

// A host writes a value (setParamNormalized and a point in the next block)
// after a block delivered its previous one: no edit comes back, and the
// controller keeps what the host wrote, whichever thread processes and
// whether or not a loop runs between blocks.
TEST(CorvelHostCallThread, HostWritesNeverComeBackAsEdits) {
    struct CCase {
        const char* name;
        bool audioThread;  // blocks on a thread of their own, else on the host's UI thread
        bool loopBetween;  // the host runs its loop between blocks
    };
    const CCase cases[] = {{"UI thread, no loop run", false, false},
                           {"UI thread, loop run between blocks", false, true},
                           {"an audio thread of its own", true, false}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::CProduct product(kHostRate, false, true);
        ASSERT_TRUE(product.ok());
        const ParamID ids[] = {static_cast<ParamID>(product.paramId("Thresh")),
                               static_cast<ParamID>(product.paramId("Makeup"))};
        product.plugin().handler().clear();
        static const std::vector<double> silence(kHostBlock, 0.0);
        auto block = [&] {
            for (std::int32_t ch = 0; ch < 4; ++ch) product.plugin().setInput(ch / 2, ch % 2, silence.data(), kHostBlock);
            product.plugin().process(kHostBlock);
        };
        double last = 0.0;
        for (std::int32_t w = 1; w <= 12; ++w) {
            last = 0.05 * w;
            for (ParamID id : ids) {
                EXPECT_EQ(product.plugin().controller()->setParamNormalized(id, last), kResultOk);
                int32 index = 0;
                product.plugin().changes().queueFor(id)->addPoint(0, last, index);
            }
            if (c.audioThread) {
                std::thread(block).join();
            } else {
                block();
            }
            if (c.loopBetween) product.plugin().host().runFor(25ms);
        }
        product.plugin().host().runFor(50ms);
        std::int32_t edits = 0;
        for (const auto& call : product.plugin().handler().calls())
            edits += call.kind == qorhost::CHostComponentHandler::Kind::performEdit;
        EXPECT_EQ(edits, 0) << "host writes that came back as edits";
        for (ParamID id : ids) EXPECT_DOUBLE_EQ(product.plugin().controller()->getParamNormalized(id), last);
    }
}

}  // namespace
}  // namespace qor
