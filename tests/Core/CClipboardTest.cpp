/*
 * Checks text going to and coming from the platform clipboard, which the tests fill directly with
 * items and typed flavours. Reading walks the items in order and, within an item, the flavours in
 * order, and decodes the first text it can get. Writing replaces the whole contents with one UTF-8
 * item. The clipboard is shared state, so each test clears it before and after use.
 */
#include "Core/CClipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"
#include "Platform/Clipboard.h"

namespace qor {
namespace {

using Data = std::vector<unsigned char>;

Data bytes(const std::string& s) { return Data(s.begin(), s.end()); }

// Compares characters as numbers, so that a surrogate pair or a Latin-1 byte shows up unchanged.
std::vector<std::int32_t> charsOf(const CString& s) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < s.length(); ++i) out.push_back(s[i]);
    return out;
}

struct Flavour {
    std::uint32_t item;
    std::string type;
    Data data;
    bool available = true;
};

TEST(CClipboard, TakesTheFirstTextFlavourOfTheFirstItemThatHasOne) {
    struct Case {
        const char* what;
        std::vector<Flavour> flavours;
        std::vector<std::int32_t> text;
    };
    // Little-endian units: AC 20 is 0x20AC, and 3D D8 00 DE is the surrogate pair 0xD83D 0xDE00,
    // which stays two characters in the result.
    const Data utf16 = {'h', 0, 'i', 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE};
    const std::vector<Case> cases = {
        {"an empty clipboard", {}, {}},
        {"UTF-16 before UTF-8 in the item", {{1, "public.utf16-plain-text", utf16}, {1, "public.utf8-plain-text", bytes("utf8")}},
         {'h', 'i', 0x20AC, 0xD83D, 0xDE00}},
        {"UTF-8 before UTF-16 in the item", {{1, "public.utf8-plain-text", bytes("\xC3\xA9t\xC3\xA9")}, {1, "public.utf16-plain-text", utf16}},
         {0xE9, 't', 0xE9}},
        {"plain text is taken byte by byte", {{1, "public.plain-text", bytes("caf\xE9")}}, {'c', 'a', 'f', 0xE9}},
        {"other kinds are passed over", {{1, "public.png", bytes("PNG")}, {1, "public.utf8-plain-text", bytes("ok")}}, {'o', 'k'}},
        {"a later item when the first has no text", {{1, "public.png", bytes("PNG")}, {2, "public.plain-text", bytes("two")}},
         {'t', 'w', 'o'}},
        {"a flavour that cannot be delivered gives way to the next", {{1, "public.utf16-plain-text", utf16, false}, {1, "public.utf8-plain-text", bytes("next")}},
         {'n', 'e', 'x', 't'}},
        {"an odd last UTF-16 byte is dropped", {{1, "public.utf16-plain-text", Data{'a', 0, 'b'}}}, {'a'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::clipboardClear();
        for (const Flavour& f : c.flavours) platform::clipboardPutFlavour(f.item, f.type, f.data, f.available);
        // The old text must be replaced even when nothing is found: the empty clipboard expects an
        // empty result.
        CString text("stale");
        CClipboard::getText(text);
        EXPECT_EQ(charsOf(text), c.text);
    }
    platform::clipboardClear();
}

TEST(CClipboard, SetTextPutsOneUTF8ItemInPlaceOfEverything) {
    platform::clipboardClear();
    // An item with another id and type, which setText must remove rather than add to.
    platform::clipboardPutFlavour(7, "public.utf16-plain-text", Data{'x', 0});
    CString text;
    text.assignUTF8("\xE2\x82\xAC 5 \xC3\xA9");
    CClipboard::setText(text);
    const auto items = platform::clipboardItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 1u);
    ASSERT_EQ(items[0].flavours.size(), 1u);
    EXPECT_EQ(items[0].flavours[0].type, "public.utf8-plain-text");
    EXPECT_EQ(items[0].flavours[0].data, bytes("\xE2\x82\xAC 5 \xC3\xA9")) << "no terminating NUL";
    CString back;
    CClipboard::getText(back);
    EXPECT_TRUE(back == text);

    CClipboard::setText(CString::empty);
    CClipboard::getText(back);
    EXPECT_TRUE(back.isEmpty());
    platform::clipboardClear();
}

}  // namespace
}  // namespace qor
