/*
 * Checks growth, storage and ownership in containers that keep small contents inside the object
 * and larger ones in allocated blocks. A pointer array is followed from its inline room to a pool
 * block and then to a large block, the byte before the data telling which kind it got. The list
 * test drives the same growth rule through append. The byte buffer tests cross the same storage
 * boundaries by size and check that contents survive resize, copy and move.
 */
#include "Core/CPoolArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/CByteBuffer.h"

namespace qor {
namespace {

TEST(CPoolArray, GrowthRuleSequence) {
    std::vector<int> seen;
    int c = 0;
    for (int i = 0; i < 10; ++i) seen.push_back(c = CPoolArray<void*>::grown(c));
    // The values fit c + c * 10 / 16 + 1 in integer division: 7 gives 7 + 4 + 1 = 12, and 88 gives
    // 88 + 55 + 1 = 144.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 7, 12, 20, 33, 54, 88, 144}));
    // Near the top the rule stops at the largest count: c · 10 overflowed
    // past 214,748,364 when a list grew toward a count read from outside.
    EXPECT_EQ(CPoolArray<int>::grown(214748364), 348966092);
    EXPECT_EQ(CPoolArray<int>::grown(306919732), 498744565);
    // The rule would give 2,275,000,001 here, which no int32 can hold, so the result is clamped.
    EXPECT_EQ(CPoolArray<int>::grown(1400000000), INT32_MAX);
    EXPECT_EQ(CPoolArray<int>::grown(INT32_MAX), INT32_MAX);
}

TEST(CPoolArray, InlineRoomHoldsSixtyFourBytesOfElements) {
    struct R12 { char b[12]; };
    struct R24 { char b[24]; };
    struct R56 { char b[56]; };
    EXPECT_EQ(CPoolArray<void*>::kInline, 8);
    EXPECT_EQ(CPoolArray<std::int32_t>::kInline, 16);
    // The division rounds down: 64 / 12 leaves room for 5 whole elements and 4 unused bytes.
    EXPECT_EQ(CPoolArray<R12>::kInline, 5);
    EXPECT_EQ(CPoolArray<R24>::kInline, 2);
    EXPECT_EQ(CPoolArray<R56>::kInline, 1);
}

TEST(CPoolArray, LeavesInlineRoomKeepingElements) {
    CPoolArray<void*> a;
    a.reserve(8);
    EXPECT_TRUE(a.isInline());
    for (int i = 0; i < 8; ++i) a.data[i] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1));
    a.reserve(12);
    EXPECT_FALSE(a.isInline());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a.data[i], reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1)));
    a.reserve(4);
    EXPECT_FALSE(a.isInline()) << "once out of the inline room, storage never returns to it";
    EXPECT_EQ(a.data[3], reinterpret_cast<void*>(4));
}

#if !QOR_POOL_USES_SYSTEM_HEAP
TEST(CPoolArray, BlockComesFromPoolUpTo4080Bytes) {
    CPoolArray<void*> pool;
    pool.reserve(9);
    // Nine 8-byte pointers take 72 bytes, one element more than the inline room holds, and (72 -
    // 1) / 16 puts them in class 4.
    EXPECT_EQ(static_cast<std::uint8_t*>(static_cast<void*>(pool.data))[-1], CQorMemAllocator::classOf(72));
    CPoolArray<void*> full;
    full.reserve(510);
    // 510 * 8 = 4080 bytes is the last size the pool serves; one more pointer makes 4088 and gets
    // the large-block tag.
    EXPECT_EQ(static_cast<std::uint8_t*>(static_cast<void*>(full.data))[-1], 254);
    CPoolArray<void*> large;
    large.reserve(511);
    EXPECT_EQ(static_cast<std::uint8_t*>(static_cast<void*>(large.data))[-1], 255);
}
#endif

TEST(CPoolList, AppendGrowsByTheRule) {
    CPoolList<double> list;
    std::vector<int> caps;
    for (int i = 0; i < 100; ++i) {
        list.append(i * 0.5);
        if (caps.empty() || caps.back() != list.array.capacity) caps.push_back(list.array.capacity);
    }
    // Capacity starts at 1 although eight doubles fit inline, so it follows the rule and not the
    // inline room.
    EXPECT_EQ(caps, (std::vector<int>{1, 2, 4, 7, 12, 20, 33, 54, 88, 144}));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(list[i], i * 0.5);
}

TEST(CByteBuffer, ResizeKeepsBytesAcrossStorageKinds) {
    CByteBuffer b;
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(b.data(), nullptr);
    b.resize(64);
    EXPECT_TRUE(b.isInline());
    for (int i = 0; i < 64; ++i) b.data()[i] = static_cast<unsigned char>(i);
    b.resize(65);
    EXPECT_FALSE(b.isInline());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b.data()[i], i);
    // 5000 bytes exceed the pool's 4080, so this step moves the bytes from a pool block to a large
    // one.
    b.resize(5000);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b.data()[i], i);
    EXPECT_EQ(b.size(), 5000);
}

TEST(CByteBuffer, AllocDiscardsAndReturnsToInlineRoom) {
    CByteBuffer b;
    b.alloc(100);
    EXPECT_FALSE(b.isInline());
    b.alloc(10);
    EXPECT_TRUE(b.isInline());
    EXPECT_EQ(b.size(), 10);
}

TEST(CByteBuffer, CopiesAndMovesOwnTheirBytes) {
    // 3 and 64 bytes stay inline while 300 do not, so a move must also carry over bytes that live
    // inside the source object.
    for (int n : {3, 64, 300}) {
        SCOPED_TRACE(n);
        CByteBuffer a;
        a.alloc(n);
        for (int i = 0; i < n; ++i) a.data()[i] = static_cast<unsigned char>(i ^ 0x5A);
        CByteBuffer copy(a);
        EXPECT_NE(copy.data(), a.data());
        CByteBuffer moved(std::move(a));
        EXPECT_EQ(a.size(), 0);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(copy.data()[i], static_cast<unsigned char>(i ^ 0x5A));
            ASSERT_EQ(moved.data()[i], static_cast<unsigned char>(i ^ 0x5A));
        }
    }
}

}  // namespace
}  // namespace qor
