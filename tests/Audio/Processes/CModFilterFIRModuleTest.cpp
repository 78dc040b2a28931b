#include "Audio/Processes/CModFilterFIRModule.h"

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CPartitionedConvolver.h"
#include "Audio/ConvolutionTestSupport.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CFilterProgram.h"
#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/Processes/CModFilterFIRDef.h"
#include "Audio/RegistryTestSupport.h"
#include "Audio/Processes/CDirectFIR.h"
#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

// What the stand-in designer hands every module it rebuilds, and what it
// was handed: the argument values of element 0 and the point values.
struct CDesign {
    Signal taps;
    std::int32_t programLatency = 0;
    bool valid = false;
    Signal arguments;
    const double* points = nullptr;
};
CDesign gDesign;

// The FIR module with a fixed design in place of the generators.
class CFixedDesignFIRModule : public CModFilterFIRModule {
public:
    void updateParams() override {
        CModFilterFIRModule::updateParams();
        gDesign.valid = argumentsValid();
        if (gDesign.valid) {
            gDesign.points = prepareArguments();
            readArguments(0);
            gDesign.arguments.assign(getArgumentValues(), getArgumentValues() + getArgumentValueCount());
        }
        applyKernel(gDesign.taps.data(), static_cast<std::int32_t>(gDesign.taps.size()), gDesign.programLatency);
    }
};

constexpr std::int32_t kInputLatency = 3;

struct CFIR {
    // `latencyKey` null leaves "latency" unbound.
    CFIR(const Signal& taps, bool zeroLatency, const char* latencyKey = nullptr, std::int32_t programLatency = 0) {
        test::initFftDispatch();
        test::registerModuleTags();
        test::registerCreator("test:modFixedFIR", &test::CTestModuleDefOf<CFixedDesignFIRModule>::create);
        gDesign = CDesign{taps, programLatency, false, {}, nullptr};
        std::vector<test::CKey> keys;
        if (latencyKey) keys.push_back({CModFilterFIRModule::kLatency, latencyKey});
        g.build(test::moduleDoc("test:modFixedFIR", keys, zeroLatency ? "is-zero-latency=\"true\"" : ""));
        g.graph.setInput({{0, 0}, {1, 0}}, 48000.0, kInputLatency);
    }
    std::vector<Signal> run(const std::vector<Signal>& in, std::int32_t block) {
        for (Signal& s : g.graph.sink->channels) s.clear();
        g.graph.run(in, block);
        return {g.graph.sink->channels[0], g.graph.sink->channels[1]};
    }
    CFixedDesignFIRModule* module(std::int32_t channel) { return g.module<CFixedDesignFIRModule>(channel); }
    std::int32_t latency(std::int32_t channel) const { return g.graph.sink->lastLatency[channel]; }

    test::CModuleGraph g;
};

// y delayed by `delay` samples (zeros in front), cut to x's length.
Signal delayed(const Signal& y, std::int32_t delay) {
    Signal out(y.size(), 0.0);
    for (std::size_t i = static_cast<std::size_t>(delay); i < y.size(); ++i) out[i] = y[i - static_cast<std::size_t>(delay)];
    return out;
}

// A signal that starts from silence, so the warm start is a silent past.
Signal quietStart(std::size_t n, std::uint32_t seed) {
    Signal x = test::randomSignal(n, seed);
    x[0] = 0.0;
    return x;
}

void expectClose(const Signal& actual, const Signal& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) ASSERT_NEAR(actual[i], expected[i], tolerance) << "sample " << i;
}

