// A latency change reaches a host that offers no run loop (as Linux hosts
// do outside an open editor) without waiting for the host's next call.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/ProductSupport.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Clock = std::chrono::steady_clock;

// The host automates Oversmp: the change reaches the processor only, in
// its queue; the audio thread then runs
// blocks in real time while the main thread makes no call into the
// plug-in. restartComponent(kLatencyChanged) arrives once, from neither the
// audio thread nor later than a few tens of milliseconds after the block.
TEST(CorvelLatencyReport, ThreadOfTheInstanceReportsALatencyChangeWithoutRunLoop) {
    test::CProduct p(48000.0, false, false);
    ASSERT_TRUE(p.ok());
    IEditController* controller = p.plugin().controller();
    const auto id = static_cast<ParamID>(p.paramId("Oversmp"));
    TChar text[8] = {'4', 'x', 0};
    ParamValue fourTimes = 0.0;
    ASSERT_EQ(controller->getParamValueByString(id, text, fourTimes), kResultOk);
    p.plugin().handler().clear();

    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> changedAt{0};  // audio thread writes, main thread reads
    std::thread::id audioThread;
    const Clock::time_point start = Clock::now();
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        std::vector<double> silence(512, 0.0);
        for (int block = 0; !stop.load() && block < 100; ++block) {
            if (block == 0) {
                int32 index = 0;
                p.plugin().changes().queueFor(id)->addPoint(0, fourTimes, index);
            }
            for (int c = 0; c < 4; ++c) p.plugin().setInput(c / 2, c % 2, silence.data(), 512);
            p.plugin().process(512);
            if (block == 0) changedAt.store((Clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::int64_t seenAt = -1;
    while (Clock::now() - start < std::chrono::seconds(2)) {
        for (const auto& call : p.plugin().handler().calls()) {
            if (call.kind == qorhost::CHostComponentHandler::Kind::restart) seenAt = (Clock::now() - start).count();
        }
        if (seenAt >= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true);
    audio.join();

    ASSERT_GE(seenAt, 0) << "no restartComponent without a further host call";
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(seenAt - changedAt.load()));
    // Within a few milliseconds on a quiet machine; the bound leaves room for
    // a loaded one (85 ms seen beside an eight-job build).
    EXPECT_LT(delay.count(), 250) << "reported late";
    std::int32_t restarts = 0;
    for (const auto& call : p.plugin().handler().calls()) {
        if (call.kind != qorhost::CHostComponentHandler::Kind::restart) continue;
        ++restarts;
        EXPECT_TRUE(call.id & kLatencyChanged);
        EXPECT_NE(call.thread, audioThread) << "never from the processing thread";
    }
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(p.latency(), 6u);
}

}  // namespace
}  // namespace qor
