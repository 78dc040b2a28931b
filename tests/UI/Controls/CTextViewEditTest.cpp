/*
 * Drives the text wrapper behind a CTextView with scripted keys and checks the text, caret,
 * selection, clipboard and undo states that come out. A script string passes through keys(), which
 * turns it into key records, and EditField::press() hands those straight to the wrapper's
 * handleKey(), not through the view's events. Text enters through fromUtf8() and is compared after
 * encodeUtf8(), so expected values are plain UTF-8 bytes. The clipboard outlives a single field,
 * so a test that pastes or reads it first puts its own content there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CClipboard.h"
#include "Platform/Clipboard.h"
#include "UI/CTextWrapper.h"
#include "UI/Controls/CTextView.h"
#include "UI/Controls/TextViewTestSupport.h"

namespace qor {
namespace {

using test::CTextViewTree;
using Strings = std::vector<std::string>;

// Walks the string by code point, not by byte, and writes one to four bytes for each. The ranges
// are tested from the smallest up, so each branch may rely on the value being too large for the
// one before.
std::string encodeUtf8(const CString& s) {
    std::string out;
    for (std::int32_t i = 0; i < s.length(); ++i) {
        const std::uint32_t c = static_cast<std::uint32_t>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For U+20AC the top four bits are 2, giving E2; the middle six are 02, giving 82; the
            // low six are 2C, giving AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // From 0x10000 on a fourth byte is needed: U+1D11E becomes F0 9D 84 9E, the bytes the
            // code point tests spell out.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Passes the byte count along with the pointer; it counts bytes and not characters, so "\xC4\x81"
// is sent with 2.
CString fromUtf8(const std::string& s) {
    CString out;
    out.assignUTF8(s.c_str(), static_cast<std::int32_t>(s.size()));
    return out;
}

// Reads the clipboard through CClipboard, the same class that the table uses to fill it, and
// returns UTF-8 for comparing.
std::string clipboard() {
    CString text;
    CClipboard::getText(text);
    return encodeUtf8(text);
}

// Keys of a script: text is typed character by character; "{name}" is a
// special key, "^" before it adds Ctrl and "+" adds Shift.
struct ScriptKey {
    // A code point for typed text, or one of the values in the table of keys() for a named key.
    std::int32_t code;
    bool ctrl;
    bool shift;
    // Tells a named key from a character with the same number: 0xE001 is Escape with the flag and
    // an ordinary private-use character without it.
    bool special;
};

// Turns a script into key records in one pass. A modifier waits until the next named key takes it,
// so "^{Z}" is Ctrl+Z and "+{Left}+{Left}" needs its plus twice. The characters '^', '+' and '{'
// always have this meaning here and can't be typed through a script.
std::vector<ScriptKey> keys(const std::string& script) {
    static const std::pair<const char*, std::int32_t> names[] = {
        {"Esc", 0xE001},  {"Del", 0xE003},   {"BS", 0xE004},   {"Tab", 0xE005},  {"Ret", 0xE006},
        {"Home", 0xE007}, {"End", 0xE008},   {"PgUp", 0xE009}, {"PgDn", 0xE00A}, {"Left", 0xE00B},
        {"Right", 0xE00C}, {"Up", 0xE00D},   {"Down", 0xE00E}, {"A", 0xE014},    {"X", 0xE015},
        {"C", 0xE016},    {"V", 0xE017},     {"Z", 0xE018},    {"Y", 0xE019},
    };
    std::vector<ScriptKey> out;
    // Decoded before the walk so that a multi-byte character in the script becomes one key record
    // instead of one per byte.
    const CString text = fromUtf8(script);
    bool ctrl = false;
    bool shift = false;
    for (std::int32_t i = 0; i < text.length(); ++i) {
        const std::int32_t c = text[i];
        if (c == '^') {
            ctrl = true;
        } else if (c == '+') {
            shift = true;
        } else if (c == '{') {
            const std::int32_t close = text.find("}", i);
            // Takes the name between the braces: for "{Esc}" at index 0 the closing brace is at 4,
            // so the length is 4 - 0 - 1 = 3.
            const std::string name = CString(text, i + 1, close - i - 1).c_str();
            std::int32_t code = 0;
            for (const auto& n : names) {
                if (name == n.first) code = n.second;
            }
            // Zero is no entry's code, so a misspelled key name shows up as a test failure that
            // prints the name.
            EXPECT_NE(code, 0) << name;
            out.push_back({code, ctrl, shift, true});
            // Modifiers hold for one named key only; without this reset a Ctrl would carry over to
            // later keys in the script.
            ctrl = shift = false;
            // Leaves the index on the closing brace, and the loop's own increment then steps past
            // it.
            i = close;
        } else {
            // Typed text goes out with no modifiers and does not use up a pending one.
            out.push_back({c, false, false, false});
        }
    }
    return out;
}

// An edit field: a text view that takes keys, its caret started.
struct EditField {
    // Builds the view from markup, then swaps its text for the start paragraphs. The caret ends up
    // behind the last character of the last paragraph with nothing selected, which is the starting
    // point the caret values in the tests count from.
    explicit EditField(const std::string& attrs = "", const Strings& start = {""})
        : tree("<ui:textview name=\"e\" placement=\"overlay\" width=\"150\" height=\"80\" "
               "font-name=\"shared::text-font\" text-alignment=\"left\" " + attrs + "/>",
               200, 100) {
        EXPECT_EQ(tree.loadText(), "");
        view = tree.text("e");
        tree.layout();
        w = view->getWrapper();
        w->clear();
        // Each start string becomes one paragraph, even with a line feed inside: "ab\ncd" stays a
        // single paragraph of two lines.
        for (const std::string& p : start) w->addParagraph(fromUtf8(p));
        w->layout();
        w->startCaret(false, false);
        // The index 1 << 20 lies far beyond the length of the start texts, the longest of which
        // has 1 << 17 characters, so the caret is placed at the end of the last paragraph.
        w->placeCaretAt(w->paragraphs.count - 1, 1 << 20, w->caret, false, true, false);
        w->collapseSelection(false);
    }
    // Feeds the whole script to the wrapper and returns true if at least one key asked to leave
    // the field. Keys after such a request are still delivered, because nothing here removes the
    // focus.
    bool press(const std::string& script) {
        bool left = false;
        for (const ScriptKey& k : keys(script)) {
            // Starts as false for each key, so one key's answer can't be mistaken for the next
            // one's.
            bool leave = false;
            w->handleKey(k.code, k.ctrl, k.shift, k.special, leave);
            left = left || leave;
        }
        return left;
    }
    Strings paragraphs() const {
        Strings out;
        for (const CTextWrapper::Paragraph* p : w->paragraphs) out.push_back(encodeUtf8(p->text));
        return out;
    }
    std::int32_t caretParagraph() { return w->paragraphOf(w->caret); }
    // Line feeds inside one paragraph come back as "\n". Once the selection spans paragraphs, they
    // are written as "[BR]" and the paragraphs are joined by "\r\n", as the two copy cases of the
    // table show.
    std::string selection() { return encodeUtf8(w->selectionText()); }

    // Owns the loaded tree; the two pointers below refer into it and are valid only as long as the
    // field exists.
    CTextViewTree tree;
    CTextView* view = nullptr;
    CTextWrapper* w = nullptr;
};

TEST(CTextViewEdit, EditingTable) {
    struct Case {
        const char* name;
        Strings start;
        // Attributes for the markup, or "accept=" followed by a raw character set that goes to the
        // wrapper directly.
        const char* attrs;
        const char* clipboardBefore;
        const char* script;
        Strings paragraphs;
        std::int32_t caretParagraph;
        // Counted in characters within the caret's paragraph, with a line feed as one: after
        // "{Left}^{Ret}" on "ab" the text is "a\nb" and the index is 2.
        std::int32_t caretIndex;
        const char* selection;
        const char* clipboardAfter;  // null: unchanged
    };
    // Undo works in steps that begin at a blank: "ab cd" goes back to "ab" with the caret at 2,
    // and a second undo finds nothing older. The paste cases depend on the accepted set: "1a2\n3"
    // gives "123" when only digits are allowed, since the line feed is refused too, but gives "12"
    // and "3" once the set includes it. With a maximum of 5, "abcd" takes only the x of "xyz" and
    // then refuses the typed q.
    const Case cases[] = {
        {"undo goes back to the last blank", {""}, "", "", "ab cd^{Z}", {"ab"}, 0, 2, "", nullptr},
        {"no snapshot before the first word", {""}, "", "", "ab cd^{Z}^{Z}", {"ab"}, 0, 2, "", nullptr},
        {"redo returns to the undone text", {""}, "", "", "ab cd^{Z}^{Y}", {"ab cd"}, 0, 5, "", nullptr},
        {"undo and redo alternate", {""}, "", "", "ab cd^{Z}^{Y}^{Z}^{Y}", {"ab cd"}, 0, 5, "", nullptr},
        {"an edit after undo drops redo", {""}, "", "", "ab cd^{Z}x^{Y}", {"abx"}, 0, 3, "", nullptr},
        {"max length cuts a paste", {"abcd"}, "max-paragraph-length=\"5\"", "xyz", "^{V}q", {"abcdx"}, 0, 5, "",
         nullptr},
        {"digits only", {""}, "accept-chars=\"0123456789\"", "1a2\n3", "a^{V}", {"123"}, 0, 3, "", nullptr},
        {"digits and line feed", {""}, "accept=0123456789\n", "1a2\n3", "^{V}", {"12", "3"}, 1, 1, "", nullptr},
        {"empty pieces are skipped", {""}, "", "a\n\nb", "^{V}", {"a", "b"}, 1, 1, "", nullptr},
        {"carriage returns go after the split", {""}, "", "x[BR]y\r\n\r\nz", "^{V}", {"x\ny", "", "z"}, 2, 1, "",
         nullptr},
        // A field that Return leaves holds one line: each break is a blank.
        {"one line: a line feed is a blank", {""}, "is-accept-enter=\"true\"", "AAA\nBBB", "^{V}", {"AAA BBB"}, 0, 7,
         "", nullptr},
        {"one line: CR LF, CR and [BR] are a blank each", {""}, "is-accept-enter=\"true\"", "a\r\nb\rc[BR]d\n\ne",
         "^{V}", {"a b c d  e"}, 0, 10, "", nullptr},
        {"one line: the maximum cuts the paste", {"ab"}, "is-accept-enter=\"true\" max-paragraph-length=\"5\"",
         "x\ny\nz", "^{V}", {"abx y"}, 0, 5, "", nullptr},
        {"copy inside a paragraph keeps its line feed", {"ab\ncd", "ef"}, "", "", "^{Home}+{Right}+{Right}+{Right}"
         "+{Right}+{Right}^{C}", {"ab\ncd", "ef"}, 0, 5, "ab\ncd", "ab\ncd"},
        {"copy across paragraphs", {"ab\ncd", "ef"}, "", "", "^{A}^{C}", {"ab\ncd", "ef"}, 0, 2,
         "ab[BR]cd\r\nef", "ab[BR]cd\r\nef"},
        {"ctrl+left from the end", {"ab cd"}, "", "", "^{Left}", {"ab cd"}, 0, 3, "", nullptr},
        {"ctrl+right from the start", {"ab cd"}, "", "", "{Home}^{Right}", {"ab cd"}, 0, 2, "", nullptr},
        {"shift selection then collapse", {"abcdef"}, "", "", "{Home}{Right}+{Right}+{Right}+{Right}",
         {"abcdef"}, 0, 4, "bcd", nullptr},
        {"left collapses", {"abcdef"}, "", "", "{Home}{Right}+{Right}+{Right}+{Right}{Left}", {"abcdef"}, 0, 3,
         "", nullptr},
        {"backspace joins paragraphs", {"ab", "cd"}, "", "", "{Home}{BS}", {"abcd"}, 0, 2, "", nullptr},
        {"delete at the end changes nothing", {"ab"}, "", "", "{Del}", {"ab"}, 0, 2, "", nullptr},
        {"ctrl+tab inserts four blanks", {"ab"}, "", "", "^{A}{Tab}", {"    "}, 0, 4, "", nullptr},
        {"return splits", {"abcd"}, "", "", "{Left}{Left}{Ret}", {"ab", "cd"}, 1, 0, "", nullptr},
        {"ctrl+return inserts a line feed", {"ab"}, "", "", "{Left}^{Ret}", {"a\nb"}, 0, 2, "", nullptr},
        {"typing replaces the selection", {"abc"}, "", "", "^{A}x", {"x"}, 0, 1, "", nullptr},
        {"cut", {"abc"}, "", "", "+{Left}+{Left}^{X}", {"a"}, 0, 1, "", "bc"},
        {"read-only ignores keys", {"abc"}, "is-read-only=\"true\"", "keep", "x^{A}^{C}{BS}", {"abc"}, 0, 3, "",
         "keep"},
        {"escape leaves the selection collapsed", {"abc"}, "", "", "+{Left}{Esc}", {"abc"}, 0, 2, "", nullptr},
        {"empty select all", {""}, "", "", "^{A}", {""}, 0, 0, "", nullptr},
        {"down on the last line ends it", {"ab cd"}, "", "", "{Home}{Down}", {"ab cd"}, 0, 5, "", nullptr},
        {"up on the first line starts it", {"ab cd"}, "", "", "{Up}", {"ab cd"}, 0, 0, "", nullptr},
        {"page down stops on the last line", {"abc", "d", "efg"}, "", "", "^{Home}{Right}{Right}{PgDn}",
         {"abc", "d", "efg"}, 2, 2, "", nullptr},
    };
    // Every case gets a fresh field, so no undo state, caret or accepted set reaches the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string attrs = c.attrs;
        // A search from the end that may only match at position 0 is a test for a prefix.
        const bool direct = attrs.rfind("accept=", 0) == 0;
        EditField f(direct ? "" : attrs, c.start);
        // This set contains a line feed, so it bypasses the attribute markup; 7 is the length of
        // "accept=".
        if (direct) f.w->setAcceptChars(fromUtf8(attrs.substr(7)));
        // Set for every case, even to an empty text, because the clipboard still holds what the
        // case before left there.
        CClipboard::setText(fromUtf8(c.clipboardBefore));
        f.press(c.script);
        EXPECT_EQ(f.paragraphs(), c.paragraphs);
        EXPECT_EQ(f.caretParagraph(), c.caretParagraph);
        EXPECT_EQ(f.w->caret.index, c.caretIndex);
        EXPECT_EQ(f.selection(), c.selection);
        // A null expectation means that the script must leave the clipboard as it was set above,
        // which also shows that keys such as undo or typing don't write to it.
        EXPECT_EQ(clipboard(), c.clipboardAfter ? c.clipboardAfter : c.clipboardBefore);
    }
}

// Typing neither leaves nor cancels. Escape does both: handleKey() reports the leave through its
// output flag, and the wrapper remembers the cancel in isCancelled.
TEST(CTextViewEdit, EscapeCancelsAndLeaves) {
    EditField f("", {"abc"});
    EXPECT_FALSE(f.press("x"));
    EXPECT_FALSE(f.w->isCancelled);
    EXPECT_TRUE(f.press("{Esc}"));
    EXPECT_TRUE(f.w->isCancelled);
}

TEST(CTextViewEdit, CodePointsFromTheSpecialRangeAndBeyondAreTypedAsCharacters) {
    // Without the special-key flag a code is a character: U+E001 is a
    // private-use character, not Escape, and a non-BMP character types.
    EditField f;
    // Calls handleKey() directly instead of using a script, so that the flag is visibly false for
    // a code that is also Escape's. The four characters take 2, 3, 4 and 3 bytes in UTF-8.
    for (std::int32_t c : {0xE9, 0x20AC, 0x1D11E, 0xE001}) {
        bool leave = false;
        f.w->handleKey(c, false, false, false, leave);
        EXPECT_FALSE(leave);
    }
    const std::string typed = "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xEE\x80\x81";
    EXPECT_EQ(f.paragraphs(), Strings{typed});
    EXPECT_EQ(f.w->caret.index, 4) << "the caret steps over code points";
    // Two steps left from 4 must give 2; a caret that moved by bytes or by UTF-16 units would end
    // elsewhere.
    f.press("{Left}{Left}");
    EXPECT_EQ(f.w->caret.index, 2);
    f.press("^{A}^{C}");
    EXPECT_EQ(clipboard(), typed) << "byte for byte";
    // Looks at the platform clipboard itself, past CClipboard, so that an encoding error made the
    // same way on writing and on reading can't cancel out.
    std::vector<unsigned char> bytes;
    for (const platform::ClipboardItem& item : platform::clipboardItems()) {
        for (const platform::ClipboardFlavour& flavour : item.flavours) {
            if (flavour.type == platform::kFlavourUTF8Text) bytes = flavour.data;
        }
    }
    // Trailing zero bytes are dropped before comparing, so the check doesn't depend on whether the
    // data has a terminator.
    std::string raw(bytes.begin(), bytes.end());
    while (!raw.empty() && raw.back() == '\0') raw.pop_back();
    EXPECT_EQ(raw, typed);
    // End gives up the selection left by Ctrl+A, so the paste appends: 4 characters become 8.
    // Without it the paste would replace the text with itself.
    f.press("{End}^{V}");
    EXPECT_EQ(f.paragraphs(), Strings{typed + typed});
    EXPECT_EQ(f.w->caret.index, 8);
    EXPECT_FALSE(f.w->isCharAccepted(0xD800)) << "surrogates are never characters";
    EXPECT_FALSE(f.w->isCharAccepted(0x110000));
}

TEST(CTextViewEdit, AcceptCharsTakesAnyCodePointButSurrogates) {
    EditField f;
    CString set;
    // 0xD834 is the first half of the UTF-16 pair for U+1D11E. Putting it into the set must not
    // make it acceptable, while the whole character is.
    for (std::int32_t c : {0x1D11E, 0xE001, 0x37, 0xD834}) set.appendCodePoint(c);
    f.w->setAcceptChars(set);
    for (std::int32_t c : {0x1D11E, 0xE001, 0x37}) EXPECT_TRUE(f.w->isCharAccepted(c)) << c;
    for (std::int32_t c : {0x38, 0xE002, 0xD834}) EXPECT_FALSE(f.w->isCharAccepted(c)) << c;
    // The 8 is missing from the set and is dropped; the character after it must still arrive.
    f.press("8\xF0\x9D\x84\x9E");
    EXPECT_EQ(f.paragraphs(), Strings{"\xF0\x9D\x84\x9E"});
}

TEST(CTextViewEdit, SnapshotsAreBoundedAndPasteIsCut) {
    EditField f;
    // Blanks are used because each one starts a new undo step, so 250 of them try to record 250
    // states and overrun the limit by 50.
    for (std::int32_t i = 0; i < CTextWrapper::kMaxSnapshots + 50; ++i) f.press(" ");
    EXPECT_EQ(f.w->snapshots.count, CTextWrapper::kMaxSnapshots);
    // The position counts from 0, so the newest snapshot is at the limit minus one.
    EXPECT_EQ(f.w->undoPosition, CTextWrapper::kMaxSnapshots - 1);
    f.press("^{Z}");
    EXPECT_EQ(f.paragraphs()[0].size(), static_cast<std::size_t>(CTextWrapper::kMaxSnapshots + 49));
    // Ten undos more than the limit, so the list surely runs out; the surplus ones must leave the
    // text alone.
    for (std::int32_t i = 0; i < CTextWrapper::kMaxSnapshots + 10; ++i) f.press("^{Z}");
    // 250 blanks kept the states of 50 to 249; the first undo recorded the
    // current text and dropped one more.
    EXPECT_EQ(f.paragraphs()[0].size(), static_cast<std::size_t>(51)) << "the oldest states were dropped";

    EditField g;
    // 1000 characters over the limit, in a fresh field, so the length of the result is exactly
    // what the paste let through.
    CClipboard::setText(CString(std::string(CTextWrapper::kMaxPasteChars + 1000, 'x').c_str()));
    g.press("^{V}");
    EXPECT_EQ(g.paragraphs()[0].size(), static_cast<std::size_t>(CTextWrapper::kMaxPasteChars));
}

// Each snapshot holds the whole text: repeated pastes of a full clipboard
// would keep hundreds of copies of a growing text. Here a long paragraph
// rides along while short edits go on in another one.
TEST(CTextViewEdit, SnapshotsAreBoundedInBytesAndUndoStillStepsBack) {
    std::string longText;  // two bytes each in UTF-8, four as held
    for (std::int32_t i = 0; i < (1 << 17); ++i) longText += "\xC4\x81";
    // The caret starts in the last paragraph, so the edits go to "a" while each snapshot still has
    // to carry the long text.
    EditField f("", {longText, "a"});
    // 1 << 17 characters at four bytes are 524288 bytes, the share of the long text in every
    // snapshot.
    const std::int64_t each = std::int64_t{4} << 17;
    // Far below kMaxSnapshots, so if states are dropped here, it is the byte limit that dropped
    // them and not the count.
    constexpr std::int32_t kEdits = 12;
    for (std::int32_t i = 0; i < kEdits; ++i) f.press(" ");
    std::int64_t sum = 0;
    // Adds the sizes up afresh to show that the running total stayed right while old snapshots
    // were removed.
    for (const CTextWrapper::Snapshot* s : f.w->snapshots) sum += s->bytes;
    EXPECT_EQ(f.w->snapshotBytes, sum);
    EXPECT_LE(f.w->snapshotBytes, CTextWrapper::kMaxSnapshotBytes);
    // Each state holds the long text and the short one, at most kEdits + 1 characters.
    EXPECT_EQ(f.w->snapshots.count, static_cast<std::int32_t>(CTextWrapper::kMaxSnapshotBytes / (each + kEdits + 1)))
        << "the oldest states went";

    f.press("^{Z}");
    // One undo takes back one blank, so 11 of the 12 remain behind the "a".
    EXPECT_EQ(f.paragraphs()[1], "a" + std::string(kEdits - 1, ' '));
    EXPECT_LE(f.w->snapshotBytes, CTextWrapper::kMaxSnapshotBytes) << "the undo's own record counts too";
    f.press("^{Y}");
    EXPECT_EQ(f.paragraphs()[1], "a" + std::string(kEdits, ' '));
    // The long paragraph must survive an undo and a redo at its full byte length, although no key
    // touched it.
    EXPECT_EQ(f.paragraphs()[0].size(), longText.size());
}

// A selection over several lines is drawn as three rectangles: the rest of the first line, the
// full block between, and the start of the last line.
TEST(CTextViewEdit, SelectionRectanglesCoverThreeParts) {
    EditField f("", {"abc", "d", "efgh"});
    // The anchor is set behind the a. Two steps down pass "d" and reach "efgh", and the last step
    // right puts the end behind the f.
    f.press("^{Home}{Right}+{Down}+{Down}+{Right}");
    const CViewRect* r = f.w->selectionRects;
    const CTextWrapper::Line& first = *f.w->paragraphs[0]->lines[0];
    const CTextWrapper::Line& last = *f.w->paragraphs[2]->lines[0];
    EXPECT_DOUBLE_EQ(r[0].x, f.w->selectionAnchor.x);
    // The first part runs from the anchor to the right edge of the available width, not just to
    // the end of the text.
    EXPECT_DOUBLE_EQ(r[0].w, f.w->availableWidth - r[0].x);
    EXPECT_DOUBLE_EQ(r[1].y, first.top + first.height);
    // The middle part fills the space from the bottom of the first line to the top of the last,
    // leaving neither a gap nor an overlap.
    EXPECT_DOUBLE_EQ(r[1].h, last.top - (first.top + first.height));
    EXPECT_DOUBLE_EQ(r[2].y, last.top);
    // The last part reaches one unit past the x of the selection's end.
    EXPECT_DOUBLE_EQ(r[2].w, f.w->selectionEnd.x + 1);
    EXPECT_EQ(f.selection(), "bc\r\nd\r\nef");
}

}  // namespace
}  // namespace qor