TEST(CModFilterFIRModule, LatencyKeyGivesTheConvolverBlockWithinItsRange) {
    const struct {
        double key;
        std::int32_t log2;
    } cases[] = {{7, 7}, {6.5, 7}, {6.49, 6}, {4, 4}, {3, 4}, {-2, 4}, {14, 14}, {15, 14}, {1e12, 4}, {NAN, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(CModFilterFIRModule::latencyLog2(c.key), c.log2);
    }
}

TEST(CModFilterFIRModule, DelayedModeFiltersBehindTheBlockSizeAndReportsIt) {
    const Signal h = test::randomSignal(300, 1);
    const Signal x = quietStart(3000, 2);
    const Signal full = test::referenceConvolution(h, x);
    const double tolerance = 1e-12 * test::absSum(h);
    const struct {
        const char* latencyKey;
        std::int32_t delay;
    } cases[] = {{nullptr, 128}, {"9", 512}, {"2", 16}, {"20", 16384}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.latencyKey ? c.latencyKey : "unbound");
        CFIR fir(h, false, c.latencyKey, 5);
        const std::vector<Signal> y = fir.run({x, x}, 100);
        for (std::int32_t ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(fir.latency(ch), kInputLatency + 5 + c.delay);
            ASSERT_NE(fir.module(ch)->getConvolver(0), nullptr);
            EXPECT_EQ(fir.module(ch)->getConvolver(0)->getLatency(), c.delay);
            EXPECT_EQ(fir.module(ch)->getDirect(0), nullptr);
            expectClose(y[static_cast<std::size_t>(ch)], delayed(full, c.delay), tolerance);
        }
    }
}

TEST(CModFilterFIRModule, ZeroLatencyModeSplitsTheKernelBehindADirectHead) {
    const struct {
        std::int32_t taps;
        std::int32_t directTaps;
        std::int32_t convolverTaps;
    } cases[] = {{40, 40, 0}, {64, 64, 0}, {65, 64, 1}, {1000, 64, 936}};
    const Signal x = quietStart(2500, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.taps);
        const Signal h = test::randomSignal(static_cast<std::size_t>(c.taps), 4);
        CFIR fir(h, true, "9", 2);
        const std::vector<Signal> y = fir.run({x, x}, 77);
        const CModFilterFIRModule* module = fir.module(1);
        ASSERT_NE(module->getDirect(0), nullptr);
        EXPECT_EQ(module->getDirect(0)->getTapCount(), c.directTaps);
        if (c.convolverTaps == 0) {
            EXPECT_EQ(module->getConvolver(0), nullptr);
        } else {
            ASSERT_NE(module->getConvolver(0), nullptr);
            EXPECT_EQ(module->getConvolver(0)->getLatency(), CModFilterFIRModule::kDirectTaps);
        }
        EXPECT_EQ(fir.latency(1), kInputLatency + 2) << "the design's latency only";
        expectClose(y[1], test::referenceConvolution(h, x), 1e-12 * test::absSum(h));
    }
}

TEST(CModFilterFIRModule, ConstantInputAfterResetGivesTheTapSumFromTheFirstSample) {
    const Signal h = test::randomSignal(1000, 5);
    const double sum = std::accumulate(h.begin(), h.end(), 0.0);
    for (bool zeroLatency : {false, true}) {
        SCOPED_TRACE(zeroLatency ? "zero latency" : "delayed");
        CFIR fir(h, zeroLatency);
        const std::vector<Signal> y = fir.run({Signal(1500, 0.25), Signal(1500, -2.0)}, 64);
        for (std::size_t i = 0; i < y[0].size(); ++i) {
            ASSERT_NEAR(y[0][i], 0.25 * sum, 1e-12 * test::absSum(h)) << i;
            ASSERT_NEAR(y[1][i], -2.0 * sum, 1e-11 * test::absSum(h)) << i;
        }
    }
}

// An empty design (several tap lists the module cannot combine) must not
// claim a delay it does not apply, nor build a head without taps.
TEST(CModFilterFIRModule, WithoutTapsEveryChannelPassesItsInputOnUndelayed) {
    for (bool zeroLatency : {false, true}) {
        SCOPED_TRACE(zeroLatency ? "zero latency" : "delayed");
        CFIR fir({}, zeroLatency, nullptr, 7);
        const std::vector<Signal> y = fir.run({Signal(16, 1.0), Signal(16, 2.0)}, 16);
        for (std::int32_t ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(fir.g.graph.sink->lastData[ch], fir.g.graph.inputData[ch]);
            EXPECT_EQ(fir.latency(ch), kInputLatency);
            EXPECT_EQ(fir.module(ch)->getDirect(0), nullptr);
            EXPECT_EQ(fir.module(ch)->getConvolver(0), nullptr);
        }
        EXPECT_EQ(y[1], Signal(16, 2.0));
    }
}

