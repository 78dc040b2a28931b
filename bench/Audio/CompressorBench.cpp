/*
 * Times audio blocks with Google Benchmark and reports seconds per stereo sample. CChain builds a
 * process graph from definition objects; each runBlock copies a piece of a shared pattern into the
 * input link, then runs the top process and the sink. The bare loop reads the same pattern but
 * keeps its filter state in local structs. Definitions must be initialised before start creates
 * the process from them, and the destructor takes the links apart before it releases the trees.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "Audio/CAudioLink.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Processes/CModMeterDef.h"
#include "Audio/Processes/CModRMSDef.h"
#include "Audio/Processes/CModTransCompDef.h"
#include "Audio/Processes/ModConventions.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "BenchGraphSupport.h"

namespace {

// The detector and gain computer of a compressor: a one-stage RMS into the
// gain computer, two channels, against the same arithmetic written inline;
// and the product's three meters on the same two channels, against the
// detector and gain computer.

using qor::bench::addDef;
using qor::bench::CSink;
using qor::bench::registerTag;

constexpr std::int32_t kChannels = 2;
constexpr double kRate = 48000.0;
// Threshold and ratio go both to the graph, as parameter values, and to the bare loop, so the two
// follow the same settings.
constexpr double kThreshold = -20.0;
constexpr double kRatio = 4.0;

// A sine burst pattern that moves in and out of compression, computed once
// so that both benchmarks only copy it.
constexpr std::int32_t kPatternLength = 1 << 15;

const double* pattern(std::int32_t channel) {
    // Filled on the first call only; later calls just pick the channel.
    static const auto table = [] {
        static double samples[kChannels][kPatternLength];
        for (std::int32_t c = 0; c < kChannels; ++c) {
            for (std::int32_t i = 0; i < kPatternLength; ++i) {
                // Integer division switches the level every 4096 samples, which gives four loud
                // and quiet pairs in the 32768. A peak of 0.8 is about -2 dB, well above the
                // threshold of -20; 0.05 is about -26 dB, below it.
                const double envelope = (i / 4096) % 2 == 0 ? 0.8 : 0.05;
                // The channel number shifts the phase by one radian, so the channels carry
                // different samples.
                samples[c][i] = envelope * std::sin(0.0573 * i + c);
            }
        }
        return &samples;
    }();
    return (*table)[channel];
}

struct CChain {
    // With `meters`: the level meters "meter-in" and "meter-out" and the
    // reduction meter "meter-gr", each on both channels, with the product's
    // ballistics (held 1 s, averaged over 150 ms, no release); a reduction
    // meter costs the same whatever it reads. Otherwise the detector and
    // gain computer in `mode`.
    CChain(std::int32_t mode, bool feedback, bool meters = false) {
        // registerTag skips a tag that is already known, so each new chain can run this list
        // again.
        registerTag("bench:plain", [] { return new qor::CObject; });
        registerTag("audio:cvt-real", &qor::CAudioParamConverterReal::create);
        registerTag("audio:param", &qor::CAudioParamDef::create);
        registerTag("audio:param-alloc", &qor::CAudioParamAllocDef::create);
        registerTag("audio:process-def", &qor::CAudioProcessDef::create);
        registerTag("audio:process-link", &qor::CAudioProcessLinkDef::create);
        registerTag("audio:modRMS", &qor::CModRMSDef::create);
        registerTag("audio:modTransComp", &qor::CModTransCompDef::create);
        registerTag("audio:modMeter", &qor::CModMeterDef::create);

        shared = new qor::CObject;
        shared->attachEventRouter(nullptr);
        // Kept so that the destructor can put it back.
        previousShared = qor::CObject::getSharedRoot();
        qor::CObject::setSharedRoot(shared);
        // The parameters further down name their converter "cvt.real", which is this pair under
        // the shared root; it has to exist before they are added.
        qor::CObject* cvt = addDef(shared, "bench:plain", "cvt");
        addDef(cvt, "audio:cvt-real", "real");

        root = new qor::CObject;
        root->attachEventRouter(nullptr);
        if (meters) {
            qor::CObject* main = addDef(root, "audio:process-def", "main");
            addDef(main, "audio:modMeter", "meter-in");
            addDef(main, "audio:modMeter", "meter-out");
            addDef(main, "audio:modMeter", "meter-gr", {{"is-compression", "1"}});
            addDef(main, "audio:process-link", "l1", {{"src", "*"}, {"dst", "meter-in"}});
            addDef(main, "audio:process-link", "l2", {{"src", "*"}, {"dst", "meter-out"}});
            addDef(main, "audio:process-link", "l3", {{"src", "*"}, {"dst", "meter-gr"}});
            // addDef initialised main while it was still empty, so its children are walked again
            // now.
            if (qor::CError* e = main->initChilds()) qor::CError::printAndDestroy(e);
            start(main);
            return;
        }
        qor::CObject* main = addDef(root, "audio:process-def", "main", {{"is-auto-links", "true"}});
        addDef(main, "audio:modRMS", "a-rms");
        qor::CObject* comp = addDef(main, "audio:modTransComp", "b-comp");
        // values[k] belongs to parameter index keys[k]: the threshold to 0, the inverse ratio 0.25
        // to 1, the feedback flag to 8 and the mode to 10. Each pair becomes a definition such as
        // "k8" and an allocation "a8" that ties that name to its index.
        const std::string values[] = {std::to_string(kThreshold), std::to_string(1.0 / kRatio),
                                      feedback ? "1" : "0", std::to_string(mode)};
        const std::int32_t keys[] = {0, 1, 8, 10};
        for (int k = 0; k < 4; ++k) {
            const std::string index = std::to_string(keys[k]);
            std::string name = "k";
            name += index;
            std::string alloc = "a";
            alloc += index;
            addDef(comp, "audio:param", name.c_str(),
                   {{"element-size", "1"}, {"converter", "cvt.real"}, {"min-values", "-1000"},
                    {"max-values", "1000"}, {"def-values", values[k].c_str()}});
            addDef(comp, "audio:param-alloc", alloc.c_str(), {{"param-name", name.c_str()}, {"index", index.c_str()}});
        }
        // Inner object first: comp has gained parameters and main has gained children since addDef
        // initialised them, and start needs both complete.
        if (qor::CError* e = comp->initChilds()) qor::CError::printAndDestroy(e);
        if (qor::CError* e = main->initChilds()) qor::CError::printAndDestroy(e);
        start(main);
    }
    void start(qor::CObject* main) {
        // Set before createProcess receives the context. The process, the sink and runBlock all
        // work with the same buffer row.
        context.bufferArena = &arena;
        row = arena.getRow(0);
        auto* def = dynamic_cast<qor::CAudioProcessDefBase*>(main);
        if (qor::CError* error = qor::CAudioProcess::createProcess(def, &top, name, &context, 0, 0, row, false, false)) {
            qor::CError::printAndDestroy(error);
        }
        sink.bufferLists = row;
        top->addInput(&sink, 0, 0);
        // The link returned here is the one runBlock fills with samples, while the sink joined
        // above reads the result.
        input = top->addOutputLink(0, 0);
        qor::CAudioChannelInfo infos[kChannels];
        for (std::int32_t c = 0; c < kChannels; ++c) infos[c].id = c;
        qor::CAudioProcessBase::setLinkFormat(input, infos, kChannels, kRate);
    }
    // The sink is unlinked while top still exists, top is deleted before the definitions it was
    // created from are released, and the earlier shared root is back in place before this chain's
    // own is released.
    ~CChain() {
        top->removeInput(&sink, 0, 0);
        top->disconnectAll();
        delete top;
        root->release();
        qor::CObject::setSharedRoot(previousShared);
        shared->release();
    }
    // n must divide kPatternLength, because the copy does not wrap: with 64 or 512 the position
    // returns to 0 exactly at the table's end.
    void runBlock(std::int32_t n) {
        for (std::int32_t c = 0; c < kChannels; ++c) {
            double* buffer = qor::allocBlockBuffer(row, n * static_cast<std::int32_t>(sizeof(double)));
            std::memcpy(buffer, pattern(c) + position, static_cast<std::size_t>(n) * sizeof(double));
            input->putData(c, buffer);
        }
        position = (position + n) % kPatternLength;
        input->blockLength = n;
        // The order matters: the sink takes what top has put out for this same block.
        top->processBlock();
        sink.processBlock();
    }

    qor::CObject* shared = nullptr;
    qor::CObject* previousShared = nullptr;
    qor::CObject* root = nullptr;
    qor::CBlockBufferArena arena;
    qor::CBlockBufferRow* row = nullptr;
    qor::CAudioProcessContext context;
    qor::CString name = "bench";
    qor::CAudioProcessBase* top = nullptr;
    CSink sink;
    qor::CAudioLink* input = nullptr;
    std::int32_t position = 0;
};

void reportPerSample(benchmark::State& state, std::int32_t n) {
    // One item is a sample of both channels together, so n is not multiplied by kChannels.
    state.SetItemsProcessed(state.iterations() * n);
    // Seconds per stereo sample, shown with its SI prefix.
    state.counters["per_stereo_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RmsIntoGainComputer(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    CChain chain(static_cast<std::int32_t>(state.range(1)), state.range(2) != 0);
    // Untimed blocks, so that first-use costs and the start of the detector stay out of the
    // measurement.
    for (int i = 0; i < 16; ++i) chain.runBlock(n);
    for (auto _ : state) {
        chain.runBlock(n);
        benchmark::DoNotOptimize(chain.sink.sum);
    }
    reportPerSample(state, n);
}
// Arguments: block length, ballistics mode, feedback detection. The bare
// loop has no feedback; with it each sample's level waits for the previous
// sample's gain, so the work can no longer overlap between samples.
BENCHMARK(BM_RmsIntoGainComputer)->ArgsProduct({{64, 512}, {0, 1, 2}, {0, 1}});

// The same arithmetic inline per channel: one-pole square, square root,
// logarithm, the knee curve, exponential and the four-stage cascade.
struct CBareChannel {
    // m1 is the running mean square and starts from silence; s1 to s4 smooth the linear gain and
    // start at 1, which is no reduction.
    double m1 = 0.0, s1 = 1.0, s2 = 1.0, s3 = 1.0, s4 = 1.0;
};

void BM_BareLoop(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const double k = qor::onePoleCoefficient(100.0, kRate);
    // ka smooths a falling gain, kr a rising one.
    const double ka = qor::onePoleCoefficientLimited(1.0 / (0.955063424 * 0.01), kRate);
    const double kr = qor::onePoleCoefficientLimited(1.0 / (1.36437632 * 0.25), kRate);
    // Gain change per dB above the threshold: a ratio of 4 gives -0.75, so 20 dB over means -15
    // dB.
    const double slope = 1.0 / kRatio - 1.0;
    // The knee starts 3 dB below the threshold and is a circular arc that leaves 0 dB level and
    // meets the slope line without a kink. Here tan(alpha) is 3, so m = -9 is the arc's centre
    // height and its radius is 9; sin(2 · alpha) is 0.6, so the arc ends at u = -3 + 5.4 = 2.4.
    // Both branches give -1.8 dB there.
    const double h = -3.0;
    const double phi = std::atan(-slope);
    const double alpha = qor::kModPi / 2 - phi / 2;
    const double m = std::tan(alpha) * h;
    const double u = h - std::sin(2 * alpha) * m;
    CBareChannel channels[kChannels];
    // Room for 512 samples a channel, so a registered block length must not exceed that.
    double in[kChannels][512];
    double out[kChannels][512];
    std::int32_t position = 0;
    for (auto _ : state) {
        for (std::int32_t c = 0; c < kChannels; ++c) {
            std::memcpy(in[c], pattern(c) + position, static_cast<std::size_t>(n) * sizeof(double));
        }
        position = (position + n) % kPatternLength;
        for (std::int32_t c = 0; c < kChannels; ++c) {
            // Worked on as a local copy and written back after the block, so the next block
            // continues from it.
            CBareChannel st = channels[c];
            for (std::int32_t i = 0; i < n; ++i) {
                const double x = in[c][i];
                st.m1 += (x * x - st.m1) * k;
                // The small offset keeps the logarithm finite on silence.
                const double level = std::sqrt(st.m1) + 1e-15;
                const double d = std::log(level) * qor::kModDbPerNeper - kThreshold;
                double gain = 0.0;
                // Up to h the gain stays 0 dB. At the threshold itself, d = 0, the arc gives
                // sqrt(81 - 9) - 9, about -0.51 dB; at d = 10 the line gives -7.5 dB.
                if (d > h) gain = d >= u ? slope * d : std::sqrt(m * m - (d - h) * (d - h)) + m;
                const double g = std::exp(gain * qor::kModNeperPerDb);
                // A falling gain enters at s4 and moves down to s1, a rising one enters at s1 and
                // moves up to s4. Each stage uses the value just updated before it, so the order
                // of these lines is part of the result.
                if (g < st.s1) {
                    st.s4 += (g - st.s4) * ka;
                    st.s3 += (st.s4 - st.s3) * ka;
                    st.s2 += (st.s3 - st.s2) * ka;
                    st.s1 += (st.s2 - st.s1) * ka;
                } else {
                    st.s1 += (g - st.s1) * kr;
                    st.s2 += (st.s1 - st.s2) * kr;
                    st.s3 += (st.s2 - st.s3) * kr;
                    st.s4 += (st.s3 - st.s4) * kr;
                }
                out[c][i] = (st.s1 + st.s2 + st.s3 + st.s4) * 0.25;
            }
            channels[c] = st;
        }
        // Keeps the compiler from dropping the loop, since out is not read otherwise.
        benchmark::DoNotOptimize(out);
    }
    reportPerSample(state, n);
}
BENCHMARK(BM_BareLoop)->Arg(64)->Arg(512);

// The product's three meters (see CChain) against BM_RmsIntoGainComputer in
// mode 0 without feedback, per stereo sample.
void BM_ThreeMeters(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    // With meters set the constructor returns before it uses the mode and feedback arguments, so
    // their values have no effect here.
    CChain chain(0, false, true);
    for (int i = 0; i < 16; ++i) chain.runBlock(n);
    for (auto _ : state) chain.runBlock(n);
    reportPerSample(state, n);
}
BENCHMARK(BM_ThreeMeters)->Arg(64)->Arg(512);

}  // namespace
