// The host's audio thread at real-time priority shares one core with the
// main thread, which keeps taking the locks the audio thread takes every
// block: reading the latency and queuing parameter changes. When the audio
// thread wakes while the main thread holds one, the main thread must finish
// its short critical section at once (it inherits the waiter's priority)
// instead of waiting until the kernel throttles real-time threads. Without
// that a block waits about a second (the throttling period); a loaded machine
// stretches a block by a few milliseconds, so the bound sits between them.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/ProductSupport.h"
#include "Platform/CpuPinSupport.h"
#include "SanitizedBuild.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Clock = std::chrono::steady_clock;

TEST(CorvelPriorityInversion, NoBlockWaitsOutTheMainThreadWhileTheMainLoopTakesTheSameLocks) {
    // The sanitizer runtimes guard their own state (shadow memory, their
    // heap) with spin locks that lend no priority: a main thread caught
    // holding one on the shared CPU stalls the FIFO thread until the
    // kernel's real-time throttling steps in, about a second later.
    if (QOR_TEST_SANITIZED) GTEST_SKIP() << "the sanitizer runtime's own locks do not inherit priority";
    test::CProduct p(48000.0, false, true);
    ASSERT_TRUE(p.ok());
    IEditController* controller = p.plugin().controller();
    IAudioProcessor* processor = p.plugin().processor();
    const auto thresh = static_cast<ParamID>(p.paramId("Thresh"));
    const auto mix = static_cast<ParamID>(p.paramId("Mix"));

    constexpr std::int32_t kBlock = 256;
    const auto blockDuration = std::chrono::duration<double, std::milli>(1000.0 * kBlock / 48000.0);
    constexpr double kBoundMs = 50.0;
    std::atomic<int> priority{-1};  // 1: real time, 0: refused, 2: not pinned
    std::atomic<bool> stop{false};
    std::vector<double> durations;  // milliseconds; the audio thread's until it ends
    durations.reserve(2000);
    std::thread audio([&] {
        if (!test::pinToFirstGivenCpu()) {
            priority.store(2);
            return;
        }
        sched_param param{};
        param.sched_priority = 20;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
            priority.store(0);
            return;
        }
        priority.store(1);
        std::vector<double> silence(kBlock, 0.0);
        Clock::time_point due = Clock::now();
        while (!stop.load(std::memory_order_relaxed)) {
            for (int ch = 0; ch < 4; ++ch) p.plugin().setInput(ch / 2, ch % 2, silence.data(), kBlock);
            const Clock::time_point start = Clock::now();
            p.plugin().process(kBlock);
            durations.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            due += std::chrono::duration_cast<Clock::duration>(blockDuration);
            std::this_thread::sleep_until(due);
        }
    });
    while (priority.load() < 0) std::this_thread::yield();
    if (priority.load() == 2) {
        audio.join();
        FAIL() << "the audio thread could not be pinned to CPU " << test::firstGivenCpu();
    }
    if (priority.load() == 0) {
        audio.join();
        GTEST_SKIP() << "SCHED_FIFO refused here: the lock's priority inheritance is checked by "
                        "UnfairLockThread.WaiterLendsItsPriorityToTheOwner instead";
    }

    cpu_set_t saved;
    pthread_getaffinity_np(pthread_self(), sizeof saved, &saved);
    const bool pinned = test::pinToFirstGivenCpu();
    std::int64_t rounds = 0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        const double v = (rounds & 1) ? 0.25 : 0.75;
        for (int i = 0; i < 50; ++i) (void)processor->getLatencySamples();
        controller->setParamNormalized(thresh, v);
        controller->setParamNormalized(mix, v);
        ++rounds;
    }
    stop.store(true);
    audio.join();
    pthread_setaffinity_np(pthread_self(), sizeof saved, &saved);
    ASSERT_TRUE(pinned) << "the main thread could not share CPU " << test::firstGivenCpu();

    ASSERT_FALSE(durations.empty());
    const auto worst = std::max_element(durations.begin(), durations.end());
    EXPECT_LT(*worst, kBoundMs)
        << "block " << (worst - durations.begin()) << " of " << durations.size() << " took " << *worst << " ms";
    EXPECT_GT(rounds, 100) << "the main thread hardly ran";
}

}  // namespace
}  // namespace qor