// Writes `values` (points of `size` values each) into group 0 of a parameter.
void setPoints(test::CTestGraph& graph, const char* fullName, std::int32_t size, const Signal& values) {
    CAudioParam* param = graph.param(fullName);
    ASSERT_NE(param, nullptr) << fullName;
    CAudioParamChange change;
    change.group = 0;
    change.count = static_cast<std::int32_t>(values.size()) / size;
    change.truncate = true;
    change.source = param;
    change.elementSize = size;
    change.dataType = CAudioParamChange::kFloat;
    change.singleGroup = param->getValues().isSingleGroup();
    change.singleElement = param->getValues().isSingleElement();
    change.values = values.data();
    EXPECT_TRUE(param->setValues(change, nullptr, nullptr)) << fullName;
}

std::string argumentParam(const char* name, std::int32_t size, const char* defValues) {
    std::string range(size == 1 ? "-1e12" : "-1e12 -1e12");
    return std::string("<audio:param name=\"") + name + "\" is-global=\"true\" element-size=\"" + std::to_string(size) +
           "\" converter=\"cvt.lin\" converter2=\"cvt.lin\" min-values=\"" + range + "\" max-values=\"" +
           (size == 1 ? "1e12" : "1e12 1e12") + "\" def-values=\"" + defValues + "\"/>";
}

std::string argumentAlloc(const char* name, std::int32_t key) {
    return std::string("<audio:param-alloc name=\"a") + std::to_string(key) + "\" param-name=\"" + name +
           "\" index=\"" + std::to_string(key) + "\" use-all-groups=\"true\"/>";
}

