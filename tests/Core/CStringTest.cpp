/*
 * Exercises CString, a string that holds its characters as bytes or as 32-bit values and keeps
 * short text inline, together with the free functions parseDouble and parseDoubleWide. Small
 * helpers build a string in a chosen width and read it back as low bytes, full values or UTF-8,
 * and many tests run a table of cases through both widths. The helpers rest on resize, data8,
 * widen, appendCodePoint and indexing, so a break in one of those shows up in many unrelated
 * tests. Tests share no mutable state and can run in any order.
 */
#include "Core/CString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CStringList.h"
#include "Core/FailingHeapSupport.h"

namespace qor {
namespace {

// Test strings are written as 8-bit text; `wide` builds the same characters
// in the 32-bit form.
enum class Width { Narrow, Wide };

// Copies by size rather than as 0-terminated text, so the bytes arrive exactly as given. The
// string is filled while still 8-bit and widened afterwards, which makes every wide test string
// depend on widen converting all its characters.
CString make(const std::string& text, Width width) {
    CString s;
    // The false flag gives up the old content; there is none to keep here, and the memcpy fills
    // the whole length.
    s.resize(static_cast<std::int32_t>(text.size()), false);
    std::memcpy(s.data8(), text.data(), text.size());
    if (width == Width::Wide) s.widen(s.length());
    return s;
}

CString wide(const std::string& text) { return make(text, Width::Wide); }

// Gives a 32-bit string whatever the values are, unlike appendCodePoint on a new string, which
// stays 8-bit up to 0xFF.
CString fromCodePoints(const std::vector<std::int32_t>& chars) {
    CString s;
    // Switching the empty string to 32-bit first is what keeps {0x7F} wide; without it small
    // values would be stored as bytes and the 32-bit paths would go untested.
    s.widen(0);
    for (std::int32_t c : chars) s.appendCodePoint(c);
    return s;
}

// Reads full values through the index operator, so a byte 0xE9 and a wide 0xE9 compare equal here,
// while 0x20AC stays distinct from 0xAC.
std::vector<std::int32_t> codePoints(const CString& s) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < s.length(); ++i) out.push_back(s[i]);
    return out;
}

// The characters as 8-bit text (low byte of each); for checking contents.
std::string narrowText(const CString& s) {
    std::string out;
    // The cast drops the upper bits: 0x20AC would come out as 0xAC. Tests with characters above
    // 0xFF therefore compare codePoints instead.
    for (std::int32_t i = 0; i < s.length(); ++i) out += static_cast<char>(s[i]);
    return out;
}

// Encodes and checks the buffer's convention on the way: its size counts the closing 0 byte, so an
// empty string gives size 1. The terminator is cut off before returning, which lets callers
// compare with plain text.
std::string checkedUtf8(const CString& s) {
    CByteBuffer buf;
    s.toUTF8(buf);
    EXPECT_GE(buf.size(), 1);
    EXPECT_EQ(buf.data()[buf.size() - 1], 0) << "UTF-8 output ends with a 0 byte";
    return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(buf.size() - 1));
}

const char* widthName(Width w) { return w == Width::Wide ? "32-bit" : "8-bit"; }

// Looping over this array runs the same expectation on both storage forms; two nested loops give
// the four combinations of subject and argument.
constexpr Width kWidths[] = {Width::Narrow, Width::Wide};

// ---- Storage ------------------------------------------------------------------

TEST(CString, NewStringIsEmptyNarrowAndInline) {
    const CString s;
    EXPECT_EQ(s.length(), 0);
    EXPECT_FALSE(s.isWide());
    EXPECT_TRUE(s.isInline());
    // Reading at index length() is allowed and gives the terminator, here in a string that has no
    // characters at all.
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(CString::empty.length(), 0);
    EXPECT_FALSE(CString::empty.isWide());
    EXPECT_TRUE(CString::empty.equals(""));
}

TEST(CString, NarrowStringLeavesInlineRoomAtTwentySevenCharacters) {
    // 26 characters and the terminator take 27 bytes, which still fit inline. One more character
    // needs 28 bytes and moves the text out.
    CString s(std::string(26, 'x').c_str());
    EXPECT_TRUE(s.isInline());
    s.appendChar('y');
    // Asserted rather than expected, because the capacity checks below describe storage outside
    // the inline room.
    ASSERT_FALSE(s.isInline());
    EXPECT_EQ(s.capacity(), 28) << "leaving the inline room takes exactly the bytes needed";
    s.appendChar('z');
    // The 28 characters need 29 bytes. The margin is worked out from the old capacity of 28, so
    // the new one is 29 + 7 + 8 = 44.
    EXPECT_EQ(s.capacity(), 29 + 28 / 4 + 8) << "later growth adds a quarter and 8 bytes";
    EXPECT_EQ(narrowText(s), std::string(26, 'x') + "yz");
}

TEST(CString, WideStringLeavesInlineRoomAtSixCharacters) {
    // Each character takes 4 bytes: five and the terminator make 24 and fit inline, while six make
    // 28 and do not.
    CString s = wide("abcde");
    EXPECT_TRUE(s.isInline());
    s.appendChar('f');
    ASSERT_FALSE(s.isInline());
    EXPECT_EQ(s.capacity(), 28);
    s.appendChar('g');
    // Seven characters and the terminator need 32 bytes. A quarter of the old 28 is 7, rounded
    // down to 4 so that the capacity stays a multiple of the character size, and 32 more bytes are
    // added: 68 in all.
    EXPECT_EQ(s.capacity(), 32 + ((28 / 4) & ~3) + 32);
    EXPECT_EQ(narrowText(s), "abcdefg");
    EXPECT_TRUE(s.isWide());
}

TEST(CString, TextAndCopiesTakeExactStorage) {
    const CString inlineText(std::string(26, 'a').c_str());
    EXPECT_TRUE(inlineText.isInline());
    // One character more than the inline limit takes 28 bytes, with no growth margin, since a
    // string built from text is not assumed to grow.
    const CString pooled(std::string(27, 'a').c_str());
    EXPECT_FALSE(pooled.isInline());
    EXPECT_EQ(pooled.capacity(), 28);

    CString grown(std::string(40, 'b').c_str());
    grown += "c";  // capacity now has a margin
    EXPECT_GT(grown.capacity(), 42);
    const CString copy(grown);
    // A copy is sized by length, not by the source's capacity: 41 characters and the terminator
    // make 42 bytes, and the margin is left behind.
    EXPECT_EQ(copy.capacity(), 42);
    EXPECT_EQ(copy.compare(grown), 0);

    // The size of the piece decides where it lives, so three characters taken from a 40-character
    // source go inline.
    const CString shortCopy(CString(std::string(40, 'b').c_str()), 0, 3);
    EXPECT_TRUE(shortCopy.isInline());
}

TEST(CString, PoolStorageNeverShrinksOrReturnsInline) {
    CString s(std::string(60, 'q').c_str());
    // The capacity is remembered so that the cut to two characters can be shown to keep the same
    // room.
    const std::int32_t cap = s.capacity();
    s.resize(2, true);
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.capacity(), cap);
    EXPECT_EQ(narrowText(s), "qq");
    // Assigning text that would fit inline still reuses the block the string already has; code
    // that tests isInline cannot infer the length from it.
    s = "z";
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(narrowText(s), "z");
}

TEST(CString, ResizeKeepsLeadingCharactersAndTerminates) {
    for (Width w : kWidths) {
        SCOPED_TRACE(widthName(w));
        CString s = make("hello", w);
        // Growing to 40 characters leaves the inline room in both widths, so the five old
        // characters have to be carried to new storage. The contents of the 35 added characters
        // are not checked.
        s.resize(40, true);
        EXPECT_EQ(s.length(), 40);
        EXPECT_EQ(narrowText(CString(s, 0, 5)), "hello");
        // The terminator must sit at the new end after growing as well as after cutting, and in
        // the wide form it is a whole 32-bit 0.
        EXPECT_EQ(s[40], 0);
        s.resize(3, true);
        EXPECT_EQ(narrowText(s), "hel");
        EXPECT_EQ(s[3], 0);
        EXPECT_EQ(s.isWide(), w == Width::Wide);
    }
}

