#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamDataItem.h"
#include "Audio/CAudioParamDataItemRaw.h"
#include "Audio/CAudioParamDataItemString.h"
#include "Core/CMemoryReader.h"
#include "RecordTestSupport.h"

namespace qor {
namespace {

using rectest::ByteVec;
using rectest::Bytes;
using rectest::loadFrom;
using rectest::saved;
using rectest::str;
using rectest::takeMessage;

TEST(CAudioParamData, RecordMatchesHandWrittenBytes) {
    CAudioParamData data;
    CByteBuffer block = rectest::toBuffer({0xDE, 0xAD, 0x01});
    EXPECT_EQ(data.addString("Hi"), 1);
    EXPECT_EQ(data.addRaw(block), 2);
    const ByteVec expected = Bytes()
                                 .i32(2)                    // items
                                 .i32(1).i32(1).str("Hi")   // index 1, string
                                 .i32(2).i32(2).block({0xDE, 0xAD, 0x01});  // index 2, raw
    EXPECT_EQ(saved(data), expected);

    CAudioParamData back;
    ASSERT_EQ(takeMessage(loadFrom(back, expected)), "");
    EXPECT_EQ(str(back.getString(1)), "Hi");
    EXPECT_EQ(rectest::toVec(back.getRaw(2)), (ByteVec{0xDE, 0xAD, 0x01}));
    EXPECT_EQ(back.getCounter(), 2);
}

TEST(CAudioParamData, SavedIndicesAreKeptAndLoadingRaisesTheCounter) {
    CAudioParamData data;
    data.putItem(3, new CAudioParamDataItemString("three"));
    data.putItem(8, new CAudioParamDataItemString("eight"));
    const ByteVec expected =
        Bytes().i32(2).i32(3).i32(1).str("three").i32(8).i32(1).str("eight");
    EXPECT_EQ(saved(data), expected);

    CAudioParamData back;
    back.addString("old");
    ASSERT_EQ(takeMessage(loadFrom(back, expected)), "");
    EXPECT_EQ(back.getCount(), 2);
    EXPECT_EQ(back.getCounter(), 8);
    EXPECT_EQ(back.addString("next"), 9);
    EXPECT_EQ(str(back.getString(1)), "") << "loading replaces the old items";
}

TEST(CAudioParamData, SingleBlankReadsAsEmptyText) {
    struct Case {
        const char* stored;
        const char* read;
    };
    const Case cases[] = {{" ", ""}, {"  ", "  "}, {"", ""}, {" a", " a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("stored '") + c.stored + "'");
        CAudioParamData data;
        ASSERT_EQ(takeMessage(loadFrom(data, Bytes().i32(1).i32(4).i32(1).str(c.stored))), "");
        EXPECT_EQ(str(data.getString(4)), c.read);
    }
}

TEST(CAudioParamData, UnknownKindFailsAndKeepsTheItemsBefore) {
    CAudioParamData data;
    const ByteVec bytes = Bytes().i32(3).i32(1).i32(1).str("kept").i32(2).i32(5).str("x").i32(3).i32(1).str("never");
    const std::string message = takeMessage(loadFrom(data, bytes));
    EXPECT_EQ(message, "Unknown data type 5 encountered");
    EXPECT_EQ(data.getCount(), 1);
    EXPECT_EQ(str(data.getString(1)), "kept");
}

TEST(CAudioParamData, CountsAreCheckedBeforeAnythingIsRead) {
    struct Case {
        const char* what;
        std::int32_t count;
    };
    // One real item follows; a count beyond what 12 bytes per item allows fails.
    const Case cases[] = {{"negative", -1}, {"int min", INT32_MIN}, {"beyond the bytes", 2}, {"huge", 0x7FFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamData data;
        data.addString("before");
        const std::string message = takeMessage(loadFrom(data, Bytes().i32(c.count).i32(1).i32(1).str("")));
        EXPECT_EQ(message, rectest::text("Invalid item count ", c.count, " encountered"));
        EXPECT_EQ(data.getCount(), 0);
    }
}

TEST(CAudioParamData, TruncatedRecordKeepsThePartlyReadItem) {
    CAudioParamData data;
    ByteVec bytes = Bytes().i32(2).i32(1).i32(1).str("a").i32(2).i32(2).block({1, 2, 3, 4});
    bytes.erase(bytes.end() - 2, bytes.end());
    EXPECT_NE(takeMessage(loadFrom(data, bytes)), "");
    EXPECT_EQ(data.getCount(), 2);
    EXPECT_EQ(str(data.getString(1)), "a");
    EXPECT_TRUE(data.contains(2));
}

TEST(CAudioParamData, LookupsOfTheOtherKindGiveEmptyResults) {
    CAudioParamData data;
    CByteBuffer bytes = rectest::toBuffer({7, 7});
    const std::int32_t raw = data.addRaw(bytes);
    const std::int32_t text = data.addString("text");
    EXPECT_EQ(str(data.getString(raw)), "");
    EXPECT_EQ(data.getRaw(text).size(), 0);
    EXPECT_EQ(str(data.getString(99)), "");
    EXPECT_EQ(data.getRaw(99).size(), 0);
}

TEST(CAudioParamData, AddRawTakesTheBytesAndAddRawCopyLeavesThem) {
    CAudioParamData data;
    ByteVec big(200, 0x5A);
    CByteBuffer moved = rectest::toBuffer(big);
    const std::int32_t a = data.addRaw(moved);
    EXPECT_EQ(moved.size(), 0);
    CByteBuffer copied = rectest::toBuffer({1, 2});
    const std::int32_t b = data.addRawCopy(copied);
    EXPECT_EQ(copied.size(), 2);
    EXPECT_EQ(rectest::toVec(data.getRaw(a)), big);
    EXPECT_EQ(rectest::toVec(data.getRaw(b)), (ByteVec{1, 2}));
    EXPECT_EQ(data.getRaw(data.addEmptyRaw()).size(), 0);
}

TEST(CAudioParamData, CopyItemWithinOneSetMakesAnIndependentItem) {
    CAudioParamData data;
    const std::int32_t a = data.addString("same");
    const std::int32_t b = data.copyItem(data, a);
    EXPECT_NE(a, b);
    data.removeItem(a);
    EXPECT_EQ(str(data.getString(b)), "same");
    EXPECT_EQ(data.getCount(), 1);
}

TEST(CAudioParamData, CopyOfAMissingIndexGivesAnEmptyItemOfTheAskedKind) {
    CAudioParamData source;
    CAudioParamData data;
    const std::int32_t s = data.copyItem(source, 42, CAudioParamDataItem::kString);
    const std::int32_t r = data.copyItem(source, 42, CAudioParamDataItem::kRaw);
    ASSERT_NE(data.findItem(s), nullptr);
    ASSERT_NE(data.findItem(r), nullptr);
    EXPECT_EQ(data.findItem(s)->getKind(), CAudioParamDataItem::kString);
    EXPECT_EQ(data.findItem(r)->getKind(), CAudioParamDataItem::kRaw);
}

TEST(CAudioParamData, AssignClonesItemsUnderTheSameIndicesAndCounter) {
    CAudioParamData source;
    source.putItem(5, new CAudioParamDataItemString("five"));
    source.addString("six");
    source.removeItem(5);
    CAudioParamData copy;
    copy.addString("gone");
    copy.assign(source);
    EXPECT_EQ(copy.getCounter(), 6);
    EXPECT_EQ(copy.getCount(), 1);
    EXPECT_EQ(str(copy.getString(6)), "six");
    source.clear();
    EXPECT_EQ(str(copy.getString(6)), "six") << "the copy owns its own items";
    EXPECT_EQ(source.getCounter(), 0);
}

TEST(CAudioParamData, PuttingUnderATakenIndexReplacesTheItem) {
    CAudioParamData data;
    data.putItem(2, new CAudioParamDataItemString("first"));
    data.putItem(2, new CAudioParamDataItemString("second"));
    EXPECT_EQ(data.getCount(), 1);
    EXPECT_EQ(str(data.getString(2)), "second");
}

TEST(CAudioParamData, CounterAtTheTopStillGivesUnusedIndices) {
    CAudioParamData data;
    ASSERT_EQ(takeMessage(loadFrom(data, Bytes().i32(2).i32(1).i32(1).str("a").i32(0x7FFFFFFF).i32(1).str("b"))), "");
    const std::int32_t next = data.addString("c");
    EXPECT_EQ(next, 2);
    EXPECT_EQ(str(data.getString(1)), "a");
    EXPECT_EQ(str(data.getString(0x7FFFFFFF)), "b");
}

TEST(CAudioParamData, IndexOfRoundsHalfAwayFromZero) {
    struct Case {
        double value;
        std::int32_t index;
    };
    const Case cases[] = {{1.0, 1},   {1.49, 1},  {1.5, 2},      {2.5, 3},       {-1.5, -2},
                          {-0.4, 0},  {3e9, 0},   {-3e9, 0},     {2147483647.0, 2147483647}, {std::nan(""), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(CAudioParamData::indexOf(c.value), c.index);
    }
}

}  // namespace
}  // namespace qor
