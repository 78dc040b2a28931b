/*
 * Builds colour ramps of 256 four-byte entries and checks chosen entries, the build count and the
 * stream form. Perceptual and linear builds fill the same block, and both raise changeCount, which
 * lets users of a colour notice a rebuild. Opacity is held beside the ramp and does not alter the
 * entries' fourth byte. Reading replaces ramp and opacity without counting as a build, and a
 * failed read must leave the old ramp whole.
 */
#include "Other/CColor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {
namespace {

std::string entry(const CColor& color, std::int32_t k) {
    const std::uint8_t* e = color.ramp + k * 4;
    return std::to_string(e[0]) + "," + std::to_string(e[1]) + "," + std::to_string(e[2]) + "," + std::to_string(e[3]);
}

TEST(CColor, PerceptualRampsRunFromTheDarkEndToTheColour) {
    // The white row can be followed by hand: lightness 100 · 128/255 = 50.2 is grey 119 in sRGB.
    // Entry 0 is not black, because the dark end is held at the lightness of entry 8, 100 · 8/255
    // = 3.1, or grey 11.
    const struct {
        std::int32_t r, g, b;
        double contrast;
        const char* e0;
        const char* e128;
        const char* e255;
        const char* why;
    } cases[] = {
        {255, 255, 255, 0.5, "11,11,11,255", "119,119,119,255", "255,255,255,255", "white, lightness linear"},
        {255, 128, 0, 0.5, "72,0,0,255", "149,41,0,255", "255,128,0,255", "the dark end keeps a and b"},
        {69, 69, 69, 0.5, "3,3,3,255", "37,37,37,255", "69,69,69,255", "grey"},
        {255, 128, 0, 1.0, "255,128,0,255", "255,128,0,255", "255,128,0,255", "contrast 1 is flat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CColor color;
        color.buildRamp(c.r, c.g, c.b, c.contrast, 0.75, 0.0);
        EXPECT_EQ(entry(color, 0), c.e0);
        EXPECT_EQ(entry(color, 128), c.e128);
        EXPECT_EQ(entry(color, 255), c.e255);
        for (std::int32_t k = 1; k <= 8; ++k) EXPECT_EQ(entry(color, k), entry(color, 0)) << "entries 0..8 are one";
        for (std::int32_t k = 0; k < 256; ++k) ASSERT_EQ(color.ramp[k * 4 + 3], 255);
        EXPECT_EQ(color.opacity, 0.75);
    }
}

TEST(CColor, BuildsCountAndReuseTheirBlock) {
    CColor color;
    EXPECT_EQ(color.ramp, nullptr);
    color.buildLinearRamp(255, 128, 0);
    EXPECT_EQ(entry(color, 0), "0,0,0,255");
    EXPECT_EQ(entry(color, 128), "128,64,0,255");  // 128 · 128/255 = 64.25
    EXPECT_EQ(entry(color, 255), "255,128,0,255");
    EXPECT_EQ(color.opacity, 1.0);
    std::uint8_t* const block = color.ramp;
    // A rebuild writes into the existing block, so a ramp pointer taken earlier stays valid but
    // sees the new colours.
    color.buildRamp(1, 2, 3, 0.5, 1.0, 5.0);
    EXPECT_EQ(color.ramp, block);
    EXPECT_EQ(color.changeCount, 2);

    CColor copy = color;
    EXPECT_NE(copy.ramp, color.ramp) << "a copy has its own ramp";
    EXPECT_EQ(std::memcmp(copy.ramp, color.ramp, CColor::kRampBytes), 0);
}

TEST(CColor, StreamFormIsOpacityThenThreePlanes) {
    CColor color;
    color.buildRamp(200, 40, 90, 0.3, 0.625, -2.0);
    CWriteSeqBuffer out;
    ASSERT_EQ(color.write(out), nullptr);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    // Eight bytes of opacity and three planes of 256 bytes make 776; the fourth byte of the
    // entries is not stored.
    ASSERT_EQ(bytes.size(), 776);
    double opacity;
    std::memcpy(&opacity, bytes.data(), 8);
    EXPECT_EQ(opacity, 0.625);
    for (std::int32_t i : {0, 77, 255}) {
        for (std::int32_t c = 0; c < 3; ++c) {
            // The stream is planar and the ramp interleaved: green of entry 77 is stream byte 8 +
            // 256 + 77 = 341 and ramp byte 77 · 4 + 1 = 309.
            EXPECT_EQ(bytes.data()[8 + c * 256 + i], color.ramp[i * 4 + c]) << "plane " << c << " of entry " << i;
        }
    }

    CColor back;
    CMemoryReader reader(bytes.data(), bytes.size());
    ASSERT_EQ(back.read(reader), nullptr);
    EXPECT_EQ(back.opacity, 0.625);
    // Comparing the whole ramp includes the fourth bytes, which read has to supply itself.
    EXPECT_EQ(std::memcmp(back.ramp, color.ramp, CColor::kRampBytes), 0);
    EXPECT_EQ(back.changeCount, 0) << "reading builds nothing";
}

TEST(CColor, AShortStreamFailsAndLeavesTheRamp) {
    CColor color;
    color.buildLinearRamp(10, 20, 30);
    const std::vector<std::uint8_t> before(color.ramp, color.ramp + CColor::kRampBytes);
    // Five bytes end inside the opacity. The 708 bytes hold two full planes and 188 bytes of the
    // third, so read must not touch the ramp before it has everything.
    std::vector<std::uint8_t> bytes(8 + 700, 0x55);
    for (std::size_t size : {std::size_t{5}, bytes.size()}) {
        SCOPED_TRACE(size);
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(size));
        CError* error = color.read(reader);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(std::string(CError::getText(error).narrowCopy().c_str()).find("Other/CColor"), std::string::npos);
        CError::destroy(error);
        EXPECT_EQ(std::vector<std::uint8_t>(color.ramp, color.ramp + CColor::kRampBytes), before);
    }
    CColor empty;
    CWriteSeqBuffer out;
    CError* error = empty.write(out);
    EXPECT_NE(error, nullptr) << "a colour without a ramp has nothing to write";
    CError::destroy(error);
}

}  // namespace
}  // namespace qor