TEST(CString, MovedFromStringIsEmptyAndUsable) {
    CString a(std::string(50, 'm').c_str());
    CString b(std::move(a));
    EXPECT_EQ(b.length(), 50);
    EXPECT_EQ(a.length(), 0);  // a moved-from string is empty, not unspecified
    // Appending after the move shows that the source still has storage of its own to write to, and
    // no longer shares the block that b took over.
    a += "again";
    EXPECT_EQ(narrowText(a), "again");
    CString c = wide("xy");
    // The target was wide; a move assignment takes over the source's width along with its
    // characters, just as a copy assignment does.
    c = std::move(b);
    EXPECT_FALSE(c.isWide());
    EXPECT_EQ(c.length(), 50);
}

// ---- Width ----------------------------------------------------------------------

TEST(CString, WidthFollowsAssignmentAndAppending) {
    CString target = wide("abc");
    // Assignment replaces the width as well as the text, while appending can only raise it: one
    // wide operand is enough to make the result wide.
    target = CString("xy");
    EXPECT_FALSE(target.isWide()) << "assigning an 8-bit string narrows";
    EXPECT_EQ(narrowText(target), "xy");

    CString narrow("ab");
    narrow += wide("cd");
    EXPECT_TRUE(narrow.isWide()) << "appending a 32-bit string widens";
    EXPECT_EQ(narrowText(narrow), "abcd");

    CString w = wide("abc");
    w += CString("de");
    EXPECT_TRUE(w.isWide()) << "appending 8-bit text keeps a 32-bit string wide";
    w = "plain";
    EXPECT_FALSE(w.isWide());

    CString n("abc");
    n = wide("\xE9z");
    EXPECT_TRUE(n.isWide());
    EXPECT_EQ(codePoints(n), (std::vector<std::int32_t>{0xE9, 'z'}));

    CString cut = wide("abc");
    // Cutting is not an assignment, so the emptied string stays 32-bit, and text appended
    // afterwards is stored in that form.
    cut.resize(0, true);
    EXPECT_TRUE(cut.isWide()) << "cutting to length 0 keeps the width";
}

TEST(CString, WidenConvertsBytesAboveSevenBitsAsUnsigned) {
    // The text is longer than the inline room, so this covers widening from a separate block. The
    // first two bytes would turn into -1 and -128 if they were sign-extended.
    CString s("\xFF\x80 long enough to leave the inline room");
    const std::int32_t n = s.length();
    s.widen(n);
    ASSERT_TRUE(s.isWide());
    EXPECT_EQ(s.length(), n);
    EXPECT_EQ(s[0], 0xFF);
    EXPECT_EQ(s[1], 0x80);
    EXPECT_EQ(s[n - 1], 'm');
    EXPECT_EQ(s[n], 0);
}

TEST(CString, WidenOfAPrefixLeavesNoStaleBytes) {
    CString s("abcdef");
    // The argument is how many characters to convert, not a new length. The string stays six long,
    // and the three characters beyond the prefix read as 0 instead of leftover bytes.
    s.widen(3);
    ASSERT_TRUE(s.isWide());
    EXPECT_EQ(s.length(), 6);
    EXPECT_EQ(codePoints(s), (std::vector<std::int32_t>{'a', 'b', 'c', 0, 0, 0}));
    EXPECT_EQ(s[6], 0);
}

TEST(CString, NullTextCountsAsEmpty) {
    const char* none = nullptr;
    CString s(none);
    EXPECT_EQ(s.length(), 0);
    // A null text equals an empty string, and the lines below hold the same rule for appending,
    // assigning, searching and decoding.
    EXPECT_TRUE(s.equals(none));
    s += none;
    // Gives the string content first, so that the null assignment has something to clear.
    s = "x";
    s = none;
    EXPECT_EQ(s.length(), 0);
    // An empty pattern is not found anywhere, and a null pattern follows that same rule.
    EXPECT_EQ(s.find(none), -1);
    s.assignUTF8(none);
    EXPECT_EQ(s.length(), 0);
}

TEST(CString, AppendCharZeroExtendsIntoWideStrings) {
    CString w = wide("caf");
    // Where char is signed, this argument has the value -23. Stored like that in a 32-bit string
    // it would not be a code point, and toUTF8 would drop it instead of writing C3 A9.
    w.appendChar('\xE9');
    EXPECT_EQ(w[3], 0xE9) << "a byte above 127 must not become a negative character";
    EXPECT_EQ(checkedUtf8(w), "caf\xC3\xA9");

    CString n("caf");
    n.appendChar('\xE9');
    EXPECT_FALSE(n.isWide());
    // Indexing an 8-bit string must also read the byte as unsigned, so both widths report 0xE9.
    EXPECT_EQ(n[3], 0xE9);
    EXPECT_EQ(checkedUtf8(n), "caf\xC3\xA9");
}

TEST(CString, AppendCodePointWidensOnlyWhenNeeded) {
    CString s("a");
    // 0xFF is the largest value that fits in a byte, so the string stays 8-bit. The next append
    // forces the switch, and the two characters already stored must be converted with it.
    s.appendCodePoint(0xFF);
    EXPECT_FALSE(s.isWide());
    s.appendCodePoint(0x20AC);
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(codePoints(s), (std::vector<std::int32_t>{'a', 0xFF, 0x20AC}));
}

TEST(CString, NarrowCopyKeepsLowBytes) {
    const CString w = fromCodePoints({'A', 0x20AC, 0xE9});
    // Each character loses all but its low byte: 0x20AC becomes 0xAC, while 'A' and 0xE9 fit and
    // survive unchanged.
    const CString n = w.narrowCopy();
    EXPECT_FALSE(n.isWide());
    EXPECT_EQ(codePoints(n), (std::vector<std::int32_t>{'A', 0xAC, 0xE9}));
    EXPECT_TRUE(w.isWide()) << "the source is left alone";
}

// ---- Construction -----------------------------------------------------------------

TEST(CString, SubstringClampsToTheSource) {
    struct Case {
        int start, count;
        const char* expected;
    };
    // A count of -1 means up to the end, and a count that is too large is cut there. A start past
    // the end gives an empty piece. A negative start moves to 0 without shortening the count, so
    // start -3 with count 2 gives "ab", not an empty string.
    const Case cases[] = {
        {0, -1, "abcdef"}, {2, 3, "cde"}, {4, -1, "ef"}, {4, 100, "ef"},
        {6, -1, ""},       {9, 2, ""},    {-3, 2, "ab"}, {0, 0, ""},
    };
    for (Width w : kWidths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(widthName(w)) + " start " + std::to_string(c.start) + " count " +
                         std::to_string(c.count));
            const CString sub(make("abcdef", w), c.start, c.count);
            EXPECT_EQ(narrowText(sub), c.expected);
            // An empty result does not inherit the source's width, so even a wide source yields an
            // 8-bit empty string.
            EXPECT_EQ(sub.isWide(), w == Width::Wide && *c.expected != 0) << "an empty piece is 8-bit";
        }
    }
}

TEST(CString, ConcatenatingConstructors) {
    // One wide operand on either side makes the result wide. In the second case the plain text is
    // the 8-bit side, and its byte 0xE9 must be zero-extended.
    const CString a("pre", wide("fix"));
    EXPECT_TRUE(a.isWide());
    EXPECT_EQ(narrowText(a), "prefix");
    const CString b(wide("suf"), "\xE9x");
    EXPECT_EQ(codePoints(b), (std::vector<std::int32_t>{'s', 'u', 'f', 0xE9, 'x'}));
}

