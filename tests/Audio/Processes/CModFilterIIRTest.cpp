#include "Audio/Processes/CModFilterIIRModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CAudioLink.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/Processes/CModFilterIIRDef.h"
#include "Audio/RegistryTestSupport.h"
#include "Audio/TestModulesSupport.h"
#include "Audio/ZOLMA/KernelTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

std::string param(const char* name, double value) {
    return std::string("<audio:param name=\"") + name +
           "\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"-100\" max-values=\"100000\" "
           "def-values=\"" +
           std::to_string(value) + "\"/>";
}

std::string rbjTypes() {
    std::string xml;
    for (int type = 0; type < 11; ++type) {
        xml += "<audio:fltgen-rbj name=\"rbj" + std::to_string(type) + "\" type=\"" + std::to_string(type) +
               "\" is-q=\"1\"/>";
    }
    return xml;
}

// Generators 0..10: the RBJ types; 20: a low-pass pair whose second item
// leaves above 2.4 kHz; 21: a 10x low-pass before a peak (the peak moves to
// stage 0 above 2.4 kHz); 22: a FIR design; 23: a half-band stage; 24: one
// that is taken to be 3 samples late.
std::string document(const char* genArray = "gens") {
    std::string items;
    for (int type = 0; type < 11; ++type) {
        items += "<audio:fltgen-array-item name=\"i" + std::to_string(type) + "\" gen=\"rbj" + std::to_string(type) +
                 "\" index=\"" + std::to_string(type) + "\"/>";
    }
    return "<document>" + rbjTypes() +
           "<audio:fltgen-serial name=\"pair\">"
           "<audio:fltgen-serial-item name=\"a\" gen=\"rbj0\"/>"
           "<audio:fltgen-serial-item name=\"b\" gen=\"rbj0\" adjust=\"10\"/></audio:fltgen-serial>"
           "<audio:fltgen-serial name=\"shift\">"
           "<audio:fltgen-serial-item name=\"a\" gen=\"rbj0\" adjust=\"10\"/>"
           "<audio:fltgen-serial-item name=\"b\" gen=\"rbj6\"/></audio:fltgen-serial>"
           "<audio:fltgen-firlp name=\"fir\"/>"
           "<audio:fltgen-hbf name=\"hbf\" a=\"0.0798,0.5453\" b=\"0.2838,0.8344\"/>"
           "<audio:fltgen-hbf name=\"hbf3\" a=\"0.0798,0.5453\" b=\"0.2838,0.8344\" latency=\"3\"/>"
           "<audio:fltgen-array name=\"gens\">" +
           items +
           "<audio:fltgen-array-item name=\"p\" gen=\"pair\" index=\"20\"/>"
           "<audio:fltgen-array-item name=\"s\" gen=\"shift\" index=\"21\"/>"
           "<audio:fltgen-array-item name=\"f\" gen=\"fir\" index=\"22\"/>"
           "<audio:fltgen-array-item name=\"h\" gen=\"hbf\" index=\"23\"/>"
           "<audio:fltgen-array-item name=\"h3\" gen=\"hbf3\" index=\"24\"/>"
           "</audio:fltgen-array>"
           "<audio:modFilterIIR name=\"iir\" gen-array=\"" +
           genArray + "\">" + param("index", 0) + param("freq", 1000) + param("gain", 2) + param("bw", 0.7071) +
           param("length", 0.0002) + param("beta", 6) +
           "<audio:param-alloc name=\"k0\" param-name=\"index\" index=\"0\"/>"
           "<audio:param-alloc name=\"k1\" param-name=\"freq\" index=\"1\"/>"
           "<audio:param-alloc name=\"k2\" param-name=\"gain\" index=\"2\"/>"
           "<audio:param-alloc name=\"k3\" param-name=\"bw\" index=\"3\"/>"
           "<audio:param-alloc name=\"k4\" param-name=\"length\" index=\"4\"/>"
           "<audio:param-alloc name=\"k5\" param-name=\"beta\" index=\"5\"/>"
           "</audio:modFilterIIR></document>";
}

