// A latency change reaches the host without waiting for the host's next
// call: on the host's UI thread where the host offers a run loop (on the
// component's or the factory's host context), else from the module's one
// report thread (Linux hosts often give a run loop to views only).
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/ProductSupport.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Clock = std::chrono::steady_clock;
using qorhost::CHostComponentHandler;

// Gives the module's factory a host context (with or without a run loop)
// for the life of the object.
class CFactoryContext {
public:
    explicit CFactoryContext(bool runLoop) {
        mContext.setOffersRunLoop(runLoop);
        IPluginFactory* factory = test::productModule().factory();
        if (factory && factory->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&mFactory)) == kResultOk)
            mFactory->setHostContext(static_cast<HostApplication*>(&mContext));
    }
    ~CFactoryContext() {
        if (!mFactory) return;
        mFactory->setHostContext(nullptr);
        mFactory->release();
    }
    qorhost::CHostContext& context() { return mContext; }

private:
    qorhost::CHostContext mContext;
    IPluginFactory3* mFactory = nullptr;
};

// The host automates Oversmp: the change reaches the processor only, in
// its queue; the audio thread then runs blocks while the main thread makes
// no call into the plug-in, running only the host's run loops (faster than
// the blocks come, so a loop takes the change before the next block).
// restartComponent(kLatencyChanged) arrives once per instance, from the
// expected thread and within a few tens of milliseconds of the block.
TEST(CorvelLatencyReport, ReachesTheHostOnItsUiThreadOrTheModulesOneReportThread) {
    struct CCase {
        const char* name;
        bool componentLoop;
        bool factoryLoop;
    };
    const CCase cases[] = {{"run loop on the component's host context", true, false},
                           {"run loop on the factory's host context only", false, true},
                           {"no run loop anywhere", false, false}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFactoryContext factoryContext(c.factoryLoop);
        // Two instances: without a run loop, both are served by one thread.
        std::unique_ptr<test::CProduct> products[2];
        ParamValue fourTimes = 0.0;
        ParamID id = 0;
        for (auto& p : products) {
            p = std::make_unique<test::CProduct>(48000.0, false, c.componentLoop);
            ASSERT_TRUE(p->ok());
            IEditController* controller = p->plugin().controller();
            id = static_cast<ParamID>(p->paramId("Oversmp"));
            TChar text[8] = {'4', 'x', 0};
            ASSERT_EQ(controller->getParamValueByString(id, text, fourTimes), kResultOk);
            p->plugin().handler().clear();
        }

        std::atomic<bool> stop{false};
        std::atomic<std::int64_t> changedAt{0};  // audio thread writes, main thread reads
        std::thread::id audioThread;
        const Clock::time_point start = Clock::now();
        std::thread audio([&] {
            audioThread = std::this_thread::get_id();
            std::vector<double> silence(512, 0.0);
            for (int block = 0; !stop.load() && block < 100; ++block) {
                for (auto& p : products) {
                    if (block == 0) {
                        int32 index = 0;
                        p->plugin().changes().queueFor(id)->addPoint(0, fourTimes, index);
                    }
                    for (int ch = 0; ch < 4; ++ch) p->plugin().setInput(ch / 2, ch % 2, silence.data(), 512);
                    p->plugin().process(512);
                }
                if (block == 0) changedAt.store((Clock::now() - start).count());
                // Far longer than the loop's 20 ms timer: the loop's turn.
                std::this_thread::sleep_for(std::chrono::milliseconds(c.componentLoop || c.factoryLoop ? 150 : 10));
            }
        });
        auto restarts = [](test::CProduct& p) {
            std::vector<CHostComponentHandler::CCall> found;
            for (const auto& call : p.plugin().handler().calls())
                if (call.kind == CHostComponentHandler::Kind::restart) found.push_back(call);
            return found;
        };
        std::int64_t seenAt = -1;
        while (Clock::now() - start < std::chrono::seconds(2)) {
            // The host's UI thread runs its loops between calls.
            if (c.componentLoop)
                for (auto& p : products) p->plugin().host().runFor(std::chrono::milliseconds(1));
            if (c.factoryLoop) factoryContext.context().runFor(std::chrono::milliseconds(1));
            if (!restarts(*products[0]).empty() && !restarts(*products[1]).empty()) {
                seenAt = (Clock::now() - start).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop.store(true);
        audio.join();

        ASSERT_GE(seenAt, 0) << "no restartComponent without a further host call";
        const auto delay =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(seenAt - changedAt.load()));
        // Within a few milliseconds on a quiet machine (20 ms more through a
        // run loop's timer); the bound leaves room for a loaded one under the
        // sanitizers (85 ms seen in Release beside an eight-job build), and a
        // report that waits for a further host call never comes.
        EXPECT_LT(delay.count(), 1000) << "reported late";
        std::thread::id reportThread;
        for (auto& p : products) {
            const auto calls = restarts(*p);
            ASSERT_EQ(calls.size(), 1u);
            const auto& call = calls[0];
            EXPECT_TRUE(call.id & kLatencyChanged);
            EXPECT_NE(call.thread, audioThread) << "never from the processing thread";
            if (c.componentLoop || c.factoryLoop) {
                EXPECT_TRUE(call.onMainThread) << "on the host's UI thread where it offers a way there";
            } else {
                EXPECT_FALSE(call.onMainThread);
                if (reportThread == std::thread::id()) reportThread = call.thread;
                EXPECT_EQ(call.thread, reportThread) << "one report thread for the module's instances";
            }
            EXPECT_EQ(p->latency(), 6u);
        }
    }
}

// A host whose run loop is slow or idle while it renders (an export, a
// headless render): the change reaches the handler within two blocks of the
// block that carried it, offline and in real time. Blocks, not time: after
// each block the host's audio thread gives the plug-in ample time before it
// goes on, as a busy machine may need.
TEST(CorvelLatencyReport, ReachesTheHostWithinTwoBlocksWhetherOrNotItsLoopRuns) {
    struct CCase {
        const char* name;
        bool offline;
        std::int32_t pumpMs;  // the host runs its loop this often; 0: never
    };
    const CCase cases[] = {{"real time, loop never run", false, 0},
                           {"real time, loop run every 500 ms", false, 500},
                           {"offline, loop never run", true, 0},
                           {"offline, loop run every 500 ms", true, 500}};
    constexpr std::int32_t kChangeBlock = 4;
    constexpr std::int32_t kBlocks = 12;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::CProduct product(48000.0, c.offline, true);
        ASSERT_TRUE(product.ok());
        IEditController* controller = product.plugin().controller();
        const auto id = static_cast<ParamID>(product.paramId("Oversmp"));
        ParamValue fourTimes = 0.0;
        TChar text[8] = {'4', 'x', 0};
        ASSERT_EQ(controller->getParamValueByString(id, text, fourTimes), kResultOk);
        product.plugin().handler().clear();
        auto restarted = [&] {
            for (const auto& call : product.plugin().handler().calls())
                if (call.kind == CHostComponentHandler::Kind::restart && (call.id & kLatencyChanged)) return true;
            return false;
        };

        std::atomic<bool> done{false};
        std::int32_t blocksAfter = -1;  // blocks processed after the change's before the host heard
        std::thread audio([&] {
            std::vector<double> silence(512, 0.0);
            for (std::int32_t block = 0; block < kBlocks && blocksAfter < 0; ++block) {
                if (block == kChangeBlock) {
                    int32 index = 0;
                    product.plugin().changes().queueFor(id)->addPoint(0, fourTimes, index);
                }
                for (std::int32_t ch = 0; ch < 4; ++ch) product.plugin().setInput(ch / 2, ch % 2, silence.data(), 512);
                product.plugin().process(512);
                if (block < kChangeBlock) continue;
                for (std::int32_t wait = 0; wait < 300 && !restarted(); ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (restarted()) blocksAfter = block - kChangeBlock;
            }
            done.store(true);
        });
        Clock::time_point pumped = Clock::now();
        while (!done.load()) {
            if (c.pumpMs > 0 && Clock::now() - pumped >= std::chrono::milliseconds(c.pumpMs)) {
                product.plugin().host().runDueTimers();
                pumped = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        audio.join();
        ASSERT_GE(blocksAfter, 0) << "the host never heard of the change while it rendered";
        EXPECT_LE(blocksAfter, 2) << "heard " << blocksAfter << " blocks after the change";
        std::int32_t restarts = 0;
        for (const auto& call : product.plugin().handler().calls())
            restarts += call.kind == CHostComponentHandler::Kind::restart ? 1 : 0;
        EXPECT_EQ(restarts, 1);
        EXPECT_EQ(product.latency(), 6u);
    }
}

}  // namespace
}  // namespace qor
