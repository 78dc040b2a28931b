#include "Audio/VectorLevel.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

// Unset or misspelt, the level follows the processor: a processor whose
// 512-bit work slows its clock gets the AVX2 kernels; a named level holds
// either way, AVX-512 included, so every level stays measurable.
TEST(VectorLevel, TextNamesTheLevelElseTheProcessorChooses) {
    struct Case {
        const char* text;
        bool fastWide;
        CVectorLevel expected;
    };
    const Case cases[] = {
        {nullptr, true, CVectorLevel::kAvx512},  {nullptr, false, CVectorLevel::kAvx2},
        {"", false, CVectorLevel::kAvx2},        {"AVX2", true, CVectorLevel::kAvx512},
        {"sse2", true, CVectorLevel::kSse2},     {"avx2", true, CVectorLevel::kAvx2},
        {"avx512", false, CVectorLevel::kAvx512}, {"avx512", true, CVectorLevel::kAvx512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.text ? c.text : "(unset)") << ", fast wide " << c.fastWide);
        EXPECT_EQ(vectorLevelFromText(c.text, c.fastWide), c.expected);
    }
}

}  // namespace
}  // namespace qor
