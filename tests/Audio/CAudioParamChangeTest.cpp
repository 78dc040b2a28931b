/*
 * Checks the binary record of a parameter change in both directions, and how loading deals with
 * damaged or hostile-looking numbers. savedChange() turns a change into bytes and loadChangeFrom()
 * reads bytes back into a change whose values and items live in a holder, so the holder has to
 * outlive the change. Many tests write the record by hand, so that the layout is fixed
 * independently of the code that saves it. The record is a head of eight 32-bit integers, followed
 * by doubles for float changes or by indices and an item set for text changes.
 */
#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamDataItemString.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CMemoryReader.h"
#include "RecordTestSupport.h"

namespace qor {
namespace {

using rectest::ByteVec;
using rectest::Bytes;
using rectest::str;
using rectest::takeMessage;

ByteVec savedChange(const CAudioParamChange& change) {
    CWriteSeqBuffer out;
    CError* err = CAudioParamStorage::saveChange(change, out);
    EXPECT_EQ(err, nullptr) << takeMessage(err);
    return rectest::written(out);
}

// The reader ends with this call, while the loaded change stays usable because its values lie in
// the holder and not in the input bytes. source is handed on to the loaded change.
CError* loadChangeFrom(const ByteVec& bytes, CAudioParamChange::Holder& holder, CAudioParamChange& change,
                       void* source = nullptr) {
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return CAudioParamStorage::loadChange(holder, reader, change, source);
}

// The change keeps the caller's pointer, so the array must outlive it and hold count times esize
// doubles.
CAudioParamChange floatChange(std::int32_t group, std::int32_t first, std::int32_t count, std::int32_t esize,
                              const double* values) {
    CAudioParamChange change;
    change.group = group;
    change.first = first;
    change.count = count;
    change.elementSize = esize;
    change.values = values;
    return change;
}

TEST(CAudioParamChange, FloatRecordIsAHeadOf32BytesThenTheValues) {
    const double values[] = {1.0, -2.5, 3.25, 0.0, 1e300, -0.125};
    CAudioParamChange change = floatChange(1, 2, 3, 2, values);
    change.truncate = true;
    change.singleElement = true;
    const ByteVec expected = Bytes()
                                 .i32(1).i32(2).i32(3).i32(1)   // group, first, count, truncate
                                 .i32(2).i32(0).i32(0).i32(1)   // esize, float, single-group, single-element
                                 .f64(1.0).f64(-2.5).f64(3.25).f64(0.0).f64(1e300).f64(-0.125);
    const ByteVec bytes = savedChange(change);
    // The head is 8 integers of 4 bytes, and the values are 3 elements of 2 doubles of 8 bytes: 32
    // + 48 = 80.
    EXPECT_EQ(bytes.size(), 32u + 48u);
    EXPECT_EQ(bytes, expected);

    CAudioParamChange::Holder holder;
    CAudioParamChange back;
    int source = 0;
    ASSERT_EQ(takeMessage(loadChangeFrom(expected, holder, back, &source)), "");
    EXPECT_EQ(back.group, 1);
    EXPECT_EQ(back.first, 2);
    EXPECT_EQ(back.count, 3);
    EXPECT_TRUE(back.truncate);
    EXPECT_EQ(back.elementSize, 2);
    EXPECT_FALSE(back.singleGroup);
    EXPECT_TRUE(back.singleElement);
    // The source is not part of the record; the loaded change gets the pointer passed by the
    // caller.
    EXPECT_EQ(back.source, &source);
    ASSERT_NE(back.values, nullptr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back.values[i], values[i]) << i;
}

TEST(CAudioParamChange, ItemRecordRenumbersItemsAndPutsTheSetAfterTheIndices) {
    CAudioParamData items;
    items.putItem(9, new CAudioParamDataItemString("nine"));
    items.putItem(40, new CAudioParamDataItemString("forty"));
    // Neither the order nor the numbers match the set: element 0 names item 40 and element 1 names
    // item 9. Saving numbers the items by element, so "forty" becomes 1 and "nine" becomes 2.
    const double values[] = {40, 9};
    CAudioParamChange change;
    change.group = 0;
    change.first = 0;
    change.count = 2;
    change.dataType = CAudioParamChange::kString;
    change.values = values;
    change.data = &items;
    // The indices are written as 32-bit integers, not as doubles, and loading turns them back into
    // the doubles checked below.
    const ByteVec expected = Bytes()
                                 .i32(0).i32(0).i32(2).i32(0).i32(1).i32(1).i32(0).i32(0)
                                 .i32(1).i32(2)                                   // indices in element order
                                 .i32(2).i32(1).i32(1).str("forty").i32(2).i32(1).str("nine");  // their set
    EXPECT_EQ(savedChange(change), expected);

    CAudioParamChange::Holder holder;
    CAudioParamChange back;
    ASSERT_EQ(takeMessage(loadChangeFrom(expected, holder, back)), "");
    ASSERT_NE(back.values, nullptr);
    EXPECT_EQ(back.values[0], 1.0);
    EXPECT_EQ(back.values[1], 2.0);
    // The loaded change refers to the item set inside the holder, so its indices mean nothing once
    // the holder is gone.
    ASSERT_EQ(back.data, &holder.data);
    EXPECT_EQ(str(holder.data.getString(1)), "forty");
    EXPECT_EQ(str(holder.data.getString(2)), "nine");
}

TEST(CAudioParamChange, EmptyChangesReadBackWithoutValues) {
    struct Case {
        const char* what;
        std::int32_t count;
        std::int32_t esize;
    };
    // The smallest 32-bit integer has no positive counterpart, so a count that was merely negated
    // would stay negative. With element size 0 even four elements have no values.
    const Case cases[] = {{"count 0", 0, 2}, {"negative count", -5, 2}, {"most negative count", INT32_MIN, 1},
                          {"element size 0", 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamChange::Holder holder;
        CAudioParamChange back;
        // The record ends after its head, so loading succeeds only if it asks for no values at
        // all.
        const ByteVec bytes = Bytes().i32(0).i32(0).i32(c.count).i32(0).i32(c.esize).i32(0).i32(0).i32(0);
        ASSERT_EQ(takeMessage(loadChangeFrom(bytes, holder, back)), "");
        EXPECT_EQ(back.values, nullptr);
        // A negative count must not reach the loaded change, where a loop or a size calculation
        // could pick it up.
        EXPECT_GE(back.count, 0);
    }
}

TEST(CAudioParamChange, AnyNonZeroFlagReadsAsSet) {
    // 0x10000 has its low 16 bits clear, so it would read as unset if the flag were narrowed to a
    // byte or a short before the test.
    const std::int32_t flags[] = {1, 2, -1, 0x10000};
    for (const std::int32_t flag : flags) {
        SCOPED_TRACE(flag);
        CAudioParamChange::Holder holder;
        CAudioParamChange back;
        const ByteVec bytes = Bytes().i32(0).i32(0).i32(0).i32(flag).i32(1).i32(0).i32(flag).i32(flag);
        ASSERT_EQ(takeMessage(loadChangeFrom(bytes, holder, back)), "");
        EXPECT_TRUE(back.truncate);
        EXPECT_TRUE(back.singleGroup);
        EXPECT_TRUE(back.singleElement);
    }
}

TEST(CAudioParamChange, CountsBeyondTheRemainingBytesFailBeforeAllocating) {
    struct Case {
        const char* what;
        std::int32_t count;
        std::int32_t esize;
        std::int32_t dataType;
    };
    // Only 16 bytes follow the head, while three doubles need 24. 0x10000 times 0x10000 is 2^32,
    // which wraps to 0 in 32 bits. 0x7FFFFFFF squared times 8 bytes comes close to 2^65, too much
    // for 64 bits. 0x40000000 indices of 4 bytes are again 2^32. A wrapped product would look
    // small enough to pass.
    const Case cases[] = {
        {"float values beyond the data", 3, 1, 0},
        {"huge float count", 0x7FFFFFFF, 1, 0},
        {"count times element size overflows 32 bits", 0x10000, 0x10000, 0},
        {"bytes of count times element size overflow 64 bits", 0x7FFFFFFF, 0x7FFFFFFF, 0},
        {"huge item count", 0x40000000, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamChange::Holder holder;
        CAudioParamChange back;
        // Room for two doubles (or four indices) only.
        const ByteVec bytes =
            Bytes().i32(0).i32(0).i32(c.count).i32(0).i32(c.esize).i32(c.dataType).i32(0).i32(0).f64(1).f64(2);
        const std::string message = takeMessage(loadChangeFrom(bytes, holder, back));
        // The message names the count, also where the element size is what makes the product too
        // large.
        EXPECT_EQ(message, rectest::text("Invalid count ", c.count, " encountered in change record."));
        EXPECT_LE(holder.values.capacity, 8) << "nothing was allocated for the false count";
    }
}

TEST(CAudioParamChange, StoredFirstElementsBeyondTheGapBoundAreRefused) {
    struct Case {
        std::int32_t first;
        std::int32_t esize;
        bool loads;
    };
    // The gap before the first element is filled with defaults when the
    // change is applied; it may hold at most 2^20 doubles.
    const Case cases[] = {
        {0, 1, true},           {1 << 20, 1, true},  {(1 << 20) + 1, 1, false}, {1 << 18, 4, true},
        {(1 << 18) + 1, 4, false}, {0x7FFFFFFF, 1, false}, {0x40000000, 2048, false}, {-1, 1, false},
    };
    // The bound counts doubles, not elements: 2^18 elements of 4 doubles are exactly 2^20 and
    // load, while one element more is refused. 0x40000000 times 2048 is 2^41, whose low 32 bits
    // are 0, so the product needs more than 32 bits to be refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(rectest::text(c.first, " x ", c.esize));
        CAudioParamChange::Holder holder;
        CAudioParamChange back;
        Bytes bytes;
        bytes.i32(0).i32(c.first).i32(1).i32(0).i32(c.esize).i32(0).i32(0).i32(0);
        // One whole element follows the head, so a refusal can only be due to the first element
        // and not to missing data.
        for (std::int32_t i = 0; i < c.esize; ++i) bytes.f64(i);
        const std::string message = takeMessage(loadChangeFrom(bytes, holder, back));
        EXPECT_EQ(message, c.loads ? "" : rectest::text("Invalid first element ", c.first, " encountered in change record."));
        if (!c.loads) continue;
        CAudioParamStorage target;
        // The target takes the element size of the record, as the change is applied in that
        // layout.
        target.setLayout(c.esize, 0, false, false);
        target.applyChange(back);
        // Applying one element at first also creates the elements before it, so first 2^20 leaves
        // 2^20 + 1 elements.
        EXPECT_EQ(target.getElementCount(0), c.first + 1);
    }
}

TEST(CAudioParamChange, ItemChangesWithAnotherElementSizeOrUnknownTypesAreRefused) {
    struct Case {
        std::int32_t esize;
        std::int32_t dataType;
    };
    // Types 1 and 2 are refused here with element sizes 2 and 0, types 3 and -1 although their
    // element size is 1, and the float type 0 for its negative element size. Element size 0 is not
    // refused for floats, as the empty changes above show.
    const Case cases[] = {{2, 1}, {0, 2}, {1, 3}, {-1, 0}, {1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(rectest::text(c.esize, "/", c.dataType));
        CAudioParamChange::Holder holder;
        CAudioParamChange back;
        const ByteVec bytes = Bytes().i32(0).i32(0).i32(1).i32(0).i32(c.esize).i32(c.dataType).i32(0).i32(0).i32(1).i32(0);
        EXPECT_EQ(takeMessage(loadChangeFrom(bytes, holder, back)),
                  rectest::text("Unsupported change format (esize=", c.esize, ", dtype=", c.dataType, ")."));
    }
}

TEST(CAudioParamChange, ReadsFromAStreamWithoutAKnownSize) {
    // 5000 doubles make 2500 elements of size 2, more than the 4096 values the failing read below
    // may make room for, so loading has to go on past that amount.
    std::vector<double> values(5000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.5 * static_cast<double>(i);
    const CAudioParamChange change = floatChange(0, 0, 2500, 2, values.data());
    // This reader cannot say how many bytes remain, so the count cannot be compared with the data
    // beforehand.
    rectest::UnsizedReader reader(savedChange(change));
    CAudioParamChange::Holder holder;
    CAudioParamChange back;
    ASSERT_EQ(takeMessage(CAudioParamStorage::loadChange(holder, reader, back, nullptr)), "");
    ASSERT_EQ(back.count, 2500);
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(back.values[i], values[i]) << i;

    // A false count on such a stream runs out of data instead of allocating it.
    rectest::UnsizedReader lying(Bytes().i32(0).i32(0).i32(0x7FFFFFF).i32(0).i32(1).i32(0).i32(0).i32(0).f64(1));
    CAudioParamChange::Holder small;
    EXPECT_NE(takeMessage(CAudioParamStorage::loadChange(small, lying, back, nullptr)), "");
    // The head promises 134217727 values but one follows. Room may therefore grow only as data
    // arrives, and the holder must stay small when the stream ends early.
    EXPECT_LE(small.values.capacity, 4096);
}

TEST(CAudioParamChange, TruncatedRecordFails) {
    const double values[] = {1, 2};
    ByteVec bytes = savedChange(floatChange(0, 0, 2, 1, values));
    // The whole record has 32 + 16 = 48 bytes. Cutting 1 leaves the second double incomplete,
    // cutting 8 removes it entirely, and cutting 48 - 31 = 17 leaves 31 bytes, one short of a full
    // head.
    for (std::size_t cut : {std::size_t{1}, std::size_t{8}, bytes.size() - 31}) {
        SCOPED_TRACE(cut);
        ByteVec shorter(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
        CAudioParamChange::Holder holder;
        CAudioParamChange back;
        EXPECT_NE(takeMessage(loadChangeFrom(shorter, holder, back)), "");
    }
}

TEST(CAudioParamChange, LayoutComparisonCoversAllFourFields) {
    CAudioParamChange a;
    a.elementSize = 2;
    a.dataType = CAudioParamChange::kFloat;
    CAudioParamChange b = a;
    EXPECT_TRUE(a.sameLayout(b));
    b.singleGroup = true;
    EXPECT_FALSE(a.sameLayout(b));
    // b is made equal to a again before each further change, so every comparison differs in a
    // single field and a field left out of sameLayout() would be noticed.
    b = a;
    b.singleElement = true;
    EXPECT_FALSE(a.sameLayout(b));
    b = a;
    b.elementSize = 1;
    EXPECT_FALSE(a.sameLayout(b));
    b = a;
    b.dataType = CAudioParamChange::kRaw;
    EXPECT_FALSE(a.sameLayout(b));
}

}  // namespace
}  // namespace qor
