#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamDataItem.h"
#include "Audio/CAudioParamDataItemString.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CMemoryReader.h"
#include "Core/FailingHeapSupport.h"
#include "RecordTestSupport.h"

namespace qor {
namespace {

using rectest::ByteVec;
using rectest::Bytes;
using rectest::loadFrom;
using rectest::saved;
using rectest::str;
using rectest::takeMessage;

constexpr std::int32_t kFloat = CAudioParamStorage::kFloat;
constexpr std::int32_t kString = CAudioParamStorage::kString;
constexpr std::int32_t kRaw = CAudioParamStorage::kRaw;

// Numbers clamped into the component's bounds; anything else is refused.
class LinearConverter : public CAudioParamConverter {
public:
    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override {
        bool parsed = false;
        const double v = parseNumber(text, &parsed);
        if (ok) *ok = parsed;
        return parsed ? clampToBounds(info, c, v) : 0.0;
    }
    double parseValue(const CAudioParamInfo&, std::int32_t, const CString& text, bool* ok) const override {
        return parseNumber(text, ok);
    }
    CString valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData*, std::int32_t,
                        double value) const override {
        return formatFixed(value, 2);
    }
};

// Information of `esize` float components with bounds lo..hi each (or
// string / raw data), using `converter`.
void makeInfo(CAudioParamInfo& info, std::int32_t esize, std::int32_t dataType, CAudioParamConverter* converter,
              double lo = -100.0, double hi = 100.0) {
    info.elementSize = esize;
    info.dataType = dataType;
    for (std::int32_t c = 0; c < esize; ++c) {
        info.converters.append(converter);
        info.minValues.append(dataType == kFloat ? lo : 0.0);
        info.maxValues.append(dataType == kFloat ? hi : 8388608.0);
    }
}

CAudioParamChange change(const CAudioParamStorage& layout, std::int32_t group, std::int32_t first,
                         std::int32_t count, const double* values, bool truncate = false,
                         const CAudioParamData* data = nullptr) {
    CAudioParamChange c;
    c.group = group;
    c.first = first;
    c.count = count;
    c.truncate = truncate;
    c.elementSize = layout.getElementSize();
    c.dataType = layout.getDataType();
    c.singleGroup = layout.isSingleGroup();
    c.singleElement = layout.isSingleElement();
    c.values = values;
    c.data = data;
    return c;
}

std::vector<double> groupOf(const CAudioParamStorage& s, std::int32_t g) {
    const double* v = s.getGroupValues(g);
    const std::int32_t n = s.getElementCount(g) * s.getElementSize();
    return v ? std::vector<double>(v, v + n) : std::vector<double>();
}

std::vector<double> defaultsOf(const CAudioParamStorage& s) {
    const auto& list = s.getDefaultList();
    return std::vector<double>(list.array.data, list.array.data + list.count);
}

std::vector<std::string> textsOf(const CAudioParamStorage& s, std::int32_t g) {
    std::vector<std::string> texts;
    for (double v : groupOf(s, g)) texts.push_back(str(s.getData().getString(CAudioParamData::indexOf(v))));
    return texts;
}

// A string storage whose group 0 holds the given texts.
void fillStrings(CAudioParamStorage& s, std::int32_t group, const std::vector<const char*>& texts, bool truncate = true) {
    CAudioParamData items;
    std::vector<double> values;
    for (const char* t : texts) values.push_back(items.addString(t));
    s.applyChange(change(s, group, 0, static_cast<std::int32_t>(values.size()), values.data(), truncate, &items));
}

// ---- Storage record ----

TEST(CAudioParamStorage, OneGroupFloatRecordMatchesBytesAndReadsBackAsGroupZero) {
    CAudioParamStorage s;
    s.setLayout(2, kFloat, false, false);
    const double g3[] = {1.5, -2.0, 0.25, 8.0};
    s.setGroupCount(4);
    s.applyChange(change(s, 3, 0, 2, g3, true));
    const ByteVec expected = Bytes()
                                 .i32(1).i32(2).i32(0).i32(1)  // version, esize, float, one group
                                 .i32(2).f64(1.5).f64(-2.0).f64(0.25).f64(8.0);
    EXPECT_EQ(saved(s, 3), expected);

    CAudioParamStorage other;
    other.setLayout(2, kFloat, true, true);  // the single flags play no part
    ASSERT_EQ(takeMessage(loadFrom(other, expected)), "");
    EXPECT_EQ(other.getGroupCount(), 1);
    EXPECT_EQ(groupOf(other, 0), (std::vector<double>{1.5, -2.0, 0.25, 8.0}));
}

TEST(CAudioParamStorage, AllGroupsRecordKeepsEmptyGroups) {
    CAudioParamStorage s;
    s.setLayout(1, kFloat, false, false);
    const double a[] = {3.0};
    const double b[] = {4.0, 5.0};
    s.applyChange(change(s, 0, 0, 1, a));
    s.applyChange(change(s, 2, 0, 2, b));
    const ByteVec expected = Bytes().i32(1).i32(1).i32(0).i32(3).i32(1).f64(3.0).i32(0).i32(2).f64(4.0).f64(5.0);
    EXPECT_EQ(saved(s, -1), expected);

    CAudioParamStorage back;
    back.setLayout(1, kFloat, false, false);
    const double old[] = {9, 9, 9, 9};
    for (int g = 0; g < 5; ++g) back.applyChange(change(back, g, 0, 4, old));
    ASSERT_EQ(takeMessage(loadFrom(back, expected)), "");
    EXPECT_EQ(back.getGroupCount(), 3) << "surplus groups are dropped";
    EXPECT_EQ(groupOf(back, 0), std::vector<double>{3.0});
    EXPECT_EQ(back.getElementCount(1), 0);
    EXPECT_EQ(groupOf(back, 2), (std::vector<double>{4.0, 5.0}));
}

TEST(CAudioParamStorage, StringRecordRenumbersItemsAndPutsTheSetFirst) {
    CAudioParamStorage s;
    s.setLayout(1, kString, false, false);
    // Let the storage's own indices run up to 7 and 12.
    for (int i = 0; i < 6; ++i) s.getData().addString("burn");
    for (int i = 1; i <= 6; ++i) s.getData().removeItem(i);
    fillStrings(s, 0, {"seven"});
    for (int i = 8; i <= 11; ++i) s.getData().putItem(i, new CAudioParamDataItemString("burn"));
    for (int i = 8; i <= 11; ++i) s.getData().removeItem(i);
    CAudioParamData items;
    const double twelve = items.addString("twelve");
    s.applyChange(change(s, 0, 1, 1, &twelve, false, &items));
    ASSERT_EQ(groupOf(s, 0), (std::vector<double>{7.0, 12.0}));

    const ByteVec expected = Bytes()
                                 .i32(1).i32(1).i32(1).i32(1)                              // head, one group
                                 .i32(2).i32(1).i32(1).str("seven").i32(2).i32(1).str("twelve")  // item set
                                 .i32(2).i32(1).i32(2);                                    // group 0: items 1, 2
    EXPECT_EQ(saved(s, -1), expected);

    CAudioParamStorage back;
    back.setLayout(1, kString, false, false);
    fillStrings(back, 0, {"a", "b", "c"});
    fillStrings(back, 1, {"d"});
    ASSERT_EQ(takeMessage(loadFrom(back, expected)), "");
    EXPECT_EQ(textsOf(back, 0), (std::vector<std::string>{"seven", "twelve"}));
    EXPECT_EQ(back.getGroupCount(), 1);
    EXPECT_EQ(back.getData().getCount(), 2) << "the old items were released";
}

TEST(CAudioParamStorage, RawRecordRoundTrips) {
    CAudioParamStorage s;
    s.setLayout(1, kRaw, false, false);
    CAudioParamData items;
    CByteBuffer b1 = rectest::toBuffer({1, 2, 3});
    CByteBuffer b2 = rectest::toBuffer({});
    const double values[] = {static_cast<double>(items.addRaw(b1)), static_cast<double>(items.addRaw(b2))};
    s.applyChange(change(s, 0, 0, 2, values, true, &items));
    const ByteVec expected = Bytes()
                                 .i32(1).i32(1).i32(2).i32(1)
                                 .i32(2).i32(1).i32(2).block({1, 2, 3}).i32(2).i32(2).block({})
                                 .i32(2).i32(1).i32(2);
    EXPECT_EQ(saved(s, -1), expected);
    CAudioParamStorage back;
    back.setLayout(1, kRaw, false, false);
    ASSERT_EQ(takeMessage(loadFrom(back, expected)), "");
    ASSERT_EQ(back.getElementCount(0), 2);
    EXPECT_EQ(rectest::toVec(back.getData().getRaw(CAudioParamData::indexOf(back.getValue(0, 0)))), (ByteVec{1, 2, 3}));
}

TEST(CAudioParamStorage, LoadRefusesAnotherVersionOrLayout) {
    struct Case {
        const char* what;
        std::int32_t version;
        std::int32_t esize;
        std::int32_t dataType;
        const char* message;
    };
    const Case cases[] = {
        {"version 2", 2, 2, 0, "Unsupported data set version 2."},
        {"version 0", 0, 2, 0, "Unsupported data set version 0."},
        {"element size", 1, 1, 0, "Unsupported storage format (esize=1, dtype=0; should be: esize=2, dtype=0)."},
        {"data type", 1, 2, 1, "Unsupported storage format (esize=2, dtype=1; should be: esize=2, dtype=0)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamStorage s;
        s.setLayout(2, kFloat, false, false);
        const double kept[] = {1, 2};
        s.applyChange(change(s, 0, 0, 1, kept));
        EXPECT_EQ(takeMessage(loadFrom(s, Bytes().i32(c.version).i32(c.esize).i32(c.dataType).i32(0))), c.message);
        EXPECT_EQ(groupOf(s, 0), (std::vector<double>{1, 2})) << "float values stay";
    }
}

TEST(CAudioParamStorage, LoadWithoutALayoutIsRefused) {
    CAudioParamStorage s;
    EXPECT_EQ(takeMessage(loadFrom(s, Bytes().i32(1).i32(0).i32(0).i32(1).i32(5))),
              "Unsupported storage format (esize=0, dtype=0; should be: esize=0, dtype=0).");
    EXPECT_EQ(s.getGroupCount(), 0);
}

TEST(CAudioParamStorage, CountsInARecordAreBoundedBeforeAllocating) {
    struct Case {
        const char* what;
        std::int32_t dataType;
        ByteVec body;  // after the head version 1, esize 1
        std::string message;
    };
    const Case cases[] = {
        {"negative group count", kFloat, Bytes().i32(0).i32(-1), "Invalid count -1 encountered in storage record."},
        {"group count beyond the bytes", kFloat, Bytes().i32(0).i32(3).i32(0).i32(0),
         "Invalid count 3 encountered in storage record."},
        {"huge group count", kFloat, Bytes().i32(0).i32(0x7FFFFFFF), "Invalid count 2147483647 encountered in storage record."},
        {"negative element count", kFloat, Bytes().i32(0).i32(1).i32(-2), "Invalid count -2 encountered in storage record."},
        {"element count beyond the bytes", kFloat, Bytes().i32(0).i32(1).i32(2).f64(1.0),
         "Invalid count 2 encountered in storage record."},
        {"huge element count", kFloat, Bytes().i32(0).i32(1).i32(0x10000000).f64(1.0),
         "Invalid count 268435456 encountered in storage record."},
        {"negative item element count", kString, Bytes().i32(1).i32(1).i32(0).i32(-1),
         "Invalid count -1 encountered in storage record."},
        {"item element count beyond the bytes", kString, Bytes().i32(1).i32(1).i32(0).i32(2).i32(1),
         "Invalid count 2 encountered in storage record."},
        {"negative item count", kString, Bytes().i32(1).i32(1).i32(-3), "Invalid item count -3 encountered"},
        {"item index the set lacks", kString, Bytes().i32(1).i32(1).i32(1).i32(1).i32(1).str("x").i32(1).i32(2),
         "Unknown item index 2 encountered in storage record."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamStorage s;
        s.setLayout(1, c.dataType, false, false);
        ByteVec bytes = Bytes().i32(1).i32(1);
        bytes.insert(bytes.end(), c.body.begin(), c.body.end());
        bytes[8] = static_cast<std::uint8_t>(c.dataType);
        EXPECT_EQ(takeMessage(loadFrom(s, bytes)), c.message);
        EXPECT_LE(s.getGroupCount(), 1);
        EXPECT_EQ(s.getElementCount(0), 0);
    }
}

TEST(CAudioParamStorage, WideElementsDoNotOverflowTheCountChecks) {
    CAudioParamStorage s;
    s.setLayout(0x7FFFFFFF, kFloat, false, false);
    EXPECT_EQ(takeMessage(loadFrom(s, Bytes().i32(1).i32(0x7FFFFFFF).i32(0).i32(1).i32(0x7FFFFFFF).f64(0))),
              "Invalid count 2147483647 encountered in storage record.");
    const double v[] = {1};
    s.applyChange(change(s, 0, 0x7FFFFFFF, 1, v));
    EXPECT_EQ(s.getElementCount(0), 0);
}

TEST(CAudioParamStorage, FailedStringLoadHasReleasedTheOldItems) {
    CAudioParamStorage s;
    s.setLayout(1, kString, false, false);
    fillStrings(s, 0, {"x", "y"});
    const ByteVec truncated = Bytes().i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).i32(1);
    EXPECT_NE(takeMessage(loadFrom(s, truncated)), "");
    EXPECT_EQ(s.getElementCount(0), 0);
    EXPECT_EQ(s.getData().getCount(), 0);
}

TEST(CAudioParamStorage, ReadsLargeGroupsFromAStreamWithoutAKnownSize) {
    CAudioParamStorage s;
    s.setLayout(3, kFloat, false, false);
    std::vector<double> values(3 * 10000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i) * 0.25;
    s.applyChange(change(s, 1, 0, 10000, values.data(), true));
    CAudioParamStorage t;
    t.setLayout(1, kString, false, false);
    std::vector<const char*> texts(5000, "t");
    fillStrings(t, 0, texts);

    rectest::UnsizedReader reader(saved(s, -1));
    CAudioParamStorage back;
    back.setLayout(3, kFloat, false, false);
    ASSERT_EQ(takeMessage(back.load(reader)), "");
    EXPECT_EQ(groupOf(back, 1), values);

    rectest::UnsizedReader itemReader(saved(t, -1));
    CAudioParamStorage backT;
    backT.setLayout(1, kString, false, false);
    ASSERT_EQ(takeMessage(backT.load(itemReader)), "");
    EXPECT_EQ(backT.getElementCount(0), 5000);

    // A false element count runs out of data rather than allocating it.
    rectest::UnsizedReader lying(Bytes().i32(1).i32(3).i32(0).i32(1).i32(0x1000000).f64(1));
    CAudioParamStorage victim;
    victim.setLayout(3, kFloat, false, false);
    EXPECT_NE(takeMessage(victim.load(lying)), "");
    EXPECT_EQ(victim.getElementCount(0), 0);
}

// Counts within every bound may still ask for more than the heap gives: the
// load ends with an error record and a change is dropped whole, with no write
// through a missing array.
TEST(CAudioParamStorage, GroupsTheHeapCannotHoldFailCleanly) {
    constexpr std::int32_t kCount = 100000;  // 800 KB of doubles
    const std::vector<double> values(kCount, 0.5);
    CAudioParamStorage s;
    s.setLayout(1, kFloat, false, false);
    s.applyChange(change(s, 0, 0, kCount, values.data(), true));
    const ByteVec bytes = saved(s, -1);

    CAudioParamStorage back;
    back.setLayout(1, kFloat, false, false);
    const double one = 1.0;
    back.applyChange(change(back, 0, 0, 1, &one, true));
    {
        test::CFailingSystemHeap failing;
        EXPECT_EQ(takeMessage(loadFrom(back, bytes)), "Not enough memory for 100000 values.");
        back.applyChange(change(back, 0, 0, kCount, values.data(), true));
    }
    EXPECT_LE(back.getElementCount(0), 1);
    ASSERT_EQ(takeMessage(loadFrom(back, bytes)), "") << "the storage is usable again";
    EXPECT_EQ(groupOf(back, 0), values);
}

// ---- Changes ----

TEST(CAudioParamStorage, LayoutChangeReplacesTheDefaultsAndWritesGroupZero) {
    CAudioParamStorage s;
    s.setLayout(1, kFloat, false, false);
    const double old[] = {7, 7, 7};
    s.applyChange(change(s, 0, 0, 3, old));
    s.applyChange(change(s, 2, 0, 1, old));
    const double values[] = {0.5, 0.75};
    CAudioParamChange c = change(s, CAudioParamChange::kLayoutGroup, 0, 2, values);
    c.singleGroup = true;
    s.applyChange(c);
    EXPECT_TRUE(s.isSingleGroup()) << "the layout comes from the change";
    EXPECT_EQ(defaultsOf(s), (std::vector<double>{0.5, 0.75}));
    EXPECT_EQ(s.getGroupCount(), 1);
    EXPECT_EQ(groupOf(s, 0), (std::vector<double>{0.5, 0.75}));
}

TEST(CAudioParamStorage, StringLayoutChangeGivesDefaultsAndGroupTheirOwnItems) {
    CAudioParamStorage s;
    CAudioParamData items;
    const double values[] = {static_cast<double>(items.addString("d0")), static_cast<double>(items.addString("d1"))};
    CAudioParamChange c;
    c.group = CAudioParamChange::kLayoutGroup;
    c.count = 2;
    c.truncate = true;
    c.dataType = kString;
    c.values = values;
    c.data = &items;
    s.applyChange(c);
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"d0", "d1"}));
    EXPECT_EQ(s.getData().getCount(), 4);
    // Cutting group 0 away leaves the defaults' items.
    s.applyChange(change(s, 0, 0, 0, nullptr, true));
    EXPECT_EQ(s.getData().getCount(), 2);
    const double* d = s.getDefaultElement(1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(str(s.getData().getString(CAudioParamData::indexOf(*d))), "d1");
}

