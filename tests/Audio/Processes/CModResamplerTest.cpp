#include "Audio/Processes/CModResampler.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Audio/Processes/ModuleTestSupport.h"
#include "Audio/RegistryTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

std::string delayDef(const char* name, std::int32_t samples) {
    return std::string("<test:modDelay name=\"") + name +
           "\"><audio:param name=\"delay\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" "
           "max-values=\"63\" def-values=\"" +
           std::to_string(samples) + "\"/><audio:param-alloc name=\"k\" param-name=\"delay\" index=\"0\"/></test:modDelay>";
}

// The shared root's templates: the real rate changers, and delays of 1, 2
// and 3 samples as the steep up, steep down and soft filters, so latencies
// tell which filter sits where. `soft` replaces the soft filter. They go
// into the shared root's "audio" object, which the graph made already.
std::string templates(const std::string& soft = delayDef("modResamplerFilterSoft", 3)) {
    return "<document>"
           "<audio:modInterpolator name=\"modUpsamplerInterpolator\"/>"
           "<audio:modDecimator name=\"modDownsamplerDecimator\"/>" +
           delayDef("modUpsamplerFilterSteep", 1) + delayDef("modDownsamplerFilterSteep", 2) + soft +
           "</document>";
}

struct CResamplerGraph {
    // With `bound` keys 0 and 1 are the global parameters proc.k0 and proc.k1.
    // `kind` replaces the direction's attribute ("is-round-trip=...", say).
    explicit CResamplerGraph(bool up, bool bound = true, const std::string& shared = templates(),
                             const char* kind = nullptr) {
        test::registerModuleTags();
        test::registerDefCreators();
        CError* error = test::loadDocument(g.graph.scope.root->findChild("audio"), shared);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        std::vector<test::CKey> keys;
        if (bound) keys = {{0, "1"}, {1, "0"}};
        g.build(test::moduleDoc("audio:modResampler", keys, kind ? kind : up ? "is-upsampler=\"true\"" : ""));
        g.graph.setInput({{0, 0}, {1, 0}}, 48000.0);
    }
    CModResampler* resampler() { return dynamic_cast<CModResampler*>(g.graph.process); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < resampler()->getCount(); ++i) out.emplace_back(resampler()->getEntry(i).name.c_str());
        return out;
    }
    void block(std::int32_t n = 16) {
        Signal x(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.25 + static_cast<double>(mTime++ % 97);
        g.graph.drain();
        g.graph.runBlock({x, x});
    }
    test::CTestDelayModule* filterModule(std::int32_t entry) {
        auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(resampler()->getEntry(entry).process);
        return terminal ? dynamic_cast<test::CTestDelayModule*>(terminal->getEntry(0)->module) : nullptr;
    }
    test::CModuleGraph g;
    std::int64_t mTime = 0;
};

TEST(CModResampler, StageCountFollowsTheKeys) {
    struct Case {
        const char* what;
        bool bound;
        double k0, k1;
        std::int32_t children;
    };
    const Case cases[] = {
        {"both unbound", false, 0, 0, 0},
        {"k0 = 1", true, 1, 0, 0},
        {"k0 = 3", true, 3, 0, 4},
        {"k0 = 2.5 rounds to 3", true, 2.5, 0, 4},
        {"k0 = 0, k1 = -2", true, 0, -2, 4},
        {"k0 = 2, k1 = -3: a negative k1 counts", true, 2, -3, 6},
        {"k0 = -1: a negative count is none", true, -1, 0, 0},
        {"k0 = -1.6, k1 = 5", true, -1.6, 5, 0},
        {"a stray k0 is capped", true, 1e9, 0, 2 * CModResampler::kMaxStages},
    };
    for (bool up : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (up ? ", up" : ", down"));
            CResamplerGraph f(up, c.bound);
            if (c.bound) {
                f.g.set(0, c.k0);
                f.g.set(1, c.k1);
            }
            // One sample: the capped chain still runs 2^16 at its end.
            f.block(1);
            EXPECT_EQ(f.resampler()->getCount(), c.children);
            EXPECT_EQ(f.resampler()->isUpsampler(), up);
        }
    }
}

TEST(CModResampler, ChildrenAreNumberedInOrderOfCreation) {
    CResamplerGraph up(true);
    up.g.set(0, 3);
    up.block();
    EXPECT_EQ(up.names(), (std::vector<std::string>{"proc.modInterpInterp0", "proc.modFilter1",
                                                     "proc.modInterpInterp2", "proc.modFilter3"}));
    // Shrinking keeps the pair, and growing again takes it back, names and all.
    up.g.set(0, 2);
    up.block();
    up.g.set(0, 3);
    up.block();
    EXPECT_EQ(up.names(), (std::vector<std::string>{"proc.modInterpInterp0", "proc.modFilter1",
                                                     "proc.modInterpInterp2", "proc.modFilter3"}));

    // Downwards each pair goes in front: filter, then decimator.
    CResamplerGraph down(false);
    down.g.set(0, 3);
    down.block();
    EXPECT_EQ(down.names(), (std::vector<std::string>{"proc.modFilter3", "proc.modInterpDecim2", "proc.modFilter1",
                                                       "proc.modInterpDecim0"}));
}

