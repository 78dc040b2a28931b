// The editor's text fields as a user works them on the headless desktop:
// the preset manager's rename box, the top row's name and a knob's value
// field each take typed keys, Return, Escape, a second edit and a paste
// with a line break; what each shows while it is edited and what it
// commits are checked.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CByteBuffer.h"
#include "Core/CClipboard.h"
#include "Core/CString.h"
#include "Platform/WindowSystem.h"
#include "ProductEditorHeadlessSupport.h"
#include "UI/CPresetManager.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CTextView.h"

namespace qor {
namespace {

using platform::Key;

std::string utf8(const CString& text) {
    CByteBuffer bytes;
    text.toUTF8(bytes);
    return bytes.size() > 1 ? std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1) : "";
}

// How many glyphs the view's last prepare laid out for paragraph `p`
// (every paragraph when -1): what the next frame draws of its text.
std::int32_t drawnGlyphs(const CTextView* view, std::int32_t p = -1) {
    std::int32_t n = 0;
    const CTextWrapper* w = view->getWrapper();
    for (const CTextView::RenderLine* line : view->getRenderLines()) {
        if (p >= 0) {
            const CTextWrapper::Paragraph& para = w->paragraphAt(p);
            if (line->top < para.top - 0.5 || line->top >= para.top + para.height - 0.5) continue;
        }
        n += line->glyphs.count;
    }
    return n;
}

// The glyphs of `text` a field draws: all of a short text; of a long one,
// only what fits: -1.
std::int32_t visible(const char* text) {
    const std::int32_t n = CString(text).length();
    return n <= 16 ? n : -1;
}

// Each edit of a table: what is typed (or pasted, through Control+V), the
// key that ends it, what the field shows before that key and what is kept.
struct Edit {
    const char* what;
    const char* typed;
    const char* pasted;  // null: nothing pasted
    Key end;
    const char* shown;
    const char* kept;
};

class TextFieldEdits : public test::CHeadlessEditorFixture {
protected:
    void SetUp() override {
        CHeadlessEditorFixture::SetUp();
        CClipboard::getText(mClipboardBefore);
    }
    void TearDown() override {
        CClipboard::setText(mClipboardBefore);
        CHeadlessEditorFixture::TearDown();
    }
    // Types or pastes what the edit holds.
    void enter(const Edit& e) {
        if (*e.typed) typeText(e.typed);
        if (e.pasted) {
            CClipboard::setText(CString(e.pasted));
            typeKey(Key::kNone, 'v', platform::kModControl);
        }
        advance(50);
    }
    void click(CPresetManager* m, const char* path) {
        auto* button = dynamic_cast<CView*>(m->findObject(CString((std::string(".") + path).c_str())));
        ASSERT_NE(button, nullptr) << path;
        ASSERT_EQ(send(button, "mouse-press"), "");
        ASSERT_EQ(send(button, "mouse-release"), "");
        advance(300);
    }
    // A click in the middle of paragraph `p` of `list`, on the desktop.
    void clickRow(CTextView* list, std::int32_t p) {
        const CViewRect& box = list->getArea()->totalRect;
        const CTextWrapper::Paragraph& para = list->getWrapper()->paragraphAt(p);
        const double x = box.x + 20;
        const double y = box.y + para.top + para.height / 2;
        hover(x, y);
        press(x, y, true);
        press(x, y, false);
    }

    CString mClipboardBefore;
};

// A stored preset is renamed by a click on it once it is picked: its box
// shows what is typed, over a row that no longer draws the old name, and
// takes a rename any number of times; a pasted line break is a blank. A
// double click loads the preset instead.
TEST_F(TextFieldEdits, ThePresetManagersRenameBoxShowsTheTypedNameEveryTime) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    CPresetManager* m = togglePresetManager();
    ASSERT_NE(m, nullptr) << faults();
    ASSERT_EQ(frameNewestWindow(), "");
    // A bank of the user's with one stored preset, each named as it comes.
    click(m, "banks.buttons.add");
    typeKey(Key::kReturn);
    advance(100);
    ASSERT_EQ(m->getSharedBanks().count(), 1);
    CTextView* banks = m->getBankList();
    CTextView* presets = m->getPresetList();
    clickRow(banks, 2);
    advance(100);
    click(m, "presets.buttons.add");
    typeKey(Key::kReturn);
    advance(300);
    ASSERT_EQ(m->getSharedBanks().get(0)->getCount(), 1) << faults();
    ASSERT_EQ(presets->getWrapper()->selectedParagraph, 0) << "the stored preset is picked";
    auto stored = [&] {
        CString category, name;
        CAudioPreset::splitName(m->getSharedBanks().get(0)->getPreset(0)->getName(), category, name);
        return utf8(name);
    };