TEST(CAudioParamStorage, ChangesOfAnotherLayoutOrBeforeTheLayoutAreIgnored) {
    const double v[] = {1, 2};
    CAudioParamStorage none;
    CAudioParamChange c;
    c.count = 1;
    c.values = v;
    none.applyChange(c);
    EXPECT_EQ(none.getGroupCount(), 0) << "no layout yet";

    CAudioParamStorage s;
    s.setLayout(1, kFloat, false, false);
    struct Case {
        const char* what;
        std::int32_t esize;
        std::int32_t dataType;
        bool singleGroup;
        bool singleElement;
    };
    const Case cases[] = {{"element size", 2, kFloat, false, false},
                          {"data type", 1, kString, false, false},
                          {"single group", 1, kFloat, true, false},
                          {"single element", 1, kFloat, false, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CAudioParamChange other = change(s, 0, 0, 1, v);
        other.elementSize = k.esize;
        other.dataType = k.dataType;
        other.singleGroup = k.singleGroup;
        other.singleElement = k.singleElement;
        EXPECT_FALSE(s.acceptsChange(other));
        s.applyChange(other);
        EXPECT_EQ(s.getGroupCount(), 0);
    }
}

TEST(CAudioParamStorage, ChangesThatWouldReachOutsideTheArraysAreIgnored) {
    CAudioParamStorage s;
    s.setLayout(1, kFloat, false, false);
    const double v[] = {1};
    struct Case {
        const char* what;
        std::int32_t group;
        std::int32_t first;
        std::int32_t count;
        const double* values;
    };
    const Case cases[] = {{"negative first", 0, -1, 1, v},
                          {"negative count", 0, 0, -1, v},
                          {"negative group", -1, 0, 1, v},
                          {"group far beyond", 1 << 20, 0, 1, v},
                          {"end beyond 2 GB", 0, 0x7FFFFFF0, 1, v},
                          {"values missing", 0, 0, 1, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        s.applyChange(change(s, k.group, k.first, k.count, k.values));
        EXPECT_EQ(s.getGroupCount(), 0);
    }
}

TEST(CAudioParamStorage, WritesBeyondTheEndFillTheGapFromTheDefaults) {
    CAudioParamStorage s;
    s.setLayout(2, kFloat, false, false);
    const double defs[] = {10, 11, 20, 21};
    s.setDefaults(defs, 4, nullptr);
    const double first[] = {1, 2};
    s.applyChange(change(s, 0, 0, 1, first));
    const double late[] = {5, 6};
    s.applyChange(change(s, 0, 4, 1, late));
    // Element 1 has its own default, elements 2 and 3 take element 0's.
    EXPECT_EQ(groupOf(s, 0), (std::vector<double>{1, 2, 20, 21, 10, 11, 10, 11, 5, 6}));
}

TEST(CAudioParamStorage, StringGapElementsGetCopiesOfTheirDefaultItems) {
    CAudioParamStorage s;
    s.setLayout(1, kString, false, false);
    CAudioParamData items;
    const double defs[] = {static_cast<double>(items.addString("def"))};
    s.setDefaults(defs, 1, &items);
    const double v[] = {static_cast<double>(items.addString("late"))};
    s.applyChange(change(s, 0, 2, 1, v, false, &items));
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"def", "def", "late"}));
    const auto g = groupOf(s, 0);
    EXPECT_NE(g[0], g[1]) << "every element refers to an item of its own";
    EXPECT_EQ(s.getData().getCount(), 4);
}

