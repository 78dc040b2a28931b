// Host automation on the processing thread of an instance made in this
// program: dense ramps on every host parameter take no mutex there and make
// no heap call from the first block after activation, whatever factor the
// instance was activated at, while the main thread runs the host's loop
// and looks parameters up as an editor does.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CBlockBufferRow.h"
#include "Audio/LockCounterSupport.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CPluginFactory.h"
#include "Audio/WrapperTestSupport.h"
#include "CHostPlugin.h"
#include "Core/CString.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr std::int32_t kThreadBlock = 512;
constexpr std::int32_t kThreadBlocks = 40;
constexpr std::int32_t kPoints = 100;

// An instance over the product's shared document, created through a
// factory of this program and driven by the test host.
class CAutomationThread : public test::CWrapperFixture {
protected:
    void SetUp() override {
        test::CWrapperFixture::SetUp();
        ASSERT_TRUE(loadShared(test::productDocument()));
        factory = new CPluginFactory(PFactoryInfo{});
        PClassInfo2 info{};
        std::copy_n("CAutomationThreadProbe", 16, info.cid);
        info.cardinality = PClassInfo::kManyInstances;
        std::snprintf(info.category, sizeof info.category, "%s", kVstAudioEffectClass);
        std::snprintf(info.name, sizeof info.name, "%s", "probe");
        ASSERT_TRUE(factory->registerClass(info, &CAudioWrapperVST3::createInstance, nullptr));
        std::string error;
        ASSERT_TRUE(plugin.create(factory, error)) << error;
        plugin.arrange({SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo});
        ASSERT_TRUE(plugin.start(48000.0, kThreadBlock, false, false, error)) << error;
    }
    void TearDown() override {
        plugin.destroy();
        if (factory) factory->release();
        test::CWrapperFixture::TearDown();
    }

    CPluginFactory* factory = nullptr;
    qorhost::CHostPlugin plugin;
};

// A triangle between 0 and 1 of `period` points, starting at `phase`.
double triangle(std::int64_t point, std::int64_t period, double phase) {
    const double x = std::fmod(static_cast<double>(point) / static_cast<double>(period) + phase, 1.0);
    return x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x;
}

TEST_F(CAutomationThread, RampsOnEveryHostParameterTakeNoLockAndNoHeapCallFromTheFirstBlock) {
    auto* wrapper = static_cast<CAudioWrapperVST3*>(static_cast<IAudioProcessor*>(plugin.processor()));
    const std::int32_t params = plugin.controller()->getParameterCount();
    std::vector<ParamID> ids;
    ParamID oversampling = 0;
    for (std::int32_t i = 0; i < params; ++i) {
        ParameterInfo info{};
        if (plugin.controller()->getParameterInfo(i, info) != kResultOk) continue;
        if (info.flags & ParameterInfo::kIsProgramChange) continue;
        if (std::u16string(reinterpret_cast<const char16_t*>(info.title)) == u"Oversmp") oversampling = info.id;
        ids.push_back(info.id);
    }
    ASSERT_EQ(ids.size(), 20u) << "the product's host parameters";

    std::vector<float> in(kThreadBlock);
    for (std::int32_t i = 0; i < kThreadBlock; ++i) in[static_cast<std::size_t>(i)] = 0.5f * std::sin(0.07f * i);
    std::vector<double> samples(in.begin(), in.end());
    CAudioParamCollector* collector = wrapper->getParamCollector();
    const CString names[] = {CString("plugin.modMain.thresh"), CString("plugin.modMain.gc.ratio-slope"),
                             CString("plugin.modMain.sc-hp"), CString("plugin.modMain.up.oversmp")};

    // Activated at each factor (Auto, 1x, 2x, 4x, 8x) in turn, each time on
    // a thread that has never processed.
    const char* const factors[] = {"Auto", "1x", "2x", "4x", "8x"};
    for (std::int32_t f = 0; f < 5; ++f) {
        SCOPED_TRACE(factors[f]);
        std::string error;
        plugin.stop();
        plugin.controller()->setParamNormalized(oversampling, f / 4.0);
        ASSERT_TRUE(plugin.start(48000.0, kThreadBlock, false, false, error)) << error;

        std::atomic<bool> done{false};
        std::int64_t allocations = 0;
        std::int64_t locks = 0;
        std::int32_t worstBlock = -1;
        std::thread audio([&] {
            for (std::int32_t b = 0; b < kThreadBlocks; ++b) {
                plugin.changes().clear();
                for (std::size_t p = 0; p < ids.size(); ++p) {
                    auto* queue = plugin.changes().queueFor(ids[p]);
                    if (!queue) continue;
                    // Periods between one and about five blocks, so every
                    // parameter crosses its whole range (every Oversmp step,
                    // every toggle's threshold) in its own order; points
                    // bunched towards the block's end and shifted per
                    // parameter, so sub-blocks of many lengths run.
                    const std::int64_t period =
                        kPoints * (1 + static_cast<std::int64_t>(p % 5)) + 7 * static_cast<std::int64_t>(p);
                    for (std::int32_t k = 0; k < kPoints; ++k) {
                        const auto offset = static_cast<std::int32_t>(
                            std::min<std::int64_t>(kThreadBlock - 1, std::int64_t{k} * k * kThreadBlock / (kPoints * kPoints) +
                                                                   static_cast<std::int64_t>(p) * 3));
                        int32 index = 0;
                        queue->addPoint(offset, triangle(std::int64_t{b} * kPoints + k, period, 0.05 * p), index);
                    }
                }
                for (std::int32_t c = 0; c < 2; ++c) {
                    plugin.setInput(0, c, samples.data(), kThreadBlock);
                    plugin.setInput(1, c, samples.data(), kThreadBlock);
                }
                std::int64_t blockAllocations = 0;
                std::int64_t blockLocks = 0;
                {
                    test::CAllocationCounter allocationCounter;
                    test::CLockCounter lockCounter;
                    plugin.process(kThreadBlock);
                    blockAllocations = allocationCounter.count();
                    blockLocks = lockCounter.count();
                }
                if ((blockLocks > 0 || blockAllocations > 0) && worstBlock < 0) worstBlock = b;
                allocations += blockAllocations;
                locks += blockLocks;
            }
            done = true;
        });
        // The main thread meanwhile: the host's loop (hand-off drains,
        // reports) and an editor's lookups under the collector's name lock.
        std::int32_t lookups = 0;
        while (!done) {
            plugin.host().runFor(std::chrono::milliseconds(2));
            for (const CString& name : names) lookups += collector->getParamRemapped(name) != nullptr;
        }
        audio.join();
        EXPECT_GT(lookups, 0);
        EXPECT_EQ(locks, 0) << "mutex locks on the processing thread; the first in block " << worstBlock;
        // Pool blocks themselves are not heap calls here; a pool that grows
        // on this thread is.
        if (test::CAllocationCounter::isAvailable() && !test::CAllocationCounter::poolCounts()) {
            EXPECT_EQ(allocations, 0) << "heap calls on the processing thread; the first in block " << worstBlock;
        }
        for (std::int32_t c = 0; c < 2; ++c) {
            for (std::int32_t i = 0; i < kThreadBlock; ++i) EXPECT_TRUE(std::isfinite(plugin.output(0, c, i)));
        }
    }
}