TEST(CString, SelfAppendAndAliasedTextAreSafe) {
    CString s("0123456789abcdefghij");  // 20 characters: doubling leaves the inline room
    // The result needs 41 bytes, so the storage moves while the source is the string itself; the
    // source characters have to be found again after the move or copied before it.
    s += s;
    EXPECT_EQ(narrowText(s), "0123456789abcdefghij0123456789abcdefghij");

    CString w = wide("xyz");
    // The same in 32-bit form: six characters and the terminator need 28 bytes, so three
    // characters doubled also leave the inline room.
    w += w;
    EXPECT_EQ(narrowText(w), "xyzxyz");

    CString t("a string well beyond the inline room");
    // Source and target overlap, shifted by two bytes, so the characters must be moved in a way
    // that tolerates overlap.
    t = t.c_str() + 2;  // text that lives in the target's own storage
    EXPECT_EQ(narrowText(t), "string well beyond the inline room");
    // The 34 characters gain 27 more and need 62 bytes, but the block was made for 37. Growing
    // replaces the very block the argument points into, so the text has to outlive that step.
    t += t.c_str() + 7;
    EXPECT_EQ(narrowText(t), "string well beyond the inline roomwell beyond the inline room");
}

// ---- Comparison -------------------------------------------------------------------

int sign(int v) { return (v > 0) - (v < 0); }

TEST(CString, CompareOrdersByCharacterValueInEveryWidthMix) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // A string that is a prefix of the other sorts first. Otherwise the first differing character
    // decides, whatever the lengths: "b" comes after "abc".
    const Case cases[] = {
        {"abc", "abd", -1}, {"abc", "abc", 0}, {"ab", "abc", -1}, {"abc", "ab", 1},
        {"", "", 0},        {"", "a", -1},     {"b", "abc", 1},   {"\xE9", "z", 1},  // bytes are unsigned
        {"Z", "a", -1},
    };
    for (const Case& c : cases) {
        for (Width wa : kWidths) {
            for (Width wb : kWidths) {
                SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " " + widthName(wa) + "/" + widthName(wb));
                EXPECT_EQ(sign(make(c.a, wa).compare(make(c.b, wb))), c.expected);
            }
        }
    }
}

TEST(CString, CompareHandlesCharactersBeyondEightBits) {
    const CString euro = fromCodePoints({0x20AC});
    // The low byte of 0x20AC is 0xAC, which is less than 0xFF. Comparing after a cut to 8 bits
    // would reverse the order, so the mixed case has to use the full 32-bit value.
    EXPECT_GT(euro.compare(CString("\xFF")), 0);
    EXPECT_LT(CString("\xFF").compare(euro), 0);
    EXPECT_LT(fromCodePoints({0x100}).compare(fromCodePoints({0x101})), 0);
}

TEST(CString, EmbeddedZeroDoesNotEndComparison) {
    // The 0 is added with appendChar because a C string literal passed as text would end there.
    // The string has four characters: 'a', 'b', 0 and 'c'.
    CString withZero("ab");
    withZero.appendChar('\0');
    withZero.appendChar('c');
    EXPECT_GT(withZero.compare(CString("ab")), 0);
    EXPECT_LT(CString("ab").compare(withZero), 0);
    // Equality with plain text must also check that the string ends where the text does; stopping
    // at the embedded 0 would take the two for equal.
    EXPECT_FALSE(withZero.equals("ab"));
    EXPECT_FALSE(withZero.equals(CString("ab")));
}

TEST(CString, EqualsTextInBothWidths) {
    struct Case {
        const char* s;
        const char* t;
        bool equal;
    };
    const Case cases[] = {
        {"abc", "abc", true}, {"abc", "ab", false}, {"ab", "abc", false},
        {"", "", true},       {"", "x", false},     {"\xE9t\xE9", "\xE9t\xE9", true},
    };
    for (const Case& c : cases) {
        for (Width w : kWidths) {
            SCOPED_TRACE(std::string(c.s) + " vs " + c.t + " " + widthName(w));
            const CString s = make(c.s, w);
            EXPECT_EQ(s.equals(c.t), c.equal);
            // Checks the operator against the same table, so that it cannot drift apart from
            // equals.
            EXPECT_EQ(s != c.t, !c.equal);
            EXPECT_EQ(s.equals(CString(c.t)), c.equal);
            EXPECT_EQ(s.equals(wide(c.t)), c.equal);
        }
    }
    // The low byte of 0x141 is 0x41, the code of 'A', so a comparison by low bytes would wrongly
    // succeed.
    EXPECT_FALSE(fromCodePoints({0x141}).equals("A")) << "only the full value matches";
}

TEST(CString, StartsWithAcrossWidths) {
    for (Width ws : kWidths) {
        for (Width wp : kWidths) {
            SCOPED_TRACE(std::string(widthName(ws)) + "/" + widthName(wp));
            const CString s = make("prefix-rest", ws);
            EXPECT_TRUE(s.startsWith(make("prefix", wp)));
            // The empty prefix matches, although find reports an empty pattern as not found.
            EXPECT_TRUE(s.startsWith(make("", wp)));
            // A prefix longer than the string must be turned down by length before characters past
            // the end are compared.
            EXPECT_FALSE(s.startsWith(make("prefix-rest-more", wp)));
            EXPECT_FALSE(s.startsWith(make("pre-", wp)));
        }
        EXPECT_TRUE(make("abc", ws).startsWith("ab"));
        EXPECT_FALSE(make("abc", ws).startsWith("b"));
    }
}

// ---- Search -------------------------------------------------------------------------

TEST(CString, FindFromStartInEveryWidthMix) {
    struct Case {
        const char* hay;
        const char* pattern;
        int start;
        int expected;
    };
    // A negative start counts as 0, and a start at the end finds nothing. An empty pattern gives
    // -1, not the start position. In "aaa" a search for "aa" from 1 finds 1, since the match only
    // has to fit in the rest of the string.
    const Case cases[] = {
        {"hello world", "o", 0, 4}, {"hello world", "o", 5, 7},  {"hello world", "o", 8, -1},
        {"abc", "", 0, -1},         {"abc", "c", 3, -1},         {"abc", "abcd", 0, -1},
        {"aaa", "aa", 1, 1},        {"abc", "b", -5, 1},         {"abcabc", "cab", 0, 2},
        {"", "a", 0, -1},           {"x\xE9y", "\xE9", 0, 1},
    };
    for (const Case& c : cases) {
        for (Width wh : kWidths) {
            for (Width wp : kWidths) {
                SCOPED_TRACE(std::string(c.hay) + " / " + c.pattern + " from " + std::to_string(c.start) + " " +
                             widthName(wh) + "/" + widthName(wp));
                EXPECT_EQ(make(c.hay, wh).find(make(c.pattern, wp), c.start), c.expected);
            }
        }
        // The overload taking plain text is checked against the same table, once per case, with an
        // 8-bit string.
        EXPECT_EQ(CString(c.hay).find(c.pattern, c.start), c.expected);
    }
    // An 8-bit string cannot contain 0x20AC. The pattern must not be narrowed before the search,
    // or its low byte 0xAC would match at index 1.
    EXPECT_EQ(CString("a\xAC").find(fromCodePoints({0x20AC})), -1) << "a low byte is not the character";
    EXPECT_EQ(fromCodePoints({'a', 0x20AC, 'b'}).find(fromCodePoints({0x20AC, 'b'})), 1);
}

