/*
 * Tests how a CTextView takes, keeps and gives up the key focus, and how an edit's text gets back
 * to its owner, by running the view's events and not by calling the wrapper. FocusFixture loads a
 * test window and an event recorder ahead of the fields under test; the window notes focus
 * requests and losses, and the recorder keeps the arguments of the events it listens to. Giving up
 * the focus is only noted there, so a test that needs the blur that follows runs it itself.
 * Listeners have to be added before the step whose events are to be checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CClipboard.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CTextView.h"
#include "UI/Controls/TextViewTestSupport.h"

namespace qor {
namespace {

using test::CEventRecorder;
using test::CFocusWindow;
using test::CTextViewTree;
using test::errorText;
using test::shown;
using Strings = std::vector<std::string>;

// Names the fixture's test window as the window of the tree, so that focus requests end up in its
// lists.
const char* kWindow = R"(window="win.fw")";

// The attributes are pasted into the markup as they are, so callers pass complete name="value"
// pairs.
std::string textField(const std::string& name, const std::string& attrs) {
    return "<ui:textview name=\"" + name + "\" placement=\"inline\" width=\"40\" height=\"12\" "
           "font-name=\"shared::text-font\" " + attrs + "/>";
}

struct FocusFixture {
    // The window and the recorder come before the body in the markup and are looked up by their
    // full paths once loading has succeeded.
    explicit FocusFixture(const std::string& body)
        : tree(R"(<test:focus-window name="fw"/><test:event-recorder name="rec"/>)" + body, 300, 200, kWindow) {
        EXPECT_EQ(tree.loadText(), "");
        window = dynamic_cast<CFocusWindow*>(tree.root->findObject("win.fw"));
        recorder = dynamic_cast<CEventRecorder*>(tree.root->findObject("win.rec"));
        tree.layout();
    }
    // Sends one key as the "key-press" event and returns the error as text, so an empty string
    // means success. The special flag travels as its own argument, separate from the code.
    std::string key(const std::string& view, std::int32_t code, bool special, bool shift = false, bool ctrl = false) {
        CAttrMap args;
        args.setInt("keycode", code);
        args.setInt("is-special-key", special ? 1 : 0);
        args.setInt("is-shift", shift ? 1 : 0);
        args.setInt("is-ctrl", ctrl ? 1 : 0);
        return errorText(tree.text(view)->runEvent("key-press", args));
    }
    // Only runs the view's focus event; it doesn't take the focus away from another field.
    std::string focus(const std::string& view, bool tab = false) {
        CAttrMap args;
        args.setInt("is-tab", tab ? 1 : 0);
        return errorText(tree.text(view)->runEvent("focus", args));
    }
    // Each listened event adds one entry to the recorder's records, in the order of arrival.
    void record(const std::string& view, const char* event) {
        recorder->listenObject(tree.text(view)->getFullName(), event, "record");
    }
    // Declared first because the two pointers below are found inside it.
    CTextViewTree tree;
    CFocusWindow* window = nullptr;
    CEventRecorder* recorder = nullptr;
};

// Tab moves through the fields that share a tab-group and wraps at both ends. The member c is
// disabled, so b leads to d, and going back from d leads to b.
TEST(CTextViewFocus, TabWalksTheGroupRingSkippingDisabledMembers) {
    const std::string group = R"(tab-group="g" value-list-manual-tag="ui:value-list-manual")";
    FocusFixture f(textField("a", group) + textField("b", group) + textField("c", group + R"( is-disabled="true")") +
                   textField("d", group) + textField("solo", R"(tab-group="alone" value-list-manual-tag="ui:value-list-manual")"));
    struct Case {
        const char* from;
        bool backwards;
        const char* to;
    };
    const Case cases[] = {{"a", false, "b"}, {"b", false, "d"}, {"d", false, "a"}, {"a", true, "d"}, {"d", true, "b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.backwards ? " back" : ""));
        // Cleared for each case, so the comparison below sees only the request that this key
        // caused.
        f.window->requests.clear();
        f.window->tabs.clear();
        // The key goes straight to the field named by the case, which needs no focus first; the
        // cases therefore don't depend on each other's order.
        EXPECT_EQ(f.key(c.from, 0xE005, true, c.backwards), "");
        EXPECT_EQ(f.window->requests, Strings{f.tree.text(c.to)->getFullName().c_str()});
        // The request carries the tab mark, which sets it apart from a focus request of another
        // origin.
        EXPECT_EQ(f.window->tabs, std::vector<std::int32_t>{1});
    }
    f.window->requests.clear();
    // With no other member to go to, Tab succeeds but asks for no focus, not even for the field
    // itself.
    EXPECT_EQ(f.key("solo", 0xE005, true), "");
    EXPECT_TRUE(f.window->requests.empty()) << "a group of one";
    EXPECT_EQ(f.key("a", 0xE005, true, false, true), "") << "Ctrl+Tab edits";
    EXPECT_TRUE(f.window->requests.empty());
}

TEST(CTextViewFocus, EscapeRestoresTheTextLiterallyAndReportsACancel) {
    FocusFixture f(textField("e", ""));
    CTextView* e = f.tree.text("e");
    // Braces in user text stay text: no expansion on the way back.
    ASSERT_EQ(errorText(e->setAttrText("title", "{win.width}", true)), "");
    f.record("e", "editbox-text-changed");
    // Focus comes before the first key: it starts the edit, and the text at that moment is what
    // Escape brings back.
    ASSERT_EQ(f.focus("e"), "");
    EXPECT_TRUE(e->isEditing());
    EXPECT_EQ(f.key("e", 'x', false), "");
    EXPECT_EQ(shown(e), Strings{"x{win.width}"}) << "the caret starts at the text's start";
    // Escape makes the window count a lost focus; the text is checked only after the blur event
    // below, which ends the edit.
    EXPECT_EQ(f.key("e", 0xE001, true), "");
    EXPECT_EQ(f.window->focusLosses, 1);
    ASSERT_EQ(errorText(e->runEvent("blur")), "");
    EXPECT_FALSE(e->isEditing());
    EXPECT_EQ(shown(e), Strings{"{win.width}"});
    // The title attribute is read as well as the shown text, since both have to be back at the
    // literal braces.
    EXPECT_EQ(std::string(e->getAttrString("title").c_str()), "{win.width}");
    // The typing sent nothing to this listener; the one record comes from the end of the edit,
    // marked as cancelled and with the old text.
    ASSERT_EQ(f.recorder->records.size(), 1u);
    EXPECT_EQ(f.recorder->records[0]["is-cancelled"], "1");
    EXPECT_EQ(f.recorder->records[0]["text"], "{win.width}");
}

// The caret starts in front of "ab", so without is-accept-enter Return splits the text into an
// empty paragraph and "ab". With it the text stays whole.
TEST(CTextViewFocus, ReturnCommitsOnlyWithAcceptEnter) {
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        FocusFixture f(textField("e", std::string(R"(title="ab" is-accept-enter=")") + (accept ? "true" : "false") + "\""));
        ASSERT_EQ(f.focus("e"), "");
        EXPECT_EQ(f.key("e", 0xE006, true), "");
        EXPECT_EQ(shown(f.tree.text("e")), accept ? Strings{"ab"} : (Strings{"", "ab"}));
        // Committing shows as one request with an empty name, which is not the same as no request
        // at all.
        EXPECT_EQ(f.window->requests, accept ? Strings{""} : Strings{});
    }
}

// The codes of Escape and Left, sent without the flag, must be stored as two characters and must
// not move the caret or end the edit.
TEST(CTextViewFocus, SpecialCodesNeedTheWindowFlag) {
    FocusFixture f(textField("e", ""));
    ASSERT_EQ(f.focus("e"), "");
    EXPECT_EQ(f.key("e", 0xE001, false), "");
    EXPECT_EQ(f.key("e", 0xE00B, false), "");
    EXPECT_EQ(f.window->focusLosses, 0) << "an unflagged U+E001 is a character";
    const CString& text = f.tree.text("e")->getWrapper()->paragraphs[0]->text;
    // An assertion that stops the test, since the two reads below need both characters to exist.
    ASSERT_EQ(text.length(), 2);
    EXPECT_EQ(text[0], 0xE001);
    EXPECT_EQ(text[1], 0xE00B);
}

// Plays the part of an edit box that reports back to its list: the event carries the text, the
// paragraph it belongs to and whether it was cancelled. Paragraph 1 changes only if the report
// isn't cancelled and the text differs. An empty text is replaced by editbox-empty-value, and
// braces are stored literally.
TEST(CTextViewFocus, CommitTakesTheTextIntoTheParagraph) {
    struct Case {
        const char* name;
        const char* text;
        std::int32_t cancelled;
        Strings paragraphs;
        // How many times each of the two listened events is expected, so one change makes two
        // records.
        std::size_t changeEvents;
    };
    const Case cases[] = {
        {"commit", "new", 0, {"a", "new"}, 1},
        {"empty commit", "", 0, {"a", "(none)"}, 1},
        {"unchanged", "b", 0, {"a", "b"}, 0},
        {"cancelled", "new", 1, {"a", "b"}, 0},
        {"braces stay", "{win.width}", 0, {"a", "{win.width}"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The longer raw string delimiter is needed because the value has a parenthesis followed
        // by a quote, which would end a plain raw string early.
        FocusFixture f(textField("l", R"x(editbox-empty-value="(none)")x"));
        CTextView* l = f.tree.text("l");
        // The paragraphs are put directly into the wrapper, and the listeners are added
        // afterwards, so the setup leaves no records.
        l->getWrapper()->clear();
        l->getWrapper()->addParagraph("a");
        l->getWrapper()->addParagraph("b");
        f.record("l", "paragraph-text-changed");
        f.recorder->listenObject(l->getFullName(), "text-changed", "record");
        CAttrMap args;
        args.setString("text", c.text);
        args.setInt("paragraph-index", 1);
        args.setInt("is-cancelled", c.cancelled);
        ASSERT_EQ(errorText(l->runEvent("editbox-text-changed", args)), "");
        EXPECT_EQ(shown(l), c.paragraphs);
        EXPECT_EQ(f.recorder->records.size(), 2 * c.changeEvents);
        if (c.changeEvents) {
            // The order matters: the event for the text as a whole comes first and has no index,
            // and the one for the paragraph follows with index 1.
            EXPECT_EQ(f.recorder->records.front()["paragraph-index"], "");
            EXPECT_EQ(f.recorder->records.back()["paragraph-index"], "1");
        }
    }
}

// The copy and paste events act on the whole text, unlike Ctrl+C and Ctrl+V, which work on the
// selection and at the caret.
TEST(CTextViewFocus, CopyTakesTheWholeTextAndPasteReplacesIt) {
    FocusFixture f(textField("e", R"(title="abc def")"));
    CTextView* e = f.tree.text("e");
    ASSERT_EQ(f.focus("e"), "");
    EXPECT_EQ(f.key("e", 0xE00B, true, true), "");  // Shift+Left: a part selected
    ASSERT_EQ(errorText(e->runEvent("copy")), "");
    CString clip;
    CClipboard::getText(clip);
    EXPECT_EQ(std::string(clip.c_str()), "abc def");
    // Copying through the event leaves no selection behind.
    EXPECT_TRUE(e->getWrapper()->isSelectionEmpty());
    CClipboard::setText("xy");
    // Listening starts only now, so the single record can come from nothing but the paste.
    f.recorder->listenObject(e->getFullName(), "text-changed", "record");
    ASSERT_EQ(errorText(e->runEvent("paste")), "");
    EXPECT_EQ(shown(e), Strings{"xy"});
    EXPECT_EQ(f.recorder->records.size(), 1u);
}

TEST(CTextViewFocus, TheTemporaryEditBoxSitsOverItsParagraph) {
    FocusFixture f(R"(<ui:textview name="l" placement="overlay" width="100" height="80" font-name="shared::text-font"
                       inner-border="L1.5" paragraph-spacing="4.5" editbox-popup-tag="test:group"
                       editbox-text-alignment="inherit" text-alignment="left" z-index="3">)"
                   R"(<ui:textview-p content="a"/><ui:textview-p content="b"/><ui:textview-p content="c"/>)"
                   "</ui:textview>");
    // With a scale of 2 the wrapper's sizes and the box's attributes differ by a factor of two, so
    // a missed conversion shows.
    f.tree.view("win")->getArea()->setWindowScale(2.0, 1.0);
    f.tree.layout();
    CTextView* l = f.tree.text("l");
    // Set through the wrapper, so the braces are plain text here and must reach the box's title
    // unchanged.
    l->getWrapper()->setParagraphText(2, "{c}");
    f.record("l", "editbox-shown");
    ASSERT_EQ(errorText(l->beginParagraphEdit(2, false)), "");
    f.tree.layout();
    ASSERT_EQ(f.recorder->records.size(), 1u);
    // The box is made as a child of the list under a fixed name, and that is how the test finds
    // it.
    CObject* box = f.tree.root->findObject("win.l.temp-editbox");
    ASSERT_TRUE(box);
    EXPECT_EQ(std::string(box->getAttrString("outer-border").c_str()), "L1.5000 T22.5000");
    EXPECT_EQ(std::string(box->getAttrString("title").c_str()), "{c}");
    // The list asks for "inherit", so the box gets the list's own alignment instead of that word.
    EXPECT_EQ(std::string(box->getAttrString("text-alignment").c_str()), "left");
    EXPECT_EQ(box->getAttrInt("paragraph-index"), 2);
    // The row inside the view's borders, in points: the box's field fills
    // its box, so a box sized to its content would have no size.
    EXPECT_EQ(std::string(box->getAttrString("width").c_str()), "98.5000");
    // The wrapper holds the row's height in scaled units; dividing by the window scale of 2 gives
    // points.
    const double rowHeight = l->getWrapper()->paragraphAt(2).height / 2.0;
    EXPECT_NEAR(box->getAttrDouble("height"), rowHeight, 1e-4);
    EXPECT_GT(rowHeight, 0.0);
    EXPECT_EQ(l->getEditedParagraph(), 2);
    // The focus goes to the readout inside the box, not to the box itself.
    EXPECT_EQ(f.window->requests, Strings{std::string(box->getFullName().c_str()) + ".readout"});
    // Closing must clear both the index and the path, or the list would still count as being
    // edited.
    l->closeEditBox();
    EXPECT_EQ(l->getEditedParagraph(), -1);
    EXPECT_TRUE(l->getEditBoxPath().isEmpty());
}

// The hook here is the mouse-exit event of the test view, borrowed because that view counts its
// exits. The hook doesn't allow the edit, so no paragraph is being edited afterwards.
TEST(CTextViewFocus, ARenameHookVetoesTheCheckedEdit) {
    FocusFixture f(textField("l", R"(editbox-can-rename-event="mouse-exit" editbox-can-rename-target="win")"));
    test::CTestView* target = f.tree.view("win");
    // Reset so that the count below covers only the call made by beginParagraphEdit().
    target->exits = 0;
    // Passing true asks for the check; the edit box test above passes false and gets its box
    // without one.
    ASSERT_EQ(errorText(f.tree.text("l")->beginParagraphEdit(0, true)), "");
    EXPECT_EQ(target->exits, 1);
    f.tree.layout();
    EXPECT_EQ(f.tree.text("l")->getEditedParagraph(), -1) << "the hook decides";
}

// Each label of an on-screen keyboard is sent as its own event and acts like a key of the focused
// field. Caps lock starts off, which turns the label Q into q; after CAPS the labels Q and q are
// typed as they stand. A longer label such as "ab" types only its first character, while OK,
// Bkspace and CAPS work as commands.
TEST(CTextViewKeyboard, LabelsBecomeKeysOfTheField) {
    struct Case {
        const char* name;
        const char* labels;  // separated by "|"
        bool capsButton;
        Strings paragraphs;
    };
    const Case cases[] = {
        {"letters follow caps lock", "Q|CAPS|Q|q|CAPS|Q", true, {"qQqq"}},
        {"digits and long labels", "1|ab", true, {"1a"}},
        {"CAPS without a button types nothing", "CAPS|Q", false, {"q"}},
        {"OK splits without accept-enter", "x|OK|y", true, {"x", "y"}},
        {"backspace", "x|y|Bkspace", true, {"x"}},
        {"a private-use label is text", "\xEE\x80\x81", true, {"\xEE\x80\x81"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FocusFixture f(textField("e", "") + R"(<test:group name="caps" is-active="false"/>)");
        ASSERT_EQ(f.focus("e"), "");
        std::string labels = c.labels;
        // Has no end condition: the last label has no separator after it, so it is sent first and
        // the loop then breaks.
        for (std::string::size_type start = 0;;) {
            const auto end = labels.find('|', start);
            CAttrMap args;
            CString label;
            // When no separator is left, the count is huge and substr() cuts it to the rest of the
            // string.
            const std::string one = labels.substr(start, end - start);
            label.assignUTF8(one.c_str(), static_cast<std::int32_t>(one.size()));
            args.setString("key", label);
            // Some cases leave the caps button's path empty to show that CAPS then types nothing
            // and the letters stay small.
            args.setString("caps-button", c.capsButton ? "^.caps" : "");
            ASSERT_EQ(errorText(f.tree.text("e")->runEvent("virtual-keyboard-press", args)), "");
            if (end == std::string::npos) break;
            start = end + 1;
        }
        Strings got;
        for (const CTextWrapper::Paragraph* p : f.tree.text("e")->getWrapper()->paragraphs) {
            std::string text;
            for (std::int32_t i = 0; i < p->text.length(); ++i) {
                const std::int32_t ch = p->text[i];
                // The cast fits only ASCII, which is all that the cases use apart from U+E001;
                // that one is written out as its three bytes.
                text += ch == 0xE001 ? std::string("\xEE\x80\x81") : std::string(1, static_cast<char>(ch));
            }
            got.push_back(text);
        }
        EXPECT_EQ(got, c.paragraphs);
        // Neither OK nor the label whose code equals Escape's may end the edit in these cases.
        EXPECT_EQ(f.window->focusLosses, 0);
    }
    // Cancel is tested in a field of its own, because it is the one label here that has to give up
    // the focus.
    FocusFixture f(textField("e", ""));
    ASSERT_EQ(f.focus("e"), "");
    CAttrMap cancel;
    cancel.setString("key", "Cancel");
    ASSERT_EQ(errorText(f.tree.text("e")->runEvent("virtual-keyboard-press", cancel)), "");
    EXPECT_EQ(f.window->focusLosses, 1);
}

// With the on-screen keyboard switched on, gaining focus holds it until 0.2 after the view's
// current time; switched off, the stored time stays 0.
TEST(CTextViewKeyboard, TheFocusGuardHoldsOnlyWhenTheKeyboardIsOn) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        FocusFixture f(textField("e", R"(is-virtual-keyboard-allowed="true")"));
        // The global settings object is made by the test under "ui" before the focus event, since
        // the event reads the setting.
        CObject* settings = nullptr;
        ASSERT_EQ(errorText(f.tree.root->findObject("ui")->createChild(settings, "ui:global-settings",
                                                                        "global-settings")), "");
        ASSERT_EQ(errorText(settings->setAttribute("show-virtual-keyboard", on ? "true" : "false", true)), "");
        f.window->keyFocusHoldUntil = 0;
        ASSERT_EQ(f.focus("e"), "");
        // The narrow tolerance works only because the view's clock doesn't move between the focus
        // event and this line.
        EXPECT_NEAR(f.window->keyFocusHoldUntil, on ? f.tree.text("e")->getCurrentTime() + 0.2 : 0.0, 1e-9);
    }
}

}  // namespace
}  // namespace qor
