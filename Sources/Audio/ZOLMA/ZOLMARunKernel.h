#pragma once
// The runner's side of a kernel call, as the filter modules make it: a call
// record from the context's free list (from the pool only the first time),
// one more reference on each block-buffer argument for the call's length.
// Audio thread; allocates nothing once the context holds a record.
#include <cstdint>

#include "Audio/ZOLMA/ZOLMAKernel.h"

namespace qor {

class CBlockBufferArena;

// arg0..arg2 are block buffers (init and update kernels: state and
// coefficients; per-block kernels: output, state, input); the first
// desc->buffers of them are retained and released around the call.
void runZOLMAKernel(CBlockBufferArena* context, const ZOLMAKernelDesc* desc, std::uint32_t count, double sampleRate,
                    double* arg0, double* arg1, double* arg2 = nullptr);

}  // namespace qor
