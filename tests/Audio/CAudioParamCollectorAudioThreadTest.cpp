// The host's audio thread against the parameter layer: host automation goes
// into the audio copies at once and reaches the values through the
// collector's hand-off, deferred calls wait for another thread, and the
// audio thread neither waits on a lock, nor touches a file, nor allocates.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/RegistryTestSupport.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CRealtimeCounters.h"
#include "Core/CStringList.h"

namespace qor {
namespace {

using test::ByteVec;
using test::str;
using test::takeMessage;
using test::Values;

// Records the thread of every host notification.
class CThreadBridge : public CAudioExtParamHostBridge {
public:
    void extParamChanged(std::int32_t, double) override {
        if (std::this_thread::get_id() == audioThread.load()) onAudio.fetch_add(1);
        calls.fetch_add(1);
    }
    std::atomic<std::thread::id> audioThread{};
    std::atomic<int> onAudio{0};
    std::atomic<int> calls{0};
};

// The destination follows the source.
class CCopyFilter : public CAudioParamFilter {
public:
    std::int32_t minSourceCount() const override { return 1; }
    std::int32_t minDestinationCount() const override { return 1; }
    std::int32_t computeElement(const CParamRecord* sources, std::int32_t group, std::int32_t element,
                                double* out) override {
        out[0] = valueOf(sources[0], group, element);
        return 1;
    }
};

// Counts the changes announced for the parameter it listens to.
class CChangeCounter : public CUpdateListener {
public:
    ~CChangeCounter() override { detach(); }
    void update(const CUpdateRecord*) override { ++count; }
    int count = 0;
};

class CCountingTarget : public CAudioParamCollector::CDeferredTarget {
public:
    void onDeferredCall(std::int32_t, double) override {
        ++calls;
        onThread = std::this_thread::get_id();
    }
    int calls = 0;
    std::thread::id onThread;
};

// A master registry over four programs (gain 100 + i, mix 200 + i) with a
// host-visible entry for gain, mix, keep and plain, a shared parameter
// stored in the local application data, and a filter that makes plain
// follow mix. No preset-name parameter: text changes copy their items into
// the audio copy from the pool, which these tests keep out of their counts
// of allocations.
class CAudioParamCollectorAudioThreadTest : public test::CRegistryFixture {
protected:
    void SetUp() override {
        test::CRegistryFixture::SetUp();
        test::registerCreator("audio:ext-param", &CAudioExtParam::create);
        test::registerCreator("audio:ext-param-list", &CAudioExtParamList::create);
        makeMaster(embedPrograms(4, false).c_str(), {{"preset-name-param", ""}});
        sharedDef = def("shared", {{"def-values", "3"}});
        shared = bound("plugin.shared", sharedDef);
        collector->addSharedParam("plugin.shared", local, "shared-item");

        CObject* object = nullptr;
        ASSERT_EQ(takeMessage(test::buildObject(root, "audio:ext-param-list", "ext", {}, object)), "");
        list = dynamic_cast<CAudioExtParamList*>(object);
        for (CAudioParam* p : {gain, mix, keep, plain}) {
            const std::string full = str(p->getName());
            const std::string shortName = full.substr(full.rfind('.') + 1);
            ASSERT_EQ(takeMessage(test::buildObject(list, "audio:ext-param", shortName.c_str(),
                                                    {{"ext-name", shortName.c_str()},
                                                     {"param-name", full.c_str()},
                                                     {"param-collector", "^^collector"}},
                                                    object)),
                      "");
        }
        for (std::int32_t i = 0; i < list->getCount(); ++i) list->getEntry(i)->setHostBridge(&bridge, i);

        CStringList sources;
        CStringList destinations;
        sources.append("plugin.mix");
        destinations.append("plugin.plain");
        filter = std::make_unique<CCopyFilter>();
        ASSERT_EQ(takeMessage(filter->init(nullptr, collector, sources, destinations)), "");
        ASSERT_EQ(takeMessage(filter->attach()), "");
        collector->drainAudioHandOff();
        drain();
        bridge.calls.store(0);
    }
    void TearDown() override {
        // The filter and the entries leave the collector before it goes.
        filter.reset();
        if (list) list->release();
        list = nullptr;
        test::CRegistryFixture::TearDown();
    }