TEST(CAudioParamStorage, TruncateDecidesWhetherTheTailSurvives) {
    struct Case {
        const char* what;
        std::int32_t first;
        std::int32_t count;
        bool truncate;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"overwrite inside", 1, 1, false, {"a", "X", "c", "d"}},
        {"overwrite and cut", 1, 1, true, {"a", "X"}},
        {"empty the group", 0, 0, true, {}},
        {"grow past the end", 3, 2, false, {"a", "b", "c", "X", "X"}},
        {"cut without writing", 2, 0, true, {"a", "b"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CAudioParamStorage s;
        s.setLayout(1, kString, false, false);
        fillStrings(s, 0, {"a", "b", "c", "d"});
        CAudioParamData items;
        std::vector<double> values(static_cast<std::size_t>(k.count) + 1);
        for (double& v : values) v = items.addString("X");
        s.applyChange(change(s, 0, k.first, k.count, values.data(), k.truncate, &items));
        EXPECT_EQ(textsOf(s, 0), k.texts);
        EXPECT_EQ(s.getData().getCount(), static_cast<std::int32_t>(k.texts.size())) << "released items are gone";
    }
}

// Writes inside the elements a group holds (every automation point) take
// no copy: values read from the group itself must still land as they were.
TEST(CAudioParamStorage, WritesInsideAGroupKeepOrCutItsTail) {
    struct Case {
        const char* what;
        std::int32_t first;
        std::int32_t count;
        bool truncate;
        std::int32_t fromOwn;  // element the values start at in the group itself; -1: outside values
        std::vector<double> after;
    };
    const Case cases[] = {
        {"one element, one component", 2, 1, false, -1, {0, 1, 20, 3, 4, 5}},
        {"overwrite and cut", 1, 2, true, -1, {0, 20, 21}},
        {"own values one place on", 1, 4, false, 0, {0, 0, 1, 2, 3, 5}},
        {"own values one place back", 0, 5, false, 1, {1, 2, 3, 4, 5, 5}},
        {"own values, cut", 0, 2, true, 3, {3, 4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (std::int32_t es : {1, 2}) {
            CAudioParamStorage s;
            s.setLayout(es, kFloat, false, false);
            std::vector<double> start;
            for (int e = 0; e < 6; ++e)
                for (int c = 0; c < es; ++c) start.push_back(e + 100.0 * c);
            s.applyChange(change(s, 0, 0, 6, start.data()));
            std::vector<double> outside;
            for (int e = 0; e < k.count; ++e)
                for (int c = 0; c < es; ++c) outside.push_back(20 + e + 100.0 * c);
            const double* values = k.fromOwn < 0 ? outside.data() : s.getGroupValues(0) + k.fromOwn * es;
            s.applyChange(change(s, 0, k.first, k.count, values, k.truncate));
            std::vector<double> expected;
            for (double v : k.after)
                for (int c = 0; c < es; ++c) expected.push_back(v + 100.0 * c);
            EXPECT_EQ(groupOf(s, 0), expected) << es << " components";
        }
    }
}

TEST(CAudioParamStorage, AGroupWrittenBackIntoItsOwnStorageKeepsItsItems) {
    CAudioParamStorage s;
    s.setLayout(1, kString, false, false);
    fillStrings(s, 0, {"a", "b", "c"});
    // Its own values and items, shifted one place on: the array grows
    // while being read from and the replaced items are the source ones.
    CAudioParamChange self = s.makeGroupChange(0, nullptr);
    self.first = 1;
    self.truncate = true;
    s.applyChange(self);
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"a", "a", "b", "c"}));
    EXPECT_EQ(s.getData().getCount(), 4);

    CAudioParamStorage f;
    f.setLayout(1, kFloat, false, false);
    std::vector<double> many(8);
    for (int i = 0; i < 8; ++i) many[static_cast<std::size_t>(i)] = i;
    f.applyChange(change(f, 0, 0, 8, many.data()));
    CAudioParamChange floatSelf = f.makeGroupChange(0, nullptr);
    floatSelf.first = 8;
    f.applyChange(floatSelf);
    ASSERT_EQ(f.getElementCount(0), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f.getValue(0, i), i % 8) << i;

    // The layout change of a storage from its own group and items.
    CAudioParamChange layout = s.makeGroupChange(0, nullptr);
    layout.group = CAudioParamChange::kLayoutGroup;
    s.applyChange(layout);
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"a", "a", "b", "c"}));
    EXPECT_EQ(defaultsOf(s).size(), 4u);
}

