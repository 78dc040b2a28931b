/*
 * Runs one audio process at a time on the test thread and records what it puts out. CTestGraph
 * sets up the environment, collector and buffer arena, creates the process from a loaded
 * definition, and joins it to an input link and a CTestSink. Samples are copied into arena buffers
 * on the links, pass through the process and end in the sink's per-channel vectors. Calls go in
 * the order load, build, setInput, then run or runBlock; run drains pending parameter changes
 * before each block, while runBlock leaves that to the caller.
 */
#include "Audio/TestModulesSupport.h"

#include <algorithm>
#include <mutex>

#include <gtest/gtest.h>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioLink.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/VizTestSupport.h"
#include "Core/CError.h"
#include "Core/CObject.h"

namespace qor::test {

// One set of counters is shared by all module instances. They are plain integers without a lock,
// so modules must be created and run on one thread at a time.
CModuleStats& moduleStats() {
    static CModuleStats stats;
    return stats;
}

// ---- Gain ----

CTestGainModule::CTestGainModule() { ++moduleStats().created; }
CTestGainModule::~CTestGainModule() { ++moduleStats().destroyed; }

void CTestGainModule::bindParams() { bindModuleParam(0, &gainValues, &gainChanged); }

void CTestGainModule::initialize() {
    ++moduleStats().initialized;
    mirrorInputs(0);
}

void CTestGainModule::updateParams() {
    ++moduleStats().updates;
    // Without a change the cached gain stays in force, so process never has to look at the
    // parameter storage.
    if (gainChanged) gain = paramValue(gainValues, 0, 1.0);
}

void CTestGainModule::reset() { ++moduleStats().resets; }

void CTestGainModule::process() {
    for (std::int32_t c = 0; c < outputCount && c < inputCount; ++c) {
        const double* in = inputData(c);
        // A buffer is taken even when the input has no data, so a silent input yields written
        // zeros.
        double* out = newOutputBuffer(c);
        for (std::int32_t i = 0; i < blockLength; ++i) out[i] = in ? gain * in[i] : 0.0;
    }
}

// ---- Sum ----

CTestSumModule::CTestSumModule() { ++moduleStats().created; }
CTestSumModule::~CTestSumModule() { ++moduleStats().destroyed; }

void CTestSumModule::initialize() {
    ++moduleStats().initialized;
    mirrorInputs(0);
}

void CTestSumModule::process() {
    // The second port's wiring may change with any block, so it is looked
    // up every time.
    if (inputCount > 0) owner->getInputBuffer(side, inputChannels, inputCount, 1);
    for (std::int32_t c = 0; c < outputCount && c < inputCount; ++c) {
        const double* in = inputData(c);
        // Each step can be null: no entry, no channel behind the entry, or a channel without data.
        // In all three cases the sum is just the first port's signal.
        const double* add = side[c] && *side[c] ? (*side[c])->data : nullptr;
        double* out = newOutputBuffer(c);
        for (std::int32_t i = 0; i < blockLength; ++i) out[i] = (in ? in[i] : 0.0) + (add ? add[i] : 0.0);
    }
}

// ---- Delay ----

CTestDelayModule::CTestDelayModule() { ++moduleStats().created; }
CTestDelayModule::~CTestDelayModule() { ++moduleStats().destroyed; }

void CTestDelayModule::bindParams() { bindModuleParam(0, &delayValues, &delayChanged); }

void CTestDelayModule::initialize() {
    ++moduleStats().initialized;
    // This goes through the counted method, so one initialize also adds one to the resets counter.
    reset();
    mirrorInputs(delay);
}

void CTestDelayModule::updateParams() {
    ++moduleStats().updates;
    if (!delayChanged) return;
    double d = paramValue(delayValues, 0, 1.0);
    // Written as a negation so that NaN, which fails every comparison, becomes 0 along with
    // negative values. Both limits are applied before the cast, as converting an out-of-range
    // double to an integer is undefined.
    if (!(d >= 0.0)) d = 0.0;
    if (d > kMaxDelay) d = kMaxDelay;
    // Rounds to the nearest whole sample: 2.4 gives 2, 2.5 gives 3, and 100 has already been cut
    // to 63.
    delay = static_cast<std::int32_t>(d + 0.5);
    // initialize handed mirrorInputs the delay known at that time, so a later change has to write
    // the new latency to the outputs itself.
    for (std::int32_t c = 0; c < outputCount; ++c) outputChannels[c].latency = inputLatency + delay;
}

void CTestDelayModule::reset() {
    ++moduleStats().resets;
    writePos = 0;
    for (auto& channel : ring) {
        for (double& v : channel) v = 0.0;
    }
}

void CTestDelayModule::process() {
    for (std::int32_t c = 0; c < outputCount && c < inputCount; ++c) {
        const double* in = inputData(c);
        double* out = newOutputBuffer(c);
        // Every channel starts from the same position; the member moves on only once, after the
        // loop, or the second channel would be written out of step with the first.
        std::int32_t w = writePos;
        for (std::int32_t i = 0; i < blockLength; ++i) {
            ring[c][w] = in ? in[i] : 0.0;
            // The input is stored before this read, so a delay of 0 returns the current sample.
            // The mask wraps negative positions: w = 2 with delay 5 gives -3, which becomes 61. It
            // works only while kRing is a power of two, and a delay of 64 would land on the slot
            // just written.
            out[i] = ring[c][(w - delay) & (kRing - 1)];
            w = (w + 1) & (kRing - 1);
        }
    }
    writePos = (writePos + blockLength) & (kRing - 1);
}

// ---- Registration ----

void registerTestModules() {
    registerParamCreators();
    // The graph's constructor and load both come through here, so the flag keeps the tags below
    // from being registered again.
    static std::once_flag once;
    std::call_once(once, [] {
        test::registerCreator("test:modGain", &CTestModuleDefOf<CTestGainModule>::create);
        test::registerCreator("test:modSum", &CTestModuleDefOf<CTestSumModule>::create);
        test::registerCreator("test:modDelay", &CTestModuleDefOf<CTestDelayModule>::create);
        test::registerCreator("audio:param-alloc", &CAudioParamAllocDef::create);
        test::registerCreator("audio:process-def", &CAudioProcessDef::create);
    });
}

// ---- Sink ----

CTestSink::CTestSink(std::int32_t reserveSamples) {
    // Up to this many samples per channel, the push_back in processBlock never has to reallocate.
    for (auto& channel : channels) channel.reserve(static_cast<std::size_t>(reserveSamples));
}

void CTestSink::processBlock() {
    gatherInputs();
    ++blocks;
    CAudioProcessPort* port = port0;
    lastChannelCount = port->channelCount;
    for (std::int32_t p = 0; p < port->channelCount; ++p) {
        const CAudioChannelInfo* info = port->channelPtrs[p];
        // Records are indexed by channel number, not by position: a port carrying channels 0 and 4
        // fills channels[0] and channels[4].
        const std::int32_t c = port->channels[p].id;
        if (!info || c < 0 || c >= CAudioChannelInfo::kChannelsPerPort) continue;
        lastLatency[c] = info->latency;
        lastGroup[c] = info->channelGroup;
        lastData[c] = info->data;
        // With recording off, the latency, group and buffer address are still updated; only the
        // samples are dropped.
        if (!recording) continue;
        for (std::int32_t i = 0; i < blockLength; ++i) channels[c].push_back(info->data ? info->data[i] : 0.0);
    }
    // The samples have been copied by now. The addresses in lastData stay behind after this call,
    // so they are for comparing and not for reading through.
    releaseInputs();
}

// ---- Harness ----

CTestGraph::CTestGraph() {
    registerTestModules();
    addVizDefinitions(scope.root);
    root = new CObject;
    root->attachEventRouter(nullptr);
    instance = new CObject;
    instance->attachEventRouter(nullptr);
    CObject* object = nullptr;
    EXPECT_EQ(takeMessage(buildObject(instance, "audio:audio-env", "env", {}, object)), "");
    env = dynamic_cast<CAudioEnv*>(object);
    // The "^env" attribute refers to the environment by name, so that object has to be built
    // first.
    EXPECT_EQ(takeMessage(buildObject(instance, "audio:param-collector", "param-collector", {{"env", "^env"}}, object)),
              "");
    collector = dynamic_cast<CAudioParamCollector*>(object);
    arena = new CBlockBufferArena;
    row = arena->getRow(0);
    context.audioEnv = env;
    context.bufferArena = arena;
    context.paramCollector = collector;
}

CTestGraph::~CTestGraph() {
    // The process is null when build was never called or failed. Otherwise the sink is unhooked
    // before either of them is deleted, so neither is left linked to a dead object.
    if (process) {
        process->removeInput(sink, 0, 0);
        process->disconnectAll();
    }
    delete process;
    delete sink;
    // The documents' definitions outlive every process made from them.
    root->release();
    instance->release();
    // The arena goes last because the sink and the process draw their buffers from its row.
    delete arena;
}

CError* CTestGraph::load(const std::string& xml) {
    registerTestModules();
    return loadDocument(root, xml);
}

// Gives null both for an unknown path and for an object that is not a process definition.
CAudioProcessDefBase* CTestGraph::findDef(const char* path) {
    CObject* object = root->findObject(CString(".", CString(path)));
    return dynamic_cast<CAudioProcessDefBase*>(object);
}

CError* CTestGraph::build(const char* defPath, const char* name) {
    CAudioProcessDefBase* def = findDef(defPath);
    if (!def) return CError::add(nullptr, QOR_ERR_LOC, CString(defPath), "no definition");
    processName = name;
    // On failure the sink and the input link are never made, so setInput and runBlock may be
    // called only after a build that returned null.
    if (CError* error = CAudioProcess::createProcess(def, &process, processName, &context, 0, 0, row, false, false)) {
        return error;
    }
    sink = new CTestSink(1 << 16);
    sink->bufferArena = arena;
    sink->bufferLists = row;
    // The sink is the receiving side here: it reads what the process puts out. The link made next
    // is the one that feeds port 0.
    process->addInput(sink, 0, 0);
    input = process->addOutputLink(0, 0);
    return nullptr;
}

namespace {

// Fills `ids` in the order of `channels`, which ties sample lists to channel numbers: for ids 0
// and 4, samples[1] later goes to channel 4. `channels` may hold at most kChannelsPerPort entries,
// the size of the arrays.
void formatLink(CAudioLink* link, const std::vector<CTestGraph::CInputChannel>& channels, double rate,
                std::int32_t latency, std::int32_t& count, std::int32_t* ids) {
    CAudioChannelInfo infos[CAudioChannelInfo::kChannelsPerPort];
    count = 0;
    for (const CTestGraph::CInputChannel& c : channels) {
        infos[count].id = c.id;
        infos[count].channelGroup = c.group;
        infos[count].latency = latency;
        ids[count] = c.id;
        ++count;
    }
    CAudioProcessBase::setLinkFormat(link, infos, count, rate);
}

void feedLink(CAudioLink* link, CBlockBufferRow* row, const std::vector<std::vector<double>>& samples,
              std::int32_t count, const std::int32_t* ids, const double** data, std::int32_t n) {
    for (std::int32_t c = 0; c < count; ++c) {
        // The size is in bytes, so 512 samples ask for 4096.
        double* buffer = allocBlockBuffer(row, n * static_cast<std::int32_t>(sizeof(double)));
        // A channel the caller gave no samples for carries zeros.
        const bool given = static_cast<std::size_t>(c) < samples.size();
        for (std::int32_t i = 0; i < n; ++i) {
            buffer[i] = given ? samples[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] : 0.0;
        }
        // Kept so that a test can compare addresses with the sink's lastData and see whether a
        // buffer was passed through or replaced.
        data[c] = buffer;
        link->putData(ids[c], buffer);
    }
    link->blockLength = n;
}

}  // namespace

void CTestGraph::setInput(const std::vector<CInputChannel>& channels, double rate, std::int32_t latency) {
    formatLink(input, channels, rate, latency, inputCount, inputIds);
}

void CTestGraph::setSideInput(const std::vector<CInputChannel>& channels, double rate, std::int32_t latency) {
    // The link is made on the first call and only reformatted afterwards. Until then runBlock
    // feeds nothing to port 1.
    if (!side) side = process->addOutputLink(1, 0);
    formatLink(side, channels, rate, latency, sideCount, sideIds);
}

void CTestGraph::runBlock(const std::vector<std::vector<double>>& samples,
                          const std::vector<std::vector<double>>& sideSamples) {
    // The first main channel sets the length for all channels, side ones included, so each list
    // given must hold at least that many samples. No main channels means a block of length 0.
    const auto n = static_cast<std::int32_t>(samples.empty() ? 0 : samples[0].size());
    feedLink(input, row, samples, inputCount, inputIds, inputData, n);
    if (side) feedLink(side, row, sideSamples, sideCount, sideIds, sideData, n);
    // The process has to run first, since the sink gathers what it has just produced.
    process->processBlock();
    sink->processBlock();
}

// The last block may be shorter: 1000 samples at a block length of 512 run as 512 and 488. The
// block length must be positive or the loop would not advance, and side channels must be at least
// as long as the main signal.
void CTestGraph::run(const std::vector<std::vector<double>>& signal, std::int32_t blockLength,
                     const std::vector<std::vector<double>>& sideSignal) {
    const std::size_t total = signal.empty() ? 0 : signal[0].size();
    std::vector<std::vector<double>> block(signal.size());
    std::vector<std::vector<double>> sideBlock(sideSignal.size());
    auto cut = [](const std::vector<std::vector<double>>& from, std::vector<std::vector<double>>& to,
                  std::size_t start, std::size_t end) {
        for (std::size_t c = 0; c < from.size(); ++c) {
            to[c].assign(from[c].begin() + static_cast<std::ptrdiff_t>(start),
                         from[c].begin() + static_cast<std::ptrdiff_t>(end));
        }
    };
    for (std::size_t start = 0; start < total; start += static_cast<std::size_t>(blockLength)) {
        const std::size_t end = std::min(total, start + static_cast<std::size_t>(blockLength));
        cut(signal, block, start, end);
        cut(sideSignal, sideBlock, start, end);
        drain();
        runBlock(block, sideBlock);
    }
}

std::int32_t CTestGraph::drain() { return test::drainPending(collector); }

CAudioParam* CTestGraph::param(const char* fullName) { return collector->getParam(fullName); }

CAudioVizCollector* CTestGraph::addVizCollector() {
    // Repeated calls share one collector. The context carries it to processes, so call this before
    // build.
    if (viz) return viz;
    CObject* object = nullptr;
    EXPECT_EQ(takeMessage(buildObject(instance, "audio:viz-collector", "viz-collector",
                                      {{"env", "^env"}, {"param-collector", "^param-collector"}}, object)),
              "");
    viz = dynamic_cast<CAudioVizCollector*>(object);
    context.vizCollector = viz;
    return viz;
}

void CTestGraph::listenViz(const char* sourceName) {
    viz->listenSource(viz->getVizSource(sourceName));
    CAudioVizCollector::CListenChangeList pending;
    // The lock covers only the taking of the pending list; the update itself runs after it is
    // released. addVizCollector must have been called before.
    env->lock();
    const bool changed = viz->takePendingLocked(pending);
    env->unlock();
    viz->blockUpdate(pending, changed);
}

// The module sees the value only after a drain, so with runBlock call drain first.
void CTestGraph::setParam(const char* fullName, std::int32_t group, double value) {
    param(fullName)->setValue(group, nullptr, nullptr, value);
}

}  // namespace qor::test