TEST(CString, FindLastSearchesBackwardsFromStart) {
    struct Case {
        const char* hay;
        const char* pattern;
        int start;
        int expected;
    };
    // Start is the highest index at which a match may begin, not where it must end: in "abcabc" a
    // start of 3 finds 3, while 2 falls back to 0. The value -1 means from the end, a start that
    // is too large is cut back, and -2 finds nothing.
    const Case cases[] = {
        {"abcabc", "abc", -1, 3}, {"abcabc", "abc", 2, 0},  {"abcabc", "abc", 3, 3},  {"abcabc", "c", 100, 5},
        {"abc", "", -1, -1},      {"abc", "x", -1, -1},     {"ab", "abc", -1, -1},    {"aaaa", "aa", -1, 2},
        {"abcabc", "abc", -2, -1},
    };
    for (const Case& c : cases) {
        for (Width wh : kWidths) {
            for (Width wp : kWidths) {
                SCOPED_TRACE(std::string(c.hay) + " / " + c.pattern + " from " + std::to_string(c.start) + " " +
                             widthName(wh) + "/" + widthName(wp));
                EXPECT_EQ(make(c.hay, wh).findLast(make(c.pattern, wp), c.start), c.expected);
            }
        }
    }
}

// ---- Replacing ------------------------------------------------------------------------

TEST(CString, ReplaceSplicesTextIntoPlace) {
    struct Case {
        const char* s;
        int pos, count;
        const char* with;
        const char* expected;
    };
    // A position past the end is moved to the end, so the text is appended, and a count that is
    // too large covers just the rest. Cases with longer, shorter and empty replacements move the
    // tail in both directions.
    const Case cases[] = {
        {"hello", 1, 3, "ipp", "hippo"}, {"abc", 5, 2, "xy", "abcxy"}, {"abc", 3, 0, "d", "abcd"},
        {"abc", 0, 0, "x", "xabc"},      {"abc", 1, 100, "Z", "aZ"},   {"abc", 0, 3, "", ""},
        {"abc", 1, 1, "", "ac"},
    };
    for (const Case& c : cases) {
        for (Width w : kWidths) {
            SCOPED_TRACE(std::string(c.s) + " " + widthName(w));
            CString s = make(c.s, w);
            s.replace(c.pos, c.count, c.with);
            EXPECT_EQ(narrowText(s), c.expected);
            // The inserted text is 8-bit, and a wide string takes it in without changing its own
            // width.
            EXPECT_EQ(s.isWide(), w == Width::Wide);
        }
    }
}

TEST(CString, ReplaceWithItself) {
    CString s("abc");
    // The 'b' is replaced by the whole old string: "a" + "abc" + "c". The source must be read as
    // it was before the splice, although it is the string being changed.
    s.replace(1, 1, s);
    EXPECT_EQ(narrowText(s), "aabcc");
}

TEST(CString, ReplaceAllContinuesAfterInsertedText) {
    struct Case {
        const char* s;
        const char* pattern;
        const char* with;
        const char* expected;
    };
    // The search resumes behind the inserted text, so replacing "a" by "aa" comes to an end. For
    // "aaaa" with "aa" to "a" the result is "aa"; looking at the inserted text again would shrink
    // it to "a". An empty pattern changes nothing.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"a.b.c", ".", "", "abc"}, {"abc", "", "x", "abc"},
        {"xyz", "q", "r", "xyz"},     {"abab", "ab", "b", "bb"}, {"aaaa", "aa", "a", "aa"},
        {"%1 and %1", "%1", "one", "one and one"},
    };
    for (const Case& c : cases) {
        for (Width w : kWidths) {
            SCOPED_TRACE(std::string(c.s) + " " + widthName(w));
            CString s = make(c.s, w);
            // Pattern and replacement are passed in the width of the subject here; the plain text
            // overload below mixes 8-bit arguments with a wide subject.
            s.replaceAll(make(c.pattern, w), make(c.with, w));
            EXPECT_EQ(narrowText(s), c.expected);
            CString t = make(c.s, w);
            t.replaceAll(c.pattern, c.with);
            EXPECT_EQ(narrowText(t), c.expected);
            EXPECT_EQ(t.isWide(), w == Width::Wide);
        }
    }
}

TEST(CString, ReplaceAllWithWideTextWidens) {
    CString s("1 EUR");
    // The replacement is the only wide operand, and the characters already in the string must be
    // converted along with it.
    s.replaceAll(CString("EUR"), fromCodePoints({0x20AC}));
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(codePoints(s), (std::vector<std::int32_t>{'1', ' ', 0x20AC}));
}

// ---- Split and join -------------------------------------------------------------------

std::vector<std::string> pieces(const CStringList& list) {
    std::vector<std::string> out;
    for (const CString* s : list) out.push_back(narrowText(*s));
    return out;
}

TEST(CString, SplitMakesPiecesAtEachSeparator) {
    using V = std::vector<std::string>;
    struct Case {
        const char* s;
        bool skipEmpty;
        V expected;
    };
    // Without skipping, n separators give n + 1 pieces, so "a," ends with an empty one. The empty
    // string is the exception and gives no pieces at all. The last case has dots and no comma, and
    // comes back whole.
    const Case cases[] = {
        {"", false, {}},          {",", false, {"", ""}},        {",", true, {}},
        {"a,,b", false, {"a", "", "b"}}, {"a,,b", true, {"a", "b"}}, {"a,", false, {"a", ""}},
        {"a,", true, {"a"}},      {",a", false, {"", "a"}},      {"abc", false, {"abc"}},
        {"1.2.3", false, {"1.2.3"}},
    };
    for (const Case& c : cases) {
        for (Width w : kWidths) {
            SCOPED_TRACE(std::string("'") + c.s + "' " + (c.skipEmpty ? "skipping " : "") + widthName(w));
            CStringList list;
            // The string being split is a temporary that is gone after this statement, while the
            // pieces are read afterwards; they must not refer to its storage.
            make(c.s, w).split(list, ',', c.skipEmpty, true);
            EXPECT_EQ(pieces(list), c.expected);
            // Pieces follow the substring rule: a piece takes the source's width unless it is
            // empty.
            for (const CString* p : list) EXPECT_EQ(p->isWide(), w == Width::Wide && p->length() > 0);
        }
    }
}

TEST(CString, SplitAppendsUnlessAskedToClear) {
    CStringList list;
    list.appendCString("keep");
    // The last argument decides whether the list is cleared first. With false the new pieces go
    // behind "keep"; with true, two lines below, they replace everything.
    CString("x y").split(list, ' ', false, false);
    EXPECT_EQ(pieces(list), (std::vector<std::string>{"keep", "x", "y"}));
    CString("z").split(list, ' ', false, true);
    EXPECT_EQ(pieces(list), (std::vector<std::string>{"z"}));
}

TEST(CString, SplitSeparatorBeyondEightBits) {
    CStringList list;
    // The literal is split in two because 'b' is a hexadecimal digit and would otherwise become
    // part of the \x escape. The byte 0xAC is the low byte of the separator, so a narrowed
    // separator would wrongly cut here.
    CString("a\xAC" "b").split(list, 0x20AC, false, true);
    EXPECT_EQ(pieces(list), (std::vector<std::string>{"a\xAC" "b"})) << "never found in an 8-bit string";
    fromCodePoints({'a', 0x20AC, 'b'}).split(list, 0x20AC, false, true);
    EXPECT_EQ(pieces(list), (std::vector<std::string>{"a", "b"}));
}

TEST(CString, SplitOfAStringHeldByTheClearedList) {
    CStringList list;
    list.appendCString("p,q");
    // The string belongs to the list it asks to have cleared. Its text must be taken over before
    // the clearing, or the split would read a string that no longer exists.
    list[0]->split(list, ',', false, true);
    EXPECT_EQ(pieces(list), (std::vector<std::string>{"p", "q"}));
}

