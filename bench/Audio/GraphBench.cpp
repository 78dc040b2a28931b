/*
 * Builds a definition tree, creates a process from it and times blocks pushed through the result.
 * CGraph owns the whole setup: it registers the tags, adds the children, creates the container
 * process and ties a feeding link to one end and a sink to the other. In runBlock, fresh buffers
 * go onto the feeding link, then the container runs, then the sink. Sample buffers are reference
 * counted: CPassProcess shares the buffer it received, while CGainModule writes its result to a
 * new one.
 */
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Audio/CAudioLink.h"
#include "Audio/CAudioModule.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "BenchGraphSupport.h"

namespace {

using qor::bench::addDef;
using qor::bench::CSink;
using qor::bench::registerTag;

// What running the graph costs per block beyond the signal work itself: a
// container of 50 processes that only pass their input on, and a container
// of 10 terminal processes each running one gain module per channel.

constexpr std::int32_t kChannels = 2;

// Passes what reaches port 0 on to its consumers by reference.
class CPassProcess : public qor::CAudioProcessBase {
public:
    void update() override {
        // The output format depends only on the input format, so there is nothing to redo while
        // that stays the same.
        if (!inputFormatChanged) return;
        qor::CAudioChannelInfo channels[qor::CAudioChannelInfo::kChannelsPerPort];
        for (std::int32_t p = 0; p < port0->channelCount; ++p) {
            channels[p].id = port0->channels[p].id;
            channels[p].channelGroup = port0->channels[p].channelGroup;
            // The latency comes from the process-wide inputLatency, not from the port's own
            // channel entry, so the output channels all report the same value.
            channels[p].latency = inputLatency;
        }
        setOutputFormat(channels, port0->channelCount, inputRate);
    }
    void processBlock() override {
        gatherInputs();
        for (std::int32_t p = 0; p < port0->channelCount; ++p) {
            double* data = port0->channelPtrs[p]->data;
            for (std::int32_t c = 0; c < outputConnections.count; ++c) {
                // One reference is taken per consumer before the buffer is put on that consumer's
                // link. With two channels and one consumer that makes two retains, one for each
                // channel's buffer.
                qor::retainBlockBuffer(data);
                outputLinks[c]->putData(port0->channels[p].id, data);
            }
        }
        for (std::int32_t c = 0; c < outputConnections.count; ++c) outputLinks[c]->blockLength = blockLength;
        // Comes last because the data pointers above belong to the gathered inputs; by now the
        // consumers' references have been taken.
        releaseInputs();
    }
};

class CGainModule : public qor::CAudioModule {
public:
    void initialize() override { mirrorInputs(0); }
    void process() override {
        for (std::int32_t c = 0; c < outputCount; ++c) {
            const double* in = inputData(c);
            double* out = newOutputBuffer(c);
            // A factor just below one keeps the values in a normal range along the chain: 0.25
            // becomes 0.24975 after one module and about 0.2475 after ten.
            for (std::int32_t i = 0; i < blockLength; ++i) out[i] = 0.999 * in[i];
        }
    }
};

class CGainDef : public qor::CAudioProcessDefBase {
public:
    static qor::CObject* create() { return new CGainDef; }
    qor::CAudioProcessBase* newProcess() override { return new qor::CAudioProcessTerminal<CGainModule>; }
};

class CPassDef : public qor::CAudioProcessDefBase {
public:
    static qor::CObject* create() { return new CPassDef; }
    qor::CAudioProcessBase* newProcess() override { return new CPassProcess; }
};

// A container of `length` children chained automatically, fed by one
// stereo link and drained by a sink.
struct CGraph {
    CGraph(const char* childTag, std::int32_t length) {
        registerTag("audio:process-def", &qor::CAudioProcessDef::create);
        registerTag("bench:gain", &CGainDef::create);
        registerTag("bench:pass", &CPassDef::create);
        root = new qor::CObject;
        root->attachEventRouter(nullptr);
        // The container's own children must exist before it sorts them.
        qor::CObject* main = nullptr;
        // The call fills in main, which the following steps use. Each later step runs only while
        // error is still null, so the first failure is the one printed.
        qor::CError* error = root->addChild(main, "audio:process-def", "main", false);
        if (!error) error = main->setAttribute("is-auto-links", "true", false);
        if (!error) error = main->init();
        if (error) qor::CError::printAndDestroy(error);
        // Children are named p0, p1 and so on, which gives p0 to p49 for a length of 50.
        for (std::int32_t i = 0; i < length; ++i) addDef(main, childTag, qor::CString("p", qor::CString::fromInt(i)));
        if (qor::CError* e = main->initContent()) qor::CError::printAndDestroy(e);
        if (qor::CError* e = main->initChilds()) qor::CError::printAndDestroy(e);

        context.bufferArena = &arena;
        row = arena.getRow(0);
        auto* def = dynamic_cast<qor::CAudioProcessDefBase*>(main);
        error = qor::CAudioProcess::createProcess(def, &top, name, &context, 0, 0, row, false, false);
        if (error) qor::CError::printAndDestroy(error);
        // The sink works with the same buffer row that the container was created with and that
        // runBlock allocates from.
        sink.bufferLists = row;
        top->addInput(&sink, 0, 0);
        // This is the link that feeds the container: runBlock puts its buffers here before top
        // runs.
        input = top->addOutputLink(0, 0);
        qor::CAudioChannelInfo infos[kChannels];
        // Ids 0 and 1 must match the ids runBlock passes to putData.
        for (std::int32_t c = 0; c < kChannels; ++c) infos[c].id = c;
        qor::CAudioProcessBase::setLinkFormat(input, infos, kChannels, 48000.0);
    }
    ~CGraph() {
        // The sink is a member and still exists here, so it is unhooked before top goes away. The
        // definitions under root are released last, after the process created from them.
        top->removeInput(&sink, 0, 0);
        top->disconnectAll();
        delete top;
        root->release();
    }
    void runBlock(std::int32_t n) {
        for (std::int32_t c = 0; c < kChannels; ++c) {
            // The size is in bytes: a block of 64 samples takes 512. The buffer is handed to the
            // link below and not released here.
            double* buffer = qor::allocBlockBuffer(row, n * static_cast<std::int32_t>(sizeof(double)));
            for (std::int32_t i = 0; i < n; ++i) buffer[i] = 0.25;
            input->putData(c, buffer);
        }
        input->blockLength = n;
        top->processBlock();
        sink.processBlock();
    }

