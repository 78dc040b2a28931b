/*
 * Wraps one kernel call, from getting a record, through holding its buffers while the kernel runs,
 * to parking the record for the next call.
 */
#include "Audio/ZOLMA/ZOLMARunKernel.h"

#include <new>

#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Core/CQorMemAllocator.h"

namespace qor {

void runZOLMAKernel(CBlockBufferArena* context, const ZOLMAKernelDesc* desc, std::uint32_t count, double sampleRate,
                    double* arg0, double* arg1, double* arg2) {
    void* block = context->popExtraBlock();
    if (!block) block = CQorMemAllocator::alloc(sizeof(ZOLMAKernelCall));
    auto* call = ::new (block) ZOLMAKernelCall{desc, count, sampleRate, {arg0, arg1, arg2, nullptr, nullptr}};
    // The record has five argument slots, so a larger count is cut to 5.
    const std::uint32_t buffers = desc->buffers < 5 ? desc->buffers : 5;
    for (std::uint32_t i = 0; i < buffers; ++i) {
        if (call->args[i]) retainBlockBuffer(call->args[i]);
    }
    desc->kernel(call);
    for (std::uint32_t i = 0; i < buffers; ++i) releaseBlockBuffer(call->args[i]);
    // Parked last, since linking it into the list overwrites its first word.
    context->pushExtraBlock(call);
}

}  // namespace qor
