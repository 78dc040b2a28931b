// Whole graphs built from small documents: containers of terminal processes
// running the test modules, fed by one input link and drained by a sink.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioLink.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Audio/TestModulesSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;
using test::link;

// Destination = 2 × source, element by element.
class CDoubleFilter : public CAudioParamFilter {
public:
    std::int32_t minSourceCount() const override { return 1; }
    std::int32_t minDestinationCount() const override { return 1; }
    std::int32_t computeElement(const CParamRecord* sources, std::int32_t group, std::int32_t element,
                                double* out) override {
        out[0] = 2.0 * valueOf(sources[0], group, element);
        return 1;
    }
};

class CDoubleFilterDef : public CAudioParamFilterDef {
public:
    static CObject* create() { return new CDoubleFilterDef; }
    CAudioParamFilter* createFilter() override { return new CDoubleFilter; }
};

void registerGraphTags() {
    test::registerDefCreators();
    test::registerTestModules();
    test::registerCreator("test:filter-double", &CDoubleFilterDef::create);
}

// A gain child with a fixed (local) gain.
std::string gain(const char* name, double g, const char* more = "") {
    return std::string("<test:modGain name=\"") + name + "\" " + more +
           "><audio:param name=\"gain\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" "
           "max-values=\"100\" def-values=\"" +
           std::to_string(g) + "\"/><audio:param-alloc name=\"k\" param-name=\"gain\" index=\"0\"/></test:modGain>";
}

// A gain child whose gain is the global parameter "<container>.<name>.gain".
std::string globalGain(const char* name, double g, const char* more = "") {
    return std::string("<test:modGain name=\"") + name + "\" " + more +
           "><audio:param name=\"gain\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" "
           "min-values=\"0\" max-values=\"100\" def-values=\"" +
           std::to_string(g) + "\"/><audio:param-alloc name=\"k\" param-name=\"gain\" index=\"0\"/></test:modGain>";
}

std::string delay(const char* name, int samples) {
    return std::string("<test:modDelay name=\"") + name +
           "\"><audio:param name=\"delay\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" "
           "max-values=\"63\" def-values=\"" +
           std::to_string(samples) +
           "\"/><audio:param-alloc name=\"k\" param-name=\"delay\" index=\"0\"/></test:modDelay>";
}

std::string container(const std::string& attrs, const std::string& body) {
    return "<document><audio:process-def name=\"main\" " + attrs + ">" + body + "</audio:process-def></document>";
}

Signal halfOffsetRamp(std::size_t n) {
    Signal s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = 0.5 + static_cast<double>(i);
    return s;
}

struct CGraphFixture {
    explicit CGraphFixture(const std::string& doc, std::int32_t channels = 1, double rate = 48000.0) {
        registerGraphTags();
        CError* error = graph.load(doc);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        error = graph.build("main", "main");
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        graph.drain();
        std::vector<test::CTestGraph::CInputChannel> in;
        for (std::int32_t c = 0; c < channels; ++c) in.push_back({c, 0});
        graph.setInput(in, rate);
    }
    CAudioProcess* top() { return dynamic_cast<CAudioProcess*>(graph.process); }
    test::CTestGraph graph;
};

TEST(Graph, ChainsRunInLinkOrderWithinOneBlock) {
    struct Case {
        const char* what;
        std::string doc;
    };
    const Case cases[] = {
        {"auto links", container("is-auto-links=\"true\"", gain("P", 2) + gain("Q", 3) + gain("R", 5))},
        {"explicit links against the document order",
         container("", gain("R", 5) + gain("Q", 3) + gain("P", 2) + link("R", "*") + link("Q", "R") + link("P", "Q") +
                           link("*", "P"))},
        {"a delay in the middle keeps its place",
         container("is-auto-links=\"true\"", gain("P", 2) + delay("D", 1) + gain("Q", 15))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGraphFixture f(c.doc);
        const Signal in = halfOffsetRamp(48);
        f.graph.run({in}, 16);
        const Signal& out = f.graph.sink->channels[0];
        ASSERT_EQ(out.size(), in.size());
        const bool delayed = std::string(c.what).find("delay") != std::string::npos;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const double expected = delayed ? (i >= 1 ? 30.0 * in[i - 1] : 0.0) : 30.0 * in[i];
            EXPECT_DOUBLE_EQ(out[i], expected) << i;
        }
        EXPECT_TRUE(f.top()->isSequenceComplete());
    }
}

