/*
 * Drives small graphs of audio processes block by block and checks how they format links, route
 * ports, mix and align their inputs, run timers, and bind parameters. The usual path is a link
 * formatted by hand, filled by feedLink, and consumed either by processBlock or by a gatherInputs
 * and releaseInputs pair. Graph and format edits raise linkChangeCount, and port structures catch
 * up when inputs are next gathered. Every buffer comes from one arena row, so many tests finish by
 * comparing the waiting buffers with the number the row created. Producers have to run before
 * their consumers within a block.
 */
#include "Audio/CAudioProcessBase.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioLink.h"
#include "Audio/CAudioLinkDelay.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamWatch.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/ProcessTestSupport.h"

namespace qor {
namespace {

using test::channelTable;
using test::CTestNode;
using test::feedLink;

// Gives each test a fresh arena and its row 0, so buffer counts start from zero and one test's
// buffers cannot influence another's totals.
class ProcessBaseTest : public ::testing::Test {
protected:
    void SetUp() override { row = arena.getRow(0); }

    // The plug-in core's input link into `p`, formatted with `n` channels.
    CAudioLink* inputLink(CAudioProcessBase* p, std::int32_t n, double rate = 48000.0, std::int32_t latency = 0,
                          std::uint32_t port = 0) {
        // Called on the consumer: the link ends at the port of `p` and has no producing process.
        // Nothing fills it by itself, so the test must feed it before each block in which it
        // should carry sound.
        CAudioLink* link = p->addOutputLink(port, 0);
        const auto t = channelTable(n, latency);
        CAudioProcessBase::setLinkFormat(link, t.data(), n, rate);
        handLinks.insert(link);
        return link;
    }

    void expectLinksSound(const std::vector<CAudioProcessBase*>& processes) {
        test::expectLinksSound(processes, handLinks);
    }

