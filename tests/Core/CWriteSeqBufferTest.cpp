/*
 * Checks a write buffer that grows block by block: the first holds 1024 bytes, the second to sixth
 * at least 2048, and from the seventh on at least 32768. The tests write known patterns, keep a
 * flat copy beside them, and compare it with what moveToBuffer(), copyTo() or writeTo() gives
 * back. moveToBuffer() empties the buffer, while the other two leave it as it was. Text goes in as
 * UTF-8, and a block's tail too short for the reserve stays unused.
 */
#include "Core/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::bytesOf;
using test::CRecordingStream;
using test::takeMessage;

// Makes bytes in which misplaced data shows. i * 131 alone repeats every 256 bytes, so i >> 9
// shifts the values every 512, and the seed sets one write apart from the next. With seed 1, byte
// 0 is 17 and byte 512 is 18.
Bytes pattern(std::size_t n, unsigned seed = 1) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
    return out;
}

// Empties the buffer as a side effect, so look at its size and blocks before calling this.
Bytes moved(CWriteSeqBuffer& buffer) {
    CByteBuffer bytes;
    buffer.moveToBuffer(bytes);
    return Bytes(bytes.data(), bytes.data() + bytes.size());
}

TEST(CWriteSeqBuffer, NewBufferIsEmpty) {
    CWriteSeqBuffer buffer;
    EXPECT_EQ(buffer.getSize(), 0);
    EXPECT_EQ(buffer.blockCount(), 1);
    CByteBuffer bytes;
    // Filled beforehand to show that moving replaces the target's content, even when there is
    // nothing to move.
    bytes.assign("xyz", 3);
    buffer.moveToBuffer(bytes);
    EXPECT_EQ(bytes.size(), 0);
}

TEST(CWriteSeqBuffer, BlocksGrowByTheirRule) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> writes;
        std::int32_t blockCount;
        std::int32_t lastCapacity;
    };
    // In the third row 24 bytes of the second write fill the first block and 76 open the next.
    // 1024 and five times 2048 fill six blocks exactly, so one more byte opens the seventh with
    // 32768, while a rest of 40000 gets just its own size.
    const Case cases[] = {
        {"1024 bytes stay inside", {1024}, 1, 1024},
        {"one more byte starts a small block", {1024, 1}, 2, 2048},
        {"a write straddling the first block", {1000, 100}, 2, 2048},
        {"one large write gets one block for its rest", {100000}, 2, 100000 - 1024},
        {"blocks 2 to 6 are small", {1024, 2048, 2048, 2048, 2048, 2048}, 6, 2048},
        {"block 7 is large", {1024, 2048, 2048, 2048, 2048, 2048, 1}, 7, 32768},
        {"a large rest beats the minimum", {1024, 2048, 2048, 2048, 2048, 2048, 40000}, 7, 40000},
        {"zero-length writes start nothing", {1024, 0, 0}, 1, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWriteSeqBuffer buffer;
        Bytes expected;
        unsigned seed = 0;
        for (std::int32_t n : c.writes) {
            const Bytes part = pattern(static_cast<std::size_t>(n), ++seed);
            ASSERT_EQ(buffer.write(part.data(), n), nullptr);
            expected.insert(expected.end(), part.begin(), part.end());
        }
        EXPECT_EQ(buffer.blockCount(), c.blockCount);
        EXPECT_EQ(buffer.blockCapacity(), c.lastCapacity);
        EXPECT_EQ(buffer.getSize(), static_cast<std::int32_t>(expected.size()));
        // Compared inside EXPECT_TRUE, so that a mismatch doesn't print up to 100000 bytes.
        EXPECT_TRUE(moved(buffer) == expected);
        EXPECT_EQ(buffer.getSize(), 0);
        EXPECT_EQ(buffer.blockCount(), 1);
    }
}

