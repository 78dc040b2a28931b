#include "Other/CImageLayerData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CImageLayer.h"

namespace qor {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bufferBytes(const CByteBuffer& buffer) { return Bytes(buffer.data(), buffer.data() + buffer.size()); }

std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string messageLine(CError* error) {
    CString text;
    CError::takeText(error, text, false);
    return std::string(text.narrowCopy().c_str());
}

// Encodes `pixels` (bits per pixel as given) into a layer of the depth.
Bytes encode(std::int32_t depth, std::int32_t width, std::int32_t height, const Bytes& pixels, std::int32_t bits) {
    CImageLayerData layer;
    layer.initFromPixels(1.0, width, height, 0, 0, 0, 0, 0, 0.0, depth, 0, pixels.data(), bits);
    layer.encodePixels(pixels.data(), bits);
    EXPECT_EQ(layer.encoded, 1);
    return bufferBytes(layer.pixels);
}

TEST(CImageLayerData, EncoderWritesTheDocumentedStreams) {
    // Two identical opaque pixels (blue 10, green 20, red 30) at depth 4: one
    // solid run of length 2.
    EXPECT_EQ(hex(encode(4, 2, 1, {10, 20, 30, 255, 10, 20, 30, 255}, 32)), "01 00 06 00 00 00 13 1E 14 0A FF");

    // 40 coverage bytes of 128 at depth 1: the two-byte header 0x0145.
    const Bytes run = encode(1, 40, 1, Bytes(40, 128), 8);
    ASSERT_EQ(run.size(), 2u + 4 + 2 + 40);
    EXPECT_EQ(hex(Bytes(run.begin() + 6, run.begin() + 9)), "45 01 80");

    // Alpha 3 is transparent, 4 keeps its alpha, 254 is opaque 255.
    EXPECT_EQ(hex(encode(1, 3, 1, {3, 4, 254}, 8)), "01 00 06 00 00 00 08 09 04 0B");

    // A single opaque pixel between transparent ones is a solid run of one;
    // differing opaque pixels at depth 2 store their indices.
    EXPECT_EQ(hex(encode(2, 3, 1, {0, 0, 7, 255, 0, 0}, 16)), "01 00 06 00 00 00 08 0B 07 08");
    EXPECT_EQ(hex(encode(2, 2, 1, {5, 255, 6, 255}, 16)), "01 00 06 00 00 00 12 05 06");

    // 24-bit input has no alpha: every pixel is opaque.
    EXPECT_EQ(hex(encode(4, 2, 1, {1, 2, 3, 4, 5, 6}, 24)), "01 00 06 00 00 00 12 03 02 01 FF 06 05 04 FF");
}

TEST(CImageLayerData, TransparentRowsAndEmptySizes) {
    // Up to 8191 transparent pixels: row offset 0, no bytes.
    const Bytes empty = encode(1, 8191, 2, Bytes(8191 * 2, 0), 8);
    EXPECT_EQ(hex(empty), "02 00 00 00 00 00 00 00 00 00");

    // 9000 transparent pixels: runs of 8191 and 809, each with its header.
    const Bytes wide = encode(1, 9000, 1, Bytes(9000, 0), 8);
    const std::uint16_t first = 8191 * 8 + 4, second = 809 * 8 + 4;
    EXPECT_EQ(hex(wide), "01 00 06 00 00 00 " + hex({static_cast<std::uint8_t>(first & 0xFF), static_cast<std::uint8_t>(first >> 8),
                                                    static_cast<std::uint8_t>(second & 0xFF),
                                                    static_cast<std::uint8_t>(second >> 8)}));

    // A transparent run at a row's end is written too.
    EXPECT_EQ(hex(encode(1, 2, 1, {255, 0}, 8)), "01 00 06 00 00 00 0B 08");

    // Width 0: the row table alone; height 0: the height bytes alone.
    EXPECT_EQ(hex(encode(1, 0, 3, {}, 8)), "03 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(hex(encode(4, 5, 0, {}, 32)), "00 00");
}

TEST(CImageLayerData, RepresentativeComesFromThePixelsWhenAskedFor) {
    std::vector<std::uint8_t> big(8 * 8 * 4, 0);
    std::int32_t sum = 0;
    for (std::int32_t y = 0; y < 8; ++y) {
        for (std::int32_t x = 0; x < 8; ++x) {
            big[static_cast<std::size_t>((y * 8 + x) * 4)] = static_cast<std::uint8_t>(x * 10 + y);
            if (x >= 1 && x <= 6 && y >= 1 && y <= 6) sum += x * 10 + y;
        }
    }
    const std::uint8_t one[4] = {9, 9, 9, 9};
    const std::uint8_t gray[2] = {77, 1};
    const struct {
        std::int32_t width, height, bits, given;
        const std::uint8_t* pixels;
        std::int32_t expected;
        const char* why;
    } cases[] = {
        {1, 1, 32, -1, one, 255, "32 bits, 1 x 1"},
        {8, 8, 32, -1, big.data(), (sum + 18) / 36, "the 6 x 6 block from the second row and column"},
        {2, 1, 8, -1, gray, 77, "other input: its first byte"},
        {0, 1, 8, -1, gray, 255, "no pixels"},
        {8, 8, 32, 12, big.data(), 12, "given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CImageLayer layer;
        layer.initFromPixels(3, 2.0, c.width, c.height, -1, 2, 1, 1, 5, 7.5, 2, c.given, c.pixels, c.bits);
        EXPECT_EQ(layer.representative, c.expected);
        EXPECT_EQ(layer.colorSlot, 3);
        EXPECT_EQ(layer.invScale, 0.5);
        EXPECT_EQ(layer.encoded, 0);
        EXPECT_EQ(layer.pixels.size(), 0) << "the pixel block is not touched";
    }
}

// The stream form of a layer record with the given block.
Bytes recordBytes(std::int32_t width, std::int32_t height, std::int32_t depth, bool encoded, const Bytes& block,
                  std::int16_t colorSlot = -2) {
    CWriteSeqBuffer out;
    EXPECT_EQ(out.writeInt16(colorSlot), nullptr);
    EXPECT_EQ(out.writeDouble(2.0), nullptr);
    for (std::int32_t field : {width, height, -3, 4, 1, 2, 5, 200}) {
        EXPECT_EQ(out.writeInt16(static_cast<std::int16_t>(field)), nullptr);
    }
    EXPECT_EQ(out.writeDouble(6.25), nullptr);
    EXPECT_EQ(out.writeInt16(static_cast<std::int16_t>(depth)), nullptr);
    EXPECT_EQ(out.writeUInt8(encoded ? 1 : 0), nullptr);
    EXPECT_EQ(out.writeDataBlock(block.data(), static_cast<std::int32_t>(block.size())), nullptr);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    return bufferBytes(bytes);
}

TEST(CImageLayerData, ReadsInPlaceFromStaticMemoryAndOwnsOtherwiseAndWritesBothBack) {
    const Bytes block = encode(4, 2, 1, {10, 20, 30, 255, 10, 20, 30, 255}, 32);
    const Bytes record = recordBytes(2, 1, 4, true, block);

    CImageLayer inPlace;
    CMemoryReaderStatic staticReader(record.data(), static_cast<std::int32_t>(record.size()));
    ASSERT_EQ(inPlace.read(staticReader), nullptr);
    EXPECT_EQ(inPlace.pixelsInPlace, record.data() + record.size() - block.size());
    EXPECT_EQ(inPlace.pixels.size(), 0);
    EXPECT_EQ(inPlace.colorSlot, -2);
    EXPECT_EQ(inPlace.scale, 2.0);
    EXPECT_EQ(inPlace.invScale, 0.5);
    EXPECT_EQ(inPlace.offsetX, -3);
    EXPECT_EQ(inPlace.representative, 200);
    EXPECT_EQ(inPlace.advance, 6.25);

    CImageLayer owned;
    CMemoryReader reader(record.data(), static_cast<std::int32_t>(record.size()));
    ASSERT_EQ(owned.read(reader), nullptr);
    EXPECT_EQ(owned.pixelsInPlace, nullptr);
    EXPECT_EQ(bufferBytes(owned.pixels), block);

    for (const CImageLayer* layer : {&inPlace, &owned}) {
        CWriteSeqBuffer out;
        ASSERT_EQ(layer->write(out), nullptr);
        CByteBuffer written;
        out.moveToBuffer(written);
        EXPECT_EQ(bufferBytes(written), record);
    }

    // reset() leaves the slot, brings back the defaults.
    inPlace.reset();
    EXPECT_EQ(inPlace.pixelsInPlace, nullptr);
    EXPECT_EQ(inPlace.representative, 128);
    EXPECT_EQ(inPlace.depth, 1);
    EXPECT_EQ(inPlace.colorSlot, -2);
}

// Layers from outside bytes: sizes, depth, raw block size and every part of
// a pixel stream are checked before anything draws them.
TEST(CImageLayerData, ReadRefusesLayersWhosePixelsDoNotFitTheirHeader) {
    const Bytes good = encode(1, 3, 2, {255, 128, 0, 0, 0, 0}, 8);  // row 0 has runs, row 1 none
    auto patched = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes copy = good;
        std::size_t i = at;
        for (std::uint8_t b : bytes) copy.at(i++) = b;
        return copy;
    };
    const Bytes twoByteHeaderCut = {1, 0, 6, 0, 0, 0, 0x1C};  // bit 2 set, second byte missing
    const Bytes payloadCut = {1, 0, 6, 0, 0, 0, 0x19};        // three coverage bytes missing
    const struct {
        std::int32_t width, height, depth;
        bool encoded;
        Bytes block;
        const char* message;
    } cases[] = {
        {-1, 2, 1, false, {}, "Invalid layer size -1 x 2."},
        {3, -2, 1, true, good, "Invalid layer size 3 x -2."},
        {3, 2, 3, false, Bytes(18, 0), "Invalid layer depth 3."},
        {3, 2, 4, false, Bytes(23, 0), "Raw pixel block of 23 bytes does not hold 3 x 2 pixels of depth 4."},
        {3, 4, 1, true, good, "Pixel stream of 14 bytes is too short for the row table of 4 rows."},
        {3, 2, 1, true, patched(2, {40}), "Row 0 starts at offset 40 outside the runs of a pixel stream of 14 bytes."},
        {3, 2, 1, true, patched(6, {3}), "Row 1 starts at offset 3 outside the runs of a pixel stream of 14 bytes."},
        {3, 1, 1, true, twoByteHeaderCut, "Run header of row 0 at offset 6 lies outside the pixel stream."},
        {3, 2, 1, true, patched(10, {0x23}), "The run at offset 10 takes row 0 past the layer width 3."},
        {4, 2, 1, true, good, "Run header of row 0 at offset 14 lies outside the pixel stream."},
        {3, 1, 1, true, payloadCut, "Data of the run of row 0 at offset 6 lies outside the pixel stream."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Bytes record = recordBytes(c.width, c.height, c.depth, c.encoded, c.block);
        for (bool inPlace : {false, true}) {
            CImageLayer layer;
            CMemoryReader reader(record.data(), static_cast<std::int32_t>(record.size()));
            CMemoryReaderStatic staticReader(record.data(), static_cast<std::int32_t>(record.size()));
            CError* error = inPlace ? layer.read(staticReader) : layer.read(reader);
            EXPECT_EQ(messageLine(error), std::string(c.message) + "\n");
            EXPECT_EQ(layer.width, 0) << "a refused layer draws nothing";
            EXPECT_EQ(layer.height, 0);
            EXPECT_EQ(layer.pixelsInPlace, nullptr);
            EXPECT_EQ(layer.pixels.size(), 0);
        }
    }
    // The good stream itself passes, and so does a cut-off record's read
    // error come back.
    CImageLayer layer;
    const Bytes record = recordBytes(3, 2, 1, true, good);
    CMemoryReader reader(record.data(), static_cast<std::int32_t>(record.size()));
    EXPECT_EQ(layer.read(reader), nullptr);
    // Cut in the pixel block, and in the header just after the size.
    for (std::int32_t length : {static_cast<std::int32_t>(record.size()) - 1, 12}) {
        SCOPED_TRACE(length);
        CMemoryReader cut(record.data(), length);
        CError* error = layer.read(cut);
        EXPECT_NE(error, nullptr);
        CError::destroy(error);
        EXPECT_EQ(layer.width, 0) << "no size is left without its pixels";
        EXPECT_EQ(layer.pixelDataSize(), 0);
    }
}

}  // namespace
}  // namespace qor