TEST(CAudioParamStorage, DroppingGroupsReleasesTheirItems) {
    CAudioParamStorage s;
    s.setLayout(1, kRaw, false, false);
    CAudioParamData items;
    CByteBuffer b = rectest::toBuffer({1});
    const double v[] = {static_cast<double>(items.addRaw(b))};
    for (int g = 0; g < 12; ++g) s.applyChange(change(s, g, 0, 1, v, false, &items));
    EXPECT_EQ(s.getData().getCount(), 12);
    s.setGroupCount(3);
    EXPECT_EQ(s.getGroupCount(), 3);
    EXPECT_EQ(s.getData().getCount(), 3);
    s.clear();
    EXPECT_EQ(s.getData().getCount(), 0);
    EXPECT_EQ(s.getData().getCounter(), 0);
    EXPECT_TRUE(s.isLayoutSet()) << "clear keeps the layout";
}

TEST(CAudioParamStorage, CopiesAndSwapsAreDeep) {
    CAudioParamStorage a;
    a.setLayout(1, kString, false, false);
    for (int g = 0; g < 10; ++g) fillStrings(a, g, {"x", "y"});  // beyond the inline room for groups
    CAudioParamStorage small;
    small.setLayout(1, kString, false, false);
    fillStrings(small, 0, {"s"});

    CAudioParamStorage copy(a);
    a.clear();
    EXPECT_EQ(textsOf(copy, 9), (std::vector<std::string>{"x", "y"}));
    copy.swap(small);
    EXPECT_EQ(textsOf(copy, 0), std::vector<std::string>{"s"});
    EXPECT_EQ(small.getGroupCount(), 10);
    EXPECT_EQ(textsOf(small, 3), (std::vector<std::string>{"x", "y"}));
    CAudioParamStorage moved(std::move(small));
    EXPECT_EQ(moved.getGroupCount(), 10);
    EXPECT_EQ(textsOf(moved, 9), (std::vector<std::string>{"x", "y"}));
    moved = copy;
    EXPECT_EQ(textsOf(moved, 0), std::vector<std::string>{"s"});
}

