/*
 * Runs host blocks through CAudioWrapper and checks where a block is split, when events and queued
 * parameter changes take hold, how samples convert between the host's forms, and what null
 * channels, surplus channels and the silent sample do. A test builds a core, sets its formats,
 * fills a CHostBus for each side, adds events and then calls processBlock. Most tests put
 * CProbeModule in the graph, which logs an entry for each call it gets. That log, its hook and its
 * core pointer are shared between tests and outlive a core, so the set-up and TearDown reset them.
 */
#include "Audio/CAudioWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/WrapperTestSupport.h"
#include "Platform/FlushToZero.h"

namespace qor {
namespace {

using test::CProbeModule;
using test::productDocument;
using Event = CAudioWrapper::CTimedEvent;

// Host buffers of one bus in any of the four forms.
struct CHostBus {
    // Planar data lies in one vector, channel after channel, with a pointer for each channel;
    // interleaved data has a single pointer to its start. With 2 channels of 1000 frames the
    // second planar pointer is at element 1000. The vector must have its full size before the
    // pointers are taken, because growing it would move the storage. A copied bus would still
    // point into the source's vectors, so hand it on by reference.
    CHostBus(std::int32_t channels, std::int32_t frames, bool is64, bool interleaved)
        : channels(channels), frames(frames), is64(is64), interleaved(interleaved) {
        const std::size_t n = static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames);
        if (is64) {
            doubles.assign(n, 0.0);
        } else {
            floats.assign(n, 0.0f);
        }
        for (std::int32_t c = 0; c < (interleaved ? 1 : channels); ++c) {
            const std::size_t at = static_cast<std::size_t>(c) * static_cast<std::size_t>(frames);
            pointers.push_back(is64 ? static_cast<void*>(doubles.data() + at) : static_cast<void*>(floats.data() + at));
        }
    }
    std::size_t index(std::int32_t c, std::int32_t j) const {
        // Sample 5 of channel 1 in a bus of 2 channels and 700 frames is element 5 * 2 + 1 = 11
        // when interleaved and 1 * 700 + 5 = 705 when planar.
        return interleaved ? static_cast<std::size_t>(j) * channels + c : static_cast<std::size_t>(c) * frames + j;
    }
    // Reads the bus's own storage, not through `pointers`, so a channel whose pointer a test has
    // set to null can still be inspected.
    double get(std::int32_t c, std::int32_t j) const { return is64 ? doubles[index(c, j)] : floats[index(c, j)]; }
    void set(std::int32_t c, std::int32_t j, double v) {
        if (is64) {
            doubles[index(c, j)] = v;
        } else {
            floats[index(c, j)] = static_cast<float>(v);
        }
    }
    void* const* data() const { return pointers.data(); }

    std::int32_t channels;
    std::int32_t frames;
    bool is64;
    bool interleaved;
    std::vector<double> doubles;
    std::vector<float> floats;
    std::vector<void*> pointers;
};

class CAudioWrapperProcessTest : public test::CWrapperFixture {
protected:
    void TearDown() override {
        // The hook and the core pointer can refer to objects of the test that just ran. They go
        // before the base class tears the fixture down, so nothing that runs there can reach them.
        CProbeModule::calls().clear();
        CProbeModule::hook() = nullptr;
        CProbeModule::core() = nullptr;
        CWrapperFixture::TearDown();
    }

