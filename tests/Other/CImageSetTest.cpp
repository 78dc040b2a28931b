/*
 * Builds image-set and font files in memory, loads them through CDataSet::read and checks what the
 * objects then hold. A payload lists named id ranges first and then images, each preceded by its
 * id; test::imageSetFile turns it into a file, and fontFile puts a version before such a set and
 * the metrics after it. Several tests go round the loop, comparing the written form with the bytes
 * or values that were read. Others read damaged or refused input and check both the error and what
 * the object still holds.
 */
#include "Other/CImageSet.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectTestSupport.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/ImageSetTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::ByteWriter;

// Callers pass temporaries, so `bytes` may be gone once this returns. The set can still serve
// pixels afterwards because they lie in its own payload, which ReadsRangesAndImagesById checks.
CError* readFrom(CDataSet& set, const Bytes& bytes) {
    CMemoryReaderStatic reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return set.read(reader);
}

std::string firstLine(CError* error) {
    CString text;
    if (!CError::takeText(error, text, false)) return {};
    return std::string(text.narrowCopy().c_str());
}

Bytes written(const CDataSet& set) {
    CByteBuffer buffer;
    if (CError* error = set.saveToBuffer(buffer)) {
        ADD_FAILURE() << firstLine(error);
        return {};
    }
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// One depth-1 layer of w × 1 pixels, all `value`.
Bytes plainImage(std::int16_t w, std::uint8_t value) {
    return test::image({test::rawLayer(0, 2.0, w, 1, 1, Bytes(static_cast<std::size_t>(w), value))});
}

TEST(CImageSet, TypeTagsSpellTheirLetters) {
    // The tags hold four ASCII letters, the first in the lowest byte: 1936158057 is 0x73676D69,
    // which reads 69 6D 67 73, or "imgs", from low to high. The font's value spells "font" the
    // same way.
    EXPECT_EQ(CImageSet().getTypeId(), 1936158057u);
    EXPECT_EQ(CFont().getTypeId(), 1953394534u);
}

TEST(CImageSet, ReadsRangesAndImagesById) {
    ByteWriter p;
    p.u32(3).str("Color").u32(0).u32(4).str("HR").u32(5).u32(1).str("Color").u32(2).u32(3);
    // Ids arrive as 5, 0, 5, so images may come out of order and an id may repeat.
    p.u32(3).u32(5).raw(plainImage(3, 50)).u32(0).raw(plainImage(2, 10)).u32(5).raw(plainImage(4, 90));
    CImageSet set;
    ASSERT_EQ(readFrom(set, test::imageSetFile(p.bytes)), nullptr);
    // The count is the highest id plus one, not the number of images held: ids 0 and 5 give 6, and
    // the gaps at 1 to 4 answer null.
    EXPECT_EQ(set.imageCount(), 6);
    for (std::int32_t id = 1; id <= 4; ++id) EXPECT_EQ(set.getImage(id), nullptr) << id;
    ASSERT_NE(set.getImage(0), nullptr);
    ASSERT_NE(set.getImage(5), nullptr);
    // The later image with id 5 replaced the earlier one.
    EXPECT_EQ(set.getImage(5)->layer(0)->width, 4);
    EXPECT_EQ(set.getImage(5)->layer(0)->pixelData()[0], 90);
    // The pixels are read in place from the kept payload.
    const std::uint8_t* pixels = set.getImage(0)->layer(0)->pixelData();
    EXPECT_GE(pixels, set.payload.data());
    EXPECT_LT(pixels, set.payload.data() + set.payload.size());
    // A range named twice keeps its second values.
    EXPECT_EQ(set.ranges.count(), 2);
    EXPECT_EQ(set.ranges.find("Color")->value.firstImage, 2);
    EXPECT_EQ(set.ranges.find("Color")->value.imageCount, 3);
    EXPECT_EQ(set.getImage(-1), nullptr);
    EXPECT_EQ(set.getImage(6), nullptr);

    // Written back: ranges in name order, the two images by ascending id.
    ByteWriter want;
    // The replaced image and the first values of Color are gone from the output, so the written
    // file is not the one read.
    want.u32(2).str("Color").u32(2).u32(3).str("HR").u32(5).u32(1);
    want.u32(2).u32(0).raw(plainImage(2, 10)).u32(5).raw(plainImage(4, 90));
    EXPECT_EQ(written(set), test::imageSetFile(want.bytes));
}

TEST(CImageSet, VersionsAndEmptySets) {
    CImageSet set;
    ByteWriter one;
    one.u32(0).u32(1).u32(3).raw(plainImage(2, 1));
    ASSERT_EQ(readFrom(set, test::imageSetFile(one.bytes)), nullptr);
    ASSERT_EQ(set.imageCount(), 4);
    // Version 2 loads as an empty set, replacing what was there.
    ASSERT_EQ(readFrom(set, test::imageSetFile(one.bytes, 2)), nullptr);
    EXPECT_EQ(set.imageCount(), 0);
    EXPECT_EQ(set.ranges.count(), 0);
    // Nothing at all: a payload of two zero counts.
    EXPECT_EQ(written(set), test::imageSetFile(ByteWriter().u32(0).u32(0).bytes));
}

TEST(CImageSet, RefusesIdsAndCountsBeforeAllocating) {
    struct Case {
        const char* what;
        Bytes payload;
        const char* message;
    };
    // 0x80000000 turns into -2147483648 when taken as a signed id, and 0x110000 is 1114112, one
    // past the limit. The last two announce more entries than the bytes behind the count could
    // hold.
    const Case cases[] = {
        {"id negative as i32", ByteWriter().u32(0).u32(1).u32(0x80000000u).raw(plainImage(1, 1)).bytes,
         "Image id -2147483648 is outside"},
        {"id past the largest character", ByteWriter().u32(0).u32(1).u32(0x110000).raw(plainImage(1, 1)).bytes,
         "Image id 1114112 is outside"},
        {"more images than bytes", ByteWriter().u32(0).u32(0xFFFFFFFFu).u32(0).bytes, "images cannot fit"},
        {"more ranges than bytes", ByteWriter().u32(2).str("a").u32(0).u32(0).bytes, "ranges cannot fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CImageSet set;
        const std::string line = firstLine(readFrom(set, test::imageSetFile(c.payload)));
        EXPECT_NE(line.find(c.message), std::string::npos) << line;
        // No slot may exist after a refusal: accepting id 1114112 would have made the count
        // 1114113.
        EXPECT_EQ(set.imageCount(), 0);
    }
    // The largest id itself is accepted.
    CImageSet set;
    ASSERT_EQ(readFrom(set, test::imageSetFile(ByteWriter().u32(0).u32(1).u32(0x10FFFF).raw(plainImage(1, 1)).bytes)),
              nullptr);
    EXPECT_EQ(set.imageCount(), 0x110000);
}

TEST(CImageSet, FailuresKeepWhatWasReadBefore) {
    // The second image is cut off inside its layer.
    Bytes second = plainImage(4, 7);
    second.resize(second.size() - 2);
    CImageSet set;
    CError* error = readFrom(set, test::imageSetFile(ByteWriter().u32(0).u32(2).u32(1).raw(plainImage(2, 3)).u32(2).raw(second).bytes));
    ASSERT_NE(error, nullptr);
    CError::destroy(error);
    // Image 1 was complete and makes the count 2; image 2 failed while it was being read and adds
    // no slot.
    EXPECT_EQ(set.imageCount(), 2);
    EXPECT_NE(set.getImage(1), nullptr);
}

TEST(CImageSet, FindRangeLogsOnlyUnknownNames) {
    test::CCapturingConsole console;
    CImageSet set;
    ASSERT_EQ(readFrom(set, test::imageSetFile(ByteWriter().u32(1).str("IconCMD").u32(40).u32(2).u32(0).bytes)),
              nullptr);
    EXPECT_EQ(set.findRange("IconCMD"), 40);
    EXPECT_EQ(set.findRange(""), 0);
    EXPECT_TRUE(console.lines().empty());
    // Names are compared with case. The answer 0 is also a valid first id, so the logged line is
    // what tells an unknown name from a range starting there.
    EXPECT_EQ(set.findRange("iconcmd"), 0);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_NE(console.lines()[0].find("Range not found <iconcmd>"), std::string::npos);
}

// Passing fewer metrics than the four a font reads gives a file that ends early, which the last
// case of the font test uses.
Bytes fontFile(std::uint32_t version, const Bytes& setBytes, std::initializer_list<double> metrics) {
    ByteWriter w;
    w.u32(version).raw(setBytes);
    for (double m : metrics) w.f64(m);
    return w.bytes;
}

TEST(CFont, ReadsGlyphsAndMetrics) {
    ByteWriter glyphs;
    // Six bytes fill 3 x 2 pixels at depth 1, one byte each; the last argument is the advance
    // checked below.
    glyphs.u32(0).u32(2).u32(65).raw(test::image({test::rawLayer(0, 2.0, 3, 2, 1, Bytes(6, 200), 7.5)}));
    glyphs.u32(164).raw(plainImage(2, 9));
    const Bytes setBytes = test::imageSetFile(glyphs.bytes);
    CFont font;
    ASSERT_EQ(readFrom(font, fontFile(1, setBytes, {11.5, 3.25, -1.0, 14.0})), nullptr);
    ASSERT_NE(font.getGlyph(65), nullptr);
    EXPECT_EQ(font.getGlyph(65)->layer(0)->advance, 7.5);
    EXPECT_NE(font.getGlyph(164), nullptr);
    EXPECT_EQ(font.getGlyph(66), nullptr);
    EXPECT_EQ(font.ascent, 11.5);
    EXPECT_EQ(font.descent, 3.25);
    EXPECT_EQ(font.spareMetric, -1.0);
    EXPECT_EQ(font.fontHeight, 14.0);

    // Round trip, the spare metric included.
    CFont again;
    ASSERT_EQ(readFrom(again, written(font)), nullptr);
    EXPECT_EQ(again.spareMetric, -1.0);
    EXPECT_EQ(again.fontHeight, 14.0);
    EXPECT_EQ(again.getGlyph(65)->layer(0)->advance, 7.5);

    // Another font version leaves everything as it was.
    ASSERT_EQ(readFrom(font, fontFile(2, {}, {})), nullptr);
    EXPECT_EQ(font.ascent, 11.5);
    EXPECT_NE(font.getGlyph(164), nullptr);

    // An image-set part of version 2: empty glyphs, metrics right after it.
    ASSERT_EQ(readFrom(font, fontFile(1, ByteWriter().u32(2).bytes, {1, 2, 3, 4})), nullptr);
    EXPECT_EQ(font.imageCount(), 0);
    EXPECT_EQ(font.fontHeight, 4.0);

    // Ending after the glyphs fails at the first metric and keeps them.
    CFont cut;
    CError* error = readFrom(cut, fontFile(1, setBytes, {}));
    ASSERT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_NE(cut.getGlyph(65), nullptr);
    EXPECT_EQ(cut.ascent, 0.0);
}

}  // namespace
}  // namespace qor