TEST(CString, JoinPutsSeparatorBetweenItems) {
    CStringList list;
    CString s("old content");
    // Joining replaces the old content, even when the list is empty and there is nothing to put in
    // its place.
    s.join(list, ", ");
    EXPECT_EQ(narrowText(s), "");
    list.appendCString("a");
    s.join(list, ", ");
    EXPECT_EQ(narrowText(s), "a");
    list.appendCString("b");
    list.append(wide("c"));
    // The first two items are 8-bit and the third is wide, so the result has to widen partway
    // without losing what is already joined.
    s.join(list, ", ");
    EXPECT_EQ(narrowText(s), "a, b, c");
    EXPECT_TRUE(s.isWide());

    CString w = wide("x");
    CStringList narrow;
    narrow.appendCString("1");
    narrow.appendCString("2");
    // The separator byte goes into a 32-bit string and must arrive as 0xE9, not as a negative
    // value.
    w.join(narrow, "\xE9");
    EXPECT_TRUE(w.isWide()) << "the joined string keeps its width";
    EXPECT_EQ(codePoints(w), (std::vector<std::int32_t>{'1', 0xE9, '2'}));

    // The target is itself the first item. Its text "1" is needed after the target starts to
    // change, so the result cannot be built directly over it.
    narrow[0]->join(narrow, "+");
    EXPECT_EQ(narrowText(*narrow[0]), "1+2");
}

// ---- Trim and case --------------------------------------------------------------------

TEST(CString, TrimRemovesBlanksAtBothEnds) {
    struct Case {
        const char* s;
        const char* expected;
    };
    // Space, tab, carriage return and line feed count as blanks; the vertical tab does not, and it
    // also shields the space behind it. Blanks inside the text stay.
    const Case cases[] = {
        {"  a b \t\r\n", "a b"}, {"   ", ""}, {"", ""}, {"x", "x"}, {"\n\tx\ty\n", "x\ty"}, {"\v x", "\v x"},
    };
    for (const Case& c : cases) {
        for (Width w : kWidths) {
            SCOPED_TRACE(std::string("'") + c.s + "' " + widthName(w));
            const CString t = make(c.s, w).trim();
            EXPECT_EQ(narrowText(t), c.expected);
            // A text made up of blanks trims to an empty string, which is 8-bit even when the
            // source was wide.
            EXPECT_EQ(t.isWide(), w == Width::Wide && *c.expected != 0);
        }
    }
}

TEST(CString, ToLowerChangesOnlyAsciiCapitals) {
    for (Width w : kWidths) {
        SCOPED_TRACE(widthName(w));
        // '@' and '[' are the neighbours of 'A' and 'Z', so they catch a range that is off by one.
        // The byte 0xC9 lies beyond ASCII and stays as it is.
        const CString s = make("AbC-Z1@[\xC9", w).toLower();
        EXPECT_EQ(narrowText(s), "abc-z1@[\xC9");
        EXPECT_EQ(s.isWide(), w == Width::Wide);
    }
}

// ---- Number text ------------------------------------------------------------------

TEST(CString, FromIntWritesDigitsSignAndPadding) {
    struct Case {
        std::int64_t value;
        int minDigits, radix;
        const char* expected;
    };
    // The sign takes one of the minimum places, so -5 with 3 gives "-05". Zero still writes a
    // digit when no minimum is set, and a negative minimum has no effect. The smallest 32-bit
    // value matters because its magnitude, 2147483648, does not fit in the same signed type.
    const Case cases[] = {
        {7, 3, 10, "007"},
        {-5, 3, 10, "-05"},
        {255, 0, 16, "FF"},
        {0, 0, 10, "0"},
        {0, 3, 10, "000"},
        {-2147483647 - 1, 0, 10, "-2147483648"},
        {2147483647, 0, 10, "2147483647"},
        {-255, 0, 16, "-FF"},
        {35, 0, 36, "Z"},
        {5, 0, 2, "101"},
        {-1, 0, 2, "-1"},
        {12, -4, 10, "12"},
        {12, 1, 10, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " digits " + std::to_string(c.minDigits) + " radix " +
                     std::to_string(c.radix));
        // Every value in the table fits in 32 bits, so the cast loses nothing and both functions
        // can be held to the same text.
        EXPECT_EQ(narrowText(CString::fromInt(static_cast<std::int32_t>(c.value), c.minDigits, c.radix)), c.expected);
        EXPECT_EQ(narrowText(CString::fromInt64(c.value, c.minDigits, c.radix)), c.expected);
    }
    // The magnitude is 2 to the power 31: a 1 and 31 zeros in binary, the longest digit text a
    // 32-bit value gives.
    EXPECT_EQ(narrowText(CString::fromInt(-2147483647 - 1, 0, 2)), std::string("-1").append(31, '0'));
}

