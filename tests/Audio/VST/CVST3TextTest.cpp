// Framework text into the SDK's 16-bit texts: what a host shows as a
// parameter's value text.
#include "Audio/VST/CVST3Text.h"

#include <string>

#include <gtest/gtest.h>

namespace qor {
namespace {

using Steinberg::Vst::TChar;

CString wide(std::initializer_list<std::int32_t> codePoints) {
    CString text;
    for (std::int32_t c : codePoints) text.appendCodePoint(c);
    return text;
}

TEST(CVST3Text, CharactersGoOutAsUtf16AndFitTheBuffer) {
    struct CCase {
        const char* what;
        CString text;
        std::int32_t units;
        std::u16string expected;
    } cases[] = {
        {"8-bit", CString("4.0"), 128, u"4.0"},
        {"Latin-1 of an 8-bit text", CString("\xB5s"), 128, u"\u00B5s"},
        {"infinity, not its low byte", wide({0x221E}), 128, u"\u221E"},
        {"beyond the BMP as a pair", wide({'a', 0x1F3B5}), 128, u"a\U0001F3B5"},
        {"a pair that does not fit is left out", wide({'a', 0x1F3B5}), 3, u"a"},
        {"cut to the buffer", CString("abcdef"), 4, u"abc"},
        {"a surrogate code point", wide({0xD800, 'x'}), 128, u"\uFFFDx"},
    };
    // The units include the terminator, so 4 units hold "abc". U+1F3B5 takes two units, D83C DFB5:
    // after 'a' and with the terminator it needs 4, so at 3 units the pair is dropped whole rather
    // than split.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        TChar out[128];
        CVST3Text::copyOut(c.text, out, c.units);
        // The buffer starts uninitialized, so this comparison also relies on copyOut ending the
        // text with a zero.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), c.expected);
    }
}

TEST(CVST3Text, InfinityComesBackAsOneCharacter) {
    TChar out[8];
    CVST3Text::copyOut(wide({0x221E}), out, 8);
    const CString back = CVST3Text::copyIn(out, 8);
    // The buffer has 8 units, but copyIn must stop at the terminator after the first one.
    ASSERT_EQ(back.length(), 1);
    EXPECT_EQ(back[0], 0x221E);
}

}  // namespace
}  // namespace qor