    const Edit edits[] = {
        {"type, Return", "Kick", nullptr, Key::kReturn, "Kick", "Kick"},
        {"type, Escape", "Gone", nullptr, Key::kEscape, "Gone", "Kick"},
        {"a second rename", "Snare", nullptr, Key::kReturn, "Snare", "Snare"},
        {"paste with a line break", "", "AAA\nBBB", Key::kReturn, "AAA BBB", "AAA BBB"},
        // A copied line often ends in its break, which adds nothing; a tab is a blank.
        {"paste with a tab and a closing line break", "", "Kick\tRoom\n", Key::kReturn, "Kick Room", "Kick Room"},
        {"one more after the paste", "Tom", nullptr, Key::kReturn, "Tom", "Tom"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        clickRow(presets, 0);
        advance(700);
        auto* box = dynamic_cast<CTextView*>(m->findObject(CString(".presets.list.temp-editbox.readout")));
        ASSERT_NE(box, nullptr) << "a click on the picked preset opens its box\n" << faults();
        ASSERT_TRUE(box->isEditing()) << "the box has the keys";
        enter(e);
        ASSERT_EQ(frameNewestWindow(), "");
        EXPECT_EQ(box->getWrapper()->paragraphs.count, 1);
        EXPECT_EQ(utf8(box->getWrapper()->paragraphAt(0).text), e.shown);
        EXPECT_EQ(drawnGlyphs(box), CString(e.shown).length()) << "the box draws what was typed";
        EXPECT_EQ(drawnGlyphs(presets, 0), 0) << "the old name under the box is not drawn";
        typeKey(e.end);
        advance(300);
        ASSERT_EQ(frameNewestWindow(), "");
        EXPECT_TRUE(presets->getEditBoxPath().isEmpty());
        EXPECT_EQ(stored(), e.kept);
        EXPECT_EQ(utf8(presets->getWrapper()->paragraphAt(0).text), e.kept);
        EXPECT_GT(drawnGlyphs(presets, 0), 0) << "the row draws its name again";
    }

    // A double click loads the preset and renames nothing.
    const double storedThresh = audio("thresh");
    ASSERT_NO_FATAL_FAILURE(setPlain("thresh-bridge", {storedThresh - 6.0}));
    ASSERT_NE(audio("thresh"), storedThresh);
    const CViewRect& list = presets->getArea()->totalRect;
    const CTextWrapper::Paragraph& row = presets->getWrapper()->paragraphAt(0);
    doubleClick(list.x + 20, list.y + row.top + row.height / 2);
    advance(700);
    EXPECT_EQ(audio("thresh"), storedThresh);
    EXPECT_TRUE(presets->getEditBoxPath().isEmpty());
    EXPECT_EQ(faults(), "");
}


// The top row's name: a double click opens a box over it that shows only
// what is typed (the old name under it is not drawn), one line even when
// a paste brings a line break; Return renames the current program,
// Escape keeps its name, and a second rename works like the first.
TEST_F(TextFieldEdits, TheTopRowsNameShowsOnlyItsOwnLineAndRenamesTheProgram) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    auto* name = dynamic_cast<CTextView*>(view("main-window.top.preset.name"));
    ASSERT_NE(name, nullptr);
    CAudioParamRegistry* registry = wrapper->getParamRegistry();
    auto stored = [&] {
        return utf8(registry->getSessionBank()->getPreset(registry->getCurrentProgram())->getName());
    };
    double x = 0, y = 0;
    ASSERT_TRUE(centreOf("main-window.top.preset.name", x, y));
    ASSERT_EQ(frame(), "");
    const std::string kLong(70000, 'n');
    const std::string kLong64(64, 'n');
    const std::string first = utf8(name->getWrapper()->paragraphAt(0).text);
    ASSERT_FALSE(first.empty());

