#include "Audio/Processes/CModFilterFIRModule.h"

#include <algorithm>
#include <new>

#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CPartitionedConvolver.h"
#include "Audio/Processes/CDirectFIR.h"
#include "Audio/Processes/ModConventions.h"
#include "Core/CError.h"
#include "Core/CQorMemAllocator.h"

namespace qor {

namespace {

template <class T>
T* newPooled() {
    return new (CQorMemAllocator::alloc(sizeof(T))) T;
}

template <class T>
void deletePooled(T*& object) {
    if (!object) return;
    object->~T();
    CQorMemAllocator::free(object);
    object = nullptr;
}

}  // namespace

CModFilterFIRModule::~CModFilterFIRModule() {
    sizeChannels(0);
    mConvolvers.array.release();
    mDirects.array.release();
}

std::int32_t CModFilterFIRModule::latencyLog2(double key) {
    return std::clamp(roundKey(key), kMinLatencyLog2, kMaxLatencyLog2);
}

void CModFilterFIRModule::bindParams() { mKeys.bind(*this); }

void CModFilterFIRModule::initialize() {
    CAudioProcessDefBase* def = owner ? owner->def : nullptr;
    mZeroLatency = def && def->getAttrBool("is-zero-latency");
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
        sizeChannels(outputCount);
        reset();
    }
    // Without a generator array there is nothing to design: every channel
    // passes its input on.
    clearChannels();
}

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
    for (std::int32_t c = 0; c < outputCount; ++c) outputChannels[c].latency = inputLatency;
}

void CModFilterFIRModule::applyKernel(const double* taps, std::int32_t length, std::int32_t programLatency) {
    clearChannels();
    if (length < 0 || !taps) length = 0;
    std::int32_t head = 0;
    std::int32_t blockSize = kDirectTaps;
    std::int32_t delay = 0;
    if (mZeroLatency) {
        head = std::min(length, kDirectTaps);
    } else {
        blockSize = 1 << latencyLog2(mKeys.read(*this, kLatency, kDefaultLatencyLog2));
        delay = blockSize;
    }
    for (std::int32_t c = 0; c < mConvolvers.count; ++c) {
        if (head > 0) {
            mDirects[c] = newPooled<CDirectFIR>();
            mDirects[c]->init(bufferLists, taps, head);
        }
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
            shareInputBuffer(c, c);
            continue;
        }
        double* out = newOutputBuffer(c);
        if (convolver) {
            convolver->process(in, out, n);
            if (direct) direct->process(in, out, n, true);
        } else {
            direct->process(in, out, n, false);
        }
    }
}

}  // namespace qor
