// Stacked processes built from small documents: copies of a gain node in
// series, per channel group or per channel, with the number of layers from
// a parameter.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioLink.h"
#include "Audio/CAudioProcessStack.h"
#include "Audio/MultibandTestSupport.h"
#include "Audio/ProcessTestSupport.h"
#include "Audio/TestModulesSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;
using test::CTestMBPart;
using test::expectNear;
using Input = std::vector<test::CTestGraph::CInputChannel>;
constexpr double kStackRate = 48000.0;

std::string layersParam(const char* defs) {
    return std::string("<audio:param name=\"layers\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" "
                       "min-values=\"-10\" max-values=\"1000\" def-values=\"") +
           defs + "\"/>";
}

// The stacked definition "st": a gain node of `gain` per copy.
std::string stackDoc(const std::string& attrs, const std::string& body, const char* gain = "2") {
    return std::string("<document><test:mb-pass name=\"st\" is-stacked=\"true\" test-gain=\"") + gain + "\" " +
           attrs + ">" + body + "</test:mb-pass></document>";
}

const char* kParam = "stack-param=\"layers\"";
const char* kChannelStack = "stack-param=\"layers\" is-channel-stack=\"true\"";

Signal quarterStepRamp(std::size_t n, double offset) {
    Signal s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = offset + 0.25 * static_cast<double>(i);
    return s;
}

Signal scaled(const Signal& s, double factor) {
    Signal out(s);
    for (double& v : out) v *= factor;
    return out;
}

struct StackFixture {
    StackFixture(const std::string& doc, const Input& input) {
        test::registerMultibandTestTags();
        CError* error = graph.load(doc);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        error = graph.build("st", "st");
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        graph.drain();
        graph.setInput(input, kStackRate);
    }

    CAudioProcessStack* st() { return dynamic_cast<CAudioProcessStack*>(graph.process); }
    static CTestMBPart* part(CAudioProcessBase* p) { return dynamic_cast<CTestMBPart*>(p); }
    CTestMBPart* copy(std::int32_t group, std::int32_t layer, std::int32_t lane) {
        return part(st()->getGroup(group)->layers[layer]->copies[lane]->process);
    }

    // One block with channel i carrying quarterStepRamp(n, 100 * (i + 1)); returns what
    // the sink got per channel number in that block.
    std::vector<Signal> step(std::size_t n = 32) {
        std::size_t before[CAudioChannelInfo::kChannelsPerPort];
        for (std::int32_t c = 0; c < CAudioChannelInfo::kChannelsPerPort; ++c) before[c] = graph.sink->channels[c].size();
        graph.drain();
        std::vector<Signal> block;
        for (std::int32_t i = 0; i < graph.inputCount; ++i) block.push_back(input(i, n));
        graph.runBlock(block);
        std::vector<Signal> out(CAudioChannelInfo::kChannelsPerPort);
        for (std::int32_t c = 0; c < CAudioChannelInfo::kChannelsPerPort; ++c) {
            out[c].assign(graph.sink->channels[c].begin() + static_cast<std::ptrdiff_t>(before[c]),
                          graph.sink->channels[c].end());
        }
        return out;
    }
    Signal input(std::int32_t i, std::size_t n = 32) const { return quarterStepRamp(n, 100.0 * (i + 1)); }

    // The test's own link and the first-layer links the stack feeds itself.
    std::set<CAudioLink*> handLinks(std::set<CAudioLink*> links = {}) {
        links.insert(graph.input);
        for (std::int32_t i = 0; i < st()->getGroupCount(); ++i) {
            const CAudioProcessStack::CGroup* g = st()->getGroup(i);
            if (g->layers.count == 0) continue;
            for (CAudioProcessStack::CCopy* copy : g->layers[0]->copies) {
                for (CAudioLink* link : copy->links) {
                    if (link) links.insert(link);
                }
            }
        }
        return links;
    }

    std::vector<CAudioProcessBase*> processes() {
        std::vector<CAudioProcessBase*> all{graph.process, graph.sink};
        for (std::int32_t i = 0; i < st()->getRunCount(); ++i) all.push_back(st()->getRunEntry(i));
        return all;
    }

    test::CTestGraph graph;
};

