#include "Core/CResourceTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

extern const qor::CResourceTableEntry kToolsTestResources[];

namespace {

std::uint32_t blobSize(const unsigned char* blob) {
    return static_cast<std::uint32_t>(blob[0]) | static_cast<std::uint32_t>(blob[1]) << 8 |
           static_cast<std::uint32_t>(blob[2]) << 16 | static_cast<std::uint32_t>(blob[3]) << 24;
}

TEST(ResourceEmbedder, TableHoldsCountedBlobsUnderTheirNames) {
    const qor::CResourceTableEntry* e = kToolsTestResources;
    ASSERT_NE(e[0].blob, nullptr);
    EXPECT_STREQ(e[0].name, "../../../Gfx/hello.txt");
    EXPECT_EQ(blobSize(e[0].blob), 15u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e[0].blob + 4), 15), "hello resource\n");
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e[0].blob) % 16, 0u);

    ASSERT_NE(e[1].blob, nullptr);
    EXPECT_STREQ(e[1].name, "empty.bin");
    EXPECT_EQ(blobSize(e[1].blob), 0u);

    EXPECT_EQ(e[2].blob, nullptr) << "the table ends with a null blob";
}

}  // namespace