// The activation's warm-up leaves waiting every block buffer a block can
// take: blocks of every length up to the longest sub-block, at every factor
// the host can switch to on the processing thread, make no block buffer and
// no heap call there, after a real-time or an offline set-up.
TEST_F(CAutomationThread, BlocksOfEveryLengthAtEveryFactorFindTheirBuffersWaiting) {
    auto* wrapper = static_cast<CAudioWrapperVST3*>(static_cast<IAudioProcessor*>(plugin.processor()));
    ParamID oversampling = 0;
    for (std::int32_t i = 0; i < plugin.controller()->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (plugin.controller()->getParameterInfo(i, info) != kResultOk) continue;
        if (std::u16string(reinterpret_cast<const char16_t*>(info.title)) == u"Oversmp") oversampling = info.id;
    }
    ASSERT_NE(oversampling, 0u);
    std::vector<double> samples(kThreadBlock);
    for (std::int32_t i = 0; i < kThreadBlock; ++i) samples[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.07 * i);

    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "real-time");
        std::string error;
        plugin.stop();
        ASSERT_TRUE(plugin.start(48000.0, kThreadBlock, false, offline, error)) << error;
        const CBlockBufferRow* row = wrapper->getBlockBufferRow();
        const std::int64_t made = row->newBlocks;
        std::int64_t allocations = 0;
        std::string first;
        std::thread([&] {
            // Auto, 1x, 2x, 4x, 8x, each switched to at a block's first sample.
            for (std::int32_t f = 0; f < 5; ++f) {
                for (std::int32_t length = 1; length <= kThreadBlock; ++length) {
                    plugin.changes().clear();
                    int32 index = 0;
                    plugin.changes().queueFor(oversampling)->addPoint(0, f / 4.0, index);
                    for (std::int32_t c = 0; c < 2; ++c) {
                        plugin.setInput(0, c, samples.data(), length);
                        plugin.setInput(1, c, samples.data(), length);
                    }
                    const std::int64_t before = row->newBlocks;
                    test::CAllocationCounter counter;
                    plugin.process(length);
                    allocations += counter.count();
                    if (first.empty() && (row->newBlocks != before || counter.count() != 0)) {
                        first = "factor " + std::to_string(f) + ", length " + std::to_string(length);
                    }
                }
            }
        }).join();
        EXPECT_EQ(row->newBlocks, made) << "block buffers made while processing; the first at " << first;
        // Pool blocks themselves are not heap calls here.
        if (test::CAllocationCounter::isAvailable() && !test::CAllocationCounter::poolCounts()) {
            EXPECT_EQ(allocations, 0) << "heap calls on the processing thread; the first at " << first;
        }
    }
}

}  // namespace
}  // namespace qor