struct CIIRFixture : ::testing::Test {
    void SetUp() override { build(document()); }
    void build(const std::string& xml, double rate = 48000.0) {
        test::registerFilterCreators();
        test::registerCreator("audio:modFilterIIR", &CModFilterIIRDef::create);
        CError* error = graph.load(xml);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        error = graph.build("iir", "proc");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        terminal = dynamic_cast<CAudioProcessTerminalBase*>(graph.process);
        ASSERT_NE(terminal, nullptr);
        graph.setInput({{0, 0}}, rate);
        this->rate = rate;
    }
    const CModFilterIIRModule* module() const {
        return static_cast<const CModFilterIIRModule*>(terminal->getEntry(0)->module);
    }
    void set(const char* name, double value) { graph.setParam((std::string("proc.") + name).c_str(), 0, value); }
    // Runs `x` in blocks and returns what came out.
    Signal run(const Signal& x, std::int32_t block = 256) {
        graph.sink->channels[0].clear();
        graph.run({x}, block);
        return graph.sink->channels[0];
    }
    // The generator of array slot `index`, designing with the current values.
    std::unique_ptr<CFilterProgram> design(CAudioFilterGen* gen, double freq, double gain, double bw,
                                           CBlockBufferArena* context) {
        test::CTestParams p{{"index", 0}, {"freq", freq}, {"gain", gain}, {"bw", bw}, {"length", 0.0002}, {"beta", 6}};
        return test::generate(gen, p, rate, context);
    }
    CAudioFilterGen* gen(const char* name) { return dynamic_cast<CAudioFilterGen*>(graph.root->findObject(name)); }

    test::CLogCapture log;
    test::CTestGraph graph;
    CAudioProcessTerminalBase* terminal = nullptr;
    double rate = 48000.0;
};

// Every RBJ type run through the module: the FFT of the impulse response,
// run until its tail is below 1e-13, matches the response of the stage's
// coefficient lists.
TEST_F(CIIRFixture, ResponseThroughTheModuleIsTheDesignedOne) {
    for (int type = 0; type < 11; ++type) {
        SCOPED_TRACE(type);
        set("index", type);
        graph.sink->recording = false;
        run(Signal(4096, 0.0));  // let the previous design ring out
        graph.process->reset();
        graph.sink->recording = true;
        Signal response;
        Signal impulse(4096, 0.0);
        impulse[0] = 1.0;
        for (int block = 0; block < 64; ++block) {
            const Signal y = run(block == 0 ? impulse : Signal(4096, 0.0), 4096);
            response.insert(response.end(), y.begin(), y.end());
            double tail = 0;
            for (double v : y) tail = std::max(tail, std::abs(v));
            if (block > 0 && tail < 1e-13) break;
        }
        ASSERT_EQ(module()->getProgram().getStageCount(), 1);
        const CFilterStage& stage = *module()->getProgram().getStage(0);
        std::int32_t size = 1;
        while (size < static_cast<std::int32_t>(response.size())) size *= 2;
        const auto bins = test::spectrum(response, size);
        double worst = 0;
        for (std::size_t k = 0; k < bins.size(); k += 3) {
            const std::complex<double> h(test::stageResponse(stage, rate * static_cast<double>(k) / size, rate));
            worst = std::max(worst, std::abs(bins[k] - h));
        }
        EXPECT_LT(worst, 1e-8);
    }
}

// The module runs what the kernels run: a frequency change mid-signal goes
// through the update kernel (a glide from the running state), exactly as
// the kernels do it by hand.
TEST_F(CIIRFixture, AFrequencyChangeGlidesFromTheRunningState) {
    const Signal x = test::noise(4096, 8);
    const Signal first(x.begin(), x.begin() + 2048), second(x.begin() + 2048, x.end());
    run(Signal(1, 0.0));  // builds the design
    graph.process->reset();
    const std::int32_t generations = module()->getGenerationCount();
    const double* state = module()->getStateBlock(0);
    const Signal y1 = run(first);
    set("freq", 3000);
    const Signal y2 = run(second);
    EXPECT_EQ(module()->getGenerationCount(), generations + 1);
    EXPECT_EQ(module()->getStateBlock(0), state) << "the state block is kept, not restarted";

    CBlockBufferArena context;
    const auto before = design(gen("rbj0"), 1000, 2, 0.7071, &context);
    const auto after = design(gen("rbj0"), 3000, 2, 0.7071, &context);
    test::CKernelStage reference(context, rate, before->getStage(0)->kernelSet);
    reference.init(test::coefficientsOf(*before->getStage(0)));
    const Signal r1 = reference.processInBlocks(first, 256);
    reference.update(test::coefficientsOf(*after->getStage(0)));
    const Signal r2 = reference.processInBlocks(second, 256);
    EXPECT_EQ(y1, r1);
    EXPECT_EQ(y2, r2);
}

