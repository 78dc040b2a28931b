/*
 * Checks the reading of compressed blocks, both as a whole through readCompressedData and step by
 * step through CInputZipStream. A block starts with a 12-byte head made of an ID, the unpacked
 * size and a check value over the four size bytes; zlib data follows. The head is judged first, so
 * a wrong ID, check value or size is refused before the buffer is touched. Later damage shows
 * while inflating. The helpers build blocks with a valid head for any stated size, so a test can
 * make one part wrong at a time.
 */
#include "Core/CInputZipStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::bytesOf;
using test::concat;
using test::CPieceStream;
using test::takeMessage;

// The check value is Adler-32 over the size bytes 3, 0, 0, 0. The first sum is 1 + 3 = 4 and the
// second is 4 + 4 + 4 + 4 = 16, which gives 0x00100004, stored lowest byte first.
const Bytes kAbcHead = bytesOf({'a', 'd', 'a', 't', 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x10, 0x00});
// The text "abc" as zlib data: two header bytes, five bytes of deflate data and the four-byte
// check value of the text. Several damaged cases below cut or change exactly one of these parts.
const Bytes kAbcZlib = bytesOf({0x78, 0x5E, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27});

// compressBound gives the largest size the result can have, and compress2 replaces it with the
// real one, to which the array is then cut. EXPECT is used because ASSERT cannot return from a
// function that has a result.
Bytes compressAt(const std::string& text, int level) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                        level),
              Z_OK);
    out.resize(size);
    return out;
}

// The check value is calculated for whatever size is given, so a false size gets past the check
// and reaches the tests that come after it.
Bytes headFor(std::uint32_t size) {
    const Bytes sizeBytes = bytesOf({static_cast<int>(size & 0xFF), static_cast<int>(size >> 8 & 0xFF),
                                     static_cast<int>(size >> 16 & 0xFF), static_cast<int>(size >> 24)});
    const uLong check = adler32(1, sizeBytes.data(), 4);
    return concat({bytesOf({'a', 'd', 'a', 't'}), sizeBytes,
                   bytesOf({static_cast<int>(check & 0xFF), static_cast<int>(check >> 8 & 0xFF),
                            static_cast<int>(check >> 16 & 0xFF), static_cast<int>(check >> 24 & 0xFF)})});
}

TEST(CInputZipStream, BlocksOfEveryLevelRead) {
    const std::string text = "The quick brown fox jumps over the lazy dog, twice: the quick brown fox.";
    struct Case {
        int level;
        int header;
    };
    for (const Case c : {Case{1, 0x01}, Case{5, 0x5E}, Case{6, 0x9C}, Case{9, 0xDA}}) {
        SCOPED_TRACE(c.level);
        const Bytes zlibData = compressAt(text, c.level);
        // The second zlib header byte depends on the level. Asserting it makes sure that the four
        // cases really bring four different headers to the reader.
        ASSERT_EQ(zlibData[1], c.header);
        const Bytes block = concat({headFor(static_cast<std::uint32_t>(text.size())), zlibData});
        CMemoryReader reader(block.data(), static_cast<std::int32_t>(block.size()));
        CByteBuffer buffer;
        ASSERT_EQ(reader.readCompressedData(buffer, streamTag("adat")), nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(buffer.size())), text);
    }
}

TEST(CInputZipStream, SizeCheckAdmitsTheDensestZlibData) {
    // Zeros at level 9 come close to deflate's limit of about 1030:1.
    const std::string zeros(4 << 20, '\0');
    const Bytes block = concat({headFor(static_cast<std::uint32_t>(zeros.size())), compressAt(zeros, 9)});
    // The block is over a thousand times smaller than its content, so a size check with a limit of
    // 1000:1 would wrongly refuse it.
    ASSERT_LT(block.size() * 1000, zeros.size());
    CMemoryReader reader(block.data(), static_cast<std::int32_t>(block.size()));
    CByteBuffer buffer;
    ASSERT_EQ(reader.readCompressedData(buffer, streamTag("adat")), nullptr);
    EXPECT_EQ(buffer.size(), static_cast<std::int32_t>(zeros.size()));
}