    const Edit edits[] = {
        {"type, Return", "Tight", nullptr, Key::kReturn, "Tight", "Tight"},
        {"type, Escape", "Gone", nullptr, Key::kEscape, "Gone", "Tight"},
        {"a second rename", "Punchy", nullptr, Key::kReturn, "Punchy", "Punchy"},
        {"paste with a line break", "", "AAA\nBBB", Key::kReturn, "AAA BBB", "AAA BBB"},
        {"paste with CR LF", "", "Kick\r\nRoom", Key::kReturn, "Kick Room", "Kick Room"},
        {"paste ending in CR LF", "", "Snare\r\n", Key::kReturn, "Snare", "Snare"},
        // A name, as in the preset manager's boxes: a long paste stops there.
        {"a long paste", "", kLong.c_str(), Key::kReturn, kLong64.c_str(), kLong64.c_str()},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        doubleClick(x, y);
        advance(100);
        auto* box = dynamic_cast<CTextView*>(ui("main-window.top.preset.name.temp-editbox.readout"));
        ASSERT_NE(box, nullptr) << "a double click opens the name's box\n" << faults();
        ASSERT_TRUE(box->isEditing());
        enter(e);
        ASSERT_EQ(frame(), "");
        EXPECT_EQ(box->getWrapper()->paragraphs.count, 1) << "one line";
        EXPECT_EQ(utf8(box->getWrapper()->paragraphAt(0).text), e.shown);
        if (visible(e.shown) < 0) {
            EXPECT_GT(drawnGlyphs(box), 8) << "the box draws what fits of the text";
        } else {
            EXPECT_EQ(drawnGlyphs(box), visible(e.shown)) << "the box draws what was typed";
        }
        EXPECT_EQ(drawnGlyphs(name), 0) << "the old name under the box is not drawn";
        typeKey(e.end);
        advance(300);
        ASSERT_EQ(frame(), "");
        EXPECT_EQ(ui("main-window.top.preset.name.temp-editbox"), nullptr) << "the box closed";
        EXPECT_EQ(utf8(name->getWrapper()->paragraphAt(0).text), e.kept);
        EXPECT_EQ(stored(), std::string("Corvel:") + e.kept) << "the program's name";
        if (visible(e.kept) < 0) {
            EXPECT_GT(drawnGlyphs(name), 8) << "the name is drawn again, what fits of it";
        } else {
            EXPECT_EQ(drawnGlyphs(name), visible(e.kept)) << "the name is drawn again";
        }
    }
    EXPECT_EQ(faults(), "");
}

// A knob's value field commits what the parameter takes; a text it cannot
// read leaves the parameter alone and the field shows the parameter's own
// text again at once, not the refused text.
TEST_F(TextFieldEdits, AKnobsValueFieldShowsTheParametersTextAfterEveryEdit) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    auto* field = dynamic_cast<CReadOutAlt*>(view("main-window.comp.thresh.value"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->getUIParam(), nullptr);
    auto paramText = [&] {
        CString text;
        field->getUIParam()->getValueText(0, text, 0);
        return utf8(text);
    };
    double x = 0, y = 0;
    ASSERT_TRUE(centreOf("main-window.comp.thresh.value", x, y));
    ASSERT_EQ(frame(), "");

    struct Case {
        Edit edit;
        double thresh;  // dB on the audio side afterwards
    };
    const Case cases[] = {
        {{"type, Return", "-30", nullptr, Key::kReturn, "-30", nullptr}, -30.0},
        {{"type, Escape", "-10", nullptr, Key::kEscape, "-10", nullptr}, -30.0},
        {{"letters, Return", "abc", nullptr, Key::kReturn, "abc", nullptr}, -30.0},
        {{"a sharp s and a digit, Return", "\xC3\x9F" "2", nullptr, Key::kReturn, "\xC3\x9F" "2", nullptr}, -30.0},
        {{"a second value", "-24", nullptr, Key::kReturn, "-24", nullptr}, -24.0},
        // One line with a blank, which the converter does not read.
        {{"paste with a line break", "", "-12\n-6", Key::kReturn, "-12 -6", nullptr}, -24.0},
        {{"paste ending in a line break", "", "-12\n", Key::kReturn, "-12", nullptr}, -12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit.what);
        hover(x, y);
        press(x, y, true);
        press(x, y, false);
        advance(50);
        ASSERT_TRUE(field->isFocused()) << "a click gives the field the keys";
        enter(c.edit);
        EXPECT_EQ(utf8(field->getEditText()), c.edit.shown);
        typeKey(c.edit.end);
        advance(200);
        ASSERT_EQ(frame(), "");
        EXPECT_FALSE(field->isFocused());
        EXPECT_NEAR(audio("thresh"), c.thresh, 1e-9) << paramText();
        EXPECT_EQ(utf8(field->getEditText()), paramText()) << "the field shows the parameter's text";
        EXPECT_EQ(utf8(field->getAttrString("title")), paramText());
    }
    EXPECT_EQ(faults(), "");
}