// ---- Default values of definitions ----

TEST(CAudioParamStorage, ParsesDefaultValueTexts) {
    struct Case {
        const char* text;
        std::int32_t esize;
        std::vector<std::vector<double>> groups;
        std::vector<double> defaults;
    };
    const Case cases[] = {
        {"1 2,3 4;5 6", 2, {{1, 2, 3, 4}, {5, 6}}, {1, 2, 3, 4}},
        {"0.5", 1, {{0.5}}, {0.5}},
        {"1,2,3", 1, {{1, 2, 3}}, {1, 2, 3}},
        {"1;2;3", 1, {{1}, {2}, {3}}, {1}},
        {"-1e1 500", 2, {{-10, 100}}, {-10, 100}},  // clamped into the bounds
        {"", 1, {}, {}},
    };
    LinearConverter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CAudioParamInfo info;
        makeInfo(info, c.esize, kFloat, &converter);
        CAudioParamStorage s;
        ASSERT_EQ(takeMessage(s.parseDefValues(c.text, info)), "");
        EXPECT_TRUE(s.isLayoutSet());
        ASSERT_EQ(s.getGroupCount(), static_cast<std::int32_t>(c.groups.size()));
        for (std::size_t g = 0; g < c.groups.size(); ++g) EXPECT_EQ(groupOf(s, static_cast<std::int32_t>(g)), c.groups[g]);
        EXPECT_EQ(defaultsOf(s), c.defaults);
    }
}

