/*
 * Turns parameters into FIR taps and filters each channel with them. initialize maps the
 * definition's parameters to argument slots once. Each updateParams runs rebuild, which lets the
 * selected generators write a program and hands its tap list to applyKernel. process then runs a
 * channel through a direct filter, a partitioned convolver or the sum of both, or passes the input
 * on if it has neither. The slot numbers tie together the name map, the parameter pointers and the
 * value array, so they must not change after initialize.
 */
#include "Audio/Processes/CModFilterFIRModule.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CPartitionedConvolver.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/Filters/CFilterProgram.h"
#include "Audio/Processes/CDirectFIR.h"
#include "Audio/Processes/ModConventions.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CQorMemAllocator.h"

namespace qor {

namespace {

// Constructs in memory from the pool allocator, so the object has to end in deletePooled; a plain
// delete would give the memory to the wrong allocator.
template <class T>
T* newPooled() {
    return new (CQorMemAllocator::alloc(sizeof(T))) T;
}

// Takes the pointer by reference to null it, since process reads a null entry as a channel without
// that filter.
template <class T>
void deletePooled(T*& object) {
    if (!object) return;
    object->~T();
    CQorMemAllocator::free(object);
    object = nullptr;
}

// The position in these two arrays is the point list's number, the same index as in mPointSlots
// and mElementCountSlots.
constexpr const char* kPointNames[] = {"points", "points2", "points3"};
constexpr const char* kElementCountNames[] = {"element-count", "element-count2", "element-count3"};

// Parameters with these names are read through mKeys; those with other names become generator
// arguments.
bool isKeyName(const CString& name) {
    return name == "count" || name == "index" || name == "latency" || name == "fixsr";
}

}  // namespace

CModFilterFIRModule::~CModFilterFIRModule() {
    // Has to come before the arrays are released, as it deletes the filters they point to.
    sizeChannels(0);
    mConvolvers.array.release();
    mDirects.array.release();
    mArgMap.destroy();
    mArgPtrs.release();
    mValues.array.release();
    mPoints.array.release();
}

std::int32_t CModFilterFIRModule::latencyLog2(double key) {
    // The result is an exponent: applyKernel shifts 1 by it, so the clamp also bounds the block
    // size.
    return std::clamp(roundKey(key), kMinLatencyLog2, kMaxLatencyLog2);
}

void CModFilterFIRModule::bindParams() { mKeys.bind(*this); }

void CModFilterFIRModule::initialize() {
    // Running once keeps the slots fixed; a second buildArgumentMap would count on from mArgCount,
    // past the pointers reserved.
    if (!mFirstInitialize) return;
    mFirstInitialize = false;
    CAudioProcessDefBase* def = owner ? owner->def : nullptr;
    mZeroLatency = def && def->getAttrBool("is-zero-latency");
    mGenArray = CAudioFilterGenArray::findFor(owner ? owner->def : nullptr);
    buildArgumentMap();
}

void CModFilterFIRModule::buildArgumentMap() {
    CAudioProcessDefBase* def = owner ? owner->def : nullptr;
    if (!def) return;
    const auto& params = def->getModuleParams();
    std::int32_t count = 0;
    for (const auto& node : params) {
        if (node.value && !isKeyName(node.value->getParamName())) ++count;
    }
    // Reserved in full before the loop below, because regModuleParam receives addresses inside
    // this array and it must not move afterwards.
    mArgPtrs.reserve(count > 0 ? count : 1);
    for (std::int32_t s = 0; s < count; ++s) mArgPtrs.data[s] = nullptr;
    for (const auto& node : params) {
        if (!node.value) continue;
        const CString& name = node.value->getParamName();
        if (isKeyName(name)) continue;
        for (std::int32_t p = 0; p < kPointLists; ++p) {
            if (name == kPointNames[p]) mPointSlots[p] = mArgCount;
        }
        mArgMap.findOrInsert(name)->value = mArgCount;
        if (owner) owner->regModuleParam(node.key, &mArgPtrs.data[mArgCount]);
        ++mArgCount;
    }
    if (mPointSlots[0] < 0) return;
    // Derived slots follow the registered ones, and a name the definition already declares keeps
    // its slot. With 3 arguments, one of them element-size, a new element-count gets slot 3 and
    // mDerivedCount becomes 1.
    std::int32_t next = mArgCount;
    auto derive = [&](const char* name) {
        bool inserted = false;
        auto* slot = mArgMap.findOrInsert(name, &inserted);
        if (inserted) {
            slot->value = next++;
            ++mDerivedCount;
        }
        return slot->value;
    };
    mElementSizeSlot = derive("element-size");
    mElementCountSlots[0] = derive(kElementCountNames[0]);
    for (std::int32_t p = 1; p < kPointLists; ++p) {
        if (mPointSlots[p] >= 0) mElementCountSlots[p] = derive(kElementCountNames[p]);
    }
}

// A single argument without values fails the check, and rebuild then leaves all channels
// unfiltered. A definition without arguments passes.
bool CModFilterFIRModule::argumentsValid() const {
    for (std::int32_t s = 0; s < mArgCount; ++s) {
        if (!mArgPtrs.data[s] || !mArgPtrs.data[s]->hasValues()) return false;
    }
    return true;
}

// Fills the derived slots and returns the points as one contiguous run, or null without any. A
// single list is used in place; further lists are joined behind it in mPoints. Lists of 6 and 4
// values give a run of 10. The result points into parameter storage or mPoints, so it holds only
// while these stay unchanged.
const double* CModFilterFIRModule::prepareArguments() {
    const std::int32_t slots = mArgCount + mDerivedCount;
    mValues.array.ensure(0, slots > 0 ? slots : 1);
    mValues.count = slots;
    std::fill(mValues.begin(), mValues.end(), 0.0);
    mPoints.clear();
    const double* points = nullptr;
    bool first = true;
    for (std::int32_t p = 0; p < kPointLists; ++p) {
        if (mPointSlots[p] < 0) continue;
        const CAudioParamStorage* list = mArgPtrs.data[mPointSlots[p]];
        // A list with a single group serves every channel; otherwise the module reads the group of
        // its own channel.
        const std::int32_t group = list && list->isSingleGroup() ? 0 : channelGroup;
        const std::int32_t b = list ? list->getElementCount(group) : 0;
        const std::int32_t size = b > 0 ? b * list->getElementSize() : 0;
        const double* values = b > 0 ? list->getGroupValues(group) : nullptr;
        if (first) {
            first = false;
            if (mElementSizeSlot >= 0) mValues[mElementSizeSlot] = list ? list->getElementSize() : 0;
            points = values;
            mPoints.count = size;  // what a later list has to copy
        } else {
            // A later list goes behind the first, which then needs a copy.
            if (points != mPoints.array.data) {
                // So far only the count of the first list was noted, with no data behind it; its
                // values are copied now. A third list finds points already in mPoints and skips
                // this.
                const std::int32_t held = mPoints.count;
                mPoints.array.ensure(0, held + size);
                if (held > 0) std::memcpy(mPoints.array.data, points, static_cast<std::size_t>(held) * sizeof(double));
            }
            mPoints.array.ensure(mPoints.count, mPoints.count + size);
            if (size > 0) {
                std::memcpy(mPoints.array.data + mPoints.count, values, static_cast<std::size_t>(size) * sizeof(double));
            }
            mPoints.count += size;
            // Taken again after each append, since growing may move the array.
            points = mPoints.array.data;
        }
        if (mElementCountSlots[p] >= 0) mValues[mElementCountSlots[p]] = b;
    }
    return points;
}

void CModFilterFIRModule::readArguments(std::int32_t element) {
    // Stops at the registered slots, so the derived sizes behind them survive from one generator
    // to the next. A size the definition declares itself gets its parameter's value here, over the
    // one prepareArguments stored.
    for (std::int32_t s = 0; s < mArgCount && s < mValues.count; ++s) mValues[s] = elementValue(mArgPtrs.data[s], element, 0.0);
}

void CModFilterFIRModule::reset() {
    for (CPartitionedConvolver* convolver : mConvolvers) {
        if (convolver) convolver->reset();
    }
    for (CDirectFIR* direct : mDirects) {
        if (direct) direct->reset();
    }
}

void CModFilterFIRModule::updateParams() {
    if (needsUpdate) {
        // Comes before rebuild, because applyKernel makes filters only for the channel entries
        // that exist.
        sizeChannels(outputCount);
        reset();
    }
    rebuild();
}

double CModFilterFIRModule::elementValue(const CAudioParamStorage* values, std::int32_t element,
                                         double fallback) const {
    // The element counts from the module's own elementIndex, so generator i reads the i-th element
    // after it.
    return values ? values->readValue(channelGroup, elementIndex + element, 0, fallback) : fallback;
}

void CModFilterFIRModule::rebuild() {
    // Cleared first, so that each early return below leaves the channels passing their input on at
    // the input's latency.
    clearChannels();
    if (!mGenArray || !argumentsValid()) return;
    const double* points = prepareArguments();
    CFilterGenParams params;
    params.names = &mArgMap;
    params.valueCount = mValues.count;
    // readArguments rewrites this array in place, so the same params serve every generator in the
    // loop.
    params.values = mValues.array.data;
    params.extra = const_cast<double*>(points);

    CFilterProgram program;
    // Without a stored count one generator runs; a count of 0 runs none, and the channels stay
    // unfiltered.
    const std::int32_t count = roundKey(elementValue(mKeys.values[kCount], 0, 1.0));
    for (std::int32_t i = 0; i < count; ++i) {
        CAudioFilterGen* gen = mGenArray->getItemGen(roundKey(elementValue(mKeys.values[kIndex], i, 0.0)));
        if (!gen) continue;
        readArguments(i);
        // With the switch on, the taps are designed for one constant rate, whatever rate the
        // module runs at.
        const double rate = isSwitchOn(elementValue(mKeys.values[kFixedRate], i, 0.0)) ? kFixedDesignRate : sampleRate;
        gen->generate(program, params, bufferArena, rate);
    }

    // Only pure tap lists are this module's; stages with kernels are not.
    const CFilterStage* tapList = nullptr;
    std::int32_t tapLists = 0;
    for (std::int32_t s = 0; s < program.getStageCount(); ++s) {
        const CFilterStage* stage = program.getStage(s);
        if (stage->kernelSet || stage->listB.count > 0) continue;
        tapList = stage;
        ++tapLists;
    }
    if (tapLists == 0) return;
    std::int32_t length = tapList->listA.count;
    if (tapLists > 1) {
        CAudioProcessDefBase* def = owner ? owner->def : nullptr;
        const CString name = def ? def->getFullName() : CString();
        if (name.isEmpty()) {
            CConsole::printLine("FIR filter combining was not implemented yet!");
        } else {
            CConsole::printLineAbout(name, "FIR filter combining was not implemented yet!");
        }
        length = 0;
    }
    applyKernel(tapList->listA.array.data, length, program.latency);
}

// Deletes the filters beyond the new count before the arrays shrink, as their pointers would be
// lost otherwise. Added entries start as null, meaning no filter.
void CModFilterFIRModule::sizeChannels(std::int32_t count) {
    for (std::int32_t c = count; c < mConvolvers.count; ++c) deletePooled(mConvolvers[c]);
    for (std::int32_t c = count; c < mDirects.count; ++c) deletePooled(mDirects[c]);
    mConvolvers.count = std::min(mConvolvers.count, count);
    mDirects.count = std::min(mDirects.count, count);
    while (mConvolvers.count < count) mConvolvers.append(nullptr);
    while (mDirects.count < count) mDirects.append(nullptr);
}

void CModFilterFIRModule::clearChannels() {
    for (CPartitionedConvolver*& convolver : mConvolvers) deletePooled(convolver);
    for (CDirectFIR*& direct : mDirects) deletePooled(direct);
    // Matches what process does for a channel without filters, which is to share the input
    // undelayed.
    for (std::int32_t c = 0; c < outputCount; ++c) outputChannels[c].latency = inputLatency;
}

void CModFilterFIRModule::applyKernel(const double* taps, std::int32_t length, std::int32_t programLatency) {
    clearChannels();
    if (length < 0 || !taps) length = 0;
    std::int32_t head = 0;
    // Has to equal the most taps the head can take. The convolver answers one block late, and its
    // first tap sits just that many samples into the kernel, so the two line up and no latency is
    // added.
    std::int32_t blockSize = kDirectTaps;
    std::int32_t delay = 0;
    if (mZeroLatency) {
        head = std::min(length, kDirectTaps);
    } else {
        // An exponent of 9, if the limits allow it, means blocks of 512 samples and 512 samples of
        // added delay.
        blockSize = 1 << latencyLog2(mKeys.read(*this, kLatency, kDefaultLatencyLog2));
        delay = blockSize;
    }
    for (std::int32_t c = 0; c < mConvolvers.count; ++c) {
        if (head > 0) {
            mDirects[c] = newPooled<CDirectFIR>();
            mDirects[c]->init(bufferLists, taps, head);
        }
        // False in zero-latency mode when the head already covers the whole kernel, and for an
        // empty kernel.
        if (length - head > 0) {
            mConvolvers[c] = newPooled<CPartitionedConvolver>();
            if (CError* error = mConvolvers[c]->init(bufferLists, blockSize, taps + head, length - head)) {
                CAudioProcessDefBase* def = owner ? owner->def : nullptr;
                CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, def ? def->getFullName() : CString::empty));
                // Half a filter would be worse than none.
                deletePooled(mConvolvers[c]);
                deletePooled(mDirects[c]);
            }
        }
        // A channel left without a filter passes its input on undelayed.
        if (c < outputCount && (mConvolvers[c] || mDirects[c])) {
            // An input latency of 100, a program latency of 31 and blocks of 512 add up to 643; in
            // zero-latency mode the sum is 131.
            outputChannels[c].latency = inputLatency + programLatency + delay;
        }
    }
}

void CModFilterFIRModule::process() {
    const std::int32_t n = blockLength;
    const std::int32_t channels = std::min(outputCount, inputCount);
    for (std::int32_t c = 0; c < channels; ++c) {
        CPartitionedConvolver* convolver = c < mConvolvers.count ? mConvolvers[c] : nullptr;
        CDirectFIR* direct = c < mDirects.count ? mDirects[c] : nullptr;
        const double* in = inputData(c);
        if (!in || n <= 0 || (!convolver && !direct)) {
            // Reached with no filter, no input data or an empty block; the output then shares the
            // input's buffer instead of copying it.
            shareInputBuffer(c, c);
            continue;
        }
        double* out = newOutputBuffer(c);
        if (convolver) {
            // The convolver goes first because it writes the output, to which the head then adds;
            // the other way round the head's part would be overwritten.
            convolver->process(in, out, n);
            if (direct) direct->process(in, out, n, true);
        } else {
            direct->process(in, out, n, false);
        }
    }
}

}  // namespace qor