TEST(Graph, LinksIntoOneChannelMixByTheConsumersMode) {
    struct Case {
        const char* mode;
        double expected;  // for an input of -1: sources -2 and -3
    };
    const Case cases[] = {{"", -5.0}, {"input-combo-mode=\"avg\"", -2.5}, {"input-combo-mode=\"max\"", -2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CGraphFixture f(container("", gain("A", 2) + gain("B", 3) + gain("C", 1, c.mode) + link("*", "A") +
                                          link("*", "B") + link("A", "C") + link("B", "C") + link("C", "*")));
        f.graph.run({Signal(32, -1.0)}, 16);
        EXPECT_EQ(f.graph.sink->channels[0], Signal(32, c.expected));
    }
}

TEST(Graph, ASecondPortReachesTheModuleThatAsksForIt) {
    CGraphFixture f(container("", gain("A", 2) + gain("B", 3) + "<test:modSum name=\"S\"/>" + link("*", "A") +
                                      link("*", "B") + link("A", "S") + link("B", "S/1") + link("S", "*")),
                    2);
    f.graph.run({Signal(16, 1.0), Signal(16, 10.0)}, 8);
    EXPECT_EQ(f.graph.sink->channels[0], Signal(16, 5.0));
    EXPECT_EQ(f.graph.sink->channels[1], Signal(16, 50.0));
}

TEST(Graph, ParallelBranchesOfDifferentLatencyArriveAligned) {
    // D delays by 3 and says so; the direct branch is delayed to match.
    CGraphFixture f(container("", delay("D", 3) + gain("G", 1) + gain("C", 1) + link("*", "D") + link("*", "G") +
                                      link("D", "C") + link("G", "C") + link("C", "*")));
    Signal impulse(64, 0.0);
    impulse[5] = 1.0;
    f.graph.run({impulse}, 16);
    const Signal& out = f.graph.sink->channels[0];
    ASSERT_EQ(out.size(), 64u);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_DOUBLE_EQ(out[i], i == 8 ? 2.0 : 0.0) << i;
    EXPECT_EQ(f.graph.sink->lastLatency[0], 3);
}

TEST(Graph, BypassStateTakesAChildOutOfTheChainAndBack) {
    CGraphFixture f(container(
        "is-auto-links=\"true\"",
        "<audio:param name=\"bypass\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" "
        "max-values=\"1\" def-values=\"0\"/>"
        "<audio:process-bypass-state name=\"bs\" id=\"1\" param=\"bypass\" value=\"1\"/>" +
            gain("P", 2) + gain("Q", 3, "bypass-state-id=\"1\"") + gain("R", 5)));
    const Signal in = halfOffsetRamp(16);
    f.graph.run({in}, 16);
    f.graph.setParam("main.bypass", 0, 1.0);
    f.graph.run({in}, 16);
    f.graph.setParam("main.bypass", 0, 0.0);
    f.graph.run({in}, 16);
    const Signal& out = f.graph.sink->channels[0];
    ASSERT_EQ(out.size(), 48u);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(out[i], 30.0 * in[i]);
        EXPECT_DOUBLE_EQ(out[16 + i], 10.0 * in[i]);
        EXPECT_DOUBLE_EQ(out[32 + i], 30.0 * in[i]);
    }
}

// A state with a hold turns on only after its condition has held that long
// (96 samples here: 6 blocks, and the timer may see one or two more), a
// shorter pulse does nothing, and it turns off in the block that ends it.
TEST(Graph, BypassStateWithAHoldWaitsForItAndEndsAtOnce) {
    CGraphFixture f(container(
        "is-auto-links=\"true\"",
        "<audio:param name=\"bypass\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" "
        "max-values=\"1\" def-values=\"0\"/>"
        "<audio:process-bypass-state name=\"bs\" id=\"1\" param=\"bypass\" value=\"1\" hold=\"0.002\"/>" +
            gain("P", 2) + gain("Q", 3, "bypass-state-id=\"1\"") + gain("R", 5)));
    const std::int32_t kBlocks = 30;
    std::vector<double> bypass(kBlocks, 0.0);
    std::fill(bypass.begin() + 2, bypass.begin() + 5, 1.0);    // 3 blocks: too short
    std::fill(bypass.begin() + 6, bypass.begin() + 12, 1.0);   // exactly the hold: ends before the timer
    std::fill(bypass.begin() + 14, bypass.begin() + 25, 1.0);  // long enough
    for (std::int32_t b = 0; b < kBlocks; ++b) {
        if (b == 0 || bypass[b] != bypass[b - 1]) f.graph.setParam("main.bypass", 0, bypass[b]);
        f.graph.run({Signal(16, 1.0)}, 16);
    }
    const Signal& out = f.graph.sink->channels[0];
    ASSERT_EQ(out.size(), 16u * kBlocks);
    std::int32_t firstBypassed = -1;
    for (std::int32_t b = 0; b < kBlocks; ++b) {
        const double level = out[16 * b];
        for (std::int32_t i = 1; i < 16; ++i) ASSERT_EQ(out[16 * b + i], level) << "block " << b;
        if (level == 10.0 && firstBypassed < 0) firstBypassed = b;
        if (b < 14 || b >= 25) {
            EXPECT_EQ(level, 30.0) << "block " << b;
        }
    }
    EXPECT_GE(firstBypassed, 14 + 6);
    EXPECT_LE(firstBypassed, 14 + 8);
    for (std::int32_t b = firstBypassed; b < 25; ++b) EXPECT_EQ(out[16 * b], 10.0) << "block " << b;
}

