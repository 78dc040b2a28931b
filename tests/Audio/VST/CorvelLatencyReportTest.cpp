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
// its queue; the audio thread then runs blocks in real time while the
// main thread makes no call into the plug-in, running only the host's run
// loops. restartComponent(kLatencyChanged) arrives once per instance, from
// the expected thread and within a few tens of milliseconds of the block.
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
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

}  // namespace
}  // namespace qor
