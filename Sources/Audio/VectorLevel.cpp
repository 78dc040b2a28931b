#include "Audio/VectorLevel.h"

#include <cstdlib>
#include <cstring>

namespace qor {

CVectorLevel vectorLevelFromText(const char* text) {
    if (text && std::strcmp(text, "sse2") == 0) return CVectorLevel::kSse2;
    if (text && std::strcmp(text, "avx2") == 0) return CVectorLevel::kAvx2;
    return CVectorLevel::kAvx512;
}

CVectorLevel vectorLevelCap() {
    static const CVectorLevel cap = vectorLevelFromText(std::getenv("QOR_VECTOR_LEVEL"));
    return cap;
}

}  // namespace qor