// A child that names a state as "rest-state-id" keeps running and keeps its
// links; it is only told, in the block the state turns on and off (after its
// hold), that it may rest.
TEST(Graph, RestStateTellsItsChildWithoutCuttingIt) {
    CGraphFixture f(container(
        "is-auto-links=\"true\"",
        "<audio:param name=\"wet\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" "
        "max-values=\"1\" def-values=\"0\"/>"
        "<audio:process-bypass-state name=\"bs\" id=\"1\" param=\"wet\" value=\"1\" hold=\"0.001\"/>" +
            gain("P", 2) + gain("Q", 3, "rest-state-id=\"1\"") + gain("R", 5)));
    auto requested = [&] { return f.top()->findChild("Q")->process->restRequested; };
    f.graph.run({Signal(16, 1.0)}, 16);
    EXPECT_FALSE(requested());
    f.graph.setParam("main.wet", 0, 1.0);
    f.graph.run({Signal(16, 1.0)}, 16);
    EXPECT_FALSE(requested()) << "before the hold";
    for (std::int32_t b = 0; b < 6; ++b) f.graph.run({Signal(16, 1.0)}, 16);
    EXPECT_TRUE(requested());
    EXPECT_EQ(f.graph.sink->channels[0].back(), 30.0);
    f.graph.setParam("main.wet", 0, 0.0);
    f.graph.run({Signal(16, 1.0)}, 16);
    EXPECT_FALSE(requested());
}

// With "groups-of", the state needs its condition at every channel group
// of that child: one of two groups bypassed is not enough.
TEST(Graph, BypassStateForEveryGroupOfAChildWaitsForAllOfThem) {
    CGraphFixture f(container(
                        "is-auto-links=\"true\"",
                        "<audio:param name=\"bypass\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" "
                        "min-values=\"0\" max-values=\"1\" def-values=\"0\"/>"
                        "<audio:process-bypass-state name=\"bs\" id=\"1\" param=\"bypass\" value=\"1\" hold=\"0.001\" "
                        "groups-of=\"R\"/>" +
                            gain("P", 2) + gain("Q", 3, "bypass-state-id=\"1\"") + gain("R", 5)),
                    2);
    f.graph.setInput({{0, 0}, {1, 1}}, 48000.0);
    auto level = [&] {
        f.graph.sink->channels[0].clear();
        f.graph.sink->channels[1].clear();
        for (std::int32_t b = 0; b < 8; ++b) f.graph.run({Signal(16, 1.0), Signal(16, 1.0)}, 16);
        return std::make_pair(f.graph.sink->channels[0].back(), f.graph.sink->channels[1].back());
    };
    f.graph.setParam("main.bypass", 0, 1.0);
    EXPECT_EQ(level(), std::make_pair(30.0, 30.0)) << "group 1 is not bypassed";
    f.graph.setParam("main.bypass", 1, 1.0);
    EXPECT_EQ(level(), std::make_pair(10.0, 10.0));
    f.graph.setParam("main.bypass", 0, 0.0);
    EXPECT_EQ(level(), std::make_pair(30.0, 30.0));
}