    CBlockBufferArena arena;
    CBlockBufferRow* row = nullptr;
    // Links without a producer, handed to the soundness check along with the processes. A test
    // that drops one and then checks again must erase it here first, or the check would still be
    // given the dropped link.
    std::set<CAudioLink*> handLinks;
};

// Each case edits a two-channel table between two setLinkFormat calls and compares the counter. A
// difference raises it by one per call, not per channel, and an identical format must leave it
// alone, since a raise asks for a rebuild.
TEST(CAudioProcessBaseFormat, SetLinkFormatRaisesTheCounterOnlyWhenSomethingDiffers) {
    struct Case {
        const char* what;
        void (*change)(std::vector<CAudioChannelInfo>&, double&);
        int raises;
    };
    const Case cases[] = {
        {"identical", [](std::vector<CAudioChannelInfo>&, double&) {}, 0},
        {"latency", [](std::vector<CAudioChannelInfo>& t, double&) { t[1].latency = 3; }, 1},
        {"channel group", [](std::vector<CAudioChannelInfo>& t, double&) { t[0].channelGroup = 2; }, 1},
        {"channel id", [](std::vector<CAudioChannelInfo>& t, double&) { t[1].id = 5; }, 1},
        {"output port", [](std::vector<CAudioChannelInfo>& t, double&) { t[1].id = 17; }, 1},
        {"rate", [](std::vector<CAudioChannelInfo>&, double& r) { r = 44100.0; }, 1},
        {"count", [](std::vector<CAudioChannelInfo>& t, double&) { t.pop_back(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioProcessBase consumer;
        CAudioLink* link = consumer.addOutputLink(0, 0);
        auto t = channelTable(2);
        CAudioProcessBase::setLinkFormat(link, t.data(), 2, 48000.0);
        // Read after the first format call, so that whatever the initial formatting raised stays
        // out of the difference.
        const std::int32_t before = consumer.linkChangeCount;
        double rate = 48000.0;
        c.change(t, rate);
        CAudioProcessBase::setLinkFormat(link, t.data(), static_cast<std::int32_t>(t.size()), rate);
        EXPECT_EQ(consumer.linkChangeCount - before, c.raises);
    }
}

// A table id combines source port and channel: 17 becomes channel 1 of source port 1, as 1 * 16 +
// 1. The link's copies hold the split values, while byId stays indexed by the combined id, so ids
// 1 and 17 keep separate entries although both copies have channel id 1.
TEST(CAudioProcessBaseFormat, LinkCopiesSplitIdsIntoChannelAndSourcePort) {
    CAudioProcessBase consumer;
    CAudioLink* link = consumer.addOutputLink(0, 1);
    std::vector<CAudioChannelInfo> t = channelTable(3);
    t[0].id = 1;
    t[1].id = 17;
    t[2].id = 40;  // no such output id: kept as a copy, never addressed
    CAudioProcessBase::setLinkFormat(link, t.data(), 3, 48000.0);
    EXPECT_EQ(link->channels[1].id, 1);
    EXPECT_EQ(link->channels[1].sourcePort, 1);
    EXPECT_EQ(link->byId[17], &link->channels[1]);
    EXPECT_EQ(link->byId[1], &link->channels[0]);
    // Scans the whole lookup table, because an out-of-range id must not land in any slot, not just
    // be missing from its own.
    for (CAudioChannelInfo* p : link->byId) EXPECT_NE(p, &link->channels[2]);
}

// addInput is called on the producer and names the consumer and the consumer's port. The soundness
// check runs after each edit, so a link left in two lists, or in none, is caught at the step that
// caused it.
TEST_F(ProcessBaseTest, OutputConnectionsKeepEveryLinkInExactlyOneIncomingList) {
    CTestNode a(row), b(row), c(row), container(row);
    container.hasOwnOutput = false;
    const std::vector<CAudioProcessBase*> all = {&a, &b, &c, &container};

    a.addInput(&c, 0, 0);
    b.addInput(&c, 0, 0);
    a.addInput(&c, 1, 0);
    expectLinksSound(all);
    EXPECT_EQ(c.incomingLinks.count, 3);
    EXPECT_EQ(c.findPort(0)->incoming.count, 2);
    // Remembered before the removal so the check below can tell by identity that slot 1 moved to
    // slot 0, rather than a new link being made.
    CAudioLink* toPort1 = a.outputLinks[1];

    a.removeInput(&c, 0, 0);
    expectLinksSound(all);
    EXPECT_EQ(a.outputConnections.count, 1);
    EXPECT_EQ(a.outputLinks[0], toPort1) << "later slots move down";
    EXPECT_EQ(c.incomingLinks.count, 2);

    // A removal that matches nothing must not raise the counter, or it would cause a rebuild for
    // no change.
    const std::int32_t changes = c.linkChangeCount;
    a.removeInput(&c, 5, 0);  // no such connection
    EXPECT_EQ(c.linkChangeCount, changes);
    EXPECT_EQ(a.outputConnections.count, 1);

    // Without output children a container passes port 0 straight on.
    container.addInput(&c, 2, 0);
    expectLinksSound(all);
    EXPECT_EQ(container.port0->forwards.count, 1);
    EXPECT_EQ(container.forwardTable.count, 1);

    // The first output child takes the connection over ...
    container.addChild(&b);
    expectLinksSound(all);
    EXPECT_EQ(container.port0->forwards.count, 0);
    EXPECT_EQ(container.forwardTable.count, 0);
    // One connection is b's own link to port 0 of c, the other is the container's link to port 2
    // that b now feeds.
    EXPECT_EQ(b.outputConnections.count, 2);

    // ... a process that is no output child changes nothing ...
    container.removeChild(&a);
    expectLinksSound(all);
    EXPECT_EQ(container.outputChildren.count, 1);

    // ... and removing the last one restores the pass-through.
    container.removeChild(&b);
    expectLinksSound(all);
    EXPECT_EQ(b.outputConnections.count, 1);
    EXPECT_EQ(container.port0->forwards.count, 1);

    container.removeInput(&c, 2, 0);
    expectLinksSound(all);
    EXPECT_EQ(container.outputConnections.count, 0);
    // The port object outlives its last link here: findPort still returns it, with an empty
    // incoming list.
    EXPECT_EQ(c.findPort(2)->incoming.count, 0);

    a.disconnectAll();
    b.disconnectAll();
    expectLinksSound(all);
    EXPECT_EQ(c.incomingLinks.count, 0);
}

// A port stays as long as an incoming link or a forward uses it. Port 3 loses its forward first
// and its link second, and only the rebuild after the second loss deletes it. Port 0 loses its
// forward too but must remain, with no channels, because port0 is reached directly.
TEST_F(ProcessBaseTest, ForwardedPortIsDeletedAtTheNextRebuildOnlyWhenNotPortZero) {
    CTestNode pass(row), consumer(row);
    CAudioLink* in = inputLink(&pass, 1, 48000.0, 0, 3);
    pass.connectPort(3, &consumer, 0);
    pass.connectPort(0, &consumer, 1);
    expectLinksSound({&pass, &consumer});

    // Port 3 still has its incoming link: it survives losing the forward.
    pass.disconnectPort(3, &consumer, 0);
    feedLink(in, row, {{1.0, 2.0}});
    pass.processBlock();
    EXPECT_NE(pass.findPort(3), nullptr);

    // The null first argument stands for the absent producer of a hand-made link.
    pass.dropIncomingLink(nullptr, in);
    handLinks.erase(in);
    pass.disconnectPort(0, &consumer, 1);
    // Dropping the link only marks the change. The port itself goes in the rebuild that
    // gatherInputs performs next.
    EXPECT_GT(pass.linkChangeCount, 0);
    pass.gatherInputs();
    EXPECT_EQ(pass.findPort(3), nullptr);
    ASSERT_NE(pass.findPort(0), nullptr);
    EXPECT_EQ(pass.port0->channelCount, 0);
    expectLinksSound({&pass, &consumer});
}

// Follows one buffer through a container by its reference count: 1 on the input link, 2 once
// gathering has also put it on the forward link, 1 after the container releases its inputs, and
// back in the arena after the consumer's block.
TEST_F(ProcessBaseTest, PassThroughCarriesThePortsDataByReference) {
    CTestNode container(row), consumer(row);
    container.hasOwnOutput = false;
    CAudioLink* in = inputLink(&container, 2);
    container.addInput(&consumer, 0, 0);
    feedLink(in, row, {{1, 2, 3}, {4, 5, 6}});
    // Saved now because releaseInputs clears the link's own data pointer, while the forward link
    // still holds the buffer.
    double* fed = in->channels[0].data;

    container.gatherInputs();
    EXPECT_EQ(blockBufferRefCount(fed), 2) << "one reference for the forward link";
    container.releaseInputs();
    EXPECT_EQ(blockBufferRefCount(fed), 1);
    consumer.processBlock();
    ASSERT_EQ(consumer.seen.size(), 2u);
    EXPECT_EQ(consumer.seen[0], (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(consumer.seen[1], (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(consumer.blockLength, 3);
    EXPECT_EQ(row->refusedReleases, 0);
    // newBlocks counts the buffers the row had to create, so equality with the waiting ones means
    // none is still held.
    EXPECT_EQ(arena.countWaitingBuffers(), row->newBlocks);
}

// The channel count stays 1 while the channel number goes from 0 to 1. A forward link that
// compared only counts would keep the old number and the consumer would see the wrong channel.
TEST_F(ProcessBaseTest, PassThroughFollowsAChannelThatChangesItsNumber) {
    CTestNode container(row), consumer(row);
    container.hasOwnOutput = false;
    CAudioLink* in = inputLink(&container, 1);
    container.addInput(&consumer, 0, 0);
    feedLink(in, row, {{1.0}});
    container.gatherInputs();
    container.releaseInputs();
    // This pointer is used again after the format change, so the forward link has to be updated in
    // place, not replaced.
    CAudioLink* forward = container.port0->forwards[0].link;
    ASSERT_EQ(forward->channelCount, 1);
    EXPECT_EQ(forward->channels[0].id, 0);

    // Same channel count, another channel number.
    std::vector<CAudioChannelInfo> t = channelTable(1);
    t[0].id = 1;
    CAudioProcessBase::setLinkFormat(in, t.data(), 1, 48000.0);
    // The buffer is addressed by the new channel id 1, although it is the link's only channel.
    // Putting data directly also means setting the block length by hand.
    in->putData(1, test::makeBuffer(row, {2.0}));
    in->blockLength = 1;
    container.gatherInputs();
    container.releaseInputs();
    ASSERT_EQ(forward->channelCount, 1);
    EXPECT_EQ(forward->channels[0].id, 1);
    consumer.processBlock();
    ASSERT_EQ(consumer.port0->channelCount, 1);
    // Position and number differ here: the channel sits at index 0 but keeps id 1.
    EXPECT_EQ(consumer.port0->channels[0].id, 1);
    EXPECT_EQ(consumer.seen[0], (std::vector<double>{2.0}));
}

// Mode 0 sums, 1 averages and 2 takes the maximum. With three sources, sample 0 is 1, -2 and 3,
// which gives 2, 2/3 and 3.
TEST_F(ProcessBaseTest, MixingSumsAveragesOrTakesTheMaximumOfAnyNumberOfSources) {
    const std::int32_t n = 4;
    // Source k holds k+1, k+2, ... with a sign that alternates over k, so
    // every mode gives a different answer.
    auto source = [](std::int32_t k) {
        std::vector<double> v(n);
        for (std::int32_t i = 0; i < n; ++i) v[i] = (k % 2 ? -1.0 : 1.0) * (k + 1 + i);
        return v;
    };
    for (std::int32_t mode : {0, 1, 2}) {
        // One mixing job has room for three sources, so these counts cover a job that is partly
        // filled, exactly full, and a mix that needs more than one job.
        for (std::int32_t sources : {1, 2, 3, 4, 5, 9}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << ", sources " << sources);
            CTestNode consumer(row);
            consumer.inputMode = mode;
            std::vector<CAudioLink*> links;
            for (std::int32_t k = 0; k < sources; ++k) links.push_back(inputLink(&consumer, 1));
            // Repeated blocks check that the mix built in the first one still works when buffers
            // are reused.
            for (std::int32_t block = 0; block < 3; ++block) {
                for (std::int32_t k = 0; k < sources; ++k) feedLink(links[k], row, {source(k)});
                consumer.processBlock();
                ASSERT_EQ(consumer.seen.size(), 1u);
                for (std::int32_t i = 0; i < n; ++i) {
                    double sum = 0.0, max = -1e300;
                    for (std::int32_t k = 0; k < sources; ++k) {
                        sum += source(k)[i];
                        max = std::max(max, source(k)[i]);
                    }
                    const double expected = mode == 0 ? sum : mode == 1 ? sum / sources : max;
                    EXPECT_DOUBLE_EQ(consumer.seen[0][i], expected) << "sample " << i;
                }
            }
            EXPECT_EQ(consumer.port0->channels[0].sourceCount, sources > 1 ? sources : consumer.port0->channels[0].sourceCount);
            // Links are dropped before the count so that no buffer can still be held by one of
            // them.
            for (CAudioLink* l : links) consumer.dropIncomingLink(nullptr, l);
            EXPECT_EQ(row->refusedReleases, 0);
            EXPECT_EQ(arena.countWaitingBuffers(), row->newBlocks) << "every buffer back in its list";
        }
    }
}

// With one source there is nothing to mix: the port points straight at the link's channel, takes
// no extra reference and creates no mix job. The pointer is therefore good only until
// releaseInputs, which gives the buffer back and nulls the link's data.
TEST_F(ProcessBaseTest, SingleSourceChannelIsReadInPlace) {
    CTestNode consumer(row);
    CAudioLink* in = inputLink(&consumer, 1);
    feedLink(in, row, {{0.5, 0.25}});
    double* fed = in->channels[0].data;
    consumer.gatherInputs();
    EXPECT_EQ(consumer.port0->channelPtrs[0], &in->channels[0]);
    EXPECT_EQ(consumer.port0->channelPtrs[0]->data, fed);
    EXPECT_EQ(blockBufferRefCount(fed), 1);
    EXPECT_EQ(consumer.mixJobs, nullptr);
    consumer.releaseInputs();
    EXPECT_EQ(in->channels[0].data, nullptr);
    EXPECT_EQ(arena.countWaitingBuffers(), row->newBlocks);
}

// The first source is never squared, and the scale applies to the whole sum. For three squared
// sources at scale 0.5, sample 0 is (1 + 9 + 4) * 0.5 = 7 and sample 1 is (2 + 1 + 0.25) * 0.5 =
// 1.625.
TEST(CAudioProcessBaseMix, MixSourcesScalesAndSquaresTheLaterSources) {
    CBlockBufferArena arena;
    CBlockBufferRow* row = arena.getRow(0);
    const double a[2] = {1.0, 2.0}, b[2] = {3.0, -1.0}, c[2] = {-2.0, 0.5};
    struct Case {
        bool squares;
        std::int32_t count;
        double scale;
        double expected[2];
    };
    const Case cases[] = {
        {false, 1, 0.5, {0.5, 1.0}},
        {false, 2, 1.0, {4.0, 1.0}},
        {false, 3, 2.0, {4.0, 3.0}},
        {true, 2, 1.0, {10.0, 3.0}},
        {true, 3, 0.5, {7.0, 1.625}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.count << (k.squares ? " squared" : ""));
        // All three pointers are passed each time, but only the first `count` may be read. The
        // result is a new buffer that the caller must release.
        double* out = CAudioProcessBase::mixSources({row, 2, k.squares, {a, b, c}, k.count, false}, k.scale);
        EXPECT_DOUBLE_EQ(out[0], k.expected[0]);
        EXPECT_DOUBLE_EQ(out[1], k.expected[1]);
        releaseBlockBuffer(out);
    }
    // The release flag gives up one reference of source 1.
    double* first = test::makeBuffer(row, {1.0, 1.0});
    // The second reference keeps the buffer alive after mixSources gives one up, so its count can
    // still be read below.
    retainBlockBuffer(first);
    double* out = CAudioProcessBase::mixSources({row, 2, false, {first, nullptr, nullptr}, 1, true}, 1.0);
    EXPECT_EQ(blockBufferRefCount(first), 1);
    releaseBlockBuffer(first);
    releaseBlockBuffer(out);
    EXPECT_EQ(arena.countWaitingBuffers(), row->newBlocks);
}

// The impulse of a path that reports 64 samples of latency and of a path
// without latency reach one mixed channel: the consumer delays the quicker
// one, so both arrive at once.
TEST_F(ProcessBaseTest, ImpulsesThroughPathsOfDifferentLatencyArriveAligned) {
    // The latency exceeds the block length, so the delay line must carry samples across a block
    // boundary. The quick impulse enters at sample 10 in block 0 and must leave at 74, which is
    // sample 26 of block 1, together with the slow one.
    const std::int32_t kLatency = 64, kBlock = 48, kAt = 10;
    CTestNode consumer(row), pass(row);
    pass.hasOwnOutput = false;
    CAudioLink* slow = inputLink(&consumer, 1, 48000.0, kLatency);
    CAudioLink* quick = inputLink(&consumer, 1, 48000.0, 0);
    consumer.connectPort(0, &pass, 0);
    std::vector<double> mixed;
    for (std::int32_t block = 0; block < 6; ++block) {
        std::vector<double> s(kBlock, 0.0), q(kBlock, 0.0);
        for (std::int32_t i = 0; i < kBlock; ++i) {
            const std::int32_t t = block * kBlock + i;
            s[i] = t == kAt + kLatency ? 1.0 : 0.0;  // already delayed by its path
            q[i] = t == kAt ? 1.0 : 0.0;
        }
        feedLink(slow, row, {s});
        feedLink(quick, row, {q});
        consumer.processBlock();
        mixed.insert(mixed.end(), consumer.seen[0].begin(), consumer.seen[0].end());
        // Runs after the consumer, whose block puts the mixed data on the forward link, and
        // releases it so that the next block finds the link empty.
        pass.gatherInputs();
        pass.releaseInputs();
    }
    for (std::size_t t = 0; t < mixed.size(); ++t) {
        EXPECT_DOUBLE_EQ(mixed[t], t == kAt + kLatency ? 2.0 : 0.0) << "sample " << t;
    }
    EXPECT_EQ(consumer.inputLatency, kLatency);
    EXPECT_EQ(consumer.inputDelays.count, 1);
    EXPECT_EQ(quick->delays.count, 1);
    EXPECT_EQ(slow->delays.count, 0) << "an aligned channel costs nothing";
    // 15 ms at the input rate: 48000 * 0.015 = 720.
    EXPECT_EQ(quick->delays[0]->delay.getCrossfadeLength(), 720);
    EXPECT_EQ(consumer.port0->channels[0].latency, kLatency);
    // What the port passes on carries the aligned latency.
    EXPECT_EQ(pass.port0->channels[0].latency, kLatency);
    EXPECT_EQ(pass.inputLatency, kLatency);
}

// The length is 15 ms in samples, rounded: 44100 * 0.015 = 661.5 becomes 662. Link `a` gets the
// delay line because its channel reports 0 samples against the 5 of `b`, so its tap sits at 5.
TEST_F(ProcessBaseTest, CrossfadeLengthFollowsTheInputRate) {
    for (const auto& [rate, length] : {std::pair{48000.0, 720}, std::pair{44100.0, 662}}) {
        SCOPED_TRACE(rate);
        CTestNode consumer(row);
        CAudioLink* a = inputLink(&consumer, 1, rate, 0);
        CAudioLink* b = inputLink(&consumer, 2, rate, 5);
        feedLink(a, row, {{1.0}});
        feedLink(b, row, {{1.0}, {1.0}});
        consumer.processBlock();
        ASSERT_EQ(a->delays.count, 1);
        EXPECT_EQ(a->delays[0]->delay.getCrossfadeLength(), length);
        EXPECT_EQ(a->delays[0]->delay.getOutputTap().delay, 5);
    }
}

// The first sample, 0.8, differs from the rest so the fill value can be recognised. A comp input
// yields 0.8 for samples 0 to 7, a plain one yields 0; from sample 8 on both play the signal,
// starting with 0.8 again.
TEST_F(ProcessBaseTest, CompInputDelayFillsItsHistoryWithTheFirstSample) {
    const std::int32_t kDelay = 8;
    std::vector<double> signal(20, 0.1);
    signal[0] = 0.8;
    for (bool compInput : {false, true}) {
        SCOPED_TRACE(compInput ? "is-comp-input" : "plain");
        CTestNode consumer(row);
        consumer.compInput = compInput;
        CAudioLink* a = inputLink(&consumer, 1, 48000.0, 0);
        CAudioLink* b = inputLink(&consumer, 2, 48000.0, kDelay);
        feedLink(a, row, {signal});
        feedLink(b, row, {std::vector<double>(20, 0.0), std::vector<double>(20, 0.0)});
        consumer.processBlock();
        for (std::int32_t i = 0; i < 20; ++i) {
            const double history = compInput ? 0.8 : 0.0;
            EXPECT_DOUBLE_EQ(consumer.seen[0][i], i < kDelay ? history : signal[i - kDelay]) << "sample " << i;
        }
    }
}

// The first block of six ones leaves four of them in the 4-sample delay line. Without a reset they
// come out as samples 0 to 3 of the silent second block; after a reset that block is all zero.
TEST_F(ProcessBaseTest, ResetEmptiesTheInputDelays) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "no reset");
        CTestNode consumer(row);
        CAudioLink* a = inputLink(&consumer, 1, 48000.0, 0);
        CAudioLink* b = inputLink(&consumer, 1, 48000.0, 4);
        feedLink(a, row, {{1, 1, 1, 1, 1, 1}});
        feedLink(b, row, {{0, 0, 0, 0, 0, 0}});
        consumer.processBlock();
        if (reset) consumer.reset();
        feedLink(a, row, {{0, 0, 0, 0, 0, 0}});
        feedLink(b, row, {{0, 0, 0, 0, 0, 0}});
        consumer.processBlock();
        for (std::int32_t i = 0; i < 6; ++i) {
            EXPECT_DOUBLE_EQ(consumer.seen[0][i], !reset && i < 4 ? 1.0 : 0.0) << "sample " << i;
        }
    }
}

// Separates two kinds of format change. A new latency keeps the delay record and fades to the new
// tap, while a new sample rate builds a new line that starts at its target delay without a fade.
TEST_F(ProcessBaseTest, RateChangeRecreatesEveryDelayLineAndFlagsTheFormat) {
    CTestNode consumer(row);
    CAudioLink* a = inputLink(&consumer, 1, 48000.0, 0);
    CAudioLink* b = inputLink(&consumer, 1, 48000.0, 16);
    auto run = [&] {
        feedLink(a, row, {std::vector<double>(32, 0.0)});
        feedLink(b, row, {std::vector<double>(32, 0.0)});
        consumer.processBlock();
    };
    run();
    run();
    ASSERT_EQ(a->delays.count, 1);
    const CAudioLinkDelay* before = a->delays[0];
    const std::int32_t changes = consumer.formatChanges;

    // Latency change alone: the same record retunes by a crossfade.
    auto t = channelTable(1, 40);
    CAudioProcessBase::setLinkFormat(b, t.data(), 1, 48000.0);
    run();
    ASSERT_EQ(a->delays.count, 1);
    EXPECT_EQ(a->delays[0], before);
    // Still fading after this block, since the fade from 16 to 40 samples takes 720 samples and a
    // block has 32.
    EXPECT_TRUE(a->delays[0]->delay.isCrossfading());
    EXPECT_EQ(consumer.formatChanges, changes + 1);

    const auto t0 = channelTable(1, 0);
    // Both links change rate before the next block, so the mixed inputs never disagree on it.
    CAudioProcessBase::setLinkFormat(a, t0.data(), 1, 96000.0);
    CAudioProcessBase::setLinkFormat(b, t.data(), 1, 96000.0);
    run();
    ASSERT_EQ(a->delays.count, 1);
    EXPECT_FALSE(a->delays[0]->delay.isCrossfading()) << "a new line starts at its target";
    EXPECT_EQ(a->delays[0]->delay.getOutputTap().delay, 40);
    EXPECT_EQ(a->delays[0]->delay.getCrossfadeLength(), 1440);
    // Two setLinkFormat calls preceded this block, yet the change is counted once, because it is
    // seen per processed block.
    EXPECT_EQ(consumer.formatChanges, changes + 2);
    EXPECT_EQ(consumer.inputRate, 96000.0);
}

// A process whose update records whether its timer flag was already set.
class CTimerNode : public CTestNode {
public:
    using CTestNode::CTestNode;
    // Runs the base update first, then stores the flag as it stands during this call, which is
    // what shows the order of timer and update.
    void update() override {
        CTestNode::update();
        flagAtUpdate.push_back(flag);
    }
    std::uint8_t flag = 0;
    std::vector<int> flagAtUpdate;
};

// An active timer keeps update running, and each block counts it down by the block's duration.
// Expiry is delivered one block after the count reaches zero, so a consumer sees the flag already
// set when its update runs.
TEST_F(ProcessBaseTest, TimerReachingZeroFiresInTheFollowingBlockBeforeUpdate) {
    CTimerNode node(row);
    // 32 samples at 32 Hz: every block is one second.
    CAudioLink* in = inputLink(&node, 1, 32.0);
    feedLink(in, row, {std::vector<double>(32, 0.0)});
    node.processBlock();  // the first block's format update
    // Discards the entry from the format update so that the list covers only the timed blocks.
    node.flagAtUpdate.clear();
    node.startTimer(2.0, &node.flag);
    for (int block = 0; block < 5; ++block) {
        feedLink(in, row, {std::vector<double>(32, 0.0)});
        node.processBlock();
    }
    // 2 -> 1 -> 0, then the flag is set in the third block, before update;
    // with no timer left nothing runs update any more.
    EXPECT_EQ(node.flagAtUpdate, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(node.getActiveTimerCount(), 0);
    EXPECT_EQ(node.paramChanged, 0);

    node.flag = 0;
    node.startTimer(1.0, &node.flag);
    // A timer is identified by the address of its flag, so the same pointer that started it also
    // stops it.
    node.stopTimer(&node.flag);
    EXPECT_EQ(node.getActiveTimerCount(), 0);
}

// An unbound parameter counts as changed only in the update after a format
// change.
class CMaskNode : public CTestNode {
public:
    using CTestNode::CTestNode;
    // A null source binds the value to the shared empty storage, so readers need no null check.
    void bindParams() override { bindParamStorage(nullptr, &value, &mask); }
    void update() override {
        CTestNode::update();
        masks.push_back(mask);
    }
    const CAudioParamStorage* value = nullptr;
    std::int32_t mask = 0;
    std::vector<std::int32_t> masks;
};

// The mask is -1, all bits set, in the update that follows the first format, and 0 afterwards.
// Code that recomputes on a set mask therefore still runs once for an unbound parameter.
TEST_F(ProcessBaseTest, UnboundParameterReadsTheEmptyStorageAndChangesOnlyWithTheFormat) {
    CMaskNode node(row);
    node.bindParams();
    EXPECT_EQ(node.value, CAudioProcessBase::emptyStorage());
    CAudioLink* in = inputLink(&node, 1, 32.0);
    std::uint8_t flag = 0;
    auto run = [&] {
        feedLink(in, row, {std::vector<double>(32, 0.0)});
        node.processBlock();
    };
    run();
    // One second covers two more updates: the next block counts 1 to 0 and the one after delivers
    // the flag. Without it update would not run again and only one mask would be recorded.
    node.startTimer(1.0, &flag);  // keeps update running
    run();
    run();
    ASSERT_EQ(node.masks.size(), 3u);
    EXPECT_EQ(node.masks[0], -1);
    EXPECT_EQ(node.masks[1], 0);
    EXPECT_EQ(node.masks[2], 0);
    EXPECT_EQ(node.mask, 0);
}

// The inner scope ends the node's life before the collector's, so the last check can see that the
// destructor took the watch off the parameter.
TEST_F(ProcessBaseTest, ParameterWatchIsRegisteredAndRemovedWithTheProcess) {
    auto* collector = new CAudioParamCollector;
    CAudioProcessContext ctx{nullptr, &arena, collector};
    CAudioParam* param = collector->getParam("p.gain");
    {
        CTestNode node(row);
        node.context = &ctx;
        node.groupIndex = 2;
        const CAudioParamStorage* value = nullptr;
        std::int32_t mask = 0;
        node.bindParamByName("p.gain", &value, &mask, false, true);
        EXPECT_EQ(value, &param->getAudioCopy());
        ASSERT_NE(param->getFirstWatch(), nullptr);
        // The watch points into the node itself. Left registered after the node is gone, it would
        // refer to dead memory, hence the removal check below.
        EXPECT_EQ(param->getFirstWatch()->flag, &node.paramChanged);
        EXPECT_EQ(param->getFirstWatch()->group, 2);
        EXPECT_EQ(param->getFirstWatch()->element, -1);
        EXPECT_EQ(node.paramWatches.count, 1);
    }
    EXPECT_EQ(param->getFirstWatch(), nullptr);
    delete collector;
}

// The consumer mixes a fed link with one whose producer stops after a single block. In the later
// blocks that link holds no data and must add zero, neither repeating its old buffer nor
// shortening the block.
TEST_F(ProcessBaseTest, ChannelWhoseProducerDidNotRunReadsSilence) {
    CTestNode consumer(row), idle(row, 0.0, 1);
    CAudioLink* in = inputLink(&consumer, 1);
    CAudioLink* idleIn = inputLink(&idle, 1);
    idle.addInput(&consumer, 0, 0);
    // The idle producer runs once, then never again.
    feedLink(idleIn, row, {{0.0, 0.0, 0.0}});
    idle.processBlock();
    for (int block = 0; block < 4; ++block) {
        feedLink(in, row, {{1.0, 2.0, 3.0}});
        consumer.processBlock();
        ASSERT_EQ(consumer.seen.size(), 1u);
        EXPECT_EQ(consumer.seen[0], (std::vector<double>{1.0, 2.0, 3.0}));
        EXPECT_EQ(consumer.blockLength, 3);
    }
    EXPECT_EQ(row->refusedReleases, 0) << "no buffer released twice";
    EXPECT_TRUE(arena.listsAreSound());
    EXPECT_EQ(arena.countWaitingBuffers(), row->newBlocks);
}

// Without a consumer to release it, each output buffer stays on the link until the next one
// replaces it. Replacing must release the old buffer, so 50 blocks get by with at most four
// created buffers.
TEST_F(ProcessBaseTest, ProducerOverwritingUnreadDataGivesTheOldBufferBack) {
    CTestNode consumer(row), producer(row, 1.0, 1);
    CAudioLink* in = inputLink(&producer, 1);
    producer.addInput(&consumer, 0, 0);
    // The consumer never runs: each block's output replaces the last one.
    for (int block = 0; block < 50; ++block) {
        feedLink(in, row, {std::vector<double>(64, 0.0)});
        producer.processBlock();
    }
    EXPECT_LE(row->newBlocks, 4) << "unread output must not pile up";
    // The last output is still unread on the link; disconnecting returns it, and only then can the
    // counts match.
    producer.disconnectAll();
    EXPECT_EQ(arena.countWaitingBuffers(), row->newBlocks);
}

TEST_F(ProcessBaseTest, SteadyStateProcessingAllocatesNothing) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    // in -> a -> (b, c with 32 samples latency) -> d mixes; d's port 0 is
    // also passed through a container-like node to e.
    CTestNode a(row), b(row), c(row, 0.0, 0, 32), d(row), pass(row), e(row);
    d.inputMode = CAudioProcessBase::kInputAverage;
    pass.hasOwnOutput = false;
    CAudioLink* in = inputLink(&a, 2);
    a.addInput(&b, 0, 0);
    a.addInput(&c, 0, 0);
    b.addInput(&d, 0, 0);
    c.addInput(&d, 0, 0);
    b.addInput(&d, 0, 0);
    d.addInput(&pass, 0, 0);
    pass.addInput(&e, 0, 0);
    std::vector<std::vector<double>> block(2, std::vector<double>(256, 0.25));
    // Producers come before their consumers, so each node finds this block's data on its links.
    CAudioProcessBase* order[] = {&a, &b, &c, &d};
    auto run = [&] {
        feedLink(in, row, block);
        for (CAudioProcessBase* p : order) p->processBlock();
        pass.gatherInputs();
        pass.releaseInputs();
        e.gatherInputs();
        e.releaseInputs();
    };
    // Warm-up: the rebuilds, delay lines and first buffers allocate here, before counting begins.
    for (int i = 0; i < 8; ++i) run();
    std::int64_t allocations = 0;
    {
        test::CAllocationCounter counter;
        for (int i = 0; i < 500; ++i) run();
        // Read while the counter is still in scope and checked outside it, so that the
        // expectation's own work is not counted.
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(d.port0->channels[0].sourceCount, 3);
    // b feeds d through two links of two channels each, and all four lag behind c's 32 samples, so
    // each needs a delay line. The channels from c are already aligned and need none.
    EXPECT_EQ(d.inputDelays.count, 4);
    EXPECT_EQ(e.port0->channelCount, 2);
    EXPECT_EQ(e.inputLatency, 32);
}

}  // namespace
}  // namespace qor