TEST_F(CIIRFixture, AValueSetToWhatItAlreadyIsDoesNotRegenerate) {
    run(Signal(64, 0.0));
    const std::int32_t generations = module()->getGenerationCount();
    set("freq", 1000);
    set("bw", 0.7071);
    run(Signal(64, 0.0));
    EXPECT_EQ(module()->getGenerationCount(), generations);
    set("gain", 3);
    run(Signal(64, 0.0));
    EXPECT_EQ(module()->getGenerationCount(), generations + 1);
}

// Another index starts the new design from its init kernels: from silence,
// whatever the old filter held.
TEST_F(CIIRFixture, ChangingTheIndexStartsTheNewDesignFromSilence) {
    run(test::noise(1000, 3));
    set("index", 6);
    const Signal x = test::noise(512, 4);
    const Signal y = run(x);
    CBlockBufferArena context;
    const auto program = design(gen("rbj6"), 1000, 2, 0.7071, &context);
    test::CProgramRunner fresh(context, rate, *program);
    EXPECT_EQ(y, fresh.process(x));
    EXPECT_EQ(module()->getGen(), gen("rbj6"));
}

// No generator in the slot, no array, or a design with a tap list: the
// channel passes through, sharing its input buffer.
TEST_F(CIIRFixture, WithoutARunnableDesignTheInputPassesThrough) {
    const struct {
        double index;
        const char* what;
    } cases[] = {{11, "an empty slot"}, {99, "past the items"}, {-1, "a negative index"}, {22, "a tap list"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set("index", c.index);
        const Signal x = test::noise(64, 5);
        EXPECT_EQ(run(x, 64), x);
        EXPECT_EQ(graph.sink->lastData[0], graph.inputData[0]) << "the input buffer itself";
        EXPECT_EQ(module()->getStateCount(), 0);
        EXPECT_EQ(module()->getProgram().getStageCount(), 0);
    }
    set("index", 23);
    run(Signal(64, 0.0));
    EXPECT_EQ(module()->getStateCount(), 1) << "a half-band stage runs";
}

// The output is late by the input's latency plus the design's, and only
// while a design runs.
TEST_F(CIIRFixture, TheOutputLatencyAddsTheDesignsDelay) {
    graph.setInput({{0, 0}}, rate, 4);
    const struct {
        double index;
        std::int32_t latency;
    } cases[] = {{24, 7}, {23, 4}, {24, 7}, {99, 4}, {24, 7}, {0, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        set("index", c.index);
        run(Signal(32, 0.0), 32);
        EXPECT_EQ(graph.sink->lastLatency[0], c.latency);
    }
}

TEST_F(CIIRFixture, AMissingGeneratorArrayIsLoggedAndPassesThrough) {
    test::CTestGraph other;
    CError* error = other.load(document("nowhere"));
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    error = other.build("iir", "proc");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    other.setInput({{0, 0}}, 48000.0);
    const Signal x = test::noise(32, 6);
    other.run({x}, 32);
    EXPECT_EQ(other.sink->channels[0], x);
    EXPECT_NE(log.text().find("The 'gen-array' 'nowhere' not found. // "), std::string::npos) << log.text();
}

// The resampling chain's filters declare no parameter at all: item 0
// designs, and nothing is logged for the index nobody declared.
TEST_F(CIIRFixture, WithoutAnIndexParameterTheFirstItemDesignsAndNothingIsLogged) {
    test::CTestGraph other;
    CError* error = other.load(
        "<document><audio:fltgen-hbf name=\"hbf\" latency=\"3\" a=\"0.0798,0.5453\" b=\"0.2838,0.8344\"/>"
        "<audio:fltgen-array name=\"gens\"><audio:fltgen-array-item name=\"h\" gen=\"hbf\" index=\"0\"/>"
        "</audio:fltgen-array><audio:modFilterIIR name=\"iir\" gen-array=\"gens\"/></document>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    error = other.build("iir", "proc");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    other.setInput({{0, 0}}, 48000.0);
    const Signal x = test::noise(64, 7);
    other.run({x}, 64);
    auto* plain = dynamic_cast<CAudioProcessTerminalBase*>(other.process);
    ASSERT_NE(plain, nullptr);
    const auto* m = static_cast<const CModFilterIIRModule*>(plain->getEntry(0)->module);
    EXPECT_EQ(m->getIndex(), 0);
    EXPECT_EQ(m->getStateCount(), 1) << "the half-band stage of item 0 runs";
    EXPECT_EQ(other.sink->lastLatency[0], 3);
    EXPECT_NE(other.sink->channels[0], x);
    EXPECT_EQ(log.text().find("regModuleParam"), std::string::npos) << log.text();
}

TEST_F(CIIRFixture, ResetReturnsEveryStageToItsInitialState) {
    set("index", 20);
    const Signal x = test::noise(300, 7);
    const Signal first = run(x);
    run(test::noise(500, 8));
    graph.process->reset();
    EXPECT_EQ(run(x), first);
}

// A design with fewer stages than before leaves no surplus state to run:
// the second low-pass of the pair leaves above 2.4 kHz.
TEST_F(CIIRFixture, FewerStagesDropTheSurplusStates) {
    set("index", 20);
    run(Signal(64, 0.0));
    EXPECT_EQ(module()->getStateCount(), 2);
    set("freq", 3000);
    run(Signal(64, 0.0));
    EXPECT_EQ(module()->getProgram().getStageCount(), 1);
    EXPECT_EQ(module()->getStateCount(), 1);
    set("freq", 1000);
    run(Signal(64, 0.0));
    EXPECT_EQ(module()->getStateCount(), 2) << "the stage comes back from its init kernel";
}

// When the items of a serial design shift, a stage may change its kind of
// kernel: its state restarts from the init kernel instead of feeding the
// old kernel the new coefficients.
TEST_F(CIIRFixture, AStageThatChangesItsKernelRestarts) {
    set("index", 21);
    run(test::noise(1000, 9));
    ASSERT_EQ(module()->getStateCount(), 2);
    set("freq", 3000);
    const Signal x = test::noise(512, 10);
    const Signal y = run(x, 512);  // one block, as the reference runs it
    ASSERT_EQ(module()->getStateCount(), 1);
    CBlockBufferArena context;
    const auto peak = design(gen("rbj6"), 3000, 2, 0.7071, &context);
    test::CProgramRunner fresh(context, rate, *peak);
    EXPECT_EQ(y, fresh.process(x));
}

// Running stages take everything from the arena's lists. A coefficient
// change regenerates the design, whose stages come from the pool: no system
// memory once the pool is warm, so the changing blocks count only where the
// pool is itself (sanitizer builds hand every pool request to the system).
TEST_F(CIIRFixture, ProcessingAllocatesNothing) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
#if QOR_POOL_USES_SYSTEM_HEAP
    constexpr bool kCountChanges = false;
#else
    constexpr bool kCountChanges = true;
#endif
    graph.sink->recording = false;
    set("index", 20);
    // (The graph takes a link of length 0 for one whose producer did not run.)
    const std::int32_t lengths[] = {64, 512, 1, 333};
    std::int64_t steady = 0, changing = 0;
    for (int round = 0; round < 40; ++round) {
        // Coefficient changes on the way: regeneration and glides too.
        const bool change = round % 3 == 0;
        if (change) set("freq", 500 + 10 * round);
        for (std::int32_t n : lengths) {
            graph.drain();
            double* buffer = allocBlockBuffer(graph.row, n * 8);
            for (std::int32_t i = 0; i < n; ++i) buffer[i] = std::sin(0.01 * i);
            graph.input->putData(0, buffer);
            graph.input->blockLength = n;
            test::CAllocationCounter counter;
            graph.process->processBlock();
            graph.sink->processBlock();
            if (round >= 4) (change ? changing : steady) += counter.count();
        }
    }
    EXPECT_EQ(steady, 0);
    if (kCountChanges) {
        EXPECT_EQ(changing, 0);
    }
}

}  // namespace
}  // namespace qor
