/*
 * Filters one channel through a cascade of stages whose coefficients a generator designs. A
 * parameter update compares the index and argument values with those last used and regenerates the
 * program when one differs; regenerating pairs each program stage with a state block and runs its
 * init or update kernel. Blocks then run from those states, stage by stage, or two channels at
 * once for a single half-band stage. Program and states share stage numbers, so they are dropped
 * together.
 */
#include "Audio/Processes/CModFilterIIRModule.h"

#include <algorithm>
#include <cstring>

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Audio/Processes/ModConventions.h"
#include "Audio/ZOLMA/ZOLMAFilterKernels.h"
#include "Audio/ZOLMA/ZOLMARunKernel.h"
#include "Core/CError.h"

namespace qor {

namespace {

bool isArgumentName(const CString& name) { return name != "count" && name != "index" && name != "points"; }

// A running state may be kept only when the kernels, compared by address, and the state size all
// agree.
bool sameSet(const ZOLMAKernelSet& a, const ZOLMAKernelSet& b) {
    return a.init == b.init && a.update == b.update && a.process == b.process && a.stateBytes == b.stateBytes;
}

// Sections per branch of a half-band stage's per-block kernel, 0 for any
// other kernel.
std::int32_t halfBandSections(const ZOLMAKernelDesc* process) {
    // The per-block kernel for k sections is the odd entry 2k - 1 of the table, so k = 3 is found
    // at entry 5.
    for (std::int32_t k = 1; k <= 8; ++k) {
        if (process == &ZOLMA_hbfKernels[2 * k - 1]) return k;
    }
    return 0;
}

bool isDecimating(const ZOLMAKernelDesc* kernel) {
    for (std::int32_t k = 0; k < 8; ++k) {
        if (kernel == &ZOLMA_hbfDecimEvenKernels[k] || kernel == &ZOLMA_hbfDecimOddKernels[k]) return true;
    }
    return false;
}

}  // namespace

CModFilterIIRModule::~CModFilterIIRModule() { dropStages(); }

// "index" is optional: unbound it reads 0, the first item, which is all the
// resampling chain's filters have (their run-time templates carry no
// parameters). Asking for it where it is not declared would log an error.
void CModFilterIIRModule::bindParams() {
    const CAudioProcessDefBase* definition = owner ? owner->def : nullptr;
    if (definition && definition->findModuleParam(kIndexKey))
        bindModuleParam(kIndexKey, &mIndexValues, &mIndexChanged);
}

void CModFilterIIRModule::initialize() {
    // The arguments are bound once: a second pass would go on from mArgCount, past the slots
    // reserved for them.
    if (!mInitialized) {
        mInitialized = true;
        mGenArray = CAudioFilterGenArray::findFor(owner ? owner->def : nullptr);
        bindArguments();
    }
    dropStages();
    // Forces a fresh design at the next update even if no value has changed since.
    mRebuild = true;
}

// Every declared parameter but "count", "index" and "points" is an argument,
// in key order; all share one changed flag.
void CModFilterIIRModule::bindArguments() {
    CAudioProcessDefBase* def = owner ? owner->def : nullptr;
    if (!def) return;
    const auto& params = def->getModuleParams();
    std::int32_t count = 0;
    for (const auto& node : params) {
        if (node.value && isArgumentName(node.value->getParamName())) ++count;
    }
    // The terminal keeps the addresses of the slots: no growth after binding.
    mArgPtrs.reserve(count > 0 ? count : 1);
    // readArguments sets the count directly without growing the list, so the room for every value
    // has to be reserved here.
    mValues.array.reserve(count > 0 ? count : 1);
    for (std::int32_t s = 0; s < count; ++s) mArgPtrs.data[s] = nullptr;
    for (const auto& node : params) {
        if (!node.value || !isArgumentName(node.value->getParamName())) continue;
        // The map gives the slot, not the key: with arguments under keys 3 and 5, the slots are 0
        // and 1. The generator finds a value by name through this slot.
        mArgMap.findOrInsert(node.value->getParamName())->value = mArgCount;
        bindModuleParam(node.key, &mArgPtrs.data[mArgCount], &mArgsChanged);
        ++mArgCount;
    }
}

// True with no arguments at all. A single slot still null or without values makes applyParams
// return before it touches the design.
bool CModFilterIIRModule::argumentsValid() const {
    for (std::int32_t s = 0; s < mArgCount; ++s) {
        if (!mArgPtrs.data[s] || !mArgPtrs.data[s]->hasValues()) return false;
    }
    return true;
}

bool CModFilterIIRModule::readArguments() {
    // The count goes from 0 to mArgCount on the first read, so that read reports a change when
    // there are arguments. Later reads compare exactly, without a tolerance.
    bool changed = mValues.count != mArgCount;
    mValues.count = mArgCount;
    for (std::int32_t s = 0; s < mArgCount; ++s) {
        const double v = paramValue(mArgPtrs.data[s], 0, 0.0);
        if (mValues[s] != v) changed = true;
        mValues[s] = v;
    }
    return changed;
}

void CModFilterIIRModule::updateParams() {
    // Must come first: a regeneration can change the program latency that is added below.
    applyParams();
    // The filtered channel is late by what the design says it delays; the
    // terminal passes a changed latency on to the graph.
    for (std::int32_t i = 0; i < outputCount; ++i) outputChannels[i].latency = inputLatency;
    // With an input 100 samples late and a design that delays by 3, output 0 reports 103 and the
    // others 100. Without running stages the input is passed on, so nothing is added.
    if (outputCount > 0 && mStates.count > 0) outputChannels[0].latency += mProgram.latency;
}

void CModFilterIIRModule::applyParams() {
    if (needsUpdate) {
        dropStages();
        mRebuild = true;
    }
    // Returning here leaves mRebuild set, so the first design is made by a later update, once the
    // arguments have values.
    if (!mGenArray || !argumentsValid()) return;
    const std::int32_t index = roundKey(paramValue(mIndexValues, 0, 0.0));
    bool changed;
    if (mRebuild) {
        mRebuild = false;
        mIndex = index;
        mGen = mGenArray->getItemGen(index);
        readArguments();
        changed = true;
    } else if (index != mIndex) {
        // Another design: nothing of the old states fits it.
        mIndex = index;
        mGen = mGenArray->getItemGen(index);
        // With no states left, regenerate takes the init path for each stage. Otherwise a stage
        // with the same kernels would only be updated and carry the old filter's signal into the
        // new one.
        dropStages();
        readArguments();
        changed = true;
    } else {
        changed = readArguments();
    }
    // An index without a generator leaves no stages, and process then shares the input with the
    // output.
    if (!mGen) {
        dropStages();
        return;
    }
    if (changed) regenerate();
}

void CModFilterIIRModule::regenerate() {
    ++mGenerations;
    // Only the program is emptied; mStates stays, so that running stages can take the new
    // coefficients below.
    mProgram.discardStages();
    CFilterGenParams params;
    params.names = &mArgMap;
    params.valueCount = mValues.count;
    params.values = mValues.begin();
    mGen->generate(mProgram, params, bufferArena, sampleRate);
    const std::int32_t n = mProgram.getStageCount();
    // The whole program is checked before a state is touched, so a design is never installed in
    // part.
    for (std::int32_t j = 0; j < n; ++j) {
        // Tap lists have no kernels; this module cannot run them.
        if (!mProgram.getStage(j)->kernelSet) {
            dropStages();
            return;
        }
    }
    // A design with fewer stages leaves no state behind to run.
    while (mStates.count > n) releaseBlockBuffer(mStates[--mStates.count].state);
    for (std::int32_t j = 0; j < n; ++j) {
        const CFilterStage& stage = *mProgram.getStage(j);
        const ZOLMAKernelSet& set = *stage.kernelSet;
        // States are added one at a time, in stage order. Going from 2 stages to 3, j = 0 and 1
        // reuse their records and j = 2 equals the count and appends one.
        if (j == mStates.count) {
            mStates.append({stateBlock(nullptr, set.stateBytes), set});
            runSetup(set.init, mStates[j].state, stage);
        } else if (!sameSet(mStates[j].set, set)) {
            // The stage now belongs to another kind of kernel (the items of a
            // serial design moved): its old state means nothing to it.
            CStageState& record = mStates[j];
            record.state = stateBlock(record.state, set.stateBytes);
            record.set = set;
            runSetup(set.init, record.state, stage);
        } else {
            // Same kernels as before: the state block stays in place and only the coefficients are
            // handed over.
            runSetup(set.update, mStates[j].state, stage);
        }
    }
}

void CModFilterIIRModule::reset() {
    // Each pass needs both a state and its program stage, hence the smaller count.
    const std::int32_t n = mStates.count < mProgram.getStageCount() ? mStates.count : mProgram.getStageCount();
    for (std::int32_t j = 0; j < n; ++j) {
        CStageState& record = mStates[j];
        record.state = stateBlock(record.state, record.set.stateBytes);
        // Restarts from the coefficients already designed; the generator is not called.
        runSetup(record.set.init, record.state, *mProgram.getStage(j));
    }
}

void CModFilterIIRModule::runSetup(const ZOLMAKernelDesc* desc, double* state, const CFilterStage& stage) {
    // List B follows list A without a gap: with 3 and 2 values, B starts at offset 3 and the
    // kernel is told 5, in the argument where a per-block kernel gets its sample count.
    const std::int32_t a = stage.listA.count;
    const std::int32_t count = a + stage.listB.count;
    double* coefficients = allocBlockBuffer(bufferLists, count * static_cast<std::int32_t>(sizeof(double)));
    // An empty list may have no storage, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (a > 0) std::memcpy(coefficients, stage.listA.begin(), static_cast<std::size_t>(a) * sizeof(double));
    if (stage.listB.count > 0)
        std::memcpy(coefficients + a, stage.listB.begin(),
                    static_cast<std::size_t>(stage.listB.count) * sizeof(double));
    runZOLMAKernel(bufferArena, desc, static_cast<std::uint32_t>(count), sampleRate, state, coefficients);
    // The coefficients live only for this call, so a setup kernel has to take what it needs into
    // the state.
    releaseBlockBuffer(coefficients);
}

// The contents are not carried over to a larger block, so callers run the init kernel on the
// result.
double* CModFilterIIRModule::stateBlock(double* held, std::int32_t bytes) {
    if (held && blockBufferCapacity(held) >= bytes) return held;
    releaseBlockBuffer(held);
    return allocBlockBuffer(bufferLists, bytes);
}

void CModFilterIIRModule::dropStages() {
    mProgram.discardStages();
    for (std::int32_t j = 0; j < mStates.count; ++j) releaseBlockBuffer(mStates[j].state);
    mStates.count = 0;
}

// Needs at least one state. The rate-changer kernels are chosen only for a lone half-band stage
// and an even block; an odd block, a longer cascade or no role gets the ordinary kernel.
const ZOLMAKernelDesc* CModFilterIIRModule::kernelFor(std::int32_t n) const {
    const ZOLMAKernelDesc* kernel = mStates[0].set.process;
    const std::int32_t k = mStates.count == 1 && (n & 1) == 0 ? halfBandSections(kernel) : 0;
    const auto role = k > 0 && owner ? static_cast<const CModFilterIIR*>(owner)->getRateRole() : RateRole::kNone;
    // The tables start at one section, so k = 3 is entry 2.
    if (role == RateRole::kAfterInterpolator) return &ZOLMA_hbfInterpKernels[k - 1];
    // The parity is read from the latency of output 0, so updateParams must have set it first: 103
    // is odd and picks the odd kernel.
    if (role == RateRole::kBeforeDecimator) {
        // The decimator keeps the odd samples when its input is an odd
        // number of samples late.
        return keepsOddSamples() ? &ZOLMA_hbfDecimOddKernels[k - 1] : &ZOLMA_hbfDecimEvenKernels[k - 1];
    }
    return kernel;
}

const ZOLMAKernelDesc* CModFilterIIRModule::firstKernel(std::int32_t n) {
    const ZOLMAKernelDesc* kernel = kernelFor(n);
    // Leaving a decimating kernel, be it for the other parity or for an odd block's ordinary
    // kernel, restarts the stage, since its state does not suit the next kernel. Other kernel
    // changes keep the state.
    if (mLastKernel != kernel && isDecimating(mLastKernel)) {
        CStageState& first = mStates[0];
        runSetup(first.set.init, first.state, *mProgram.getStage(0));
    }
    mLastKernel = kernel;
    return kernel;
}

double* CModFilterIIRModule::inputSamples() const {
    return inputCount > 0 && inputChannels[0] && *inputChannels[0] ? (*inputChannels[0])->data : nullptr;
}

void CModFilterIIRModule::publish(double* data) {
    outputChannels[0].data = data;
    // One instance serves one channel; any further ones pass through.
    for (std::int32_t i = 1; i < outputCount && i < inputCount; ++i) shareInputBuffer(i, i);
}

ZOLMAHalfBandPairFn CModFilterIIRModule::pairKernel(const CModFilterIIRModule& other, std::int32_t n,
                                                    bool chained) const {
    const ZOLMAHalfBandPairKernels* pairs = ZOLMA_hbfPairs();
    // Samples are handled two by two, so the block must be even and not empty, and a second stage
    // on either side rules pairing out.
    if (!pairs || n <= 0 || (n & 1) != 0 || mStates.count != 1 || other.mStates.count != 1 || outputCount < 1 ||
        other.outputCount < 1) {
        return nullptr;
    }
    const ZOLMAKernelDesc* kernel = kernelFor(n);
    // This also compares the kept parity: an even and an odd decimating channel do not pair.
    if (other.kernelFor(n) != kernel) return nullptr;
    // An ordinary per-block kernel is in none of the three tables and ends in null.
    for (std::int32_t k = 0; k < 8; ++k) {
        if (kernel == &ZOLMA_hbfInterpKernels[k]) {
            return chained ? pairs->interpolatingFromInput[k] : pairs->interpolating[k];
        }
        if (kernel == &ZOLMA_hbfDecimEvenKernels[k]) {
            return chained ? pairs->decimatingEvenKept[k] : pairs->decimatingEven[k];
        }
        if (kernel == &ZOLMA_hbfDecimOddKernels[k]) {
            return chained ? pairs->decimatingOddKept[k] : pairs->decimatingOdd[k];
        }
    }
    return nullptr;
}

void CModFilterIIRModule::runPairKernel(CModFilterIIRModule& other, ZOLMAHalfBandPairFn kernel, std::int32_t n,
                                        const double* const in[2], double* const out[2]) {
    // Stale states restart as a lone run would.
    (void)firstKernel(n);
    (void)other.firstKernel(n);
    continuePairKernel(other, kernel, n, in, out);
}

void CModFilterIIRModule::continuePairKernel(CModFilterIIRModule& other, ZOLMAHalfBandPairFn kernel, std::int32_t n,
                                             const double* const in[2], double* const out[2]) {
    // Index 0 is this module and 1 the other, in the same order as `in` and `out`. No stale check
    // is made here, because runPairKernel made it at the start of the block.
    double* states[2] = {mStates[0].state, other.mStates[0].state};
    kernel(n, out, states, in);
}

bool CModFilterIIRModule::processPair(CModFilterIIRModule& other) {
    const std::int32_t n = blockLength;
    // Each refusal comes before a buffer is taken or a state changed, so after false the caller
    // can still run both modules alone.
    if (other.blockLength != n) return false;
    const double* in[2] = {inputSamples(), other.inputSamples()};
    if (!in[0] || !in[1]) return false;
    // A mismatch of the two channels' kernels leaves them to run alone.
    const ZOLMAHalfBandPairFn pair = pairKernel(other, n);
    if (!pair) return false;
    const std::int32_t bytes = n * static_cast<std::int32_t>(sizeof(double));
    // Each output comes from the lists of the module that publishes it.
    double* out[2] = {allocBlockBuffer(bufferLists, bytes), allocBlockBuffer(other.bufferLists, bytes)};
    runPairKernel(other, pair, n, in, out);
    publish(out[0]);
    other.publish(out[1]);
    return true;
}

void CModFilterIIRModule::process() {
    const std::int32_t n = blockLength > 0 ? blockLength : 0;
    double* input = inputSamples();
    if (mStates.count == 0 || !input) {
        for (std::int32_t i = 0; i < outputCount && i < inputCount; ++i) shareInputBuffer(i, i);
        return;
    }
    double* current = input;
    for (std::int32_t j = 0; j < mStates.count; ++j) {
        // An empty block still takes room for one sample, so there is a buffer to publish.
        double* out = allocBlockBuffer(bufferLists, (n > 0 ? n : 1) * static_cast<std::int32_t>(sizeof(double)));
        runZOLMAKernel(bufferArena, j == 0 ? firstKernel(n) : mStates[j].set.process, static_cast<std::uint32_t>(n),
                       sampleRate, out, mStates[j].state, current);
        // The input belongs to the channel and is not released here. A buffer between two stages
        // goes back as soon as the next stage has read it, so no more than two are held at once.
        if (current != input) releaseBlockBuffer(current);
        current = out;
    }
    publish(current);
}

void CModFilterIIRModule::filterInto(double* in, double* out, double* scratch, std::int32_t n) {
    // No stages means an unchanged copy, and `scratch` is not used.
    if (mStates.count == 0) {
        std::copy(in, in + n, out);
        return;
    }
    double* current = in;
    // Targets alternate, counted back from the end: three stages write out, scratch, out, and two
    // write scratch, out. No stage therefore writes the buffer it reads.
    for (std::int32_t j = 0; j < mStates.count; ++j) {
        // The last stage writes `out`.
        double* target = (mStates.count - 1 - j) % 2 == 0 ? out : scratch;
        runZOLMAKernel(bufferArena, j == 0 ? firstKernel(n) : mStates[j].set.process, static_cast<std::uint32_t>(n),
                       sampleRate, target, mStates[j].state, current);
        current = target;
    }
}

}  // namespace qor
