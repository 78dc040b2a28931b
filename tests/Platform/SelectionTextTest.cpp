/*
 * Checks the repair of ill-formed UTF-8 and the conversion between UTF-8 and Latin-1. Tables pair
 * input bytes with the exact bytes expected back. A last pass sends the non-zero byte values
 * through both conversions in turn.
 */
#include "Platform/SelectionText.h"

#include <string>

#include <gtest/gtest.h>

namespace qor::platform {
namespace {

// The three UTF-8 bytes of U+FFFD, the replacement character.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(SelectionText, IllFormedUTF8IsReplacedPerMaximalPart) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A maximal part is the longest run that could still begin a valid character, and each part
    // becomes one U+FFFD. E2 82 is a proper start, so it gives one; 80 can't follow E0, so E0 80
    // AF gives three.
    const Case cases[] = {
        {"", ""},
        {"plain ascii\n", "plain ascii\n"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\x80", kFFFD},                                 // stray continuation
        {"\xC0\xAF", kFFFD + kFFFD},                     // overlong '/': both bytes bad
        {"\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},         // overlong three-byte form
        {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},         // a surrogate
        {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
        {"\xF5", kFFFD},
        {"\xFF\xFE", kFFFD + kFFFD},
        {"\xE2\x82", kFFFD},                             // truncated at the end: one part
        {"\xE2\x82x", kFFFD + "x"},                      // truncated before an ASCII byte
        {"\xF0\x9F\x8E", kFFFD},
        {"\xF0\x9F\x8Ex\xF0\x9F\x8E\xB5", kFFFD + "x\xF0\x9F\x8E\xB5"},
    };
    for (const Case& c : cases) {
        // PrintToString escapes null and ill-formed bytes, which keeps the failure message
        // readable.
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(SelectionText::sanitiseUTF8(c.in), c.out);
    }
}

TEST(SelectionText, Latin1ConvertsBothWaysAndMarksWhatItLacks) {
    struct Case {
        std::string utf8;
        std::string latin1;
        bool roundTrips;
    };
    // A '?' no longer tells which character it replaced, so those rows are checked one way only.
    const Case cases[] = {
        {"abc", "abc", true},
        {"caf\xC3\xA9 \xC3\xBF \xC2\xA0", "caf\xE9 \xFF \xA0", true},
        {"\xE2\x82\xAC 5", "? 5", false},              // the euro sign is not Latin-1
        {"x\xF0\x9F\x8E\xB5y", "x?y", false},           // one '?' per character, not per byte
        {"bad \xC3", "bad ?", false},                  // ill-formed input first becomes U+FFFD
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(SelectionText::utf8ToLatin1(c.utf8), c.latin1);
        if (c.roundTrips) {
            EXPECT_EQ(SelectionText::latin1ToUTF8(c.latin1), c.utf8);
        }
    }
    std::string every;
    // Values from 0x80 up take two bytes each in UTF-8 and must shrink back to one.
    for (int c = 1; c < 256; ++c) every.push_back(static_cast<char>(c));
    EXPECT_EQ(SelectionText::utf8ToLatin1(SelectionText::latin1ToUTF8(every)), every);
}

}  // namespace
}  // namespace qor::platform