TEST(CAudioProcessStack, StereoGroupWithoutChannelStackHasOneLaneTakingBothChannels) {
    StackFixture f(stackDoc(kParam, layersParam("3")), {{0, 0}, {1, 0}});
    const std::vector<Signal> out = f.step();
    ASSERT_EQ(f.st()->getGroupCount(), 1);
    const CAudioProcessStack::CGroup* g = f.st()->getGroup(0);
    EXPECT_EQ(g->laneCount, 1);
    ASSERT_EQ(g->layers.count, 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(g->layers[i]->copies.count, 1);
        EXPECT_EQ(f.copy(0, i, 0)->port0Channels, 2);
        EXPECT_EQ(f.copy(0, i, 0)->elementIndex, i);
    }
    CAudioLink* link = g->layers[0]->copies[0]->links[0];
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->channelCount, 2);
    EXPECT_EQ(f.st()->getRouteCount(), 2);
    expectNear(out[0], scaled(f.input(0), 8.0), 1e-9);
    expectNear(out[1], scaled(f.input(1), 8.0), 1e-9);
    test::expectLinksSound(f.processes(), f.handLinks());
}

TEST(CAudioProcessStack, ChannelStackGivesEachChannelItsOwnLane) {
    StackFixture f(stackDoc(kChannelStack, layersParam("3")), {{0, 0}, {1, 0}});
    const std::vector<Signal> out = f.step();
    ASSERT_EQ(f.st()->getGroupCount(), 1);
    const CAudioProcessStack::CGroup* g = f.st()->getGroup(0);
    EXPECT_EQ(g->laneCount, 2);
    ASSERT_EQ(g->layers.count, 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(g->layers[i]->copies.count, 2);
        for (std::int32_t lane = 0; lane < 2; ++lane) EXPECT_EQ(f.copy(0, i, lane)->port0Channels, 1);
    }
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        CAudioLink* link = g->layers[0]->copies[lane]->links[0];
        ASSERT_NE(link, nullptr);
        ASSERT_EQ(link->channelCount, 1);
        EXPECT_EQ(link->channels[0].id, lane);
    }
    expectNear(out[0], scaled(f.input(0), 8.0), 1e-9);
    expectNear(out[1], scaled(f.input(1), 8.0), 1e-9);
    test::expectLinksSound(f.processes(), f.handLinks());
}

TEST(CAudioProcessStack, LayerCountIsTheRoundedStackValue) {
    struct Case {
        std::string attrs;
        const char* value;
        std::int32_t layers;
    };
    const Case cases[] = {
        {kParam, "2.5", 3},   {kParam, "2.4", 2},   {kParam, "1", 1},    {kParam, "0", 0},
        {kParam, "-0.5", 0},  {kParam, "-3", 0},    {kParam, "1000", CAudioProcessStack::kMaxLayers},
        {"", "5", 1},                           // no "stack-param": one layer
        {"stack-param=\"elsewhere\"", "5", 1},  // a parameter without layout: one layer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.attrs << " value " << c.value);
        StackFixture f(stackDoc(c.attrs, layersParam(c.value), "1.5"), {{0, 0}});
        const std::vector<Signal> out = f.step();
        ASSERT_EQ(f.st()->getGroupCount(), 1);
        EXPECT_EQ(f.st()->getGroup(0)->layers.count, c.layers);
        EXPECT_EQ(f.st()->getRunCount(), c.layers);
        // Without layers the input passes straight through.
        expectNear(out[0], scaled(f.input(0), std::pow(1.5, c.layers)), 1e-6 * std::pow(1.5, c.layers));
    }
    EXPECT_EQ(CAudioProcessStack::layerCountOf(-0.5), -1);
    EXPECT_EQ(CAudioProcessStack::layerCountOf(2.5), 3);
    EXPECT_EQ(CAudioProcessStack::layerCountOf(1e300), CAudioProcessStack::kMaxLayers);
    EXPECT_EQ(CAudioProcessStack::layerCountOf(std::nan("")), 0);
}

TEST(CAudioProcessStack, CopiesReadTheirOwnElementSoGainsMultiply) {
    const std::string gains =
        "<audio:param name=\"gains\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" "
        "max-values=\"100\" def-values=\"2,3,5,7\"/>";
    StackFixture f(stackDoc(std::string(kParam) + " test-param=\"gains\"", layersParam("3") + gains, "1"),
                   {{0, 0}});
    struct Step {
        double layers;
        double factor;
    };
    const Step steps[] = {{3, 30}, {1, 2}, {4, 210}, {2, 6}, {0, 1}, {3, 30}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.layers);
        f.graph.setParam("st.layers", 0, s.layers);
        const std::vector<Signal> out = f.step();
        EXPECT_EQ(f.st()->getGroup(0)->layers.count, static_cast<std::int32_t>(s.layers));
        expectNear(out[0], scaled(f.input(0), s.factor), 1e-9);
        test::expectLinksSound(f.processes(), f.handLinks());
    }
}