// A round trip chains the up pairs, then the down pairs; a stage comes and
// goes where the two chains meet, so the outer pairs keep their children
// (and names), and the rate comes back to the input's.
TEST(CModResampler, RoundTripGrowsAndShrinksWhereItsChainsMeet) {
    CResamplerGraph f(true, true, templates(), "is-round-trip=\"true\"");
    const std::vector<std::string> one = {"proc.modInterpInterp0", "proc.modFilter1", "proc.modFilter3",
                                          "proc.modInterpDecim2"};
    const std::vector<std::string> two = {"proc.modInterpInterp0", "proc.modFilter1", "proc.modInterpInterp4",
                                          "proc.modFilter5",       "proc.modFilter7", "proc.modInterpDecim6",
                                          "proc.modFilter3",       "proc.modInterpDecim2"};
    struct Step {
        std::int32_t stages;
        const std::vector<std::string>* names;
        std::int32_t latency;  // delays 1 (steep up), 3 (soft), 2 (steep down)
    };
    const Step steps[] = {{2, &two, 3}, {1, &one, 2}, {2, &two, 3}, {0, nullptr, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.stages << " stages");
        f.g.set(0, step.stages + 1);
        f.g.graph.sink->channels[0].clear();
        f.block();
        if (step.names) {
            EXPECT_EQ(f.names(), *step.names);
        } else {
            EXPECT_EQ(f.resampler()->getCount(), 0);
        }
        EXPECT_FALSE(f.resampler()->isUpsampler());
        EXPECT_EQ(f.g.graph.sink->inputRate, 48000.0);
        EXPECT_EQ(f.g.graph.sink->lastLatency[0], step.latency);
        EXPECT_EQ(f.g.graph.sink->channels[0].size(), 16u);
    }
}

// Rate and latency at the output: interpolators double, decimators halve
// (rounding an odd latency up), the filters add 1 (steep up), 2 (steep
// down) or 3 (soft).
TEST(CModResampler, ChainsCarryRateAndLatencyToTheOutput) {
    struct Case {
        bool up;
        std::int32_t stages;
        std::int32_t inLatency;
        double rate;
        std::int32_t latency;
        std::size_t samples;  // per 16 in
    };
    const Case cases[] = {
        {true, 0, 5, 48000, 5, 16},    {true, 1, 5, 96000, 11, 32},    {true, 2, 0, 192000, 5, 64},
        {true, 2, 3, 192000, 17, 64},  {false, 1, 0, 24000, 1, 8},     {false, 2, 0, 12000, 2, 4},
        {false, 2, 4, 12000, 3, 4},    {false, 3, 0, 6000, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.up ? "up" : "down") << " by 2^" << c.stages << ", latency "
                                        << c.inLatency);
        CResamplerGraph f(c.up);
        f.g.graph.setInput({{0, 0}, {1, 0}}, 48000.0, c.inLatency);
        f.g.set(0, c.stages + 1);
        for (int b = 0; b < 4; ++b) f.block();
        const test::CTestSink& sink = *f.g.graph.sink;
        EXPECT_EQ(sink.inputRate, c.rate);
        EXPECT_EQ(sink.lastLatency[0], c.latency);
        EXPECT_EQ(sink.lastLatency[1], c.latency);
        EXPECT_EQ(sink.channels[0].size(), 4 * c.samples);
    }
}

// Up by 2^s: the chain's order is interpolator, steep filter, interpolator,
// soft filter; a constant comes out as that constant times 2^s.
TEST(CModResampler, UpsamplerChainOrderShowsInItsOutput) {
    CResamplerGraph f(true);
    f.g.set(0, 3);
    f.g.graph.run({Signal(64, 1.0), Signal(64, 1.0)}, 16);
    const Signal& out = f.g.graph.sink->channels[0];
    ASSERT_EQ(out.size(), 256u);
    // Input 1 -> [2, 0] per sample -> delayed 1 -> [0, 2] -> [0, 0, 4, 0]
    // per input sample -> delayed 3: 4 at every index 4i + 5.
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i % 4 == 1 && i >= 5 ? 4.0 : 0.0) << i;
}