TEST(CAudioParamStorage, RefusesBadDefaultValueTexts) {
    struct Case {
        const char* text;
        std::int32_t esize;
        const char* message;
    };
    const Case cases[] = {
        {"1,2", 2, "Not enough default elements at pos 1."},
        {"1 2,3", 2, "Not enough default elements at pos 5."},
        {"1 2 3", 2, "Default values parsing error."},
        {"1,x", 1, "Default values parsing error."},
        {"1, 2", 1, "Default values parsing error."},
        {"1;", 1, "Default values parsing error."},
    };
    LinearConverter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CAudioParamInfo info;
        makeInfo(info, c.esize, kFloat, &converter);
        CAudioParamStorage s;
        EXPECT_EQ(takeMessage(s.parseDefValues(c.text, info)), c.message);
        EXPECT_TRUE(s.isLayoutSet());
        EXPECT_EQ(s.getDefaultCount(), 0);
    }
}

TEST(CAudioParamStorage, ItemDefaultsMakeTheirOwnItems) {
    CAudioParamInfo stringInfo;
    makeInfo(stringInfo, 1, kString, nullptr);
    CAudioParamStorage s;
    ASSERT_EQ(takeMessage(s.parseDefValues("a b,c;d", stringInfo)), "");
    EXPECT_EQ(textsOf(s, 0), (std::vector<std::string>{"a b", "c"}));
    EXPECT_EQ(textsOf(s, 1), std::vector<std::string>{"d"});
    ASSERT_EQ(s.getDefaultCount(), 2);
    EXPECT_EQ(str(s.getData().getString(CAudioParamData::indexOf(s.getDefaultList()[1]))), "c");

    CAudioParamInfo rawInfo;
    makeInfo(rawInfo, 1, kRaw, nullptr);
    CAudioParamStorage r;
    ASSERT_EQ(takeMessage(r.parseDefValues("x,y", rawInfo)), "");
    ASSERT_EQ(r.getElementCount(0), 2);
    for (int e = 0; e < 2; ++e) {
        const CAudioParamDataItem* item = r.getData().findItem(CAudioParamData::indexOf(r.getValue(0, e)));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->getKind(), CAudioParamDataItem::kRaw);
        EXPECT_EQ(r.getData().getRaw(CAudioParamData::indexOf(r.getValue(0, e))).size(), 0);
    }
}