    // A ready core over the probe graph, processing, with `channels` in
    // and out.
    void makeProbeCore(std::int32_t channels = 2, const char* denorm = "0") {
        // The set-up runs a silent sample through the probe: it must not
        // reach a core an earlier call of this test replaced.
        CProbeModule::core() = nullptr;
        makeReadyCore(productDocument({{"use-denorm", denorm}}, test::gainGraph("test:modProbe")));
        CProbeModule::core() = core.get();
        startWith(channels, 0, channels);
    }
    // `inputs` counts main and sidechain channels together: startWith(20, 8, 16) means 12 main
    // inputs, 8 sidechain inputs and 16 outputs. The log is cleared last, so whatever the set-up
    // ran through the probe does not count among the test's calls.
    void startWith(std::int32_t inputs, std::int32_t sidechain, std::int32_t outputs) {
        core->setChannelCounts(inputs, sidechain, outputs);
        core->startProcessing();
        core->applyInputLayout();
        CProbeModule::calls().clear();
    }
    // Leaves the sidechain format alone; the tests with a sidechain call setSidechainFormat
    // themselves.
    void setFormats(bool is64, bool interleaved) {
        core->setInputFormat(is64, interleaved);
        core->setOutputFormat(is64, interleaved);
    }
    std::vector<std::int32_t> lengths() const {
        std::vector<std::int32_t> out;
        for (const CProbeModule::CCall& c : CProbeModule::calls()) out.push_back(c.length);
        return out;
    }
    std::vector<double> gains() const {
        std::vector<double> out;
        for (const CProbeModule::CCall& c : CProbeModule::calls()) out.push_back(c.gain);
        return out;
    }
};

// A block is cut at event offsets and after at most 512 samples. Events at 0, 100, 100 and 700 in
// 1000 samples give 100, then 512 up to 612, then 88 up to 700, then 300. The two events at 100
// share one cut, the event at 0 makes no empty sub-block, and the unsorted list shows that events
// may be added out of order.
TEST_F(CAudioWrapperProcessTest, SubBlocksEndAtEventsAndTakePendingChangesOnlyThere) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::int32_t> lengths;
        // Each sub-block queues gain 1 + 0.25 (k + 1); a sub-block sees the
        // changes queued before it only when pending data was swapped.
        std::vector<double> gains;
        std::vector<std::int32_t> appliedBefore;  // app events applied when each sub-block ran
    };
    const Case cases[] = {
        {"no events", {}, {512, 488}, {1.0, 1.0}, {0, 0}},
        {"events at 0, 100, 100, 700",
         {{700, 0, 0, 0.0}, {100, 0, 0, 0.0}, {0, 0, 0, 0.0}, {100, 0, 0, 0.0}},
         {100, 512, 88, 300},
         {1.0, 1.25, 1.25, 1.75},
         {1, 3, 3, 4}},
        {"an event of kind 2 still ends a sub-block and swaps", {{300, 2, 0, 0.0}}, {300, 512, 188}, {1.0, 1.25, 1.25},
         {0, 0, 0}},
        {"an event at the block's end is dropped", {{1000, 0, 0, 0.0}}, {512, 488}, {1.0, 1.0}, {0, 0}},
        {"an event before the block's start applies at its start", {{-7, 0, 0, 0.0}}, {512, 488}, {1.0, 1.0},
         {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeProbeCore();
        CAudioParam* gain = param("plugin.modMain.gain");
        // In the case with four events, sub-block 0 queues 1.25, which sub-block 1 takes at the
        // event at 100. Sub-block 2 starts at 612 without an event, so it does not see the 1.5
        // queued by sub-block 1. By sample 700 its own 1.75 has been queued on top, and sub-block
        // 3 takes that: 1.0, 1.25, 1.25, 1.75.
        CProbeModule::hook() = [gain](std::int32_t k) { gain->setValue(0, nullptr, nullptr, 1.0 + 0.25 * (k + 1)); };
        CHostBus in(2, 1000, true, false);
        CHostBus out(2, 1000, true, false);
        setFormats(true, false);
        for (const Event& e : c.events) core->addEvent(e);
        core->processBlock(in.data(), out.data(), 1000);
        // The hook holds a parameter of this case's core. The next makeProbeCore replaces that
        // core and runs a silent sample through the probe, so the hook has to go first.
        CProbeModule::hook() = nullptr;
        EXPECT_EQ(lengths(), c.lengths);
        EXPECT_EQ(gains(), c.gains);
        std::vector<std::int32_t> applied;
        for (const CProbeModule::CCall& call : CProbeModule::calls()) applied.push_back(call.appEvents);
        EXPECT_EQ(applied, c.appliedBefore);
        // The block uses up its events even when they had no effect, like the one at offset 1000;
        // none may leak into the next block.
        EXPECT_EQ(core->getEventCount(), 0);
    }
}

// The offsets cover the first and last sample of the block and both sides of the split at 512: 511
// ends a full sub-block, 512 starts the next. The gain has to jump at the sample itself, with no
// ramp. The products of 0.5 and -0.25 with gains 1 and 2 are exact in float and double, so plain
// equality works for both widths.
TEST_F(CAudioWrapperProcessTest, HostParameterEventsTakeEffectAtTheirSample) {
    const std::int32_t offsets[] = {0, 1, 299, 511, 512, 999};
    for (const bool is64 : {false, true}) {
        for (const bool interleaved : {false, true}) {
            makeProbeCore();
            setFormats(is64, interleaved);
            CHostBus in(2, 1000, is64, interleaved);
            for (std::int32_t j = 0; j < 1000; ++j) {
                in.set(0, j, 0.5);
                in.set(1, j, -0.25);
            }
            for (const std::int32_t offset : offsets) {
                SCOPED_TRACE(std::string(is64 ? "64" : "32") + (interleaved ? " interleaved, " : ", ") +
                             std::to_string(offset));
                CHostBus out(2, 1000, is64, interleaved);
                // Host index 1 is "Gain" over 0..4: 0.5 gives 2.
                core->addEvent({offset, CAudioWrapper::kHostParamEvent, 1, 0.5});
                core->processBlock(in.data(), out.data(), 1000);
                std::int32_t firstWrong = -1;
                // Stops at the first wrong sample, so a failure reports one index instead of up to
                // 1000 lines.
                for (std::int32_t j = 0; j < 1000 && firstWrong < 0; ++j) {
                    const double g = j < offset ? 1.0 : 2.0;
                    if (out.get(0, j) != 0.5 * g || out.get(1, j) != -0.25 * g) firstWrong = j;
                }
                EXPECT_EQ(firstWrong, -1);
                core->addEvent({0, CAudioWrapper::kHostParamEvent, 1, 0.25});  // back to 1
                // One core serves the six offsets, so the gain must be 1 again before the next
                // one. A block of one sample is enough to apply the event, and it touches only
                // sample 0 of `out`, which has been checked by then.
                core->processBlock(in.data(), out.data(), 1);
            }
        }
    }
}

TEST_F(CAudioWrapperProcessTest, HostPointsAtOneSampleApplyInTheOrderTheyCame) {
    makeProbeCore();
    setFormats(true, false);
    CHostBus in(2, 512, true, false);
    for (std::int32_t j = 0; j < 512; ++j) in.set(0, j, 0.5);
    // Gain 3, then 2 as the last point at 100, behind earlier points at 0
    // (gain 1): enough points that a sort losing the order of equal offsets
    // shows it.
    for (std::int32_t k = 0; k < 40; ++k) core->addEvent({100, CAudioWrapper::kHostParamEvent, 1, k < 39 ? 0.75 : 0.5});
    // Added after the points at 100 although they are due first, so the core has to reorder the
    // list. If these were applied last, the gain would end at 1 and not at 2.
    for (std::int32_t k = 0; k < 24; ++k) core->addEvent({0, CAudioWrapper::kHostParamEvent, 1, 0.25});
    CHostBus out(2, 512, true, false);
    core->processBlock(in.data(), out.data(), 512);
    std::int32_t firstWrong = -1;
    for (std::int32_t j = 0; j < 512 && firstWrong < 0; ++j) {
        if (out.get(0, j) != 0.5 * (j < 100 ? 1.0 : 2.0)) firstWrong = j;
    }
    EXPECT_EQ(firstWrong, -1);
    // The 64 points make a single cut, 100 + 412 = 512: the 24 at 0 add no empty sub-block and the
    // 40 at 100 share one boundary.
    EXPECT_EQ(lengths(), (std::vector<std::int32_t>{100, 412}));
}

TEST_F(CAudioWrapperProcessTest, HostParameterEventsOutsideTheListDoNothing) {
    makeProbeCore();
    setFormats(true, false);
    CHostBus in(2, 64, true, false);
    CHostBus out(2, 64, true, false);
    // Index 1 is the gain. The value 1.0 would take it to 4, so an index 2 clamped down to 1 would
    // show in the check below.
    core->addEvent({0, CAudioWrapper::kHostParamEvent, 2, 1.0});
    core->addEvent({0, CAudioWrapper::kHostParamEvent, -1, 1.0});
    core->processBlock(in.data(), out.data(), 64);
    EXPECT_EQ(number("plugin.modMain.gain"), 1.0);
}

TEST_F(CAudioWrapperProcessTest, SamplesConvertExactlyAndTheCallersModesReturn) {
    makeProbeCore();
    // Starts with the flush modes off in the caller's word, so both halves can be seen: the block
    // has to switch them on for itself and leave them off again when it returns.
    const auto callerWord = CFlushToZeroScope::read() & ~CFlushToZeroScope::kModeBits;
    CFlushToZeroScope::write(callerWord);
    for (const bool is64 : {false, true}) {
        for (const bool interleaved : {false, true}) {
            SCOPED_TRACE(std::string(is64 ? "64" : "32") + (interleaved ? " interleaved" : ""));
            setFormats(is64, interleaved);
            CHostBus in(2, 700, is64, interleaved);
            for (std::int32_t j = 0; j < 700; ++j) {
                // Mostly values a float cannot hold exactly, so a detour through float would show
                // in the 64-bit forms. In the 32-bit forms `set` has rounded already, and float to
                // double and back loses nothing. At gain 1 the output must therefore equal the
                // input.
                in.set(0, j, 0.1 + j * 1e-3);
                in.set(1, j, -1.0 / (j + 3));
            }
            CHostBus out(2, 700, is64, interleaved);
            CProbeModule::calls().clear();
            core->processBlock(in.data(), out.data(), 700);
            // A form fills only one of the two vectors; the other is empty on both sides and
            // compares equal.
            EXPECT_EQ(in.doubles, out.doubles);
            EXPECT_EQ(in.floats, out.floats);
            // The modes return; exception flags the block raised stay up.
            EXPECT_EQ(CFlushToZeroScope::read() & ~CFlushToZeroScope::kStatusBits,
                      callerWord & ~CFlushToZeroScope::kStatusBits);
            ASSERT_FALSE(CProbeModule::calls().empty());
            EXPECT_EQ(CProbeModule::calls()[0].controlWord & CFlushToZeroScope::kModeBits, CFlushToZeroScope::kModeBits)
                << "flush-to-zero and denormals-are-zero inside the block";
        }
    }
}

// Nothing is added to the input, with or without the document's old
// "use-denorm": noise there made every output a function of how long the
// instance had run.
TEST_F(CAudioWrapperProcessTest, NullInputChannelsCarrySilenceAndInputPassesUnchanged) {
    for (const char* denorm : {"0", "1"}) {
        SCOPED_TRACE(std::string("use-denorm ") + denorm);
        makeProbeCore(2, denorm);
        setFormats(true, false);
        CHostBus in(2, 600, true, false);
        for (std::int32_t j = 0; j < 600; ++j) in.set(1, j, 0.75);
        // The 600 frames run as two sub-blocks, 512 and 88, so the null has to hold beyond the
        // first one too.
        in.pointers[0] = nullptr;
        CHostBus out(2, 600, true, false);
        core->processBlock(in.data(), out.data(), 600);
        for (std::int32_t j = 0; j < 600; ++j) {
            ASSERT_EQ(out.get(0, j), 0.0) << j;
            ASSERT_EQ(out.get(1, j), 0.75) << j;
        }
    }
}

TEST_F(CAudioWrapperProcessTest, AtMostSixteenChannelsAreRead) {
    makeReadyCore(productDocument({{"use-denorm", "0"}}, test::gainGraph("audio:modNode")));
    // 12 main and 8 sidechain channels: only the first 4 sidechain channels fit.
    startWith(20, 8, 16);
    setFormats(false, false);
    core->setSidechainFormat(false, false);
    CHostBus in(12, 64, false, false);
    CHostBus side(8, 64, false, false);
    // Marks sample 5 of each channel with a number of its own, 1 to 12 for main and 100 to 103 for
    // the sidechain, so the output tells which host channel arrived where. 16 - 12 leaves room for
    // four sidechain channels.
    for (std::int32_t c = 0; c < 12; ++c) in.set(c, 5, c + 1);
    for (std::int32_t c = 0; c < 4; ++c) side.set(c, 5, 100 + c);
    // Reading these would fault.
    for (std::int32_t c = 4; c < 8; ++c) side.pointers[static_cast<std::size_t>(c)] = reinterpret_cast<void*>(16);
    core->setSidechainBuffers(side.data());
    CHostBus out(16, 64, false, false);
    core->processBlock(in.data(), out.data(), 64);
    std::vector<double> got;
    for (std::int32_t c = 0; c < 16; ++c) got.push_back(out.get(c, 5));
    EXPECT_EQ(got, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 100, 101, 102, 103}));
}