TEST(CAudioProcessStack, TwoGroupsRunTwoIndependentChainsGroupAfterGroup) {
    StackFixture f(stackDoc(kParam, layersParam("2;3")), {{0, 0}, {1, 1}});
    const std::vector<Signal> out = f.step();
    ASSERT_EQ(f.st()->getGroupCount(), 2);
    EXPECT_EQ(f.st()->getGroup(0)->group, 0);
    EXPECT_EQ(f.st()->getGroup(1)->group, 1);
    EXPECT_EQ(f.st()->getGroup(0)->layers.count, 2);
    EXPECT_EQ(f.st()->getGroup(1)->layers.count, 3);
    const std::int32_t groups[] = {0, 0, 1, 1, 1};
    const std::int32_t elements[] = {0, 1, 0, 1, 2};
    ASSERT_EQ(f.st()->getRunCount(), 5);
    for (std::int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.st()->getRunEntry(i)->groupIndex, groups[i]);
        EXPECT_EQ(f.st()->getRunEntry(i)->elementIndex, elements[i]);
        EXPECT_EQ(f.part(f.st()->getRunEntry(i))->port0Channels, 1);
    }
    expectNear(out[0], scaled(f.input(0), 4.0), 1e-9);
    expectNear(out[1], scaled(f.input(1), 8.0), 1e-9);
    EXPECT_EQ(f.graph.sink->lastGroup[1], 1);

    // A change of one group's value reaches that group's chain.
    f.graph.setParam("st.layers", 1, 1);
    const std::vector<Signal> later = f.step();
    EXPECT_EQ(f.st()->getGroup(0)->layers.count, 2);
    EXPECT_EQ(f.st()->getGroup(1)->layers.count, 1);
    expectNear(later[1], scaled(f.input(1), 2.0), 1e-9);
    test::expectLinksSound(f.processes(), f.handLinks());
}

TEST(CAudioProcessStack, GroupLeavingTheInputTakesItsChainAlong) {
    StackFixture f(stackDoc(kParam, layersParam("2")), {{0, 0}, {1, 1}});
    f.step();
    ASSERT_EQ(f.st()->getGroupCount(), 2);
    const std::int32_t first = f.copy(0, 0, 0)->serial;
    const std::int32_t destroyed = test::mbPartStats().destroyed;
    f.graph.setInput({{0, 0}}, kStackRate);
    const std::vector<Signal> out = f.step();
    ASSERT_EQ(f.st()->getGroupCount(), 1);
    EXPECT_EQ(f.copy(0, 0, 0)->serial, first);
    EXPECT_EQ(test::mbPartStats().destroyed - destroyed, 2);
    expectNear(out[0], scaled(f.input(0), 4.0), 1e-9);
    test::expectLinksSound(f.processes(), f.handLinks());
}

TEST(CAudioProcessStack, ChannelLeavingAChannelStackDestroysOnlyItsLane) {
    StackFixture f(stackDoc(kChannelStack, layersParam("2")), {{0, 0}, {1, 0}});
    f.step();
    ASSERT_EQ(f.st()->getGroup(0)->laneCount, 2);
    const std::int32_t keep0 = f.copy(0, 0, 0)->serial;
    const std::int32_t keep1 = f.copy(0, 1, 0)->serial;
    const std::int32_t destroyed = test::mbPartStats().destroyed;

    f.graph.setInput({{0, 0}}, kStackRate);
    std::vector<Signal> out = f.step();
    const CAudioProcessStack::CGroup* g = f.st()->getGroup(0);
    EXPECT_EQ(g->laneCount, 1);
    ASSERT_EQ(g->layers.count, 2);
    EXPECT_EQ(g->layers[0]->copies.count, 1);
    EXPECT_EQ(g->layers[1]->copies.count, 1);
    EXPECT_EQ(f.copy(0, 0, 0)->serial, keep0);
    EXPECT_EQ(f.copy(0, 1, 0)->serial, keep1);
    EXPECT_EQ(test::mbPartStats().destroyed - destroyed, 2);
    expectNear(out[0], scaled(f.input(0), 4.0), 1e-9);
    test::expectLinksSound(f.processes(), f.handLinks());

    // The channel comes back: a new lane with new copies.
    f.graph.setInput({{0, 0}, {1, 0}}, kStackRate);
    out = f.step();
    EXPECT_EQ(f.st()->getGroup(0)->laneCount, 2);
    EXPECT_EQ(f.copy(0, 0, 0)->serial, keep0);
    expectNear(out[1], scaled(f.input(1), 4.0), 1e-9);
    test::expectLinksSound(f.processes(), f.handLinks());
}