TEST(Graph, SmoothReplacementInsideAGraphHasNoStepBeyondTheCrossfade) {
    CGraphFixture f(container("is-auto-links=\"true\"",
                              gain("P", 1) + globalGain("S", 1, "is-smooth-update=\"true\" xfade-length=\"0.002\"") +
                                  gain("R", 1)),
                    1, 48000.0);  // 96 crossfade samples
    const std::size_t total = 48 * 64;
    Signal sine(total);
    for (std::size_t i = 0; i < total; ++i) {
        sine[i] = std::sin(2.0 * std::numbers::pi * 100.0 * static_cast<double>(i) / 48000.0);
    }
    Signal block(64);
    for (std::size_t b = 0; b < 48; ++b) {
        if (b == 10) f.graph.setParam("main.S.gain", 0, 4.0);
        if (b == 11) f.graph.setParam("main.S.gain", 0, 0.5);  // during the first crossfade
        const auto from = sine.begin() + static_cast<std::ptrdiff_t>(b * 64);
        std::copy(from, from + 64, block.begin());
        f.graph.drain();
        f.graph.runBlock({block});
    }
    const Signal& out = f.graph.sink->channels[0];
    ASSERT_EQ(out.size(), total);
    // The signal itself moves by at most 2π·100/48000 per sample; a gain of
    // 4 and the crossfade's own slope (π/96 of the gain step) add to it.
    double worst = 0.0;
    for (std::size_t i = 1; i < total; ++i) worst = std::max(worst, std::fabs(out[i] - out[i - 1]));
    const double bound = 4.0 * 2.0 * std::numbers::pi * 100.0 / 48000.0 + 3.5 * std::numbers::pi / 96.0;
    EXPECT_LE(worst, bound);
    for (std::size_t i = total - 64; i < total; ++i) EXPECT_NEAR(out[i], 0.5 * sine[i], 1e-12);
}

TEST(Graph, FilterDerivesAModuleParameterInsideTheChange) {
    CGraphFixture f(container(
        "is-auto-links=\"true\"",
        "<audio:param name=\"amount\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" "
        "max-values=\"100\" def-values=\"1\"/>"
        "<test:filter-double name=\"f\" src=\"amount\" dst=\"P.gain\"/>" +
            globalGain("P", 1)));
    f.graph.run({Signal(16, 1.0)}, 16);
    f.graph.setParam("main.amount", 0, 3.0);
    EXPECT_EQ(f.graph.param("main.P.gain")->getValues().getValue(0, 0), 6.0);
    f.graph.run({Signal(16, 1.0)}, 16);
    EXPECT_EQ(f.graph.sink->channels[0].back(), 6.0);
}

TEST(Graph, RunningABuiltGraphAllocatesNothing) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    CGraphFixture f(container("", gain("A", 2) + delay("D", 2) +
                                      globalGain("S", 1, "is-smooth-update=\"true\" xfade-length=\"0.001\"") +
                                      gain("C", 1, "input-combo-mode=\"avg\"") + link("*", "A") + link("*", "D") +
                                      link("A", "S") + link("S", "C") + link("D", "C") + link("C", "*")),
                    2);
    f.graph.sink->recording = false;
    const std::int32_t lengths[] = {64, 512, 100, 511, 1};
    std::vector<Signal> block(2);
    auto runOne = [&](std::int32_t n, std::int64_t* allocations) {
        for (Signal& s : block) s.assign(static_cast<std::size_t>(n), 0.25);
        f.graph.drain();
        // The input buffers are the host side's; only the graph is measured.
        for (std::int32_t c = 0; c < 2; ++c) {
            double* buffer = allocBlockBuffer(f.graph.row, n * 8);
            std::fill(buffer, buffer + n, 0.25);
            f.graph.input->putData(c, buffer);
        }
        f.graph.input->blockLength = n;
        test::CAllocationCounter counter;
        f.graph.process->processBlock();
        f.graph.sink->processBlock();
        if (allocations) *allocations += counter.count();
    };
    // Warm-up: a smooth change with its crossfade at every block length, so
    // the spare module exists and the lists hold what a crossfade needs.
    for (int round = 0; round < 2; ++round) {
        for (std::int32_t n : lengths) {
            f.graph.setParam("main.S.gain", 0, round + 2.0);
            for (int i = 0; i < 4; ++i) runOne(n, nullptr);
        }
    }
    std::int64_t allocations = 0;
    for (int b = 0; b < 600; ++b) {
        if (b % 50 == 0) f.graph.setParam("main.S.gain", 0, 1.0 + (b / 50) % 3);
        runOne(lengths[b % 5], &allocations);
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(f.graph.row->refusedReleases, 0);
}

}  // namespace
}  // namespace qor