TEST(CInputZipStream, DamagedBlocksAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
        bool bufferUntouched;  // refused before any zlib call
    };
    Bytes badHeader = kAbcZlib;
    // The two header bytes taken as one number must be divisible by 31. 0x785E is 30814 = 31 *
    // 994, so raising it by one breaks the rule.
    badHeader[1] = 0x5F;
    Bytes badTrailer = kAbcZlib;
    badTrailer.back() ^= 0x01;
    Bytes badData = kAbcZlib;
    badData[2] = 0xFF;  // block type 3 does not exist
    // In the messages the expected check value is the stored one and the read value is calculated
    // from the size bytes. For a size of 4 the sums are 5 and 20, giving 0x00140005 = 1310725. The
    // case with the top bit set carries a matching check value, so it is the size itself that gets
    // refused.
    const Case cases[] = {
        {"other ID", concat({bytesOf({'a', 'p', 'r', 's'}), Bytes(kAbcHead.begin() + 4, kAbcHead.end()), kAbcZlib}),
         "Invalid ID encountered when reading compressed data (expected 1952539745, read 1936879713).", true},
        {"altered size", concat({bytesOf({'a', 'd', 'a', 't', 0x04, 0, 0, 0, 0x04, 0x00, 0x10, 0x00}), kAbcZlib}),
         "Invalid CRC encountered when reading compressed data (expected 1048580, read 1310725).", true},
        {"size with the top bit set", concat({bytesOf({'a', 'd', 'a', 't', 0, 0, 0, 0x80, 0x81, 0x00, 0x84, 0x00}), kAbcZlib}),
         "Invalid size -2147483648 encountered when reading compressed data.", true},
        {"size no zlib data can reach", concat({headFor(0x06000000), kAbcZlib}),
         "Invalid size 100663296 encountered when reading compressed data.", true},
        {"zlib data cut short", concat({kAbcHead, Bytes(kAbcZlib.begin(), kAbcZlib.begin() + 4)}),
         "Premature end of file.", false},
        {"nothing after the head", kAbcHead, "Invalid size 3 encountered when reading compressed data.", true},
        {"size above the content", concat({headFor(10), kAbcZlib}), "Premature end of file.", false},
        // Input is still pending after the zlib end: inflating again would spin.
        {"size above the content, more bytes follow", concat({headFor(10), kAbcZlib, Bytes(50, 0x55)}),
         "Premature end of file.", false},
        {"bad zlib header", concat({kAbcHead, badHeader}), "zlib inflate error -3 (incorrect header check).", false},
        {"bad block type", concat({kAbcHead, badData}), "zlib inflate error -3 (invalid block type).", false},
        {"bad zlib check value", concat({kAbcHead, badTrailer}), "zlib inflate error -3 (incorrect data check).", false},
        // Every byte came out, but the data's own check never arrived.
        {"zlib check value cut off", concat({kAbcHead, Bytes(kAbcZlib.begin(), kAbcZlib.end() - 4)}),
         "Premature end of file.", false},
        {"zlib check value cut short", concat({kAbcHead, Bytes(kAbcZlib.begin(), kAbcZlib.end() - 1)}),
         "Premature end of file.", false},
        {"size below the content", concat({headFor(2), kAbcZlib}), "Compressed data longer than its stated size.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryReader reader(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        CByteBuffer buffer;
        buffer.assign("keep", 4);
        EXPECT_EQ(takeMessage(reader.readCompressedData(buffer, streamTag("adat"))), c.message);
        if (c.bufferUntouched) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 4), "keep");
            // A wrong ID stops the reading after its four bytes. The other early refusals need the
            // whole head and stop at 12.
            EXPECT_EQ(reader.position(), c.message.find("ID") != std::string::npos ? 4 : 12);
        }
    }
}