TEST(CModResampler, ShrinkingKeepsTheSurvivingPairWithItsState) {
    struct Case {
        bool up;
        std::int32_t keptFrom;  // index of the surviving pair before the shrink
    };
    for (const Case c : {Case{true, 0}, Case{false, 2}}) {
        SCOPED_TRACE(c.up ? "up" : "down");
        CResamplerGraph f(c.up);
        f.g.set(0, 3);
        for (int b = 0; b < 8; ++b) f.block();
        ASSERT_EQ(f.resampler()->getCount(), 4);
        const std::int32_t filter = c.up ? c.keptFrom + 1 : c.keptFrom;
        CAudioProcessBase* kept[2] = {f.resampler()->getEntry(c.keptFrom).process,
                                      f.resampler()->getEntry(c.keptFrom + 1).process};
        const std::string keptNames[2] = {f.resampler()->getEntry(c.keptFrom).name.c_str(),
                                          f.resampler()->getEntry(c.keptFrom + 1).name.c_str()};
        test::CTestDelayModule* module = f.filterModule(filter);
        ASSERT_NE(module, nullptr);
        const std::vector<double> history(module->ring[0], module->ring[0] + test::CTestDelayModule::kRing);
        const std::int32_t writePos = module->writePos;
        ASSERT_NE(*std::max_element(history.begin(), history.end()), 0.0);

        f.g.set(0, 2);
        f.block(8);
        ASSERT_EQ(f.resampler()->getCount(), 2);
        for (std::int32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(f.resampler()->getEntry(i).process, kept[i]);
            EXPECT_EQ(f.resampler()->getEntry(i).name.c_str(), keptNames[i]);
        }
        // The block after the shrink wrote 8 (down) or 16 (up) samples; the
        // older history is still there.
        EXPECT_EQ(f.filterModule(c.up ? 1 : 0), module);
        const std::int32_t written = (module->writePos - writePos) & (test::CTestDelayModule::kRing - 1);
        for (std::int32_t k = written; k < test::CTestDelayModule::kRing; ++k) {
            const std::int32_t at = (writePos + k) & (test::CTestDelayModule::kRing - 1);
            EXPECT_EQ(module->ring[0][at], history[static_cast<std::size_t>(at)]) << at;
        }
        EXPECT_EQ(f.g.graph.sink->inputRate, c.up ? 96000.0 : 24000.0);
    }
}

TEST(CModResampler, MissingTemplateFailsCreationWithTheLookupError) {
    test::registerModuleTags();
    test::registerDefCreators();
    test::CTestGraph graph;
    CError* error = test::loadDocument(graph.scope.root->findChild("audio"), templates(""));
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    error = graph.load(test::moduleDoc("audio:modResampler", {}, "is-upsampler=\"true\""));
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    error = graph.build("mod", "proc");
    const std::vector<std::string> lines = test::takeLines(error);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("shared::audio.modResamplerFilterSoft"), std::string::npos) << lines[0];
    bool located = false;
    for (const std::string& line : lines) located = located || line.find("Audio/Processes/CModResampler") != std::string::npos;
    EXPECT_TRUE(located);
    EXPECT_EQ(graph.process, nullptr);
}

// A soft filter whose process cannot be made: growth stops with the first
// pair, the error is logged once per update, and the next change retries.
TEST(CModResampler, ChildThatCannotBeMadeStopsTheGrowthForThisUpdate) {
    test::registerDefCreators();
    test::CLogCapture log;
    CResamplerGraph f(true, true, templates("<test:module-def name=\"modResamplerFilterSoft\"/>"));
    auto failures = [&] {
        const std::string text = log.text();
        std::size_t n = 0;
        for (std::size_t at = text.find("Unable to create audio process"); at != std::string::npos;
             at = text.find("Unable to create audio process", at + 1)) {
            ++n;
        }
        return n;
    };
    f.g.set(0, 3);
    f.block();
    EXPECT_EQ(f.names(), (std::vector<std::string>{"proc.modInterpInterp0", "proc.modFilter1"}));
    EXPECT_EQ(failures(), 1u);
    f.block();
    EXPECT_EQ(failures(), 1u);
    EXPECT_EQ(f.g.graph.sink->inputRate, 96000.0);

    f.g.set(0, 4);
    f.block();
    EXPECT_EQ(f.resampler()->getCount(), 2);
    EXPECT_EQ(failures(), 2u);
}

TEST(CModResampler, RunningChainsAllocateNothing) {
    for (bool up : {true, false}) {
        SCOPED_TRACE(up ? "up" : "down");
        CResamplerGraph f(up);
        f.g.set(0, 3);
        EXPECT_EQ(test::countAllocations(f.g.graph, 64), 0);
    }
}

}  // namespace
}  // namespace qor