    CAudioExtParam* entry(std::int32_t i) const { return list->getEntry(i); }
    static double plainOf(CAudioParam* p, double normalized) {
        return p->getInfo()->getConverter(0)->normalizedToPlain(*p->getInfo(), 0, normalized);
    }
    static double audioValue(CAudioParam* p) {
        const CAudioParamStorage& s = p->getAudioCopy();
        return s.getGroupCount() > 0 && s.getElementCount(0) > 0 ? s.getValue(0, 0) : -1.0;
    }
    // Main values and audio copy hold the same groups and values.
    static void expectAudioCopyFollows(CAudioParam* p) {
        SCOPED_TRACE(str(p->getName()));
        CAudioParamLock lock(p);
        const CAudioParamStorage& values = p->getValues();
        const CAudioParamStorage& audio = p->getAudioCopy();
        ASSERT_EQ(audio.getGroupCount(), values.getGroupCount());
        for (std::int32_t g = 0; g < values.getGroupCount(); ++g) {
            ASSERT_EQ(audio.getElementCount(g), values.getElementCount(g)) << "group " << g;
            for (std::int32_t e = 0; e < values.getElementCount(g) * values.getElementSize(); ++e) {
                EXPECT_EQ(audio.getGroupValues(g)[e], values.getGroupValues(g)[e]) << "group " << g;
            }
        }
    }