TEST(CString, FromIntEdgesOfItsArguments) {
    EXPECT_EQ(narrowText(CString::fromInt(1, 500, 10)), std::string(128, '0') + "1") << "width is capped at 129";
    // The cap of 129 characters includes the sign: "-", 127 zeros and the digit.
    EXPECT_EQ(narrowText(CString::fromInt(-1, 500, 10)), std::string("-").append(127, '0').append("1"));
    EXPECT_EQ(narrowText(CString::fromInt(42, 0, 1)), "42") << "an impossible radix falls back to decimal";
    EXPECT_EQ(narrowText(CString::fromInt(42, 0, 99)), "42");
    EXPECT_EQ(narrowText(CString::fromInt64(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(narrowText(CString::fromInt64(std::numeric_limits<std::int64_t>::max(), 0, 16)), "7FFFFFFFFFFFFFFF");
}

TEST(CString, FromFixedPointPlacesThePoint) {
    struct Case {
        std::int64_t value;
        int decimals;
        const char* expected;
    };
    // The value is divided by 10 to the power of decimals, on the digits alone. Zeros are put in
    // front until a digit stands before the point, so 5 with 2 gives "0.05". The sign has to come
    // from the value and not from the whole part, which is 0 for -5 with 1 decimal. More decimals
    // than a 64-bit value has digits are allowed.
    const Case cases[] = {
        {123, 2, "1.23"},
        {5, 2, "0.05"},
        {100, 2, "1.00"},
        {0, 1, "0.0"},
        {-5, 1, "-0.5"},
        {-50, 2, "-0.50"},
        {1250, 2, "12.50"},
        {25000, 4, "2.5000"},
        {42, 0, "42"},
        {-42, 0, "-42"},
        {1, 20, "0.00000000000000000001"},
        {std::numeric_limits<std::int64_t>::min(), 4, "-922337203685477.5808"},
        {std::numeric_limits<std::int64_t>::max(), 19, "0.9223372036854775807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " / 10^" + std::to_string(c.decimals));
        EXPECT_EQ(narrowText(CString::fromFixedPoint(c.value, c.decimals)), c.expected);
    }
}

TEST(CString, FromDoubleRoundsHalfAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    // The ties 0.125 and 2.5 are exact in binary, so they really test the rounding: 0.125 becomes
    // 0.13 and -2.5 becomes -3. A result that rounds to zero carries no minus sign, which covers
    // both -0.0 and -0.00001.
    const Case cases[] = {
        {2.5, 4, "2.5000"},
        {0.5, 4, "0.5000"},
        {-0.25, 4, "-0.2500"},
        {0.0, 4, "0.0000"},
        {-0.0, 4, "0.0000"},
        {-0.00001, 4, "0.0000"},
        {1.5, 0, "2"},
        {-2.5, 0, "-3"},
        {0.125, 2, "0.13"},
        {-0.125, 2, "-0.13"},
        {1.5, 2, "1.50"},
        {1234.56789, 2, "1234.57"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " with " + std::to_string(c.decimals));
        EXPECT_EQ(narrowText(CString::fromDouble(c.value, c.decimals)), c.expected);
    }
}

TEST(CString, FromDoubleHandlesHugeValuesInfinitiesAndNaN) {
    EXPECT_EQ(narrowText(CString::fromDouble(std::numeric_limits<double>::infinity(), 4)), "inf");
    EXPECT_EQ(narrowText(CString::fromDouble(-std::numeric_limits<double>::infinity(), 4)), "-inf");
    EXPECT_EQ(narrowText(CString::fromDouble(std::numeric_limits<double>::quiet_NaN(), 4)), "nan");

    // Past the 64-bit fixed-point range: every digit is still exact.
    EXPECT_EQ(narrowText(CString::fromDouble(1e15, 4)), "1000000000000000.0000");
    EXPECT_EQ(narrowText(CString::fromDouble(-1e19, 2)), "-10000000000000000000.00");
    // This is 2 to the power 63, one more than the largest signed 64-bit value, so even without
    // decimals it needs the long way.
    EXPECT_EQ(narrowText(CString::fromDouble(9223372036854775808.0, 0)), "9223372036854775808");

    for (double v : {1e300, -1e300, std::numeric_limits<double>::max(), 123456789e200}) {
        SCOPED_TRACE(v);
        const CString s = CString::fromDouble(v, 4);
        const std::string t = narrowText(s);
        EXPECT_EQ(t.find('e'), std::string::npos) << "written in full, not in exponent form";
        // Doubles of this size are whole numbers, so the four decimals must all be 0.
        EXPECT_EQ(t.substr(t.size() - 5), ".0000");
        bool ok = false;
        // An exact comparison is right here, because the text holds every digit of the double and
        // must be parsed back to the nearest value, which is that same double.
        EXPECT_EQ(parseDouble(s.c_str(), &ok), v) << "the text reads back as the same value";
        EXPECT_TRUE(ok);
    }
}

// ---- Number parsing -----------------------------------------------------------------

TEST(CString, ToIntReadsDecimalAndHexadecimal) {
    // Differs from every expected number in the table, so a returned default cannot pass for a
    // parsed value.
    constexpr std::int32_t kDefault = -777;
    struct Case {
        const char* s;
        std::int32_t expected;
        bool ok;
    };
    // The prefixes "#", "$" and "0x" select hexadecimal and may follow a minus sign. A leading 0
    // does not mean octal: "012" is 12. A plus sign, blanks, a point or a prefix without digits
    // make the whole text fail; no leading part is accepted.
    const Case cases[] = {
        {"42", 42, true},
        {"-0x1F", -31, true},
        {"#ff", 255, true},
        {"$10", 16, true},
        {"012", 12, true},
        {"0", 0, true},
        {"-0", 0, true},
        {"00", 0, true},
        {"0X1f", 31, true},
        {"-#10", -16, true},
        {"$FF8800", 0xFF8800, true},
        {"-", kDefault, false},
        {"12a", kDefault, false},
        {"+5", kDefault, false},
        {"0x", kDefault, false},
        {"#", kDefault, false},
        {"", kDefault, false},
        {" 1", kDefault, false},
        {"1 ", kDefault, false},
        {"1.0", kDefault, false},
        {"0xg", kDefault, false},
        {"--1", kDefault, false},
    };
    for (const Case& c : cases) {
        for (Width w : kWidths) {
            SCOPED_TRACE(std::string("'") + c.s + "' " + widthName(w));
            // Starts as the opposite of what is expected, so the test fails if the function leaves
            // the flag unset.
            bool ok = !c.ok;
            EXPECT_EQ(make(c.s, w).toInt(kDefault, &ok), c.expected);
            EXPECT_EQ(ok, c.ok);
        }
    }
}

TEST(CString, ToIntRejectsOverflow) {
    constexpr std::int32_t kDefault = 5;
    struct Case {
        const char* s;
        std::int32_t expected;
        bool ok;
    };
    // Decimal texts must fit the signed range. Hexadecimal ones may fill all 32 bits, so
    // "#FFFFFFFF" is -1. Size is judged by value and not by the number of digits, which lets
    // leading zeros pass, while "0x10000000F" fails instead of wrapping to 15.
    const Case cases[] = {
        {"2147483647", 2147483647, true},
        {"-2147483648", -2147483647 - 1, true},
        {"2147483648", kDefault, false},
        {"-2147483649", kDefault, false},
        {"4294967296", kDefault, false},
        {"4294967338", kDefault, false},  // would wrap to 42
        {"99999999999999999999", kDefault, false},
        {"0000000000000000000000007", 7, true},
        // Hexadecimal texts are 32-bit patterns (colours with an alpha byte).
        {"#FFFFFFFF", -1, true},
        {"$80FF0000", static_cast<std::int32_t>(0x80FF0000u), true},
        {"0x7FFFFFFF", 2147483647, true},
        {"#100000000", kDefault, false},
        {"0x10000000F", kDefault, false},
        {"0x0000000000000001", 1, true},
    };
    for (const Case& c : cases) {
        for (Width w : kWidths) {
            SCOPED_TRACE(std::string("'") + c.s + "' " + widthName(w));
            bool ok = !c.ok;
            EXPECT_EQ(make(c.s, w).toInt(kDefault, &ok), c.expected);
            EXPECT_EQ(ok, c.ok);
        }
    }
}

TEST(CString, ToBoolReadsWordsDigitsAndNumbers) {
    struct Case {
        const char* s;
        bool defaultValue, expected, ok;
    };
    // Numbers count as true from a magnitude of 0.5 on, so 0.4 and -0.4 are false and -0.5 is
    // true. The words are matched in lower case. Text that is neither gives the default back,
    // which "yes" shows with both defaults.
    const Case cases[] = {
        {"0", true, false, true},     {"false", true, false, true}, {"1", false, true, true},
        {"true", false, true, true},  {"0.4", true, false, true},   {"-0.5", false, true, true},
        {"0.5", false, true, true},   {"-0.4", true, false, true},  {"2", false, true, true},
        {"1e-3", true, false, true},  {"yes", true, true, false},   {"yes", false, false, false},
        {"TRUE", false, false, false}, {"", true, true, false},     {" 1", false, false, false},
    };
    for (const Case& c : cases) {
        for (Width w : kWidths) {
            SCOPED_TRACE(std::string("'") + c.s + "' " + widthName(w));
            bool ok = !c.ok;
            EXPECT_EQ(make(c.s, w).toBool(c.defaultValue, &ok), c.expected);
            EXPECT_EQ(ok, c.ok);
        }
    }
}

// Holds the text as std::string, not as a pointer, so that the tables can contain texts of
// thousands of digits put together at run time.
struct DoubleCase {
    std::string s;
    double expected;
    bool ok;
};

// Runs one text through the byte parser and the 32-bit parser and expects the same value and flag
// from both. Values are compared exactly, so a result one rounding step off fails.
void expectParses(const DoubleCase& c) {
    // Cuts the text to 60 characters in the trace, since some cases are about 2000 digits long.
    SCOPED_TRACE(std::string("'").append(c.s, 0, 60).append("'"));
    bool ok = !c.ok;
    EXPECT_EQ(parseDouble(c.s.c_str(), &ok), c.expected);
    EXPECT_EQ(ok, c.ok);

    std::vector<std::int32_t> w;
    for (char ch : c.s) w.push_back(static_cast<unsigned char>(ch));
    // The wide parser gets a pointer and no length, so the text needs its own 32-bit terminator.
    w.push_back(0);
    ok = !c.ok;
    EXPECT_EQ(parseDoubleWide(w.data(), &ok), c.expected) << "32-bit text";
    EXPECT_EQ(ok, c.ok);
}

TEST(CString, ParseDoubleReadsWholeNumbersOnly) {
    // Point and comma both separate decimals. With a false flag the value still tells how far
    // reading got: "12x" gives 12. A fraction followed by a stray character is dropped, so "1.5x"
    // gives 1, while a broken exponent leaves it in place, so "1.5e" gives 1.5. Digits are
    // required after the separator, but not before it.
    const DoubleCase cases[] = {
        {"12", 12, true},        {"-1.5", -1.5, true},   {"2,25", 2.25, true},   {"1.5e3", 1500, true},
        {"12e-1", 1.2, true},    {".5", 0.5, true},      {",5", 0.5, true},      {"+7", 7, true},
        {"1E2", 100, true},      {"0.1", 0.1, true},     {"-0.75e+2", -75, true}, {"007", 7, true},
        {"12.", 12, false},      {"12x", 12, false},     {"1.5x", 1, false},     {"", 0, false},
        {" 1", 0, false},        {"1 ", 1, false},       {"1e", 1, false},       {"1e+", 1, false},
        {"1.5e", 1.5, false},    {"1.5e3x", 1500, false}, {"e5", 0, false},      {".", 0, false},
        {"1.e5", 1, false},      {"1,5.3", 1, false},    {"0x10", 0, false},     {"inf", 0, false},
    };
    for (const DoubleCase& c : cases) expectParses(c);
    bool ok = true;
    // A lone minus gives negative zero, which compares equal to 0.0; the sign bit is the one way
    // to see it.
    EXPECT_TRUE(std::signbit(parseDouble("-", &ok)));
    EXPECT_FALSE(ok);
    EXPECT_EQ(parseDouble(nullptr, &ok), 0.0);
    EXPECT_FALSE(ok);
}

TEST(CString, ParseDoubleSurvivesLongFractionsAndExponents) {
    const std::string manyNines(2000, '9');
    // Digits and exponent have to be combined before the range is judged: 400 zeros after the
    // point, a 1 and "e401" make exactly 1. Overflow gives infinity and underflow gives 0, and
    // both still count as successful reads. 9007199254740993 lies halfway between two doubles and
    // goes to the even one.
    const DoubleCase cases[] = {
        // Fractions and integers far longer than any 64-bit accumulator.
        {"0.1234567890123456789012345678901234567890", 0.12345678901234568, true},
        {"123456789012345678901234567890", 1.2345678901234568e29, true},
        {"3.14159265358979323846264338327950288419716939937510", 3.141592653589793, true},
        {std::string("0.").append(400, '0').append("1e401"), 1.0, true},
        {std::string("1").append(1000, '0').append("e-1000"), 1.0, true},
        {manyNines, std::numeric_limits<double>::infinity(), true},
        {std::string("0.").append(manyNines), 1.0, true},
        // Exponents far beyond any integer type.
        {"1e99999999999999999999", std::numeric_limits<double>::infinity(), true},
        {"-1e99999999999999999999", -std::numeric_limits<double>::infinity(), true},
        {"1e-99999999999999999999", 0.0, true},
        {"0e99999999999999999999", 0.0, true},
        {"1e308", 1e308, true},
        {"1e309", std::numeric_limits<double>::infinity(), true},
        {"4.9406564584124654e-324", 4.9406564584124654e-324, true},
        {"1e-330", 0.0, true},
        // Correctly rounded.
        {"2.2250738585072011e-308", 2.2250738585072011e-308, true},
        {"9007199254740993", 9007199254740992.0, true},
        {"1.7976931348623157e308", std::numeric_limits<double>::max(), true},
    };
    for (const DoubleCase& c : cases) expectParses(c);
}

TEST(CString, ToDoubleUsesTheStringsWidth) {
    bool ok = false;
    EXPECT_EQ(wide("-2,5e1").toDouble(0, &ok), -25.0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(fromCodePoints({'1', 0x0661}).toDouble(9, &ok), 9.0) << "only ASCII digits count";
    EXPECT_FALSE(ok);
}

// ---- UTF-8 --------------------------------------------------------------------------

TEST(CString, ToUTF8EncodesEachRange) {
    struct Case {
        std::vector<std::int32_t> chars;
        std::string bytes;
    };
    // The values sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800,
    // 0xFFFF and 0x10000. 0xD7FF and 0xE000 enclose the surrogates, which have no UTF-8 form. The
    // value -23 is what a sign-extended byte 0xE9 would look like.
    const Case cases[] = {
        {{}, ""},
        {{'a', 'b'}, "ab"},
        {{0x7F}, "\x7F"},
        {{0x80}, "\xC2\x80"},
        {{0xE9}, "\xC3\xA9"},
        {{0x7FF}, "\xDF\xBF"},
        {{0x800}, "\xE0\xA0\x80"},
        {{0x20AC}, "\xE2\x82\xAC"},
        {{0xD7FF}, "\xED\x9F\xBF"},
        {{0xE000}, "\xEE\x80\x80"},
        {{0xFFFF}, "\xEF\xBF\xBF"},
        {{0x10000}, "\xF0\x90\x80\x80"},
        {{0x1F600}, "\xF0\x9F\x98\x80"},
        {{0x10FFFF}, "\xF4\x8F\xBF\xBF"},
        // Not code points: dropped, never written as stray bytes.
        {{'a', 0xD800, 'b'}, "ab"},
        {{'a', 0xDFFF, 'b'}, "ab"},
        {{'a', 0x110000, 'b'}, "ab"},
        {{'a', -23, 'b'}, "ab"},
        {{'a', -1, 'b'}, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.chars));
        EXPECT_EQ(checkedUtf8(fromCodePoints(c.chars)), c.bytes);
    }
}

TEST(CString, ToUTF8OfNarrowByteGivesTwoBytesAndSizeThree) {
    CByteBuffer buf;
    CString("\xE9").toUTF8(buf);
    ASSERT_EQ(buf.size(), 3);
    EXPECT_EQ(buf.data()[0], 0xC3);
    EXPECT_EQ(buf.data()[1], 0xA9);
    EXPECT_EQ(buf.data()[2], 0);

    // The buffer still holds the earlier bytes, so this shows that a conversion replaces the
    // content and sets the size anew.
    CString::empty.toUTF8(buf);
    ASSERT_EQ(buf.size(), 1);
    EXPECT_EQ(buf.data()[0], 0);

    CString longText(std::string(100, '\xE9').c_str());
    longText.toUTF8(buf);
    // 100 characters of two bytes each and the closing 0. Index 199 is the last byte of the last
    // character.
    EXPECT_EQ(buf.size(), 201);
    EXPECT_EQ(buf.data()[199], 0xA9);
}

TEST(CString, UTF8RoundTripsThroughBothDecoders) {
    struct Case {
        std::string bytes;
        std::int32_t length;
        bool wide;
    };
    std::string longMix;
    // Each round adds characters of one, two, three and four bytes, so 40 rounds give 160
    // characters from 400 bytes, and the target must grow well past the inline room while
    // decoding.
    for (int i = 0; i < 40; ++i) longMix += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // Width follows the decoded values, not the byte lengths: C3 BF and C2 80 are 0xFF and 0x80,
    // which fit in bytes and stay 8-bit.
    const Case cases[] = {
        {"", 0, false},
        {"plain ascii", 11, false},
        {"caf\xC3\xA9", 4, false},
        {"\xC3\xBF\xC2\x80", 2, false},
        {"\xE2\x82\xACuro", 4, true},
        {"\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E", 3, true},
        {"\xF4\x8F\xBF\xBF", 1, true},
        {"\xF0\x90\x80\x80", 1, true},
        {"\xEF\xBF\xBF\xE0\xA0\x80\xDF\xBF", 3, true},
        {longMix, 160, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        CString a;
        a.assignUTF8(c.bytes.c_str());
        EXPECT_EQ(a.length(), c.length);
        EXPECT_EQ(a.isWide(), c.wide);
        EXPECT_EQ(checkedUtf8(a), c.bytes);

        // Starts wide and long, so leftovers of the old text or the old width would show in the
        // checks below.
        CString b = wide("previous text that is rather long");
        b.assignUTF8(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        EXPECT_EQ(b.length(), c.length);
        EXPECT_EQ(b.isWide(), c.wide);
        EXPECT_EQ(checkedUtf8(b), c.bytes);
        EXPECT_EQ(a.compare(b), 0);
    }
}

TEST(CString, AssignUTF8WidensAtTheFirstLargeCharacter) {
    CString s;
    s.assignUTF8("\xC3\xA9");
    EXPECT_FALSE(s.isWide());
    EXPECT_EQ(codePoints(s), (std::vector<std::int32_t>{0xE9}));
    // 0xE9 is already stored as a byte when 0x20AC arrives, so the decoder must convert what it
    // has written so far and carry on in the 32-bit form.
    s.assignUTF8("\xC3\xA9\xE2\x82\xAC!");
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(codePoints(s), (std::vector<std::int32_t>{0xE9, 0x20AC, '!'}));
    s.assignUTF8("ab");
    EXPECT_FALSE(s.isWide()) << "decoding starts from an empty 8-bit string";
}

TEST(CString, AssignUTF8ToleratesInvalidBytes) {
    struct Case {
        std::string bytes;
        std::vector<std::int32_t> expected;
    };
    // Decoding skips what it cannot use and does not check the range of what it gets. F7 BF BF BF
    // carries 3 + 18 bits, all set, which gives 0x1FFFFF, well above the last code point. Callers
    // cannot take every decoded value for a valid character.
    const Case cases[] = {
        {"a\x80" "b", {'a', 'b'}},             // stray continuation byte skipped
        {"a\xBF\xBF" "b", {'a', 'b'}},
        {"a\xF8\xFF" "b", {'a', 'b'}},         // bytes that start nothing are skipped
        {"a\xC3", {'a'}},                      // sequence cut off by the end
        {"a\xE2\x82", {'a'}},
        {"a\xF0\x9F\x98", {'a'}},
        {"a\xC0\x80" "b", {'a'}},              // an encoded 0 ends the text
        {"\xED\xA0\x80", {0xD800}},            // kept as decoded; dropped on output
        {"\xF7\xBF\xBF\xBF", {0x1FFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        CString s;
        s.assignUTF8(c.bytes.c_str());
        EXPECT_EQ(codePoints(s), c.expected) << "0-terminated";
        CString t;
        // The counted form gets the same bytes and must agree, including the case where an encoded
        // 0 ends the text before the count is used up.
        t.assignUTF8(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        EXPECT_EQ(codePoints(t), c.expected) << "counted";
    }
    CString s;
    s.assignUTF8("\xED\xA0\x80" "ok");
    EXPECT_EQ(checkedUtf8(s), "ok") << "re-encoding never emits invalid UTF-8";
}

TEST(CString, CountedUTF8StopsAtCountAndAtZero) {
    struct Case {
        std::string bytes;
        std::int32_t count;
        std::vector<std::int32_t> expected;
        bool wide;
    };
    // Reading ends at the count or at a 0 byte, whichever comes first, and a sequence that the
    // count cuts in two is dropped whole. A count of 0 or below gives an empty string. In C3 41
    // the second byte is used unchecked: 3 shifted by 6 is 0xC0, plus the low six bits of 0x41,
    // which are 1, gives 0xC1.
    const Case cases[] = {
        {"\xC3\xA9", 2, {0xE9}, false},
        {"\xE2\x82\xAC", 3, {0x20AC}, true},
        {"\xA9", 1, {}, false},
        {"ab\xC3", 3, {'a', 'b'}, false},
        {std::string("ab\0cd", 5), 5, {'a', 'b'}, false},
        {"abcdef", 3, {'a', 'b', 'c'}, false},
        {"\xF0\x9F\x98\x80", 3, {}, false},
        {"\xF0\x9F\x98\x80", 4, {0x1F600}, true},
        {"abc", 0, {}, false},
        {"abc", -4, {}, false},
        {"\xC3\x41" "b", 3, {0xC1, 'b'}, false},  // continuation bits taken as they come
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes) + " count " + std::to_string(c.count));
        // Begins with other text, so the cases that decode to nothing also prove that the old
        // content is removed.
        CString s("something");
        s.assignUTF8(c.bytes.data(), c.count);
        EXPECT_EQ(codePoints(s), c.expected);
        EXPECT_EQ(s.isWide(), c.wide);
    }
}

TEST(CString, AssignUTF8FromItsOwnCharacters) {
    // The constructor takes the literal byte by byte, so C3 and A9 are two characters until the
    // string is decoded from its own text. The source lies in the storage being overwritten, and
    // so it has to be kept until decoding is done.
    CString s("caf\xC3\xA9 and a tail long enough for the pool");
    s.assignUTF8(s.c_str());
    EXPECT_EQ(checkedUtf8(s), "caf\xC3\xA9 and a tail long enough for the pool");
    CString t("x\xC3\xA9y");
    // The length still counts the four undecoded bytes here; afterwards the string has three
    // characters.
    t.assignUTF8(t.c_str(), t.length());
    EXPECT_EQ(codePoints(t), (std::vector<std::int32_t>{'x', 0xE9, 'y'}));
}

// ---- Running out of storage -------------------------------------------------------------

// Growth that the heap refuses must leave a valid string: appends and
// replacements keep the old text, assignments and constructions leave it
// empty; nothing is written through a missing block.
TEST(CString, GrowthTheHeapRefusesLeavesAValidString) {
    // The large operands are built while the heap still works, so that in each case the refusal
    // hits the change under test and not its input.
    const std::string big(10000, 'x');
    const CString bigText(big.c_str());
    const CString bigWide = wide(big);
    CStringList parts;
    parts.append(bigText);
    struct Case {
        const char* what;
        std::function<void(CString&)> change;
        const char* expected;
    };
    // What survives depends on the kind of operation. Those that build on the old text must get
    // their storage before they touch it; those that replace the text may give it up first. In the
    // copy and substring cases it is the temporary that gets no storage and turns out empty, and
    // assigning it empties the target.
    const Case cases[] = {
        {"append", [&](CString& s) { s += bigText; }, "short"},
        {"append wide", [&](CString& s) { s += bigWide; }, "short"},
        {"append text", [&](CString& s) { s += bigText.c_str(); }, "short"},
        {"replace", [&](CString& s) { s.replace(1, 2, bigText); }, "short"},
        {"replace all", [&](CString& s) { s.replaceAll("o", bigText); }, "short"},
        {"join", [&](CString& s) { s.join(parts, ","); }, "short"},
        {"resize keeping", [&](CString& s) { s.resize(20000, true); }, "short"},
        {"assign", [&](CString& s) { s = bigText; }, ""},
        {"assign text", [&](CString& s) { s = bigText.c_str(); }, ""},
        {"assign UTF-8", [&](CString& s) { s.assignUTF8(bigText.c_str()); }, ""},
        {"copy", [&](CString& s) { s = CString(bigText); }, ""},
        {"substring", [&](CString& s) { s = CString(bigText, 1, -1); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Five characters fit inline, so the string owns room that does not depend on the heap and
        // can always hold a terminator.
        CString s("short");
        {
            // Lives in its own block so that the heap works again before the checks below, which
            // build strings themselves.
            test::CFailingSystemHeap failing;
            c.change(s);
        }
        EXPECT_EQ(narrowText(s), c.expected);
        EXPECT_EQ(s[s.length()], 0) << "terminated where it ends";
        // Appending shows that length, capacity and storage still agree after the refusal, which
        // reading the text alone would not.
        s += "!";  // still usable
        EXPECT_EQ(narrowText(s), std::string(c.expected) + "!");
    }
    // Without room for its bytes a text converts to an empty UTF-8 text.
    CByteBuffer bytes;
    {
        test::CFailingSystemHeap failing;
        bigText.toUTF8(bytes);
    }
    // A size of 1 is the terminator by itself: callers still get a closed, empty text and not a
    // buffer of size 0.
    ASSERT_EQ(bytes.size(), 1);
    EXPECT_EQ(bytes.data()[0], 0);
}

}  // namespace
}  // namespace qor