// Generator arguments follow the key order whatever their names; the point
// lists get counts, the first its point size, and reach the designer as one
// run of values.
TEST(CModFilterFIRModule, ArgumentsAreNamedSlotsWithThePointListsDescribed) {
    test::initFftDispatch();
    test::registerModuleTags();
    test::registerCreator("test:modFixedFIR", &test::CTestModuleDefOf<CFixedDesignFIRModule>::create);
    gDesign = CDesign{{0.5}, 0, false, {}, nullptr};
    std::string children = argumentParam("latency", 1, "5") + argumentParam("points2", 2, "0 0") +
                           argumentParam("cutoff", 1, "1000,2000") + argumentParam("points", 2, "0 0") +
                           argumentParam("gain", 1, "-3");
    children += argumentAlloc("latency", CModFilterFIRModule::kLatency) + argumentAlloc("cutoff", 4) +
                argumentAlloc("points", 5) + argumentAlloc("points2", 7) + argumentAlloc("gain", 9);
    test::CModuleGraph g;
    g.build(test::moduleDoc("test:modFixedFIR", {}, "", children.c_str()));
    g.graph.setInput({{0, 0}}, 48000.0);
    setPoints(g.graph, "proc.points", 2, {1, 2, 3, 4, 5, 6});
    setPoints(g.graph, "proc.points2", 2, {7, 8});
    g.graph.run({Signal(8, 1.0)}, 8);

    const CModFilterFIRModule* module = g.module<CModFilterFIRModule>();
    ASSERT_NE(module, nullptr);
    const struct {
        const char* name;
        std::int32_t slot;
        double value;
    } slots[] = {{"cutoff", 0, 1000}, {"points", 1, 1},        {"points2", 2, 7},       {"gain", 3, -3},
                 {"element-size", 4, 2}, {"element-count", 5, 3}, {"element-count2", 6, 1}};
    EXPECT_EQ(module->getArgumentMap().count(), 7);
    EXPECT_EQ(module->getBoundArgumentCount(), 4);
    ASSERT_TRUE(gDesign.valid);
    ASSERT_EQ(gDesign.arguments.size(), 7u);
    for (const auto& c : slots) {
        SCOPED_TRACE(c.name);
        const auto* node = module->getArgumentMap().find(c.name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->value, c.slot);
        EXPECT_EQ(gDesign.arguments[static_cast<std::size_t>(c.slot)], c.value);
    }
    EXPECT_EQ(module->getArgumentMap().find("latency"), nullptr) << "a key, not an argument";
    EXPECT_EQ(module->getArgumentMap().find("element-count3"), nullptr);
    ASSERT_NE(gDesign.points, nullptr);
    EXPECT_EQ(Signal(gDesign.points, gDesign.points + 8), (Signal{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(g.graph.sink->lastLatency[0], 32) << "\"latency\" 5 is still the key";
}

TEST(CModFilterFIRModule, WithoutTheFirstPointListNoListIsDescribed) {
    test::registerModuleTags();
    test::registerCreator("test:modFixedFIR", &test::CTestModuleDefOf<CFixedDesignFIRModule>::create);
    gDesign = CDesign{{0.5}, 0, false, {}, nullptr};
    const std::string children = argumentParam("points2", 2, "1 2") + argumentParam("cutoff", 1, "1000") +
                                 argumentAlloc("points2", 4) + argumentAlloc("cutoff", 5);
    test::CModuleGraph g;
    g.build(test::moduleDoc("test:modFixedFIR", {}, "", children.c_str()));
    g.graph.setInput({{0, 0}}, 48000.0);
    g.graph.run({Signal(8, 1.0)}, 8);
    const CModFilterFIRModule* module = g.module<CModFilterFIRModule>();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getArgumentMap().count(), 2);
    EXPECT_EQ(module->getArgumentMap().find("element-size"), nullptr);
    EXPECT_EQ(gDesign.arguments, (Signal{1, 1000}));
    ASSERT_NE(gDesign.points, nullptr) << "a later list is still passed on";
    EXPECT_EQ(Signal(gDesign.points, gDesign.points + 2), (Signal{1, 2}));
}

// "audio:modFilterFIR" over a generator array: item 0 a windowed-sinc low
// pass, item 1 a biquad (no tap list), item 2 the low pass again.
struct CDesignedFIR {
    CDesignedFIR(const char* attrs, const std::vector<std::pair<const char*, const char*>>& keys, double rate,
                 const char* genArray = "gens") {
        test::initFftDispatch();
        test::registerFilterCreators();
        test::registerCreator("audio:modFilterFIR", &CModFilterFIRDef::create);
        std::string params = argumentParam("length", 1, "0.0002") + argumentParam("freq", 1, "4000") +
                             argumentParam("beta", 1, "6") + argumentParam("gain", 1, "3") +
                             argumentParam("bw", 1, "1");
        std::string allocs = argumentAlloc("length", 4) + argumentAlloc("freq", 5) + argumentAlloc("beta", 6) +
                             argumentAlloc("gain", 7) + argumentAlloc("bw", 8);
        const char* names[] = {"count", "index", "latency", "fixsr"};
        for (const auto& [name, value] : keys) {
            params += argumentParam(name, 1, value);
            for (std::int32_t k = 0; k < 4; ++k) {
                if (std::string(name) == names[k]) allocs += argumentAlloc(name, k);
            }
        }
        const std::string xml =
            "<document><audio:fltgen-firlp name=\"lp\"/><audio:fltgen-rbj name=\"peak\" type=\"5\" is-q=\"1\"/>"
            "<audio:fltgen-array name=\"gens\">"
            "<audio:fltgen-array-item name=\"a\" gen=\"lp\" index=\"0\"/>"
            "<audio:fltgen-array-item name=\"b\" gen=\"peak\" index=\"1\"/>"
            "<audio:fltgen-array-item name=\"c\" gen=\"lp\" index=\"2\"/></audio:fltgen-array>"
            "<audio:modFilterFIR name=\"fir\" gen-array=\"" +
            std::string(genArray) + "\" " + attrs + ">" + params + allocs + "</audio:modFilterFIR></document>";
        CError* error = graph.load(xml);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        error = graph.build("fir", "proc");
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        graph.setInput({{0, 0}}, rate, kInputLatency);
    }
    // The low pass as the generator designs it at `rate`.
    std::unique_ptr<CFilterProgram> reference(double rate) {
        test::CTestParams p{{"length", 0.0002}, {"freq", 4000}, {"beta", 6}};
        return test::generate(dynamic_cast<CAudioFilterGen*>(graph.root->findObject("lp")), p, rate);
    }
    Signal run(const Signal& x) {
        graph.sink->channels[0].clear();
        graph.run({x}, 256);
        return graph.sink->channels[0];
    }

    test::CLogCapture log;
    test::CTestGraph graph;
};

TEST(CModFilterFIRModule, DesignsFromTheGeneratorArrayAtTheModuleRateOrFixedRate) {
    const struct {
        const char* what;
        const char* fixsr;
        double rate;
        double designRate;
    } cases[] = {{"module rate", "0", 48000.0, 48000.0},
                 {"fixsr off below one half", "0.49", 96000.0, 96000.0},
                 {"fixsr on", "1", 96000.0, 44100.0}};
    const Signal x = quietStart(3000, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDesignedFIR fir("", {{"fixsr", c.fixsr}}, c.rate);
        const Signal y = fir.run(x);
        const std::unique_ptr<CFilterProgram> program = fir.reference(c.designRate);
        ASSERT_EQ(program->getStageCount(), 1);
        const CFilterStage& stage = *program->getStage(0);
        const Signal h(stage.listA.begin(), stage.listA.end());
        EXPECT_EQ(fir.graph.sink->lastLatency[0], kInputLatency + program->latency + 128);
        expectClose(y, delayed(test::referenceConvolution(h, x), 128), 1e-12 * test::absSum(h));
        EXPECT_EQ(fir.log.text().find("FIR filter"), std::string::npos) << fir.log.text();
    }
}

// What a design that gives the module nothing to run leaves: the input,
// undelayed, and the reason in the log.
TEST(CModFilterFIRModule, DesignsWithoutOneTapListPassTheInputOn) {
    const struct {
        const char* what;
        const char* attrs;
        std::vector<std::pair<const char*, const char*>> keys;
        const char* genArray;
        const char* logged;
    } cases[] = {
        {"no such array", "", {}, "nowhere", "The 'gen-array' 'nowhere' not found."},
        {"an index without generator", "", {{"index", "5"}}, "gens", ""},
        {"a stage with a kernel only", "", {{"index", "1"}}, "gens", ""},
        {"two tap lists, delayed", "", {{"count", "2"}, {"index", "0,2"}}, "gens",
         "FIR filter combining was not implemented yet!"},
        {"two tap lists, zero latency", "is-zero-latency=\"true\"", {{"count", "2"}, {"index", "2,0"}}, "gens",
         "FIR filter combining was not implemented yet!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDesignedFIR fir(c.attrs, c.keys, 48000.0, c.genArray);
        const Signal x = test::randomSignal(300, 9);
        EXPECT_EQ(fir.run(x), x);
        EXPECT_EQ(fir.graph.sink->lastData[0], fir.graph.inputData[0]);
        EXPECT_EQ(fir.graph.sink->lastLatency[0], kInputLatency);
        for (const char* line : {"The 'gen-array' 'nowhere' not found.", "FIR filter combining was not implemented yet!"}) {
            EXPECT_EQ(fir.log.text().find(line) != std::string::npos, std::string(c.logged) == line)
                << line << "\n" << fir.log.text();
        }
    }
}

TEST(CModFilterFIRModule, ProcessingAllocatesNothing) {
    for (bool zeroLatency : {false, true}) {
        SCOPED_TRACE(zeroLatency ? "zero latency" : "delayed");
        CFIR fir(test::randomSignal(5000, 6), zeroLatency);
        EXPECT_EQ(test::countAllocations(fir.g.graph, 100, 300), 0);
    }
}

}  // namespace
}  // namespace qor
