#pragma once
// Test-only modules for the process graph (a gain, a sum of two ports, a
// delay that reports its latency), their definitions under "test:mod…" tags,
// a capturing sink process, and a small harness that builds processes from a
// compiled XML document and runs them block by block on the test thread.
#include <cstdint>
#include <string>
#include <vector>

#include "Audio/CAudioModule.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CString.h"

namespace qor {

class CAudioEnv;
class CAudioLink;
class CAudioParam;
class CAudioParamCollector;
class CAudioVizCollector;
class CBlockBufferArena;
class CError;
class CObject;
struct CBlockBufferRow;

namespace test {

// What the test modules did since the last reset of the counters.
struct CModuleStats {
    std::int32_t created = 0;
    std::int32_t destroyed = 0;
    std::int32_t initialized = 0;
    std::int32_t updates = 0;
    std::int32_t resets = 0;
};
CModuleStats& moduleStats();

// out = gain * in on every channel it serves. Key 0: the gain (1 when
// nothing provides it).
class CTestGainModule : public CAudioModule {
public:
    CTestGainModule();
    ~CTestGainModule() override;
    void bindParams() override;
    void initialize() override;
    void updateParams() override;
    void reset() override;
    void process() override;

    const CAudioParamStorage* gainValues = nullptr;
    bool gainChanged = false;
    double gain = 1.0;
};

// out i = in i + the matching channel of input port 1 (when there is one).
class CTestSumModule : public CAudioModule {
public:
    CTestSumModule();
    ~CTestSumModule() override;
    void initialize() override;
    void process() override;

    CAudioChannelInfo** side[kMaxInputs] = {};
};

// Delays every channel by key 0 samples (1 when nothing provides it, at
// most kMaxDelay) and reports that as latency.
class CTestDelayModule : public CAudioModule {
public:
    static constexpr std::int32_t kRing = 64;
    static constexpr std::int32_t kMaxDelay = kRing - 1;

    CTestDelayModule();
    ~CTestDelayModule() override;
    void bindParams() override;
    void initialize() override;
    void updateParams() override;
    void reset() override;
    void process() override;

    const CAudioParamStorage* delayValues = nullptr;
    bool delayChanged = false;
    std::int32_t delay = 1;
    std::int32_t writePos = 0;
    double ring[kMaxInputs][kRing] = {};
};

// Definitions of the three module tags.
template <class M>
class CTestModuleDefOf : public CAudioProcessDefBase {
public:
    static CObject* create() { return new CTestModuleDefOf<M>; }
    CAudioProcessBase* newProcess() override { return new CAudioProcessTerminal<M>; }
};

// Registers "test:modGain", "test:modSum", "test:modDelay" and the graph's
// own tags the fixtures use, once per process.
void registerTestModules();

// A process that copies what reaches its port 0 into per-channel records
// (by channel number), with room reserved up front.
class CTestSink : public CAudioProcessBase {
public:
    explicit CTestSink(std::int32_t reserveSamples);
    void processBlock() override;
    // Samples recorded for channel number c, and the block buffers seen.
    std::vector<double> channels[CAudioChannelInfo::kChannelsPerPort];
    bool recording = true;
    std::int32_t blocks = 0;
    std::int32_t lastChannelCount = 0;
    std::int32_t lastLatency[CAudioChannelInfo::kChannelsPerPort] = {};
    std::int32_t lastGroup[CAudioChannelInfo::kChannelsPerPort] = {};
    // The block buffer each channel arrived in last (identity, not content).
    const double* lastData[CAudioChannelInfo::kChannelsPerPort] = {};
};

// An instance's worth of audio side: environment, collector, arena (and on
// request a visualisation collector) under an instance root, a root holding
// the definitions of an XML document, one process under test fed through
// one input link, and a sink on its output.
class CTestGraph {
public:
    struct CInputChannel {
        std::int32_t id;
        std::int32_t group;
    };

    CTestGraph();
    ~CTestGraph();
    CTestGraph(const CTestGraph&) = delete;
    CTestGraph& operator=(const CTestGraph&) = delete;

    // Loads the document's objects under the root; definitions are then
    // found by their path below it ("gain1", "main.child").
    CError* load(const std::string& xml);
    CAudioProcessDefBase* findDef(const char* path);
    // Creates the process of a definition under `processName`, wires the
    // input link into its port 0 and its output to the sink.
    CError* build(const char* defPath, const char* processName);
    // Formats the input link (channel ids and groups, rate, latency).
    void setInput(const std::vector<CInputChannel>& channels, double rate, std::int32_t latency = 0);
    // A second link into port 1 of the process (a module's second input),
    // formatted like setInput.
    void setSideInput(const std::vector<CInputChannel>& channels, double rate, std::int32_t latency = 0);
    // One block: every input channel gets `samples[i]` (all the same length),
    // every side channel `side[i]`.
    void runBlock(const std::vector<std::vector<double>>& samples,
                  const std::vector<std::vector<double>>& side = {});
    // Runs the whole signal in blocks of `blockLength`.
    void run(const std::vector<std::vector<double>>& signal, std::int32_t blockLength,
             const std::vector<std::vector<double>>& side = {});
    // Drains the pending parameter changes into the audio copies, as the
    // plug-in core does at the start of a block.
    std::int32_t drain();
    // Writes one float value into `group` of the named parameter.
    void setParam(const char* fullName, std::int32_t group, double value);
    CAudioParam* param(const char* fullName);
    // A visualisation collector for the processes built from here on.
    CAudioVizCollector* addVizCollector();
    // An editor listening to the named source, applied as at a block swap.
    void listenViz(const char* sourceName);

    CConverterRootScope scope;  // converters "cvt.lin", ... for parameter definitions
    CObject* root = nullptr;
    CObject* instance = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioVizCollector* viz = nullptr;
    CBlockBufferArena* arena = nullptr;
    CBlockBufferRow* row = nullptr;
    CAudioProcessContext context;
    CAudioProcessBase* process = nullptr;
    CTestSink* sink = nullptr;
    CAudioLink* input = nullptr;
    std::int32_t inputCount = 0;
    std::int32_t inputIds[CAudioChannelInfo::kChannelsPerPort] = {};
    // The buffers the last block handed in, per input (and side) channel.
    const double* inputData[CAudioChannelInfo::kChannelsPerPort] = {};
    CAudioLink* side = nullptr;
    std::int32_t sideCount = 0;
    std::int32_t sideIds[CAudioChannelInfo::kChannelsPerPort] = {};
    const double* sideData[CAudioChannelInfo::kChannelsPerPort] = {};
    CString processName;
};

}  // namespace test
}  // namespace qor
