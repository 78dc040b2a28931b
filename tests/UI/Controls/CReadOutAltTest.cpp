#include "UI/Controls/CReadOutAlt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CClipboard.h"
#include "Core/CSharedAttribute.h"
#include "Other/InterfaceClientTestSupport.h"
#include "UI/CUIParam.h"
#include "UI/UIParamTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/TextViewTestSupport.h"

namespace qor {
namespace {

using test::CEventRecorder;
using test::CFocusWindow;
using test::errorText;
using Strings = std::vector<std::string>;
using test::Lines;

// Records the popups it is asked to open or close instead of opening them.
class CPopupReadOutAlt : public CReadOutAlt {
public:
    static CObject* create() { return new CPopupReadOutAlt; }
    CError* onPopupToggle(CAttrMap& args) override {
        std::string line = args.count() == 0 ? "close" : std::string(args.getString("popup-tag").c_str());
        if (args.count() != 0) {
            line += " " + std::to_string(args.getInt("is-popup-toggle-always-create"));
            line += " " + std::string(args.getString("window-alignment").c_str());
            const CString name("kb-", CString::fromInt(++opened));
            setLocalPopupName(&name);
        }
        toggles.push_back(line);
        return nullptr;
    }
    Strings toggles;
    std::int32_t opened = 0;
};

void registerReadOutAlt() {
    const CCreatorTableEntry entries[] = {
        {"ui:readout-alt", &CReadOutAlt::create, &CReadOutAlt::initHandlerTable},
        {"test:popup-readout-alt", &CPopupReadOutAlt::create, &CReadOutAlt::initHandlerTable},
    };
    test::registerTextCreators(entries, static_cast<std::int32_t>(std::size(entries)));
}

// The test font: ascent 7, descent 2; advance 5.5 (blank 3), so at scale 1
// every character but the last adds 5 and the last 6.
std::string document(const std::string& body, const std::string& settings) {
    return "<document><test:group name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
           "<test:palette name=\"palette\"/><ui:global-settings name=\"global-settings\" " + settings +
           "/></test:group><test:view name=\"win\" is-root-view=\"true\" window=\"win.fw\" width=\"300\" height=\"200\">"
           "<test:focus-window name=\"fw\"/><test:event-recorder name=\"rec\"/>" + body + "</test:view></document>";
}

std::string altField(const std::string& name, const std::string& attrs, const char* tag = "ui:readout-alt") {
    return std::string("<") + tag + " name=\"" + name + "\" placement=\"inline\" width=\"40\" height=\"12\" "
           "font-name=\"shared::text-font\" " + attrs + "/>";
}

struct KeyPress {
    std::int32_t code;
    bool shift = false;
    bool ctrl = false;
};

constexpr std::int32_t kEscape = 0xE001, kDelete = 0xE003, kBackspace = 0xE004, kTab = 0xE005, kReturn = 0xE006,
                       kHome = 0xE007, kEnd = 0xE008, kLeft = 0xE00B, kRight = 0xE00C, kSelectAll = 0xE014,
                       kCut = 0xE015, kCopy = 0xE016, kPaste = 0xE017, kUndo = 0xE018, kRedo = 0xE019;

std::vector<KeyPress> typed(const std::string& text) {
    std::vector<KeyPress> keys;
    for (char c : text) keys.push_back({static_cast<unsigned char>(c)});
    return keys;
}

std::vector<KeyPress> operator+(std::vector<KeyPress> a, const std::vector<KeyPress>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ReadOutAltFixture {
    explicit ReadOutAltFixture(const std::string& body, const std::string& settings = "")
        : tree(document(body, settings), nullptr, [] {
              test::registerViewCreators();
              test::registerTextViewCreators();
              registerReadOutAlt();
              EXPECT_EQ(test::loadTextResources(), "");
          }) {
        EXPECT_EQ(tree.loadText(), "");
        window = dynamic_cast<CFocusWindow*>(tree.root->findObject("win.fw"));
        recorder = dynamic_cast<CEventRecorder*>(tree.root->findObject("win.rec"));
        tree.layout();
    }
    CReadOutAlt* at(const std::string& name) {
        return dynamic_cast<CReadOutAlt*>(tree.root->findObject(("win." + name).c_str()));
    }
    std::string focus(const std::string& name, bool tab = false) {
        CAttrMap args;
        args.setInt("is-tab", tab ? 1 : 0);
        return errorText(at(name)->runEvent("focus", args));
    }
    std::string blur(const std::string& name) { return errorText(at(name)->runEvent("blur")); }
    std::string press(const std::string& name, const std::vector<KeyPress>& keys) {
        for (const KeyPress& k : keys) {
            CAttrMap args;
            args.setInt("keycode", k.code);
            args.setInt("is-shift", k.shift ? 1 : 0);
            args.setInt("is-ctrl", k.ctrl ? 1 : 0);
            if (std::string e = errorText(at(name)->runEvent("key-press", args)); !e.empty()) return e;
        }
        return "";
    }
    std::string mouse(const std::string& name, const char* event, double x, bool dbl = false) {
        CAttrMap args;
        args.setDouble("x", x);
        args.setInt("is-double-click", dbl ? 1 : 0);
        return errorText(at(name)->runEvent(event, args));
    }
    test::CViewTree tree;
    CFocusWindow* window = nullptr;
    CEventRecorder* recorder = nullptr;
};

std::string shownText(CReadOutAlt* r) { return r->getEditText().narrowCopy().c_str(); }

// (caret, anchor, end)
std::vector<std::int32_t> marks(CReadOutAlt* r) { return {r->getCaret(), r->getSelectionAnchor(), r->getSelectionEnd()}; }

TEST(CReadOutAltEdit, KeySequences) {
    struct Case {
        const char* name;
        const char* attrs;
        std::vector<KeyPress> keys;
        const char* text;
        std::vector<std::int32_t> marks;
    };
    const char* words = R"(title="abc def" word-break-chars=" ")";
    const std::vector<Case> cases = {
        {"ctrl+backspace takes the last word", words, {{kEnd}, {kBackspace, false, true}}, "abc ", {4, -1, -1}},
        {"ctrl+left from a word start", words, {{kEnd}, {kLeft}, {kLeft}, {kLeft}, {kLeft, false, true}}, "abc def", {0, -1, -1}},
        {"ctrl+right to the next word", words, {{kHome}, {kRight, false, true}}, "abc def", {4, -1, -1}},
        {"ctrl+right past the last word", words, {{kHome}, {kRight, false, true}, {kRight, false, true}}, "abc def", {7, -1, -1}},
        {"ctrl+delete to the next word", words, {{kHome}, {kDelete, false, true}}, "def", {0, -1, -1}},
        {"no breaks: one word", R"(title="abc def")", {{kEnd}, {kLeft, false, true}}, "abc def", {0, -1, -1}},
        {"shift extends from the caret", R"(title="abcd")", {{kHome}, {kRight, true}, {kRight, true}}, "abcd", {2, 0, 2}},
        {"left collapses to the start", R"(title="abcd")", {{kHome}, {kRight, true}, {kRight, true}, {kLeft}}, "abcd", {0, -1, -1}},
        {"right collapses to the end", R"(title="abcd")", {{kEnd}, {kLeft, true}, {kLeft, true}, {kRight}}, "abcd", {4, -1, -1}},
        {"left stops at 0", R"(title="ab")", {{kHome}, {kLeft}}, "ab", {0, -1, -1}},
        {"select all, then type", R"(title="abcd")", typed("x") + std::vector<KeyPress>{{kSelectAll}} + typed("yz"), "yz", {2, -1, -1}},
        {"backspace removes a selection", R"(title="abcd")", {{kHome}, {kRight}, {kRight, true}, {kRight, true}, {kBackspace}}, "ad", {1, -1, -1}},
        {"delete removes a selection", R"(title="abcd")", {{kEnd}, {kLeft, true}, {kDelete}}, "abc", {3, -1, -1}},
        {"backspace at 0 does nothing", R"(title="ab")", {{kHome}, {kBackspace}}, "ab", {0, -1, -1}},
        {"delete in the middle", R"(title="abc")", {{kHome}, {kRight}, {kDelete}}, "ac", {1, -1, -1}},
        {"delete at the end does nothing", R"(title="abc")", {{kEnd}, {kDelete}}, "abc", {3, -1, -1}},
        {"typing without a caret types at the end", R"(title="ab")", typed("c"), "abc", {3, -1, -1}},
        {"accepted characters only", R"(accept-chars="0123456789.")", typed("1a2.b"), "12.", {3, -1, -1}},
        {"full field refuses a character", R"(title="abc" max-paragraph-length="3")", std::vector<KeyPress>{{kHome}} + typed("x"), "abc", {0, -1, -1}},
        {"a replaced selection is room", R"(title="abc" max-paragraph-length="3")",
         std::vector<KeyPress>{{kHome}, {kRight}, {kRight, true}} + typed("x"), "axc", {2, -1, -1}},
        {"undo and redo of two words", R"(word-break-chars=" ")", typed("abc def") + std::vector<KeyPress>{{kUndo}}, "abc ", {4, -1, -1}},
        {"second undo: the text at focus", R"(word-break-chars=" ")", typed("abc def") + std::vector<KeyPress>{{kUndo}, {kUndo}}, "", {0, -1, -1}},
        {"undo beyond the start stays", R"(word-break-chars=" ")", typed("abc def") + std::vector<KeyPress>{{kUndo}, {kUndo}, {kUndo}}, "", {0, -1, -1}},
        {"redo goes forward", R"(word-break-chars=" ")", typed("abc def") + std::vector<KeyPress>{{kUndo}, {kUndo}, {kRedo}}, "abc ", {4, -1, -1}},
        {"redo to the end", R"(word-break-chars=" ")",
         typed("abc def") + std::vector<KeyPress>{{kUndo}, {kUndo}, {kRedo}, {kRedo}}, "abc def", {7, -1, -1}},
        {"ctrl+backspace is its own undo step", R"(title="ab cd" word-break-chars=" ")",
         {{kEnd}, {kBackspace, false, true}, {kUndo}}, "ab cd", {5, -1, -1}},
        {"unknown special keys do nothing", R"(title="ab")", {{kEnd}, {0xE010}, {0xE002}}, "ab", {2, -1, -1}},
        {"codes above the character range are no characters", R"(title="ab")", {{kEnd}, {0xE000}}, "ab", {2, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOutAltFixture f(altField("e", c.attrs));
        CReadOutAlt* e = f.at("e");
        ASSERT_EQ(f.focus("e"), "");
        EXPECT_EQ(f.press("e", c.keys), "");
        EXPECT_EQ(shownText(e), c.text);
        EXPECT_EQ(marks(e), c.marks);
    }
}

TEST(CReadOutAltEdit, ForwardDeleteWithoutACaretDoesNothing) {
    ReadOutAltFixture f(altField("e", R"(title="abc")"));
    CReadOutAlt* e = f.at("e");
    ASSERT_EQ(e->getCaret(), -1);
    EXPECT_EQ(f.press("e", {{kDelete}}), "") << "unfocused: the caret stays at -1";
    EXPECT_EQ(shownText(e), "abc");
}

TEST(CReadOutAltEdit, ClipboardKeysAndEvents) {
    ReadOutAltFixture f(altField("e", R"(title="abcd" max-paragraph-length="4")"));
    CReadOutAlt* e = f.at("e");
    ASSERT_EQ(f.focus("e"), "");
    CClipboard::setText("none");
    EXPECT_EQ(f.press("e", {{kEnd}, {kCopy}, {kCut}}), "");
    CString clip;
    CClipboard::getText(clip);
    EXPECT_EQ(std::string(clip.c_str()), "none") << "copy and cut need a selection";

    EXPECT_EQ(f.press("e", {{kLeft, true}, {kLeft, true}, {kCut}}), "");
    CClipboard::getText(clip);
    EXPECT_EQ(std::string(clip.c_str()), "cd");
    EXPECT_EQ(shownText(e), "ab");
    EXPECT_EQ(marks(e), (std::vector<std::int32_t>{2, -1, -1}));

    // Room for two: the paste is cut to it and the text after the caret stays.
    CClipboard::setText("xyz");
    EXPECT_EQ(f.press("e", {{kHome}, {kRight}, {kPaste}}), "");
    EXPECT_EQ(shownText(e), "axyb");
    EXPECT_EQ(e->getCaret(), 3);
    EXPECT_EQ(f.press("e", {{kUndo}}), "");
    EXPECT_EQ(shownText(e), "ab") << "the paste is one undo step";

    EXPECT_EQ(f.press("e", {{kSelectAll}, {kCopy}}), "");
    CClipboard::getText(clip);
    EXPECT_EQ(std::string(clip.c_str()), "ab");

    // The events: copy takes everything, paste replaces everything.
    CClipboard::setText("");
    ASSERT_EQ(errorText(e->runEvent("copy")), "");
    CClipboard::getText(clip);
    EXPECT_EQ(std::string(clip.c_str()), "ab");
    CClipboard::setText("pasted text");
    ASSERT_EQ(errorText(e->runEvent("paste")), "");
    EXPECT_EQ(shownText(e), "past") << "cut to the maximum length";
    EXPECT_EQ(marks(e), (std::vector<std::int32_t>{-1, -1, -1}));
}

// A one-line field: a pasted line break or tab becomes one blank, CR LF
// included, and the breaks that end the text go; where blanks are not
// accepted they go.
TEST(CReadOutAltEdit, ALineBreakArrivesAsOneBlank) {
    struct Case {
        const char* what;
        const char* attrs;
        const char* clipboard;
        bool byEvent;  // the "paste" event, else Control+V
        const char* shown;
    };
    const Case cases[] = {
        {"Control+V, LF", "", "AAA\nBBB", false, "AAA BBB"},
        {"Control+V, CR LF and CR", "", "a\r\nb\rc", false, "a b c"},
        // The break that ends a copied line adds nothing; a tab is a blank.
        {"paste event, a trailing LF", "", "-12\n", true, "-12"},
        {"Control+V, a tab", "", "a\tb", false, "a b"},
        {"blanks not accepted", R"(accept-chars="0123456789")", "12\n34", false, "1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadOutAltFixture f(altField("e", std::string(R"(title="")") + " " + c.attrs));
        CReadOutAlt* e = f.at("e");
        ASSERT_EQ(f.focus("e"), "");
        CClipboard::setText(c.clipboard);
        if (c.byEvent) {
            ASSERT_EQ(errorText(e->runEvent("paste")), "");
        } else {
            EXPECT_EQ(f.press("e", {{kPaste}}), "");
        }
        EXPECT_EQ(shownText(e), c.shown);
    }
}

TEST(CReadOutAltEdit, EscapeRestoresTheTextOfTheFirstKeyAndLeavesWithoutAnEvent) {
    ReadOutAltFixture f(altField("e", R"(title="abc")"));
    CReadOutAlt* e = f.at("e");
    f.recorder->listenObject(e->getFullName(), "editbox-text-changed", "record");
    ASSERT_EQ(f.focus("e"), "");
    EXPECT_EQ(f.press("e", typed("xy") + std::vector<KeyPress>{{kBackspace}} + typed("z")), "");
    EXPECT_EQ(shownText(e), "abcxz");
    EXPECT_EQ(f.press("e", {{kEscape}}), "");
    EXPECT_EQ(shownText(e), "abc");
    EXPECT_EQ(f.window->focusLosses, 1);
    EXPECT_EQ(f.window->keyFocusHoldUntil, 0.0) << "the loss is never held";
    EXPECT_EQ(f.blur("e"), "");
    EXPECT_TRUE(f.recorder->records.empty());
    EXPECT_EQ(std::string(e->getAttrString("title").c_str()), "abc");
}

TEST(CReadOutAltFocus, ReturnCommitsOnceAndAnUnchangedTextEmitsNothing) {
    ReadOutAltFixture f(altField("e", R"(title="12")"));
    CReadOutAlt* e = f.at("e");
    f.recorder->listenObject(e->getFullName(), "editbox-text-changed", "record");
    ASSERT_EQ(f.focus("e"), "");
    EXPECT_EQ(f.press("e", typed("3") + std::vector<KeyPress>{{kReturn}}), "");
    EXPECT_EQ(f.window->focusLosses, 1);
    EXPECT_EQ(f.blur("e"), "");
    ASSERT_EQ(f.recorder->records.size(), 1u);
    EXPECT_EQ(f.recorder->records[0]["text"], "123");
    EXPECT_EQ(f.recorder->records[0]["paragraph-index"], "0");
    EXPECT_EQ(f.recorder->records[0]["is-cancelled"], "0");
    EXPECT_EQ(std::string(e->getAttrString("title").c_str()), "123");
    EXPECT_EQ(e->getCaret(), -1);

    ASSERT_EQ(f.focus("e"), "");
    EXPECT_EQ(f.press("e", typed("4") + std::vector<KeyPress>{{kBackspace}}), "");
    EXPECT_EQ(f.blur("e"), "");
    EXPECT_EQ(f.recorder->records.size(), 1u) << "back to the text at focus";
}

TEST(CReadOutAltFocus, FocusStartsANewHistoryAndFollowsTheCursorTimer) {
    ReadOutAltFixture f(altField("e", R"(title="ab")") +
              R"(<test:group name="window-renderer"><test:group name="cursor-timer"/></test:group>)");
    CReadOutAlt* e = f.at("e");
    CObject* timer = f.tree.root->findObject("win.window-renderer.cursor-timer");
    ASSERT_NE(timer, nullptr);
    const auto tick = [&] { ASSERT_EQ(errorText(timer->emitEvent("tick", false)), ""); };
    ASSERT_EQ(f.focus("e", true), "");
    EXPECT_EQ(marks(e), (std::vector<std::int32_t>{2, 0, 2})) << "a tab selects everything";
    EXPECT_EQ(f.press("e", typed("x") + std::vector<KeyPress>{{kReturn}}), "");
    EXPECT_EQ(f.blur("e"), "");
    ASSERT_EQ(f.focus("e"), "");
    EXPECT_EQ(f.press("e", {{kUndo}, {kUndo}}), "");
    EXPECT_EQ(shownText(e), "x") << "undo never reaches an earlier edit";

    // Blinks on the window's timer; a caret move holds it on for one tick.
    ASSERT_TRUE(e->isCaretVisible());
    tick();
    EXPECT_TRUE(e->isCaretVisible());
    tick();
    EXPECT_FALSE(e->isCaretVisible());
    tick();
    EXPECT_TRUE(e->isCaretVisible());
    tick();
    EXPECT_FALSE(e->isCaretVisible());
    EXPECT_EQ(f.blur("e"), "");
    EXPECT_TRUE(e->isCaretVisible()) << "the caret's removal shows it again";
    tick();
    tick();
    EXPECT_TRUE(e->isCaretVisible()) << "no blinking without the focus";
}

TEST(CReadOutAltMouse, ClicksDragsAndDoubleClicks) {
    // "abc" has its caret stops at 0, 5, 10 and 16.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, double>> events;  // event, x; "dbl" for a double click
        std::vector<std::int32_t> marks;
    };
    const std::vector<Case> cases = {
        {"left of the text", {{"mouse-press", -4}}, {0, 0, 0}},
        {"left 60 per cent: before", {{"mouse-press", 2.9}}, {0, 0, 0}},
        {"right 40 per cent: after", {{"mouse-press", 3}}, {1, 1, 1}},
        {"last character, right part", {{"mouse-press", 13.6}}, {3, 3, 3}},
        {"last character, left part", {{"mouse-press", 13.5}}, {2, 2, 2}},
        {"past the end", {{"mouse-press", 30}}, {3, 3, 3}},
        {"drag selects", {{"mouse-press", 4}, {"mouse-move", 14}}, {3, 1, 3}},
        {"drag back", {{"mouse-press", 14}, {"mouse-move", 1}}, {0, 3, 0}},
        {"no drag after the release", {{"mouse-press", 4}, {"mouse-release", 0}, {"mouse-move", 14}}, {1, 1, 1}},
        {"double click selects all", {{"mouse-press", 4}, {"dbl", 4}}, {3, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadOutAltFixture f(altField("e", R"(title="abc")"));
        ASSERT_EQ(f.focus("e"), "");
        for (const auto& [event, x] : c.events) {
            const bool dbl = std::string(event) == "dbl";
            EXPECT_EQ(f.mouse("e", dbl ? "mouse-press" : event, x, dbl), "");
        }
        EXPECT_EQ(marks(f.at("e")), c.marks);
    }
}

TEST(CReadOutAltMouse, TheClickThatFocusesWithSelectAllKeepsTheSelectionUntilItsRelease) {
    ReadOutAltFixture f(altField("e", R"(title="abc" is-select-all-on-focus="true")"));
    CReadOutAlt* e = f.at("e");
    ASSERT_EQ(f.focus("e"), "");
    const std::vector<std::int32_t> all{3, 0, 3};
    EXPECT_EQ(marks(e), all);
    EXPECT_EQ(f.mouse("e", "mouse-press", 4), "");
    EXPECT_EQ(f.mouse("e", "mouse-move", 8), "");
    EXPECT_EQ(marks(e), all);
    EXPECT_EQ(f.mouse("e", "mouse-release", 8), "");
    EXPECT_EQ(f.mouse("e", "mouse-press", 4), "");
    EXPECT_EQ(marks(e), (std::vector<std::int32_t>{1, 1, 1}));
}

TEST(CReadOutAltMouse, APressStartsANewUndoStep) {
    ReadOutAltFixture f(altField("e", ""));
    CReadOutAlt* e = f.at("e");
    ASSERT_EQ(f.focus("e"), "");
    EXPECT_EQ(f.press("e", typed("ab")), "");
    EXPECT_EQ(f.mouse("e", "mouse-press", 100), "");
    EXPECT_EQ(f.press("e", typed("cd") + std::vector<KeyPress>{{kUndo}}), "");
    EXPECT_EQ(shownText(e), "ab");
}

TEST(CReadOutAltTabGroup, TabSkipsTheDisabledMiddleFieldBothWays) {
    const std::string group = R"(tab-group="g.1#2" value-list-manual-tag="ui:value-list-manual")";
    ReadOutAltFixture f(altField("a", group) + altField("b", group + R"( is-disabled="true")") + altField("c", group));
    CValueList* list = dynamic_cast<CValueList*>(f.tree.root->findObject("win.tab-group-value-list-g--1--2"));
    ASSERT_NE(list, nullptr);
    Strings names;
    for (const CString* item : list->texts) names.emplace_back(item->c_str());
    EXPECT_EQ(names, (Strings{"win.a", "win.b", "win.c"}));
    struct Case {
        const char* from;
        bool backwards;
        const char* to;
    };
    const Case cases[] = {{"a", false, "win.c"}, {"c", false, "win.a"}, {"a", true, "win.c"}, {"c", true, "win.a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.backwards ? " back" : ""));
        f.window->requests.clear();
        f.window->tabs.clear();
        EXPECT_EQ(f.press(c.from, {{kTab, c.backwards}}), "");
        EXPECT_EQ(f.window->requests, Strings{c.to});
        EXPECT_EQ(f.window->tabs, std::vector<std::int32_t>{1});
    }
    f.at("c")->release();
    names.clear();
    for (const CString* item : list->texts) names.emplace_back(item->c_str());
    EXPECT_EQ(names, (Strings{"win.a", "win.b"})) << "a detached field leaves its group";
}

TEST(CReadOutAltKeyboard, OnScreenKeys) {
    ReadOutAltFixture f(altField("e", "") + "<test:group name=\"caps\" is-active=\"0\"/>");
    CReadOutAlt* e = f.at("e");
    CObject* caps = f.tree.root->findObject("win.caps");
    ASSERT_NE(caps, nullptr);
    ASSERT_EQ(f.focus("e"), "");
    const auto key = [&](const char* name) {
        CAttrMap args;
        args.setString("key", name);
        args.setString("caps-button", caps->getFullName());
        return errorText(e->runEvent("virtual-keyboard-press", args));
    };
    EXPECT_EQ(key("A"), "");
    EXPECT_EQ(key("b"), "");
    EXPECT_EQ(key("CAPS"), "");
    EXPECT_EQ(caps->getAttrInt("is-active"), 1);
    EXPECT_EQ(key("A"), "");
    EXPECT_EQ(key("b"), "");
    EXPECT_EQ(key(""), "");
    EXPECT_EQ(shownText(e), "abAb");
    EXPECT_EQ(key("Bkspace"), "");
    EXPECT_EQ(shownText(e), "abA");
    EXPECT_EQ(key("OK"), "");
    EXPECT_EQ(f.window->focusLosses, 1);
}

TEST(CReadOutAltKeyboard, FocusOpensThePopupAndHoldsTheKeyFocusBriefly) {
    ReadOutAltFixture f(altField("e", R"(is-virtual-keyboard-allowed="true" virtual-keyboard-tag="kb-tag")", "test:popup-readout-alt"),
              R"(show-virtual-keyboard="true")");
    auto* e = dynamic_cast<CPopupReadOutAlt*>(f.at("e"));
    ASSERT_NE(e, nullptr);
    const double now = e->getCurrentTime();
    ASSERT_EQ(f.focus("e"), "");
    EXPECT_DOUBLE_EQ(f.window->keyFocusHoldUntil, now + 0.2);
    EXPECT_TRUE(e->toggles.empty()) << "opened by the next layout pass";
    f.tree.layout();
    EXPECT_EQ(e->toggles, (Strings{"kb-tag 1 bottom-local-center"}));
    EXPECT_EQ(std::string(f.window->getAttrString("last-virtual-keyboard").c_str()), "kb-1");
    EXPECT_EQ(f.blur("e"), "");
    EXPECT_EQ(e->toggles.back(), "close");

    // Without the global setting no popup opens.
    ReadOutAltFixture off(altField("e", R"(is-virtual-keyboard-allowed="true")", "test:popup-readout-alt"));
    ASSERT_EQ(off.focus("e"), "");
    off.tree.layout();
    EXPECT_TRUE(dynamic_cast<CPopupReadOutAlt*>(off.at("e"))->toggles.empty());
}

TEST(CReadOutAltLayout, CompactWidthFollowsTheTextAndTheScale) {
    ReadOutAltFixture f("<ui:readout-alt name=\"e\" placement=\"inline\" width=\"compact\" height=\"compact\" "
              "font-name=\"shared::text-font\" title=\"ab\"/>");
    CReadOutAlt* e = f.at("e");
    EXPECT_DOUBLE_EQ(e->getAttrDouble("compact-width"), 11.0);
    EXPECT_DOUBLE_EQ(e->getAttrDouble("compact-height"), 9.0);
    ASSERT_EQ(f.tree.set("win.e", "title", "abc"), "");
    EXPECT_DOUBLE_EQ(e->getAttrDouble("compact-width"), 16.0);
    // At scale 2 each advance is 11: 33 pixels, 16.5 units.
    f.tree.view("win")->getArea()->setWindowScale(2.0, 1.0);
    f.tree.layout();
    f.tree.layout();
    EXPECT_DOUBLE_EQ(e->getAttrDouble("compact-width"), 16.5);
    EXPECT_DOUBLE_EQ(e->getAttrDouble("compact-height"), 9.0);
}

TEST(CReadOutAltLayout, CaretAndScrollingOfATextWiderThanTheBox) {
    // 40 wide: "abcdefghij" is 5 × 9 + 6 = 51 pixels.
    ReadOutAltFixture f(altField("e", R"(title="abcdefghij")"));
    CReadOutAlt* e = f.at("e");
    EXPECT_DOUBLE_EQ(e->getTextWidth(), 51.0);
    EXPECT_DOUBLE_EQ(e->getCaretX(0, false), 40 - 51 - 2) << "right-aligned while too wide";
    ASSERT_EQ(f.focus("e"), "");
    EXPECT_EQ(f.press("e", {{kHome}}), "");
    EXPECT_DOUBLE_EQ(e->getScrollOffset(), 13.0) << "the caret may not stand left of the box";
    EXPECT_DOUBLE_EQ(e->getCaretRect().x, -1.0);
    EXPECT_DOUBLE_EQ(e->getCaretRect().w, 2.0);
    EXPECT_DOUBLE_EQ(e->getCaretRect().h, 9.0);
    EXPECT_EQ(f.press("e", {{kEnd}}), "");
    EXPECT_DOUBLE_EQ(e->getScrollOffset(), 0.0);
    EXPECT_DOUBLE_EQ(e->getCaretRect().x, 40 - 2 - 1);

    // A text that fits: the alignment places it and nothing scrolls.
    ASSERT_EQ(f.tree.set("win.e", "title", "ab"), "");
    ASSERT_EQ(f.tree.set("win.e", "text-alignment", "center"), "");
    EXPECT_DOUBLE_EQ(e->getCaretX(0, true), (40 - 11) * 0.5);
    ASSERT_EQ(f.tree.set("win.e", "text-alignment", "right"), "");
    EXPECT_DOUBLE_EQ(e->getCaretX(0, true), 40 - 11 - 2);
    EXPECT_EQ(f.press("e", {{kEnd}}), "");
    EXPECT_DOUBLE_EQ(e->getCaretRect().x, 40 - 2 - 1) << "right after the last character";
    EXPECT_DOUBLE_EQ(e->getScrollOffset(), 0.0);
}

TEST(CReadOutAltLayout, ATextExactlyAsWideAsTheBoxIsNotTooWide) {
    // "abcdefg": 5 × 6 + 6 = 36 pixels; the box is 36 wide.
    ReadOutAltFixture f("<ui:readout-alt name=\"e\" placement=\"inline\" width=\"36\" height=\"12\" "
              "font-name=\"shared::text-font\" title=\"abcdefg\" text-alignment=\"center\"/>");
    CReadOutAlt* e = f.at("e");
    EXPECT_DOUBLE_EQ(e->getTextWidth(), 36.0);
    EXPECT_DOUBLE_EQ(e->getCaretX(0, false), 0.0) << "centred, not right-aligned with the caret's room";
}

TEST(CReadOutAltAttributes, FontErrorsKeepTheFont) {
    ReadOutAltFixture f(altField("e", R"(title="ab")"));
    CReadOutAlt* e = f.at("e");
    EXPECT_NE(f.tree.set("win.e", "font-name", "").find("Attribute 'font-name' is empty"), std::string::npos);
    EXPECT_NE(f.tree.set("win.e", "font-name", "shared::nothing").find("Font 'shared::nothing' not found."),
              std::string::npos);
    EXPECT_NE(f.tree.set("win.e", "font-name", "win.rec").find("not found"), std::string::npos) << "not a font";
    EXPECT_DOUBLE_EQ(e->getTextWidth(), 11.0);
}

TEST(CReadOutAltAttributes, TitleIsFilteredAndCut) {
    ReadOutAltFixture f(altField("e", R"(accept-chars="ab" max-paragraph-length="3")"));
    CReadOutAlt* e = f.at("e");
    ASSERT_EQ(f.tree.set("win.e", "title", "abcabab"), "");
    EXPECT_EQ(shownText(e), "aba");
    EXPECT_EQ(std::string(e->getAttrString("title").c_str()), "aba");
}

// ---- bound to a parameter ----

class CReadOutAltParamTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerViewCreators();
        test::registerTextViewCreators();
        registerReadOutAlt();
        test::registerCreator("core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::initHandlerTable);
    }
    void openField(const std::string& attrs, const std::string& extra = "") {
        open(R"(<qor:template name="field-param" base="ui:ui-param"/>
                <ui:param-bridge name="trim" interface-client="client" param="plugin.modMain.trim"/>
                <test:group name="ui"><ui:window-shared-data name="window-shared-data"/><test:palette name="palette"/>)" + extra + R"(</test:group>
                <test:event-recorder name="rec"/>
                <test:view name="win" is-root-view="true">
                  <ui:readout-alt name="e" ui-param-tag="field-param" )" + attrs + R"(/>
                </test:view>)");
        field = dynamic_cast<CReadOutAlt*>(object("win.e"));
        ASSERT_NE(field, nullptr);
        recorder = dynamic_cast<CEventRecorder*>(object("rec"));
        recorder->listenObject(field->getFullName(), "editbox-text-changed", "record");
    }
    void edit(const std::vector<KeyPress>& keys) {
        CAttrMap args;
        args.setInt("is-tab", 1);
        ASSERT_EQ(errorText(field->runEvent("focus", args)), "");
        for (const KeyPress& k : keys) {
            CAttrMap key;
            key.setInt("keycode", k.code);
            key.setInt("is-shift", k.shift ? 1 : 0);
            key.setInt("is-ctrl", k.ctrl ? 1 : 0);
            ASSERT_EQ(errorText(field->runEvent("key-press", key)), "");
        }
        ASSERT_EQ(errorText(field->runEvent("blur")), "");
    }
    std::string valueText() {
        CString t;
        field->getUIParam()->getValueText(0, t, 0);
        return t.c_str();
    }
    CReadOutAlt* field = nullptr;
    CEventRecorder* recorder = nullptr;
};

TEST_F(CReadOutAltParamTest, ATypedValueIsOneUndoStepAndUndoShowsTheOldText) {
    openField(R"(bridge="trim")");
    ASSERT_NE(field->getUIParam(), nullptr);
    EXPECT_FALSE(field->isDisabled());
    const std::string before = valueText();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(shownText(field), before);

    edit(typed("0.5"));
    const Lines sent = wire();
    ASSERT_EQ(sent.size(), 3u) << ::testing::PrintToString(sent);
    EXPECT_EQ(sent[0].rfind("create-undo-data Trim change", 0), 0u) << sent[0];
    EXPECT_EQ(sent[1].rfind("change-param", 0), 0u) << sent[1];
    EXPECT_EQ(sent[2], "submit-undo-data");
    tick();
    EXPECT_DOUBLE_EQ(param("win.e.ui-param")->getValues()[0], 0.5);
    EXPECT_EQ(shownText(field), valueText()) << "the converter's text comes back";
    ASSERT_EQ(recorder->records.size(), 1u);
    EXPECT_EQ(recorder->records[0]["text"], valueText()) << "sent after the commit";

    const std::int32_t position = client->getUndoHistoryPos();
    client->setUndoHistoryPos(position - 1);
    wire();
    tick();
    EXPECT_EQ(shownText(field), before);
    EXPECT_TRUE(wire().empty()) << "an incoming value is never written back";
}

// A text the converter cannot read leaves the parameter alone, and the
// field goes back to the parameter's text at once: it never keeps showing
// what was refused. (The window turns Return into the blur sent here.)
TEST_F(CReadOutAltParamTest, ARefusedTextGivesWayToTheParametersText) {
    openField(R"(bridge="trim")");
    const std::string before = valueText();
    const double value = param("win.e.ui-param")->getValues()[0];
    struct Case {
        const char* what;
        std::vector<KeyPress> keys;
        bool byReturn;
    };
    const Case cases[] = {
        {"letters, Return", typed("abc"), true},
        {"a sharp s and a digit, Return", std::vector<KeyPress>{{0xDF}} + typed("2"), true},
        {"letters, blur", typed("abc"), false},
        {"a lone sign, Return", typed("-"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAttrMap args;
        args.setInt("is-tab", 1);
        ASSERT_EQ(errorText(field->runEvent("focus", args)), "");
        std::vector<KeyPress> keys = c.keys;
        if (c.byReturn) keys.push_back({kReturn});
        for (const KeyPress& k : keys) {
            CAttrMap key;
            key.setInt("keycode", k.code);
            ASSERT_EQ(errorText(field->runEvent("key-press", key)), "");
        }
        ASSERT_EQ(errorText(field->runEvent("blur")), "");
        EXPECT_EQ(shownText(field), before) << "the field shows the parameter's text right away";
        EXPECT_EQ(test::str(field->getAttrString("title")), before);
        tick();
        EXPECT_EQ(shownText(field), before);
        EXPECT_EQ(param("win.e.ui-param")->getValues()[0], value);
        EXPECT_TRUE(recorder->records.empty()) << "nothing changed, so no edit is reported";
        wire();
    }
    // The next typed value goes through as before.
    edit(typed("0.5"));
    tick();
    EXPECT_DOUBLE_EQ(param("win.e.ui-param")->getValues()[0], 0.5);
    EXPECT_EQ(shownText(field), valueText());
}

TEST_F(CReadOutAltParamTest, LeavingWithTheSameTextCommitsNothing) {
    openField(R"(bridge="trim")");
    const std::string shown = shownText(field);
    edit(typed(shown));  // the tab's selection is replaced by the same text
    edit({});
    EXPECT_TRUE(wire().empty());
    EXPECT_TRUE(recorder->records.empty());
}

TEST_F(CReadOutAltParamTest, AnEmptyTextCommitsTheDefaultValue) {
    openField(R"(bridge="trim" default-value="0.25")");
    edit({{kBackspace}});
    EXPECT_EQ(wire().size(), 3u);
    tick();
    EXPECT_DOUBLE_EQ(param("win.e.ui-param")->getValues()[0], 0.25);
}

TEST_F(CReadOutAltParamTest, PasteCommitsAtOnce) {
    openField(R"(bridge="trim")");
    CClipboard::setText("0.75");
    ASSERT_EQ(errorText(field->runEvent("paste")), "");
    EXPECT_EQ(wire().size(), 3u);
    tick();
    EXPECT_DOUBLE_EQ(param("win.e.ui-param")->getValues()[0], 0.75);
}

TEST_F(CReadOutAltParamTest, ASharedAttributeShowsAndTakesTheText) {
    openField(R"(shared-attribute="ui.shared" shared-attribute-name="value")",
              R"(<core:shared-attribute name="shared" storage-type="local" data-name="readout-alt-text" attribute="value"
                                      def-value="abc"/>)");
    auto* shared = dynamic_cast<CSharedAttribute*>(object("ui.shared"));
    ASSERT_NE(shared, nullptr);
    tick();
    EXPECT_EQ(shownText(field), "abc");
    edit(typed("xyz"));
    tick();
    EXPECT_EQ(test::str(shared->getAttrString("value")), "xyz");
    EXPECT_EQ(shownText(field), "xyz");
}

}  // namespace
}  // namespace qor