TEST(CInputZipStream, ReadingPastTheZlibEndFailsInsteadOfLooping) {
    const Bytes block = concat({kAbcHead, kAbcZlib});
    CMemoryReader reader(block.data(), static_cast<std::int32_t>(block.size()));
    // Steps over the head, because the zip stream expects its source to stand at the zlib data.
    ASSERT_EQ(reader.skip(12), nullptr);
    CInputZipStream zip;
    ASSERT_EQ(zip.open(reader), nullptr);
    char out[8] = {};
    ASSERT_EQ(zip.read(out, 3), nullptr);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(takeMessage(zip.read(out, 1)), "Premature end of file.");
    // Asking again must fail in the same way, without looping or returning old bytes. A read of
    // zero bytes still succeeds at the end, and after close the message changes because there is
    // no source any more.
    EXPECT_EQ(takeMessage(zip.read(out, 1)), "Premature end of file.");
    EXPECT_EQ(zip.read(out, 0), nullptr);
    ASSERT_EQ(zip.close(), nullptr);
    EXPECT_EQ(takeMessage(zip.read(out, 1)), "Input stream not specified.");
}

// Input is fetched in pieces of up to 32768 bytes, regardless of where the block ends. With 100
// trailing bytes everything is taken, 12 + 11 + 100 = 123. With 40000 the position is 12 + 32768 =
// 32780. Data behind a block can therefore not be read on from the source's position afterwards.
TEST(CInputZipStream, ReadTakesInputBeyondTheBlock) {
    struct Case {
        std::size_t trailing;
        std::int32_t position;  // after the read
    };
    for (const Case c : {Case{100, 12 + 11 + 100}, Case{40000, 12 + 32768}}) {
        SCOPED_TRACE(c.trailing);
        const Bytes bytes = concat({kAbcHead, kAbcZlib, Bytes(c.trailing, 0x55)});
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        CByteBuffer buffer;
        ASSERT_EQ(reader.readCompressedData(buffer, streamTag("adat")), nullptr);
        EXPECT_EQ(buffer.size(), 3);
        EXPECT_EQ(reader.position(), c.position);
    }
}

TEST(CInputZipStream, HostStreamPiecesAndFailures) {
    // A source that hands out one byte per call still reads.
    CPieceStream trickle(concat({kAbcHead, kAbcZlib}), 1);
    CByteBuffer buffer;
    ASSERT_EQ(trickle.readCompressedData(buffer, streamTag("adat")), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 3), "abc");

    // Without a position to check the size against, the zlib data runs out.
    CPieceStream headOnly(kAbcHead);
    EXPECT_EQ(takeMessage(headOnly.readCompressedData(buffer, streamTag("adat"))), "Premature end of file.");

    // A host stream that claims a huge block: storage follows what inflates.
    CPieceStream bomb(concat({headFor(0x7FFFFFFF), compressAt(std::string(3000000, 'z'), 9)}));
    EXPECT_EQ(takeMessage(bomb.readCompressedData(buffer, streamTag("adat"))), "Premature end of file.");
    EXPECT_LE(buffer.size(), 8 << 20);
}

// A source whose in-out read fails, like a file that cannot be read.
class CFailingSource : public CInputStream {
public:
    // Both forms of read fail, so the test does not depend on which of them open uses.
    CError* read(void*, std::int32_t) override {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_Test_read_Fail Unreadable.");
    }
    CError* read(void*, std::int32_t*) override {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_Test_read_Fail Unreadable.");
    }
};

TEST(CInputZipStream, OpenPassesSourceFailureOn) {
    CFailingSource source;
    CInputZipStream zip;
    CError* err = zip.open(source);
    ASSERT_NE(err, nullptr);
    // The extra lines show that the error was passed on with locations added to it, while its
    // first line stays the source's own message.
    EXPECT_GE(err->lineCount(), 3);
    EXPECT_EQ(takeMessage(err), "Unreadable.");
    // A failed open must leave the stream closed, and closing it in that state is not an error.
    EXPECT_FALSE(zip.isOpen());
    EXPECT_EQ(zip.close(), nullptr);
}

}  // namespace
}  // namespace qor