TEST_F(CAudioWrapperProcessTest, MissingOutputDataIsSilenceAndNullOutputsAreSkipped) {
    makeReadyCore(productDocument({{"use-denorm", "0"}}, test::gainGraph("audio:modNode")));
    startWith(1, 0, 3);  // the pass-through graph delivers one channel
    setFormats(true, false);
    CHostBus in(1, 32, true, false);
    for (std::int32_t j = 0; j < 32; ++j) in.set(0, j, 0.5);
    CHostBus out(3, 32, true, false);
    // A value that is neither the input nor silence, so passed samples, written zeros and
    // untouched memory can be told apart.
    for (double& v : out.doubles) v = 9.0;
    // Channel 1 keeps its storage at elements 32 to 63; only the pointer handed to the core is
    // null.
    out.pointers[1] = nullptr;
    core->processBlock(in.data(), out.data(), 32);
    for (std::int32_t j = 0; j < 32; ++j) {
        EXPECT_EQ(out.get(0, j), 0.5);
        EXPECT_EQ(out.doubles[32 + static_cast<std::size_t>(j)], 9.0) << "the null channel's memory is untouched";
        EXPECT_EQ(out.get(2, j), 0.0);
    }
}

TEST_F(CAudioWrapperProcessTest, AWarmBlockAllocatesNothing) {
    // Host automation queues its changes in pool blocks, which this build
    // cannot tell from system memory.
    if (test::CAllocationCounter::poolCounts()) GTEST_SKIP() << "pool blocks count as allocations here";
    for (const bool is64 : {false, true}) {
        SCOPED_TRACE(is64 ? "64-bit" : "32-bit");
        makeReadyCore(productDocument({}, test::gainGraph()));
        startWith(4, 2, 2);
        setFormats(is64, false);
        core->setSidechainFormat(is64, false);
        CHostBus in(2, 1024, is64, false);
        CHostBus side(2, 1024, is64, false);
        CHostBus out(2, 1024, is64, false);
        core->setSidechainBuffers(side.data());
        auto block = [&](double value) {
            // The two events cut the 1024 samples into 300, 400 and 324, so the counted blocks
            // include a parameter change and an app event besides plain audio.
            core->addEvent({300, CAudioWrapper::kHostParamEvent, 1, value});
            core->addEvent({700, CAudioWrapper::kAppEvent, 0, 0.0});
            core->processBlock(in.data(), out.data(), 1024);
        };
        // Four blocks run uncounted, so that storage which grows on first use has its size before
        // the counter starts. The alternating value switches the gain between 1 and 2, which gives
        // each counted block a real change to carry.
        for (int i = 0; i < 4; ++i) block(i % 2 ? 0.5 : 0.25);
        test::CAllocationCounter counter;
        for (int i = 0; i < 50; ++i) block(i % 2 ? 0.5 : 0.25);
        EXPECT_EQ(counter.count(), 0);
    }
}

// Processing is stopped and the new counts are only pending, so the silent sample itself has to
// take them over. It is given no host buffers, yet it goes through the graph as a block of length
// 1 and moves the time on by one sample period, which at 48000 Hz would be 1/48000 s.
TEST_F(CAudioWrapperProcessTest, TheSilentSampleAppliesAPendingLayoutAndWritesNothing) {
    makeProbeCore(2);
    core->stopProcessing();
    core->setChannelCounts(3, 0, 3);
    ASSERT_TRUE(core->isLayoutChanged());
    const double before = core->getAudioEnv()->time;
    CProbeModule::calls().clear();
    core->runSilentSample();
    EXPECT_FALSE(core->isLayoutChanged());
    ASSERT_EQ(CProbeModule::calls().size(), 1u);
    EXPECT_EQ(CProbeModule::calls()[0].length, 1);
    EXPECT_DOUBLE_EQ(core->getAudioEnv()->time - before, 1.0 / core->getAudioEnv()->sampleRate);
}

}  // namespace
}  // namespace qor
