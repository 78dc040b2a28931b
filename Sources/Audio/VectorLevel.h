#pragma once
// The widest vector instructions the audio kernels may choose. Each kernel
// family still checks what the processor has; this only lowers the choice.
// The environment variable QOR_VECTOR_LEVEL ("sse2", "avx2" or "avx512")
// sets it, so that every level can be measured and heard on one processor;
// unset, it is AVX-512 only where 512-bit work leaves the clock alone. Read
// once; any thread.
#include <cstdint>

namespace qor {

enum class CVectorLevel : std::int32_t { kSse2 = 0, kAvx2 = 1, kAvx512 = 2 };

CVectorLevel vectorLevelCap();
// The cap a QOR_VECTOR_LEVEL text stands for; null or an unknown name gives
// AVX-512 with `fastWideVectors`, else AVX2.
CVectorLevel vectorLevelFromText(const char* text, bool fastWideVectors);
// Whether this processor runs 512-bit arithmetic without lowering its clock
// for everything after it. The first AVX-512 generations (Skylake-SP and -X,
// Cascade and Cooper Lake) do lower it, and there the whole block ran slower
// with the AVX-512 kernels than with the AVX2 ones; the generations since
// (Ice Lake, Zen 4 and later) also brought IFMA, which marks them.
bool hasFastWideVectors();

}  // namespace qor
