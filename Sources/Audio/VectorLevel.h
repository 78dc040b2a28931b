#pragma once
// The widest vector instructions the audio kernels may choose. Each kernel
// family still checks what the processor has; this only lowers the choice,
// through the environment variable QOR_VECTOR_LEVEL ("sse2", "avx2" or
// "avx512"), so that the narrower kernels can be measured and heard on a
// processor that has wider ones. Read once; any thread.
#include <cstdint>

namespace qor {

enum class CVectorLevel : std::int32_t { kSse2 = 0, kAvx2 = 1, kAvx512 = 2 };

// AVX-512 (no cap) unless QOR_VECTOR_LEVEL names a lower level; an unknown
// name caps nothing.
CVectorLevel vectorLevelCap();
// The cap a QOR_VECTOR_LEVEL text stands for (null: none).
CVectorLevel vectorLevelFromText(const char* text);

}  // namespace qor
