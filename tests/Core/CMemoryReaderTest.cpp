#include "Core/CMemoryReader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::takeMessage;

class CMemoryReaderTen : public ::testing::Test {
protected:
    const unsigned char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    CMemoryReader reader{bytes, 10};
    unsigned char out[16] = {};
};

TEST_F(CMemoryReaderTen, ExactReadFailsPastEndWithoutCopying) {
    ASSERT_EQ(reader.read(out, 10), nullptr);
    EXPECT_EQ(out[9], 9);
    out[0] = 0xAA;
    EXPECT_EQ(takeMessage(reader.read(out, 1)),
              "Premature end of memory resource while reading (pos 10, count 1, size 10).");
    EXPECT_EQ(out[0], 0xAA);
    std::int32_t count = 5;
    ASSERT_EQ(reader.read(out, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(reader.position(), 10);
}

TEST_F(CMemoryReaderTen, InOutReadShortensToWhatIsLeft) {
    ASSERT_EQ(reader.skip(7), nullptr);
    std::int32_t count = 5;
    ASSERT_EQ(reader.read(out, &count), nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2], 9);
    count = -4;
    ASSERT_EQ(reader.read(out, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(CMemoryReaderTen, CountsThatWouldWrapAreRefused) {
    ASSERT_EQ(reader.skip(6), nullptr);
    struct Case {
        const char* name;
        std::int32_t count;
        std::string readMessage;
        std::string skipMessage;
    };
    const Case cases[] = {
        {"int max", INT_MAX,
         "Premature end of memory resource while reading (pos 6, count 2147483647, size 10).",
         "Premature end of memory resource while skipping (pos 6, count 2147483647, size 10)."},
        {"negative", -1, "Premature end of memory resource while reading (pos 6, count -1, size 10).",
         "Premature end of memory resource while skipping (pos 6, count -1, size 10)."},
        {"back before the start", INT_MIN,
         "Premature end of memory resource while reading (pos 6, count -2147483648, size 10).",
         "Premature end of memory resource while skipping (pos 6, count -2147483648, size 10)."},
        {"five of four", 5, "Premature end of memory resource while reading (pos 6, count 5, size 10).",
         "Premature end of memory resource while skipping (pos 6, count 5, size 10)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(takeMessage(reader.read(out, c.count)), c.readMessage);
        EXPECT_EQ(reader.position(), 6);
        EXPECT_EQ(takeMessage(reader.skip(c.count)), c.skipMessage);
        EXPECT_EQ(reader.position(), 6);
    }
    ASSERT_EQ(reader.skip(4), nullptr);
    EXPECT_EQ(reader.position(), 10);
}

TEST_F(CMemoryReaderTen, SetPositionStaysWithinTheBytes) {
    struct Case {
        std::int64_t position;
        std::string message;
    };
    const Case cases[] = {
        {10, ""},
        {0, ""},
        {11, "Positioning beyond memory resource end (newpos 11, size 10)."},
        {0x100000005LL, "Positioning beyond memory resource end (newpos 4294967301, size 10)."},
        {-1, "Positioning beyond memory resource end (newpos -1, size 10)."},
        {3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const std::int32_t before = reader.position();
        EXPECT_EQ(takeMessage(reader.setPosition(c.position)), c.message);
        EXPECT_EQ(reader.position(), c.message.empty() ? c.position : before);
    }
    std::int64_t position = 0;
    std::int64_t size = 0;
    ASSERT_EQ(reader.getPosition(position), nullptr);
    ASSERT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(size, 10);
}

TEST_F(CMemoryReaderTen, UnreadDataOnlyFromStaticReader) {
    CMemoryReaderStatic fixed(bytes, 10);
    EXPECT_EQ(fixed.getUnreadData(), bytes);
    ASSERT_EQ(fixed.setPosition(3), nullptr);
    EXPECT_EQ(fixed.getUnreadData(), bytes + 3);
    ASSERT_EQ(fixed.setPosition(10), nullptr);
    EXPECT_EQ(fixed.getUnreadData(), nullptr);
    EXPECT_EQ(reader.getUnreadData(), nullptr);
    CInputStream& base = fixed;
    ASSERT_EQ(fixed.setPosition(9), nullptr);
    EXPECT_EQ(base.getUnreadData(), bytes + 9) << "answered through the base class";
}

TEST(CMemoryReader, NegativeSizeReadsAsEmpty) {
    const unsigned char byte = 1;
    CMemoryReader reader(&byte, -5);
    std::int64_t size = -1;
    ASSERT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(size, 0);
    unsigned char out = 0;
    EXPECT_NE(takeMessage(reader.read(&out, 1)), "");
}

}  // namespace
}  // namespace qor