TEST(CAudioProcessStack, SecondPortReachesTheFirstLayerOnly) {
    StackFixture f(stackDoc(kParam, layersParam("2")), {{0, 0}});
    CAudioLink* side = f.graph.process->addOutputLink(1, 0);
    const auto table = test::channelTable(1);
    CAudioProcessBase::setLinkFormat(side, table.data(), 1, kStackRate);
    const Signal key = quarterStepRamp(32, -7.0);
    for (int b = 0; b < 2; ++b) {
        side->putData(0, test::makeBuffer(f.graph.row, key));
        side->blockLength = 32;
        f.step();
    }
    const CAudioProcessStack::CGroup* g = f.st()->getGroup(0);
    ASSERT_EQ(g->entries.count, 2);
    EXPECT_EQ(f.st()->getRouteCount(), 2);
    ASSERT_EQ(f.copy(0, 0, 0)->port1Length, 32);
    expectNear(Signal(f.copy(0, 0, 0)->port1, f.copy(0, 0, 0)->port1 + 32), key, 0.0);
    EXPECT_EQ(f.copy(0, 1, 0)->port1Length, 0);
    test::expectLinksSound(f.processes(), f.handLinks({side}));

    // The port goes away with its link: its entry and the copy's link go too.
    f.graph.process->dropIncomingLink(f.graph.process->findPort(1), side);
    f.step();
    EXPECT_EQ(f.st()->getGroup(0)->entries.count, 1);
    EXPECT_EQ(f.st()->getRouteCount(), 1);
    EXPECT_EQ(f.copy(0, 0, 0)->findPort(1), nullptr);
    test::expectLinksSound(f.processes(), f.handLinks());
}

TEST(CAudioProcessStack, CopiesThatCannotBeMadeLeaveTheInputPassingThrough) {
    // "test:module-def" makes no process.
    StackFixture f("<document><test:module-def name=\"st\" is-stacked=\"true\" is-channel-stack=\"true\" "
                   "stack-param=\"layers\">" +
                       layersParam("2") + "</test:module-def></document>",
                   {{0, 0}, {1, 0}});
    for (double layers : {2.0, 3.0, 1.0}) {
        f.graph.setParam("st.layers", 0, layers);
        const std::vector<Signal> out = f.step();
        ASSERT_EQ(f.st()->getGroupCount(), 1);
        EXPECT_EQ(f.st()->getGroup(0)->layers.count, static_cast<std::int32_t>(layers));
        EXPECT_EQ(f.st()->getRunCount(), 0);
        EXPECT_EQ(f.st()->getRouteCount(), 0);
        expectNear(out[0], f.input(0), 0.0);
        expectNear(out[1], f.input(1), 0.0);
    }
}

TEST(CAudioProcessStack, ResetReachesEveryCopy) {
    StackFixture f(stackDoc(kChannelStack, layersParam("2")), {{0, 0}, {1, 0}});
    f.step();
    f.graph.process->reset();
    ASSERT_EQ(f.st()->getRunCount(), 4);
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_EQ(f.part(f.st()->getRunEntry(i))->resets, 1);
}

TEST(CAudioProcessStack, SettledBlocksDoNotAllocate) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    StackFixture f(stackDoc(kChannelStack, layersParam("3")), {{0, 0}, {1, 0}, {2, 1}});
    f.step(256);
    f.graph.setParam("st.layers", 0, 2);
    f.step(256);
    f.step(256);
    f.graph.sink->recording = false;
    const std::vector<Signal> block{f.input(0, 256), f.input(1, 256), f.input(2, 256)};
    test::CAllocationCounter counter;
    for (int b = 0; b < 200; ++b) f.graph.runBlock(block);
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace qor