TEST(CWriteSeqBuffer, ManyBlocksKeepTheirOrder) {
    // Each write opens one block: 41 blocks, so the block list leaves its
    // inline room and grows several times.
    CWriteSeqBuffer buffer;
    Bytes expected;
    for (unsigned i = 0; i < 40; ++i) {
        // The first write fills the initial 1024 bytes and puts 1024 into block 2. From then on
        // each write tops up the last block and spills 1024 bytes into a new one, which makes 40
        // new blocks.
        const Bytes part = pattern(i < 6 ? 2048 : 32768, i);
        ASSERT_EQ(buffer.write(part.data(), static_cast<std::int32_t>(part.size())), nullptr);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(buffer.blockCount(), 41);
    // copyTo() is given no length, so the target must already have room for getSize() bytes.
    Bytes copied(static_cast<std::size_t>(buffer.getSize()));
    buffer.copyTo(copied.data());
    EXPECT_TRUE(copied == expected);
    CRecordingStream out;
    ASSERT_EQ(buffer.writeTo(out), nullptr);
    EXPECT_TRUE(out.bytes == expected);
    EXPECT_EQ(out.writes.size(), 41u);
    EXPECT_EQ(buffer.getSize(), static_cast<std::int32_t>(expected.size())) << "writeTo leaves the buffer";
    EXPECT_TRUE(moved(buffer) == expected);
}

TEST(CWriteSeqBuffer, TextLeavesReservedBytesEmpty) {
    CWriteSeqBuffer buffer;
    const Bytes head = pattern(1023);
    ASSERT_EQ(buffer.write(head.data(), 1023), nullptr);
    // The literal is split because \xE9 would otherwise take the following a as another hex digit.
    std::string text = "\xE9" "a";
    ASSERT_EQ(buffer.writeText(text.c_str(), true), nullptr);
    EXPECT_EQ(buffer.blockCount(), 2) << "one free byte is too few for a character";
    // The accented letter takes 2 bytes, the a takes 1, and the closing zero asked for by `true`
    // takes 1.
    EXPECT_EQ(buffer.getSize(), 1023 + 4);
    Bytes expected = head;
    for (unsigned char b : test::bytesOf({0xC3, 0xA9, 'a', 0})) expected.push_back(b);
    CRecordingStream out;
    ASSERT_EQ(buffer.writeTo(out), nullptr);
    // The unused byte at the end of the first block is not written out.
    EXPECT_EQ(out.writes, (std::vector<std::int32_t>{1023, 4}));
    EXPECT_TRUE(moved(buffer) == expected);

    // 32-bit text keeps 4 bytes in reserve.
    ASSERT_EQ(buffer.write(head.data(), 1021), nullptr);
    // 0x1F600 becomes four bytes. 0xD800 is a surrogate and 0x110000 lies beyond the last Unicode
    // code point, so both are dropped. The final 0 ends the text and, with `false`, is not stored.
    const std::int32_t wide[] = {0x1F600, 0xD800, 'b', 0x110000, 0};
    ASSERT_EQ(buffer.writeText(wide, false), nullptr);
    EXPECT_EQ(buffer.blockCount(), 2);
    expected.assign(head.begin(), head.begin() + 1021);
    for (unsigned char b : test::bytesOf({0xF0, 0x9F, 0x98, 0x80, 'b'})) expected.push_back(b);
    EXPECT_TRUE(moved(buffer) == expected);
}

TEST(CWriteSeqBuffer, LongTextSpansBlocks) {
    CWriteSeqBuffer buffer;
    std::string text;
    Bytes expected;
    for (int i = 0; i < 20000; ++i) {
        // Every third character takes two bytes in UTF-8: 6667 of the 20000, so 26667 bytes in
        // all.
        const char c = static_cast<char>(i % 3 == 0 ? 0xE9 : 'a' + i % 26);
        text += c;
        if (static_cast<unsigned char>(c) >= 0x80) {
            expected.push_back(0xC3);
            expected.push_back(static_cast<unsigned char>(0x80 | (static_cast<unsigned char>(c) & 0x3F)));
        } else {
            expected.push_back(static_cast<unsigned char>(c));
        }
    }
    ASSERT_EQ(buffer.writeText(text.c_str(), false), nullptr);
    // Six blocks hold 11264 bytes at most, so this text must reach a seventh.
    EXPECT_GT(buffer.blockCount(), 6);
    EXPECT_EQ(buffer.getSize(), static_cast<std::int32_t>(expected.size()));
    EXPECT_TRUE(moved(buffer) == expected);
}

TEST(CWriteSeqBuffer, ClearReturnsToEmpty) {
    CWriteSeqBuffer buffer;
    const Bytes part = pattern(50000);
    ASSERT_EQ(buffer.write(part.data(), 50000), nullptr);
    buffer.clear();
    EXPECT_EQ(buffer.getSize(), 0);
    EXPECT_EQ(buffer.blockCount(), 1);
    ASSERT_EQ(buffer.write("ab", 2), nullptr);
    EXPECT_EQ(moved(buffer), bytesOf({'a', 'b'}));
}

TEST(CWriteSeqBuffer, WriteToPassesTargetFailureOn) {
    CWriteSeqBuffer buffer;
    const Bytes part = pattern(5000);
    ASSERT_EQ(buffer.write(part.data(), 5000), nullptr);
    CRecordingStream out;
    // Writes are counted from 0: the first block's 1024 bytes get through, and the second block is
    // refused.
    out.failFromWrite = 1;
    CError* err = buffer.writeTo(out);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->lineCount(), 3);
    EXPECT_EQ(takeMessage(err), "Target refused.");
    EXPECT_EQ(out.bytes.size(), 1024u) << "the blocks before the failure stay written";
}

TEST(CWriteSeqBuffer, RefusesNegativeCountsAndTotalsOf2GB) {
    CWriteSeqBuffer buffer;
    ASSERT_EQ(buffer.write("abcd", 4), nullptr);
    EXPECT_EQ(takeMessage(buffer.write("x", -1)), "Invalid byte count -1.");
    // Refused before a byte is copied, so the short source is never read.
    EXPECT_EQ(takeMessage(buffer.write("x", INT_MAX - 3)), "The size of the buffer would be above allowed 2 GB.");
    EXPECT_EQ(buffer.getSize(), 4);
    EXPECT_EQ(buffer.blockCount(), 1);
}

}  // namespace
}  // namespace qor
