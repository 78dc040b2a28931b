/*
 * Chooses the cap by an exact, case-sensitive text match first and by processor features second,
 * then keeps it in a function-local static, so later changes to the environment have no effect.
 */
#include "Audio/VectorLevel.h"

#include <cstdlib>
#include <cstring>

namespace qor {

CVectorLevel vectorLevelFromText(const char* text, bool fastWideVectors) {
    if (text && std::strcmp(text, "sse2") == 0) return CVectorLevel::kSse2;
    if (text && std::strcmp(text, "avx2") == 0) return CVectorLevel::kAvx2;
    if (text && std::strcmp(text, "avx512") == 0) return CVectorLevel::kAvx512;
    return fastWideVectors ? CVectorLevel::kAvx512 : CVectorLevel::kAvx2;
}

bool hasFastWideVectors() {
    // Static constructors may run before the run-time library's own.
    __builtin_cpu_init();
    // Both flags are needed: avx512f without avx512ifma gives false.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
}

CVectorLevel vectorLevelCap() {
    static const CVectorLevel cap = vectorLevelFromText(std::getenv("QOR_VECTOR_LEVEL"), hasFastWideVectors());
    return cap;
}

}  // namespace qor
