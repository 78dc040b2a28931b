/*
 * Checks how CSystem::formatMessage replaces numbered placeholders and which character width its
 * result has. One helper builds strings from code points, so that characters beyond ASCII can be
 * given as numbers, and the other turns a list of values into the pointer array the call takes.
 * The tests go through a table of expansions, then null argument pointers, then the cases where
 * 8-bit text has to become 32-bit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Core/CString.h"
#include "Core/CSystem.h"

namespace qor {
namespace {

CString wide(std::initializer_list<std::int32_t> codePoints) {
    CString s;
    for (std::int32_t c : codePoints) s.appendCodePoint(c);
    return s;
}

CString format(const CString& text, const std::vector<CString>& args) {
    std::vector<const CString*> pointers;
    // Binding by reference matters: with a copy, the stored pointers would refer to a loop
    // variable that is already gone when formatMessage runs.
    for (const CString& a : args) pointers.push_back(&a);
    return CSystem::formatMessage(text, pointers.data(), static_cast<std::int32_t>(pointers.size()));
}

TEST(CSystem, FormatMessageExpandsPlaceholders) {
    struct Case {
        const char* format;
        std::vector<CString> args;
        const char* expected;
    };
    // Pairs are consumed from left to right: in "%%%1" the first two signs give one '%', then %1
    // gives A, hence "%A". A number beyond the argument list expands to nothing.
    const std::vector<Case> cases = {
        {"100%% of %1, %3", {"a"}, "100% of a, "},
        {"no placeholders", {}, "no placeholders"},
        {"", {"a"}, ""},
        {"%1%2%1", {"x", "y"}, "xyx"},
        {"%2 before %1", {"x", "y"}, "y before x"},
        {"ends in %", {}, "ends in "},
        {"%", {"a"}, ""},
        {"a%0b%xc", {"A"}, "abc"},
        {"%%%%", {}, "%%"},
        {"%%1", {"A"}, "%1"},
        {"%%%1", {"A"}, "%A"},
        {"[%9]", {"1", "2", "3", "4", "5", "6", "7", "8", "nine"}, "[nine]"},
        {"[%6]", {"1", "2", "3", "4", "5"}, "[]"},
        {"[%1]", {""}, "[]"},
        // Arguments are inserted as they are, never expanded again.
        {"%1 %2", {"%2", "b"}, "%2 b"},
        {"%1", {"100%%"}, "100%%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const CString result = format(c.format, c.args);
        EXPECT_STREQ(result.c_str(), c.expected);
        EXPECT_FALSE(result.isWide());
    }
}

TEST(CSystem, FormatMessageSkipsMissingArgumentPointers) {
    const CString a("A");
    const CString* args[2] = {nullptr, &a};
    EXPECT_STREQ(CSystem::formatMessage("<%1|%2>", args, 2).c_str(), "<|A>");
    // The count says three, but a null array still has to expand to nothing.
    EXPECT_STREQ(CSystem::formatMessage("<%1>", nullptr, 3).c_str(), "<>");
    EXPECT_STREQ(CSystem::formatMessage("<%1>", {&a}).c_str(), "<A>");
}

TEST(CSystem, FormatMessageWidensOnlyForCharactersAbove255) {
    // 8-bit characters above 127 stay 8-bit.
    const CString latin = wide({'x', 0xE9, '%', '1'});
    // 0xE9 is 233 and fits in 8 bits, so neither input forces a wide result.
    const CString r1 = format(latin, {"y"});
    EXPECT_FALSE(r1.isWide());
    EXPECT_EQ(r1, wide({'x', 0xE9, 'y'}));

    // A 32-bit format character widens the result.
    const CString cjk = wide({'%', '1', 0x4E2D, '%', '%'});
    ASSERT_TRUE(cjk.isWide());
    const CString r2 = format(cjk, {"a"});
    EXPECT_TRUE(r2.isWide());
    EXPECT_EQ(r2, wide({'a', 0x4E2D, '%'}));

    // So does a 32-bit argument in an 8-bit format.
    const CString r3 = format("<%1>", {wide({0x1F600})});
    EXPECT_TRUE(r3.isWide());
    EXPECT_EQ(r3, wide({'<', 0x1F600, '>'}));

    // A 32-bit format whose '%' is followed by a wide character drops both.
    const CString r4 = format(wide({'a', '%', 0x4E2D, 'b'}), {});
    EXPECT_EQ(r4, CString("ab"));
}

}  // namespace
}  // namespace qor