    qor::CObject* root = nullptr;
    // Declared before sink, so it is destroyed after it; the sink holds a row obtained from this
    // arena.
    qor::CBlockBufferArena arena;
    qor::CBlockBufferRow* row = nullptr;
    qor::CAudioProcessContext context;
    qor::CString name = "bench";
    qor::CAudioProcessBase* top = nullptr;
    CSink sink;
    qor::CAudioLink* input = nullptr;
};

void BM_EmptyGraph50(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    CGraph graph("bench:pass", 50);
    // One block runs before the loop so that work done only for the first block stays out of the
    // timing.
    graph.runBlock(n);
    for (auto _ : state) {
        graph.runBlock(n);
        benchmark::DoNotOptimize(graph.sink.sum);
    }
    // Items are blocks here, not samples, because passing a buffer on costs the same whatever its
    // length.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyGraph50)->Arg(64)->Arg(512);

void BM_ModuleChain10(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    CGraph graph("bench:gain", 10);
    graph.runBlock(n);
    for (auto _ : state) {
        graph.runBlock(n);
        benchmark::DoNotOptimize(graph.sink.sum);
    }
    // Items are samples here, since each gain module touches every sample of the block.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ModuleChain10)->Arg(64)->Arg(512)->Arg(4096);

}  // namespace
