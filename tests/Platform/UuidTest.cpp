/*
 * Checks the text form of a 16-byte UUID, and the fixed bits and spread of random ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "Platform/Uuid.h"

namespace qor::platform {
namespace {

TEST(Uuid, FormatWritesLowerCaseGroupsInByteOrder) {
    const std::uint8_t bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                    0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    char text[37];
    // Filled with x so that a missing null after the 36 characters makes the comparison fail.
    std::memset(text, 'x', sizeof text);
    formatUuid(bytes, text);
    EXPECT_STREQ(text, "01234567-89ab-cdef-fedc-ba9876543210");
}

TEST(Uuid, RandomUuidsCarryVersionAndVariantAndDiffer) {
    std::set<std::string> seen;
    int onesInFreeBits = 0;
    for (int i = 0; i < 200; ++i) {
        std::uint8_t bytes[16];
        ASSERT_TRUE(randomUuid(bytes));
        // The top four bits of byte 6 hold version 4, and the top two of byte 8 the variant,
        // binary 10.
        EXPECT_EQ(bytes[6] >> 4, 4);
        EXPECT_EQ(bytes[8] >> 6, 2);
        onesInFreeBits += __builtin_popcount(bytes[0]) + __builtin_popcount(bytes[15]);
        char text[37];
        formatUuid(bytes, text);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
    // 3200 random bits: far from all zeros or all ones.
    EXPECT_GT(onesInFreeBits, 1400);
    // About 1600 ones are expected with a deviation near 28, so chance alone hardly ever crosses
    // these bounds.
    EXPECT_LT(onesInFreeBits, 1800);
}

}  // namespace
}  // namespace qor::platform