TEST(CAudioParamStorage, ClampsIntoEitherOrderOfBounds) {
    LinearConverter converter;
    CAudioParamInfo info;
    makeInfo(info, 2, kFloat, &converter);
    info.minValues[0] = 10;  // reversed range for component 0
    info.maxValues[0] = 0;
    info.minValues[1] = -1;
    info.maxValues[1] = 1;
    CAudioParamStorage s;
    s.setLayout(2, kFloat, false, false);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double v[] = {12, -3, -4, 0.5, 5, inf, nan, nan};
    s.applyChange(change(s, 1, 0, 4, v));
    s.clampToRange(info);
    EXPECT_EQ(groupOf(s, 1), (std::vector<double>{10, -1, 0, 0.5, 5, 1, 0, -1}));

    CAudioParamInfo itemInfo;
    makeInfo(itemInfo, 1, kString, nullptr);
    CAudioParamStorage t;
    t.setLayout(1, kString, false, false);
    fillStrings(t, 0, {"p", "q"});
    const auto before = groupOf(t, 0);
    t.clampToRange(itemInfo);
    EXPECT_EQ(groupOf(t, 0), before);
}

TEST(CAudioParamStorage, ResetFromDefinitionWritesItsDefaults) {
    LinearConverter converter;
    CAudioParamInfo info;
    makeInfo(info, 1, kFloat, &converter);
    ASSERT_EQ(takeMessage(info.defaultValues.parseDefValues("1,2,3;4;5,6", info)), "");
    struct Case {
        std::int32_t group;
        std::int32_t element;
        std::vector<std::vector<double>> groups;
    };
    const Case cases[] = {
        {-1, -1, {{1, 2, 3}, {4}, {5, 6}}},
        {2, -1, {{}, {}, {5, 6}}},
        {0, 1, {{1, 2}}},
        {-1, 0, {{1}, {4}, {5}}},
        {-1, 7, {{1, 2, 3}, {4}, {5, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rectest::text(c.group, "/", c.element));
        CAudioParamStorage s;
        s.setLayout(1, kFloat, false, false);
        const double junk[] = {9, 9, 9, 9};
        s.applyChange(change(s, 0, 0, 4, junk));
        s.resetFromDef(info, c.group, c.element);
        EXPECT_EQ(defaultsOf(s), (std::vector<double>{1, 2, 3}));
        ASSERT_EQ(s.getGroupCount(), static_cast<std::int32_t>(c.groups.size()));
        for (std::size_t g = 0; g < c.groups.size(); ++g) EXPECT_EQ(groupOf(s, static_cast<std::int32_t>(g)), c.groups[g]);
    }
}

}  // namespace
}  // namespace qor
