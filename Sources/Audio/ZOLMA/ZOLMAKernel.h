#pragma once
// The calling contract of the ZOLMA kernels: plain functions that receive all
// their arguments through one call record and keep all their memory in
// buffers the caller owns. Kernels check nothing, report nothing and never
// allocate; they run on the audio thread (filter-response views only read
// the descriptor tables).
#include <cstdint>

struct ZOLMAKernelCall;

using ZOLMAKernelFn = void (*)(ZOLMAKernelCall* call);

// One row of a generator class's descriptor table.
struct ZOLMAKernelDesc {
    ZOLMAKernelFn kernel;
    std::uint32_t buffers;  // buffer arguments taken (and released by the runner)
    std::uint32_t written;  // bit mask of the buffer arguments written
    const char* name;
};

// Init, update and per-block kernel of one kind of stage, and the state block
// size its kernels need. Lives in the filter workspace for the context's life.
struct ZOLMAKernelSet {
    const ZOLMAKernelDesc* init;
    const ZOLMAKernelDesc* update;
    const ZOLMAKernelDesc* process;
    std::int32_t stateBytes;
};

// Init and update kernels: args[0] the state block, args[1] the coefficients
// (list A then list B), count the number of coefficients, sampleRate in Hz.
// Per-block kernels: args[0] the output, args[1] the state, args[2] the input
// (not the output), count the number of samples. Vector kernels: args[0] the
// output, args[1..4] the inputs, count elements, sampleRate the scalar.
// Counts are read as signed: 0 or less does nothing. Idle records wait in
// the kernel context's extra-block list, linked through their first word.
struct ZOLMAKernelCall {
    const ZOLMAKernelDesc* desc;
    std::uint32_t count;
    double sampleRate;
    double* args[5];
};