// Tab in a knob's value field commits what was typed and gives the next
// knob's field the keys, its text selected, so typing replaces it.
TEST_F(TextFieldEdits, TabInAValueFieldCommitsItAndMovesToTheNextField) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    auto* thresh = dynamic_cast<CReadOutAlt*>(view("main-window.comp.thresh.value"));
    auto* ratio = dynamic_cast<CReadOutAlt*>(view("main-window.comp.ratio.value"));
    ASSERT_TRUE(thresh && ratio);
    double x = 0, y = 0;
    ASSERT_TRUE(centreOf("main-window.comp.thresh.value", x, y));
    ASSERT_EQ(frame(), "");
    hover(x, y);
    press(x, y, true);
    press(x, y, false);
    advance(50);
    ASSERT_TRUE(thresh->isFocused());
    typeText("-20");
    typeKey(Key::kTab);
    advance(50);
    EXPECT_NEAR(audio("thresh"), -20.0, 1e-9) << "Tab committed the text";
    EXPECT_FALSE(thresh->isFocused());
    ASSERT_TRUE(ratio->isFocused()) << "the next knob's field has the keys";
    typeText("5");
    typeKey(Key::kReturn);
    advance(200);
    EXPECT_NEAR(audio("thresh"), -20.0, 1e-9);
    EXPECT_NEAR(audio("ratio"), 5.0, 1e-9) << "the second field got only what was typed into it";
    EXPECT_FALSE(ratio->isFocused());
    EXPECT_EQ(faults(), "");
}

// Escape closes an open list and the size picker (the editor's window has
// the keyboard) and Presets or Settings when their own window has it, as
// in any dialog.
TEST_F(TextFieldEdits, EscapeClosesAnOpenListTheSizePickerAndAFocusedDialog) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    struct Case {
        const char* step;
        bool keysToTheDialog;
    };
    const Case cases[] = {{"Mode list", false},     {"Oversmp list", false}, {"scale list", false},
                          {"preset manager", true}, {"settings", true}};
    const std::vector<WindowStep> steps = windowSteps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const auto step = std::find_if(steps.begin(), steps.end(),
                                       [&](const WindowStep& s) { return std::string(s.what) == c.step; });
        ASSERT_NE(step, steps.end());
        ASSERT_EQ(frame(), "");
        ASSERT_EQ(step->open(), "");
        advance(300);
        ASSERT_EQ(openWindows().size(), 1u) << faults();
        ASSERT_EQ(c.keysToTheDialog ? frameNewestWindow() : frame(), "");
        typeKey(Key::kEscape);
        advance(300);
        EXPECT_TRUE(openWindows().empty()) << "Escape closed it";
    }
    // With nothing open the editor keeps its window.
    ASSERT_EQ(frame(), "");
    typeKey(Key::kEscape);
    advance(100);
    EXPECT_NE(view("main-window"), nullptr);
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