    const CAudioParamInfo* sharedDef = nullptr;
    CAudioParam* shared = nullptr;
    CAudioExtParamList* list = nullptr;
    CThreadBridge bridge;
    std::unique_ptr<CCopyFilter> filter;
};

TEST_F(CAudioParamCollectorAudioThreadTest, AutomationReachesTheAudioCopyAtOnceAndTheValuesAfterTheDrain) {
    CChangeCounter changes;
    changes.attach(collector, gain);
    collector->beginAudioBlock();
    const CRealtimeCounters::Counts start = CRealtimeCounters::get();
    std::int64_t allocations = 0;
    {
        test::CAllocationCounter counter;
        entry(0)->setNormalizedValue(0.75);
        allocations = counter.count();
    }
    EXPECT_EQ(CRealtimeCounters::since(start).mutexLocks, 0);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(audioValue(gain), plainOf(gain, 0.75)) << "in the block it was sent";
    EXPECT_EQ(value(gain), 100.0) << "the values wait for the drain";
    EXPECT_EQ(entry(0)->getNormalizedValue(), 0.75) << "the host reads back what it wrote";
    collector->endAudioBlock();

    collector->drainAudioHandOff();
    EXPECT_EQ(value(gain), plainOf(gain, 0.75));
    EXPECT_EQ(changes.count, 1) << "listeners hear the value once";
    EXPECT_EQ(bridge.calls.load(), 0) << "the host's own value is not reported back";
    EXPECT_EQ(drain(), 0) << "the audio copy has it already: no second trip";
    changes.detach();
}

TEST_F(CAudioParamCollectorAudioThreadTest, EditsBeforeAndAfterTheAutomationLeaveBothCopiesEqual) {
    struct Case {
        const char* what;
        bool editFirst;
    };
    // An edit made before reaches the audio copy ahead of the automation;
    // one made after it (not yet in the audio copy when the automation
    // arrived there) is followed by the automation on both sides.
    const Case cases[] = {{"edit before", true}, {"edit after", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.editFirst) write(mix, 0, {-7});
        collector->beginAudioBlock();
        entry(1)->setNormalizedValue(0.5);
        EXPECT_EQ(audioValue(mix), plainOf(mix, 0.5));
        collector->endAudioBlock();
        if (!c.editFirst) write(mix, 0, {-7});
        collector->drainAudioHandOff();
        drain();
        EXPECT_EQ(value(mix), plainOf(mix, 0.5));
        expectAudioCopyFollows(mix);
        expectAudioCopyFollows(plain);
        EXPECT_EQ(entry(1)->getNormalizedValue(), 0.5);
    }
}

TEST_F(CAudioParamCollectorAudioThreadTest, AFullHandOffStillWritesTheAudioCopyAndLosesNothing) {
    const std::int32_t capacity = collector->getAutomationCapacity();
    ASSERT_GT(capacity, 0);
    CChangeCounter changes;
    changes.attach(collector, keep);
    // A block hands off its last value of a parameter: one block each.
    const std::int32_t sent = capacity + 10;
    for (std::int32_t i = 1; i <= sent; ++i) {
        const double x = static_cast<double>(i) / sent;
        collector->beginAudioBlock();
        entry(2)->setNormalizedValue(x);
        ASSERT_EQ(audioValue(keep), plainOf(keep, x)) << i;
        collector->endAudioBlock();
    }
    EXPECT_EQ(entry(2)->getNormalizedValue(), 1.0);
    EXPECT_EQ(value(keep), 7.0);
    collector->drainAudioHandOff();
    EXPECT_EQ(value(keep), plainOf(keep, 1.0)) << "the last value, kept while the queue was full";
    EXPECT_EQ(changes.count, capacity + 1) << "what the queue held, then the value that waited";
    EXPECT_EQ(drain(), 0);
    expectAudioCopyFollows(keep);
    changes.detach();
}

TEST_F(CAudioParamCollectorAudioThreadTest, ABlocksPointsOfAParameterReachTheValuesAsItsLastOne) {
    CChangeCounter gains, mixes;
    gains.attach(collector, gain);
    mixes.attach(collector, mix);
    const double points[] = {0.2, 0.9, 0.4};
    collector->beginAudioBlock();
    for (double x : points) {
        entry(0)->setNormalizedValue(x);
        ASSERT_EQ(audioValue(gain), plainOf(gain, x)) << "each point reaches the audio copy at once";
        entry(1)->setNormalizedValue(1.0 - x);
    }
    collector->endAudioBlock();
    EXPECT_EQ(value(gain), 100.0) << "the values wait for the drain";
    collector->drainAudioHandOff();
    EXPECT_EQ(value(gain), plainOf(gain, 0.4));
    EXPECT_EQ(value(mix), plainOf(mix, 0.6));
    EXPECT_EQ(gains.count, 1) << "one fold per parameter and block";
    EXPECT_EQ(mixes.count, 1);
    expectAudioCopyFollows(gain);
    expectAudioCopyFollows(mix);

    // The next block starts a new hand-off.
    collector->beginAudioBlock();
    entry(0)->setNormalizedValue(0.7);
    collector->endAudioBlock();
    collector->drainAudioHandOff();
    EXPECT_EQ(value(gain), plainOf(gain, 0.7));
    EXPECT_EQ(gains.count, 2);
    gains.detach();
    mixes.detach();
}

TEST_F(CAudioParamCollectorAudioThreadTest, ASourceAndItsDerivedParameterInOneBlockEndAsTheAudioCopy) {
    // plain follows mix through the filter: whichever of them was written
    // last in the block holds plain, on the audio side and after the drain.
    struct Point {
        std::int32_t entry;  // 1 mix, 3 plain
        double x;
    };
    const std::vector<Point> sequences[] = {
        {{1, 0.2}, {3, 0.7}},            // plain last
        {{1, 0.2}, {3, 0.7}, {1, 0.4}},  // mix last, plain sent in between
        {{3, 0.6}, {1, 0.3}},
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(::testing::Message() << sequence.size() << " points, the last to entry " << sequence.back().entry);
        collector->beginAudioBlock();
        for (const Point& p : sequence) entry(p.entry)->setNormalizedValue(p.x);
        collector->endAudioBlock();
        collector->drainAudioHandOff();
        drain();
        expectAudioCopyFollows(mix);
        expectAudioCopyFollows(plain);
    }
}

TEST_F(CAudioParamCollectorAudioThreadTest, ALateFoldNeverTakesTheAudioCopiesBackToAnOlderValue) {
    // The main loop folds a block's value while the next block, which
    // automated mix again, is still running: mix and plain (derived from mix
    // on the audio side at once) must keep the later value's copies, also
    // with a change of the values on its way to the audio copy meanwhile,
    // and both copies end equal.
    struct Case {
        const char* what;
        CAudioParam* edited;  // written on the main thread during the second block
    };
    const Case cases[] = {
        {"nothing else in flight", nullptr},
        {"an edit of the derived parameter in flight", plain},
        {"an edit of the source in flight", mix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        collector->beginAudioBlock();
        collector->applyPendingChanges();
        entry(1)->setNormalizedValue(0.2);
        collector->endAudioBlock();
        collector->beginAudioBlock();
        collector->applyPendingChanges();
        entry(1)->setNormalizedValue(0.8);
        double folded = 0.0;
        std::thread([&] {
            if (c.edited) write(c.edited, 0, {-3});
            collector->drainAudioHandOff();
            folded = value(mix);
        }).join();
        collector->endAudioBlock();
        if (!c.edited) {
            EXPECT_EQ(folded, plainOf(mix, 0.2)) << "the first block's value folded";
        }

        // The next block's hand-over (no main-thread lock meanwhile: closing
        // one would fold the second block's value too).
        collector->beginAudioBlock();
        collector->applyPendingChanges();
        const double audioMix = audioValue(mix);
        const double audioPlain = audioValue(plain);
        collector->endAudioBlock();
        if (c.edited != mix) {
            EXPECT_EQ(audioMix, plainOf(mix, 0.8)) << "the audio copy went back to the folded value";
        }
        if (!c.edited) {
            EXPECT_EQ(audioPlain, audioMix) << "the derived copy went back to the folded value";
        }

        collector->drainAudioHandOff();
        drain();
        EXPECT_EQ(value(mix), plainOf(mix, 0.8)) << "the host's last value stays";
        expectAudioCopyFollows(mix);
        expectAudioCopyFollows(plain);
    }
}

TEST_F(CAudioParamCollectorAudioThreadTest, DeferredCallsMetOnTheAudioThreadWaitForAnotherThread) {
    CCountingTarget target;
    collector->beginAudioBlock();
    collector->beginChange(0);
    collector->addDeferredCall(&target, 1, 0.0);
    collector->endChange(0);
    EXPECT_EQ(target.calls, 0) << "not on the audio thread";
    collector->beginChange(1);
    collector->endChange(1);
    EXPECT_EQ(target.calls, 0);
    collector->endAudioBlock();

    // The next section another thread closes runs it.
    std::thread other([&] {
        collector->beginChange(0);
        collector->endChange(0);
    });
    other.join();
    EXPECT_EQ(target.calls, 1);
    EXPECT_NE(target.onThread, std::this_thread::get_id());
}

TEST_F(CAudioParamCollectorAudioThreadTest, TheMainLoopRunsWhatTheAudioThreadLeft) {
    CCountingTarget target;
    collector->beginAudioBlock();
    collector->beginChange(0);
    collector->addDeferredCall(&target, 1, 0.0);
    collector->endChange(0);
    entry(0)->setNormalizedValue(0.25);
    collector->endAudioBlock();
    EXPECT_EQ(target.calls, 0);
    EXPECT_EQ(value(gain), 100.0);
    // The collector's timer; other timers of the process may fire too.
    for (int i = 0; i < 50 && target.calls == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        platform::pumpMainLoop();
    }
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(value(gain), plainOf(gain, 0.25));
}

// The host's audio thread automates every entry in blocks while the editor
// applies presets, changes programs, edits (with undo), writes the shared
// parameter and resets; the main loop drains in between.
TEST_F(CAudioParamCollectorAudioThreadTest, ConcurrentAudioAndEditorThreadsKeepTheCopiesInStep) {
    constexpr int kBlocks = 400;
    const ByteVec presetBytes =
        test::presetBytes(preset("Comp:Loaded", {{"gain", block(gainDef, {{-5}})}, {"mix", block(mixDef, {{-6}})}}));
    std::atomic<bool> editorDone{false};
    std::atomic<int> misses{0};
    CRealtimeCounters::Counts audioCounts;
    std::int64_t audioAllocations = 0;
    std::vector<double> lastSent(static_cast<std::size_t>(list->getCount()), 0.0);

    test::CWatchdog watchdog("the audio and editor threads", 120);
    std::thread audio([&] {
        bridge.audioThread.store(std::this_thread::get_id());
        // As a host's first processing call marks its thread: no thread cache.
        CQorMemAllocator::enterProcessing();
        // The first block warms the pool's free lists.
        CRealtimeCounters::Counts start{};
        std::int64_t allocations = 0;
        for (int block = 0;; ++block) {
            // The last block starts after the editor's last change.
            const bool last = block >= kBlocks && editorDone.load();
            if (block == 1) start = CRealtimeCounters::get();
            collector->beginAudioBlock();
            {
                test::CAllocationCounter counter;
                for (std::int32_t i = 0; i < list->getCount(); ++i) {
                    const double x = static_cast<double>((block * 7 + i * 13) % 101) / 100.0;
                    entry(i)->setNormalizedValue(x);
                    CAudioParam* p = entry(i)->getParam();
                    if (audioValue(p) != plainOf(p, x)) misses.fetch_add(1);
                    lastSent[static_cast<std::size_t>(i)] = plainOf(p, x);
                }
                collector->applyPendingChanges();
                if (block > 0) allocations += counter.count();
            }
            collector->endAudioBlock();
            if (last) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        audioCounts = CRealtimeCounters::since(start);
        audioAllocations = allocations;
    });

    std::thread editor([&] {
        for (int round = 0; round < 60; ++round) {
            switch (round % 6) {
                case 0:
                    registry->setCurrentProgram((round / 6) % 4, nullptr);
                    break;
                case 1: {
                    CMemoryReader reader(presetBytes.data(), static_cast<std::int32_t>(presetBytes.size()));
                    EXPECT_EQ(takeMessage(registry->activatePreset(reader, false, -1)), "");
                    break;
                }
                case 2: {
                    CAudioParamLock lock(shared);
                    shared->setValue(0, nullptr, &lock, round);
                    break;
                }
                case 3:
                    edit(mix, round);
                    edit(gain, -round);
                    break;
                case 4:
                    undo->setHistoryPos(undo->getPosition() - 1, true);
                    break;
                case 5:
                    registry->activateDefaultPreset();
                    break;
            }
            collector->drainAudioHandOff();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        editorDone.store(true);
    });
    editor.join();
    audio.join();

    EXPECT_EQ(misses.load(), 0) << "every value reached the audio copy in its block";
    EXPECT_EQ(audioCounts.mutexLocks, 0) << "the audio thread never waits on a lock";
    EXPECT_EQ(audioCounts.fileCalls, 0) << "nor touches a file";
    EXPECT_EQ(audioAllocations, 0) << "nor allocates";
    EXPECT_EQ(bridge.onAudio.load(), 0) << "host notifications never run on the audio thread";

    collector->drainAudioHandOff();
    drain();
    for (std::int32_t i = 0; i < list->getCount(); ++i) {
        CAudioParam* p = entry(i)->getParam();
        EXPECT_EQ(value(p), lastSent[static_cast<std::size_t>(i)]) << str(p->getName());
        expectAudioCopyFollows(p);
    }
    expectAudioCopyFollows(shared);
    EXPECT_EQ(str(CAppData::loadString(local, "shared-item", "")), "56.00") << "the editor's last shared value";
}

}  // namespace
}  // namespace qor
