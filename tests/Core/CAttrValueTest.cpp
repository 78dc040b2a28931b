/*
 * Pins down how an attribute value gives a type to incoming text, converts between its forms on
 * demand and remembers the results in flag bits. A store makes one form valid and drops the rest;
 * a later read converts from the stored form and sets a further flag when it succeeds, so the
 * tests look at the flags as well as at the results. The queue link, the handler and their two
 * flags are kept apart from the value: stores and assignment leave the target's own in place, and
 * copy construction starts without them. The map tests then use such values under text keys and
 * check lookup, order, fallbacks and deep copies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CString.h"

namespace qor {
namespace {

using V = CAttrValue;

TEST(CAttrValue, SetFromStringTypesTexts) {
    struct Case {
        const char* text;
        V::Type type;
        std::uint8_t flags;  // right after the store
    };
    // The int limits stand next to the texts one step beyond them: 2147483647 becomes an int,
    // while 2147483648 stays a string and so keeps its digits. A store sets just the flag of the
    // form it chose; the empty text sets none.
    const Case cases[] = {
        {"12", V::kInt, V::kIntValid},
        {"-5", V::kInt, V::kIntValid},
        {"0", V::kInt, V::kIntValid},
        {"2147483647", V::kInt, V::kIntValid},
        {"-2147483648", V::kInt, V::kIntValid},
        // Only the exact decimal text of an int is an int.
        {"012", V::kString, V::kStringValid},
        {"007", V::kString, V::kStringValid},
        {"+5", V::kString, V::kStringValid},
        {"0x10", V::kString, V::kStringValid},
        {"#10", V::kString, V::kStringValid},
        {"-0", V::kString, V::kStringValid},
        {"1.0", V::kString, V::kStringValid},
        {" 7", V::kString, V::kStringValid},
        {"2147483648", V::kString, V::kStringValid},
        {"-2147483649", V::kString, V::kStringValid},
        // No text becomes a double.
        {"0.5", V::kString, V::kStringValid},
        {"true", V::kBool, V::kBoolValid},
        {"false", V::kBool, V::kBoolValid},
        {"True", V::kString, V::kStringValid},
        {"abc", V::kString, V::kStringValid},
        {"", V::kEmpty, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        V v;
        v.setFromString(c.text);
        EXPECT_EQ(v.getType(), c.type);
        EXPECT_EQ(v.flags, c.flags);
    }
}

// Shows what the exact-text rule protects. The text of an int is made from the number, so "7"
// comes back as "7", but "007" would come back without its zeros if it were typed as an int. It
// stays a string and still reads as 7.
TEST(CAttrValue, TypedTextsConvertBack) {
    V fromInt;
    fromInt.setFromString("7");
    EXPECT_EQ(fromInt.intValue, 7);
    EXPECT_STREQ(fromInt.getString().c_str(), "7");

    V padded;
    padded.setFromString("007");
    EXPECT_STREQ(padded.getString().c_str(), "007");
    EXPECT_EQ(padded.getInt(), 7);

    V flag;
    flag.setFromString("false");
    EXPECT_STREQ(flag.getString().c_str(), "false");
    EXPECT_EQ(flag.getInt(), 0);

    // 32-bit text is typed the same way.
    CString wideNumber("-42");
    wideNumber.widen(wideNumber.length());
    // If widen left the text narrow, the rest of the test would only repeat what the narrow cases
    // already cover, so it stops here.
    ASSERT_TRUE(wideNumber.isWide());
    V w;
    w.setFromString(wideNumber);
    EXPECT_EQ(w.getType(), V::kInt);
    EXPECT_EQ(w.intValue, -42);
}

// Expected reads of one value; `ok` false means the read fails and gives
// the fallback.
struct Reads {
    bool boolOk;
    bool boolValue;
    bool intOk;
    std::int32_t intValue;
    bool doubleOk;
    double doubleValue;
    bool stringOk;
    const char* text;
};

// Checks one value through both families of calls: the read calls report whether the conversion
// worked, the get calls replace a failure with false, 0, 0.0 or an empty text. The bool read comes
// first, so on a fresh value it cannot lean on a form cached by the other reads.
void expectReads(V& v, const Reads& r) {
    // Starts as the opposite of the expected value, so a read that reports success without writing
    // its output is caught. The -999 starting values below do the same for the numbers.
    bool b = !r.boolValue;
    EXPECT_EQ(v.readBool(b), r.boolOk);
    if (r.boolOk) {
        EXPECT_EQ(b, r.boolValue);
    }
    std::int32_t i = -999;
    EXPECT_EQ(v.readInt(i), r.intOk);
    if (r.intOk) {
        EXPECT_EQ(i, r.intValue);
    }
    double d = -999.0;
    EXPECT_EQ(v.readDouble(d), r.doubleOk);
    if (r.doubleOk) {
        EXPECT_DOUBLE_EQ(d, r.doubleValue);
    }
    const CString* s = v.readString();
    EXPECT_EQ(s != nullptr, r.stringOk);
    // EXPECT_EQ does not stop the test, so s can still be null here even when a text was expected.
    if (r.stringOk && s) {
        EXPECT_STREQ(s->c_str(), r.text);
    }
    // The fallbacks.
    EXPECT_EQ(v.getBool(), r.boolOk && r.boolValue);
    EXPECT_EQ(v.getInt(), r.intOk ? r.intValue : 0);
    EXPECT_EQ(v.getDouble(), r.doubleOk ? r.doubleValue : 0.0);
    EXPECT_STREQ(v.getString().c_str(), r.stringOk ? r.text : "");
}

// For strings the forms are parsed independently: "0.4" has a double but no int, while "#ff" has
// the int 255 but no double, and its bool read fails as well. A comma is accepted as the decimal
// point, so "2,25" reads as 2.25. A trailing letter, as in "12x", makes each number read fail.
TEST(CAttrValue, ConversionTable) {
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, which is what lets them convert to a plain
        // function pointer.
        void (*store)(V&);
        Reads reads;
    };
    // An int read rounds a double half away from zero: 2.5 gives 3, -2.5 gives -3 and -0.5 gives
    // -1. A double is true from a magnitude of 0.5 upwards, so -0.5 is true but -0.49 and 1/3 are
    // false. The bool does not depend on the int read working: 3e9 is true although it has no int.
    // Text carries four decimals, so 0.00005 prints as 0.0001.
    const Case cases[] = {
        {"double 0.5", [](V& v) { v.setDouble(0.5); }, {true, true, true, 1, true, 0.5, true, "0.5000"}},
        {"double -0.49", [](V& v) { v.setDouble(-0.49); }, {true, false, true, 0, true, -0.49, true, "-0.4900"}},
        {"double 2.5", [](V& v) { v.setDouble(2.5); }, {true, true, true, 3, true, 2.5, true, "2.5000"}},
        {"double -2.5", [](V& v) { v.setDouble(-2.5); }, {true, true, true, -3, true, -2.5, true, "-2.5000"}},
        {"double -0.5", [](V& v) { v.setDouble(-0.5); }, {true, true, true, -1, true, -0.5, true, "-0.5000"}},
        {"double 1/3", [](V& v) { v.setDouble(1.0 / 3.0); }, {true, false, true, 0, true, 1.0 / 3.0, true, "0.3333"}},
        {"double 0.00005", [](V& v) { v.setDouble(0.00005); }, {true, false, true, 0, true, 0.00005, true, "0.0001"}},
        {"double 123456.78901", [](V& v) { v.setDouble(123456.78901); },
         {true, true, true, 123457, true, 123456.78901, true, "123456.7890"}},
        // Out of the 32-bit range an int read fails instead of wrapping.
        {"double 3e9", [](V& v) { v.setDouble(3e9); }, {true, true, false, 0, true, 3e9, true, "3000000000.0000"}},
        {"double -3e9", [](V& v) { v.setDouble(-3e9); }, {true, true, false, 0, true, -3e9, true, "-3000000000.0000"}},
        {"double 2147483647.4", [](V& v) { v.setDouble(2147483647.4); },
         {true, true, true, 2147483647, true, 2147483647.4, true, "2147483647.4000"}},
        {"double 1e15", [](V& v) { v.setDouble(1e15); },
         {true, true, false, 0, true, 1e15, true, "1000000000000000.0000"}},
        {"int -7", [](V& v) { v.setInt(-7); }, {true, true, true, -7, true, -7.0, true, "-7"}},
        {"int 0", [](V& v) { v.setInt(0); }, {true, false, true, 0, true, 0.0, true, "0"}},
        {"bool true", [](V& v) { v.setBool(true); }, {true, true, true, 1, true, 1.0, true, "true"}},
        {"bool false", [](V& v) { v.setBool(false); }, {true, false, true, 0, true, 0.0, true, "false"}},
        {"string abc", [](V& v) { v.setString("abc"); }, {false, false, false, 0, false, 0, true, "abc"}},
        {"string 0.4", [](V& v) { v.setString("0.4"); }, {true, false, false, 0, true, 0.4, true, "0.4"}},
        {"string -0.5", [](V& v) { v.setString("-0.5"); }, {true, true, false, 0, true, -0.5, true, "-0.5"}},
        {"string 2,25", [](V& v) { v.setString("2,25"); }, {true, true, false, 0, true, 2.25, true, "2,25"}},
        {"string 12x", [](V& v) { v.setString("12x"); }, {false, false, false, 0, false, 0, true, "12x"}},
        {"string #ff", [](V& v) { v.setString("#ff"); }, {false, false, true, 255, false, 0, true, "#ff"}},
        {"string 12 typed as string", [](V& v) { v.setString("12"); }, {true, true, true, 12, true, 12.0, true, "12"}},
        {"empty", [](V& v) { v.setEmpty(); }, {true, false, true, 0, true, 0.0, true, ""}},
        {"new value", [](V&) {}, {true, false, true, 0, true, 0.0, true, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V v;
        c.store(v);
        expectReads(v, c.reads);
        // A second round reads the cached forms and must agree.
        expectReads(v, c.reads);
    }
}

// Casting a double that does not fit to an int is undefined in C++, so NaN, the infinities and
// 1e300 have to be refused before any cast. A refused read must also leave the caller's variable
// alone, which is why i has to stay 5.
TEST(CAttrValue, NonFiniteDoublesConvertSafely) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double d : {nan, inf, -inf, 1e300}) {
        SCOPED_TRACE(d);
        V v;
        v.setDouble(d);
        std::int32_t i = 5;
        EXPECT_FALSE(v.readInt(i));
        EXPECT_EQ(i, 5);
        // NaN is the one value here that counts as false; the infinities and 1e300 are true.
        EXPECT_EQ(v.getBool(), !std::isnan(d));
        // Only some text is required, not a certain spelling. With four decimals, 1e300 needs 301
        // digits before the point, so the conversion must have room for far more than an ordinary
        // number.
        const CString* text = v.readString();
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(text->isEmpty());
    }
}

TEST(CAttrValue, PointerConvertsToNothing) {
    int target = 0;
    V v;
    // A text is stored first so that the failing string read below also proves that the pointer
    // store makes the earlier text invalid.
    v.setString("abc");
    v.setPointer(&target);
    expectReads(v, {false, false, false, 0, false, 0, false, ""});
    EXPECT_EQ(v.getType(), V::kPointer);
    EXPECT_EQ(v.getPointer(), &target);
    EXPECT_EQ(v.flags, V::kPointerValid);
    // Other types carry no pointer.
    v.setInt(3);
    EXPECT_EQ(v.getPointer(), nullptr);
}

TEST(CAttrValue, FailedConversionIsTriedAgain) {
    V v;
    v.setString("abc");
    EXPECT_EQ(v.getInt(), 0);
    EXPECT_EQ(v.flags & V::kIntValid, 0);
    // The text changes under the value (as a caller that fills stringValue
    // in place would): the next read converts again instead of remembering
    // the failure.
    v.stringValue = "41";
    EXPECT_EQ(v.getInt(), 41);
    EXPECT_NE(v.flags & V::kIntValid, 0);
    // Once converted, the form is cached until the next store.
    v.stringValue = "99";
    EXPECT_EQ(v.getInt(), 41);
    // A store through the setter clears the cached int, unlike the direct write to stringValue
    // above, so 99 is converted now.
    v.setString("99");
    EXPECT_EQ(v.getInt(), 99);
}

TEST(CAttrValue, StoreDropsOtherFormsButKeepsQueueAndHandlerFlags) {
    V v;
    v.setString("abc");
    EXPECT_STREQ(v.getString().c_str(), "abc");
    // 0x80 stands for a bit outside the form, queue and handler flags. A store drops it, whereas
    // copy construction and assignment carry it over from the source, as the tests further down
    // expect.
    v.flags |= V::kQueued | V::kHandlerCached | 0x80;
    v.setDouble(2.5);
    EXPECT_EQ(v.flags, V::kQueued | V::kHandlerCached | V::kDoubleValid);
    // The old text is stale and never read again.
    EXPECT_STREQ(v.getString().c_str(), "2.5000");
    v.setFromString("");
    EXPECT_EQ(v.getType(), V::kEmpty);
    EXPECT_EQ(v.flags, V::kQueued | V::kHandlerCached);
    EXPECT_STREQ(v.getString().c_str(), "");
    // An empty value converts to 0.0 successfully, so the fallback 7.0 is not used.
    EXPECT_EQ(v.getDouble(7.0), 0.0);
}

// The argument refers to the value's own stringValue, so setFromString must be done with the text
// before it clears or overwrites it. "15" covers the change to another type, "plain" the case
// where the text is stored onto itself.
TEST(CAttrValue, SetFromOwnTextRetypesIt) {
    V v;
    v.setString("15");
    v.setFromString(v.stringValue);
    EXPECT_EQ(v.getType(), V::kInt);
    EXPECT_EQ(v.intValue, 15);
    v.setString("plain");
    v.setFromString(v.stringValue);
    EXPECT_EQ(v.getType(), V::kString);
    EXPECT_STREQ(v.stringValue.c_str(), "plain");
}

// Only the address is used, as a handler that is not null; the tests do not call it.
CError* dummyHandler(CObject*, CAttrValue&) {
    return nullptr;
}

TEST(CAttrValue, CopyConstructionStartsUnqueuedWithoutHandler) {
    V source;
    source.setInt(-7);
    source.getString();  // caches "-7"
    source.getDouble();
    source.flags |= V::kQueued | V::kHandlerCached | 0x80;
    V other;
    source.next = &other;
    source.handler = dummyHandler;

    // The cached text and double travel with the int, which is why all three fields can be checked
    // directly below. A copied link would make the new value look like part of a queue it was
    // never put in.
    V copy(source);
    EXPECT_EQ(copy.getType(), V::kInt);
    EXPECT_EQ(copy.flags, V::kIntValid | V::kStringValid | V::kDoubleValid | 0x80);
    EXPECT_EQ(copy.next, nullptr);
    EXPECT_EQ(copy.handler, nullptr);
    EXPECT_EQ(copy.intValue, -7);
    EXPECT_EQ(copy.doubleValue, -7.0);
    EXPECT_STREQ(copy.stringValue.c_str(), "-7");

    // A stale text (form not valid) is not copied.
    V stale;
    stale.setString("stale");
    stale.setInt(3);
    V copy2(stale);
    // The text field stays empty because its flag was cleared by setInt; getString then makes "3"
    // from the int.
    EXPECT_TRUE(copy2.stringValue.isEmpty());
    EXPECT_STREQ(copy2.getString().c_str(), "3");
}

TEST(CAttrValue, AssignmentKeepsOwnQueueLinkAndHandler) {
    V other;
    V target;
    target.setInt(1);
    target.flags |= V::kQueued | V::kHandlerCached;
    target.next = &other;
    target.handler = dummyHandler;

    V source;
    source.setString("12");  // looks like a number, stays a string
    source.flags |= 0x80;
    // The resulting flags are merged from two sides: the form flags and 0x80 come from the source,
    // the queue and handler bits from the target. Copying the whole flags field would lose the
    // target's queue state or bring in the source's.
    target = source;
    EXPECT_EQ(target.getType(), V::kString);
    EXPECT_EQ(target.flags, V::kQueued | V::kHandlerCached | V::kStringValid | 0x80);
    EXPECT_EQ(target.next, &other);
    EXPECT_EQ(target.handler, &dummyHandler);
    EXPECT_STREQ(target.getString().c_str(), "12");
    // The int form was not valid in the source: the target converts it.
    EXPECT_EQ(target.getInt(), 12);

    // A queued source does not make the target queued.
    V plain;
    source.flags |= V::kQueued;
    plain = source;
    EXPECT_EQ(plain.flags & (V::kQueued | V::kHandlerCached), 0);

    V& alias = target;
    // An assignment that cleared the target's forms before reading the source would lose the text
    // here.
    target = alias;  // self-assignment changes nothing
    EXPECT_STREQ(target.getString().c_str(), "12");
}

TEST(CAttrMap, FindsWideKeysByNarrowNames) {
    CString wideKey("gain");
    wideKey.widen(wideKey.length());
    ASSERT_TRUE(wideKey.isWide());

    CAttrMap map;
    map.findOrInsert(wideKey).setInt(3);
    ASSERT_NE(map.find("gain"), nullptr);
    EXPECT_EQ(map.find("gain")->intValue, 3);
    // operator[] inserts when a key is absent, so the same address and a count of 1 show that the
    // narrow name reached the wide entry and added no second one.
    EXPECT_EQ(&map["gain"], map.find(wideKey));
    EXPECT_EQ(map.count(), 1);
    // One character less and one character more: a key that merely starts like another must not
    // match.
    EXPECT_EQ(map.find("gai"), nullptr);
    EXPECT_EQ(map.find(CString("gains")), nullptr);
}

TEST(CAttrMap, NewEntriesAreEmptyAndIterationIsInNameOrder) {
    CAttrMap map;
    // The reference is used only before further keys go in, so the test does not depend on it
    // staying valid across inserts.
    V& fresh = map["zeta"];
    EXPECT_EQ(fresh.getType(), V::kEmpty);
    EXPECT_EQ(fresh.flags, 0);
    EXPECT_TRUE(fresh.stringValue.isEmpty());
    map.setText("alpha", "1");
    map.setText("mid", "x");
    map.setDouble("beta", 0.25);
    std::vector<std::string> names;
    for (const auto& node : map) names.emplace_back(node.key.c_str());
    // The keys went in as zeta, alpha, mid, beta, so this order cannot come from the order of
    // insertion.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "mid", "zeta"}));
}

TEST(CAttrMap, TypedReadsFallBackWhenAbsentOrUnconvertible) {
    CAttrMap map;
    int target = 0;
    map.setText("count", "12");
    map.setText("name", "abc");
    map.setString("number-text", "12");
    map.setBool("on", true);
    map.setPointer("ptr", &target);

    EXPECT_EQ(map.getInt("count"), 12);
    // A key that is present but whose text does not convert gives the caller's fallback, just as
    // an absent key does.
    EXPECT_EQ(map.getInt("name", -1), -1);
    EXPECT_EQ(map.getInt("missing", 9), 9);
    EXPECT_EQ(map.find("number-text")->getType(), V::kString);
    EXPECT_DOUBLE_EQ(map.getDouble("number-text"), 12.0);
    EXPECT_TRUE(map.getBool("on"));
    EXPECT_STREQ(map.getString("on").c_str(), "true");
    EXPECT_STREQ(map.getString("missing").c_str(), "");
    EXPECT_STREQ(map.getString("ptr").c_str(), "");
    EXPECT_EQ(map.getPointer("ptr"), &target);
    EXPECT_EQ(map.getPointer("count"), nullptr);
    EXPECT_EQ(map.count(), 5);  // reads never insert
}

TEST(CAttrMap, DeepCopySharesNoStorageAndDropsQueueFlags) {
    CAttrMap map;
    const std::string longText(100, 'q');
    map.setString("text", longText.c_str());
    map.setInt("n", 4);
    // Caches the text "4" beside the int, so that the copy can be checked for carrying both forms.
    map.find("n")->getString();
    map.find("text")->flags |= V::kQueued | V::kHandlerCached;

    CAttrMap copy(map);
    ASSERT_EQ(copy.count(), 2);
    EXPECT_EQ(copy.checkInvariants(), nullptr);
    const V* text = copy.find("text");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->stringValue.c_str(), longText.c_str());
    // Equal contents at different addresses: with a shared buffer, a write through one map could
    // show up in the other.
    EXPECT_NE(text->stringValue.data(), map.find("text")->stringValue.data());
    EXPECT_EQ(text->flags, V::kStringValid);
    EXPECT_EQ(copy.find("n")->flags, V::kIntValid | V::kStringValid);
    EXPECT_STREQ(copy.find("n")->stringValue.c_str(), "4");

    // Changing the copy leaves the source alone.
    copy.setText("text", "other");
    EXPECT_STREQ(map.getString("text").c_str(), longText.c_str());
}

}  // namespace
}  // namespace qor
