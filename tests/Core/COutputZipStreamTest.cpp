/*
 * Checks the layout of zlib-compressed blocks byte by byte, then drives the streaming compressor
 * through its open, write, close cycle. A block is a four-byte tag, the content size, an Adler-32
 * over the four size bytes and then a zlib stream. Blocks written into a memory sink are read back
 * both from plain memory and from a source that delivers in pieces. Sinks that refuse from a
 * chosen write onward show how failures travel through write and close.
 */
#include "Core/COutputZipStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::bytesOf;
using test::CPieceStream;
using test::CRecordingStream;
using test::hexOf;
using test::takeMessage;

TEST(COutputZipStream, BlockHeadsMatchTheStoredForm) {
    struct Case {
        const char* name;
        std::string content;
        std::uint32_t id;
        Bytes bytes;
    };
    // Size 3 is stored as 03 00 00 00. Adler-32 starts with the sums 1 and 0, so the low sum ends
    // at 4 and the high one at 4 * 4 = 16, giving 04 00 10 00. The checksum closing the zlib
    // stream covers the content instead and is stored high byte first.
    const Case cases[] = {
        {"empty adat", "", streamTag("adat"),
         bytesOf({0x61, 0x64, 0x61, 0x74, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00,  //
                  0x78, 0x5E, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01})},
        {"abc aprs", "abc", streamTag("aprs"),
         bytesOf({0x61, 0x70, 0x72, 0x73, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x10, 0x00,  //
                  0x78, 0x5E, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingStream out;
        CByteBuffer buffer;
        buffer.assign(c.content.data(), static_cast<std::int32_t>(c.content.size()));
        ASSERT_EQ(out.writeCompressedData(buffer, c.id), nullptr);
        EXPECT_EQ(hexOf(out.bytes), hexOf(c.bytes));
    }
}

// Records of mixed content: runs, text-like bytes and noise, so that
// deflate uses stored, fixed and dynamic blocks.
Bytes randomRecord(std::mt19937& rng, std::size_t size) {
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        // Capped at the space left, so the record ends at exactly the requested size.
        const std::size_t run = std::min<std::size_t>(size - out.size(), 1 + rng() % 3000);
        switch (rng() % 3) {
        case 0: out.insert(out.end(), run, static_cast<unsigned char>(rng())); break;
        case 1:
            for (std::size_t i = 0; i < run; ++i) out.push_back(static_cast<unsigned char>('a' + rng() % 6));
            break;
        default:
            for (std::size_t i = 0; i < run; ++i) out.push_back(static_cast<unsigned char>(rng()));
            break;
        }
    }
    return out;
}

TEST(COutputZipStream, RandomRecordsRoundTripThroughBlocks) {
    std::mt19937 rng(20240611);
    // Sizes one below, at and one above 32768 surround the piece size in which compressed output
    // reaches the target.
    const std::size_t sizes[] = {0, 1, 3, 1000, 32767, 32768, 32769, 100000, 1 << 20, (1 << 21) + 12345};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const Bytes record = randomRecord(rng, size);
        CWriteSeqBuffer stored;
        CByteBuffer buffer;
        buffer.assign(record.data(), static_cast<std::int32_t>(record.size()));
        ASSERT_EQ(stored.writeCompressedData(buffer, streamTag("abnk")), nullptr);
        CByteBuffer bytes;
        stored.moveToBuffer(bytes);

        // Straight from memory.
        CMemoryReader reader(bytes.data(), bytes.size());
        CByteBuffer back;
        ASSERT_EQ(reader.readCompressedData(back, streamTag("abnk")), nullptr);
        ASSERT_EQ(back.size(), static_cast<std::int32_t>(record.size()));
        EXPECT_TRUE(std::equal(record.begin(), record.end(), back.data()));
        EXPECT_EQ(reader.position(), bytes.size()) << "the whole block is consumed";

        // From a stream that hands out 1000 bytes at a time, as a host may.
        CPieceStream host(Bytes(bytes.data(), bytes.data() + bytes.size()), 1000);
        CByteBuffer fromHost;
        ASSERT_EQ(host.readCompressedData(fromHost, streamTag("abnk")), nullptr);
        ASSERT_EQ(fromHost.size(), static_cast<std::int32_t>(record.size()));
        EXPECT_TRUE(std::equal(record.begin(), record.end(), fromHost.data()));
    }
}

TEST(COutputZipStream, TargetWritesArePiecesOfTheBuffer) {
    std::mt19937 rng(7);
    Bytes noise(200000);
    // Random bytes do not shrink, so the amount of output can be predicted from the input size.
    for (auto& b : noise) b = static_cast<unsigned char>(rng());
    CRecordingStream out;
    {
        COutputZipStream zip;
        ASSERT_EQ(zip.open(out, 5), nullptr);
        ASSERT_EQ(zip.write(noise.data(), 100000), nullptr);
        ASSERT_EQ(zip.write(noise.data() + 100000, 100000), nullptr);
        ASSERT_EQ(zip.close(), nullptr);
        EXPECT_FALSE(zip.isOpen());
        ASSERT_EQ(zip.close(), nullptr) << "closing twice does nothing";
    }
    // 200000 bytes fill six pieces of 32768 (196608 bytes) and leave at least 3392 for a seventh,
    // which only close can hand over.
    ASSERT_GE(out.writes.size(), 7u);
    for (std::size_t i = 0; i + 1 < out.writes.size(); ++i) EXPECT_EQ(out.writes[i], 32768);
    EXPECT_GT(out.writes.back(), 0);
    EXPECT_LE(out.writes.back(), 32768);
    EXPECT_EQ(out.bytes[0], 0x78);
    EXPECT_EQ(out.bytes[1], 0x5E);
}

TEST(COutputZipStream, FailuresArePassedOn) {
    COutputZipStream zip;
    EXPECT_EQ(takeMessage(zip.write("x", 1)), "Output stream not specified.");
    CRecordingStream target;
    // Level 42 is outside zlib's range, so deflateInit returns -2, and the failed open must leave
    // the stream closed.
    EXPECT_EQ(takeMessage(zip.open(target, 42)), "zlib deflateInit error -2 ().");
    EXPECT_FALSE(zip.isOpen());

    // The target refuses the first piece, in write or in close; the stream
    // ends up closed either way and its zlib state is released.
    std::mt19937 rng(3);
    Bytes noise(100000);
    for (auto& b : noise) b = static_cast<unsigned char>(rng());
    // Refusal starts with the write of this index, so 0 lets nothing through.
    target.failFromWrite = 0;
    ASSERT_EQ(zip.open(target, 5), nullptr);
    EXPECT_EQ(takeMessage(zip.write(noise.data(), 100000)), "Target refused.");
    // The earlier failure does not close the stream. Closing reports the refusal again, yet the
    // same object can be opened anew afterwards.
    EXPECT_EQ(takeMessage(zip.close()), "Target refused.");
    EXPECT_FALSE(zip.isOpen());
    ASSERT_EQ(zip.open(target, 5), nullptr);
    // Three bytes do not fill a piece, so this write succeeds and the refusal surfaces in close.
    ASSERT_EQ(zip.write("abc", 3), nullptr);
    EXPECT_EQ(takeMessage(zip.close()), "Target refused.");

    CRecordingStream head;
    // The tag is write 0 and gets through; the size field is write 1 and is refused.
    head.failFromWrite = 1;
    CByteBuffer buffer;
    buffer.assign("abc", 3);
    CError* err = head.writeCompressedData(buffer, streamTag("adat"));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(takeMessage(err), "Target refused.");
    EXPECT_EQ(head.bytes, bytesOf({'a', 'd', 'a', 't'})) << "nothing follows the failed size field";
}

}  // namespace
}  // namespace qor
