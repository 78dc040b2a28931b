/*
 * A single-line edit field that does its own text layout, caret, selection, undo and drawing, and
 * can be tied to one element of a parameter. Text from the parameter, keys, paste and the title
 * attribute ends up in setText, which filters it, stores it in mEditedText and lays it out again.
 * layoutText turns the text into caret stops, on which hit testing, scrolling and the caret and
 * selection rectangles depend. Edits stay local until onBlur or onPaste hands them to
 * commitToParam. For drawing, prepare collects glyphs and the rectangle to invert, and render uses
 * just those.
 */
#include "UI/Controls/CReadOutAlt.h"

#include <algorithm>
#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CLayoutContext.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderJob.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CEditFieldServices.h"
#include "UI/Controls/CursorTimerPath.h"
#include "UI/LayoutMath.h"
#include "UI/Resources/CFontObject.h"
#include "UI/TextGlyphs.h"

namespace qor {

namespace {

using layout::differs;

constexpr std::int32_t kQuestionMark = 63;
constexpr std::int32_t kDot = 46;
// Codes up to here are characters; onKeyPress treats higher ones as commands, and isAcceptedChar
// keeps them out of the text.
constexpr std::int32_t kLastCharacter = 0xDFFF;

// Valid positions run from -1, meaning no caret or selection end, to n, the place after the last
// character. With n = 5, 9 becomes 5 and -4 becomes -1.
std::int32_t clampTextIndex(std::int32_t i, std::int32_t n) { return std::clamp(i, -1, n); }

// The range is half open: slice("abcd", 1, 3) is "bc". Equal or reversed bounds give an empty
// string, but bounds are not checked against the length.
CString slice(const CString& text, std::int32_t from, std::int32_t to) {
    return from < to ? CString(text, from, to - from) : CString();
}

}  // namespace

void CReadOutAlt::ParagraphList::clear() {
    for (Paragraph* p : items) delete p;
    items.clear();
    // With the mark at -1 the next pushUndoState writes index 0.
    mark = -1;
}

// Copies each paragraph, because each list deletes its own in clear and shared pointers would be
// freed twice. The self test matters too: clear would otherwise destroy the source before it is
// read.
void CReadOutAlt::ParagraphList::assign(const ParagraphList& other) {
    if (&other == this) return;
    clear();
    for (const Paragraph* p : other.items) {
        auto* copy = new Paragraph;
        copy->number = p->number;
        copy->text = p->text;
        items.append(copy);
    }
    mark = other.mark;
}

CReadOutAlt::CReadOutAlt() = default;

CReadOutAlt::~CReadOutAlt() { mGlobalSettings.unbind(); }

CObject* CReadOutAlt::create() { return new CReadOutAlt; }

void CReadOutAlt::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "element", CReadOutAlt, attrElement);
    QOR_ATTR_HANDLER(table, "font-name", CReadOutAlt, attrFontName);
    QOR_ATTR_HANDLER(table, "text-alignment", CReadOutAlt, attrTextAlignment);
    QOR_ATTR_HANDLER(table, "text-alignment-v", CReadOutAlt, attrTextAlignmentV);
    QOR_ATTR_HANDLER(table, "text-color", CReadOutAlt, attrTextColor);
    QOR_ATTR_HANDLER(table, "title", CReadOutAlt, attrTitle);
    QOR_EVENT_HANDLER(table, "cursor-timer", CReadOutAlt, onCursorTimer);
    QOR_EVENT_HANDLER(table, "copy", CReadOutAlt, onCopy);
    QOR_EVENT_HANDLER(table, "paste", CReadOutAlt, onPaste);
    QOR_EVENT_HANDLER_ARGS(table, "virtual-keyboard-press", CReadOutAlt, onVirtualKeyboardPress);
}

CError* CReadOutAlt::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

// Gives 1 while the view has no area, so callers can divide by it before the first layout.
double CReadOutAlt::windowScale() const {
    const CViewArea* area = getArea();
    return area ? area->windowScaleValue() : 1.0;
}

// ---------------------------------------------------------------- life

CError* CReadOutAlt::init() {
    if (CError* error = CView::init()) return located(error);
    // No valid element equals -1, so the first setElement in initChilds goes through even for
    // element 0.
    mElement = -1;
    mGlobalSettings.bind(this, "ui.global-settings");
    // These three indices are used again later: the text box clips render, and prepare selects the
    // caret or the selection as the part to invert.
    mCaretSubArea = addSubArea();
    mSelectionSubArea = addSubArea();
    mTextBoxSubArea = addSubArea();
    setAcceptChars(getAttrString("accept-chars"));
    mSelectAllOnFocus = getAttrBool("is-select-all-on-focus");
    mVirtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
    mMaxParagraphLength = getAttrInt("max-paragraph-length");
    mWordBreakChars = getAttrString("word-break-chars");
    mSharedAttribute = !getAttrString("shared-attribute").isEmpty();
    if (!getAttrString("bridge").isEmpty() || mSharedAttribute) {
        if (CError* error = createParamChild()) return located(error);
    }
    if (CError* error = CEditFieldServices::joinTabGroup(this, mTabGroupPath)) return located(error);
    return nullptr;
}

CError* CReadOutAlt::createParamChild() {
    CAttrMap attrs;
    attrs.setString("bridge", getAttrString("bridge"));
    attrs.setString("group-selector", getAttrString("group-selector"));
    const CString shared = getAttrString("shared-attribute");
    attrs.setString("shared-attribute", shared);
    const CString& name = getAttrString("shared-attribute-name");
    if (!name.isEmpty()) {
        CString reference("{*/", shared);
        reference += " ";
        reference += name;
        reference += "}";
        attrs.setString("shared-attribute-value", reference);
    }
    CObject* child = nullptr;
    return createChild(child, getAttrString("ui-param-tag"), "ui-param", true, nullptr, &attrs);
}

CError* CReadOutAlt::initChilds() {
    if (CError* error = CView::initChilds()) return located(error);
    if (CError* error = setElement(getAttrInt("element"))) return located(error);
    static constexpr const char* kSizes[][2] = {{"width", "compact-width"}, {"height", "compact-height"}};
    for (const auto& [size, compact] : kSizes) {
        const CString value = getAttrString(size);
        // A fixed size is copied to its compact attribute. The "compact" ones are left out because
        // onPostLayout fills them from the measured text.
        if (value == "compact" || value.isEmpty()) continue;
        if (CError* error = setAttrText(compact, value, true)) return located(error);
    }
    // Slot 0 is the text colour; prepare fetches the same slot for the glyphs.
    if (CViewColorSet* set = getColorSet()) set->setSlotName(0, getAttrString("text-color"));
    return nullptr;
}

void CReadOutAlt::detachFromParent() {
    // Undoes the join made in init, while the view is still attached to its parent.
    CEditFieldServices::leaveTabGroup(this, mTabGroupPath);
    CView::detachFromParent();
}

// ---------------------------------------------------------------- value

void CReadOutAlt::onUIParamRegistered(CUIParam* param) { mUIParam = param; }

void CReadOutAlt::onUIParamActivated(CUIParam* param) {
    if (param == mUIParam) CError::printAndDestroy(updateEnabledState());
}

void CReadOutAlt::onUIParamDeactivated(CUIParam* param) {
    if (param == mUIParam) CError::printAndDestroy(updateEnabledState());
}

// A field without a parameter stays enabled, and the element index plays no part in this.
CError* CReadOutAlt::updateEnabledState() {
    CError* error = setDisabled(mUIParam && !mUIParam->checkActive());
    return error ? located(error) : nullptr;
}

CError* CReadOutAlt::setElement(std::int32_t element) {
    // Without a parameter the index is not stored, so mElement stays -1 and onUIParamChanged falls
    // back to "default-value".
    if (!mUIParam || element == mElement) return nullptr;
    mElement = element;
    if (CError* error = updateEnabledState()) return error;
    return onUIParamChanged(mUIParam, mElement, 1);
}

CError* CReadOutAlt::onUIParamChanged(CUIParam* /*param*/, std::int32_t /*firstElement*/,
                                      std::int32_t /*elementCount*/) {
    CString text;
    if (mUIParam && mElement >= 0) mUIParam->getValueText(mElement, text, 0, -1, 0);
    if (text.isEmpty()) text = getAttrString("default-value");
    // User text: stored as it is, never expanded.
    CError* error = setAttrText("title", text, true);
    return error ? located(error) : nullptr;
}

// Writes only a real difference, so leaving a field unchanged opens no edit. An emptied field
// stands for "default-value": with a default of "0" and the parameter at "7", clearing the text
// writes "0".
void CReadOutAlt::commitToParam() {
    if (!mUIParam) return;
    CString current;
    mUIParam->getValueText(mElement, current, 0, -1, 0);
    const CString text = mEditedText.isEmpty() ? getAttrString("default-value") : mEditedText;
    if (current == text) return;
    mUIParam->beginEdit(false, -1, nullptr, false);
    mUIParam->setValueText(mElement, text, 0);
    mUIParam->endEdit(false);
    // A text the converter refuses changes nothing, so no change comes back
    // to replace it: the field shows the parameter's own text again.
    CError::printAndDestroy(onUIParamChanged(mUIParam, mElement, 1));
}

// ---------------------------------------------------------------- attributes

CError* CReadOutAlt::attrElement(CAttrValue& value) { return setElement(value.getInt(0)); }

CError* CReadOutAlt::attrFontName(CAttrValue& value) {
    const CString v = value.getString();
    if (v.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CReadOutAlt_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    }
    auto* font = dynamic_cast<CFontObject*>(findObject(v));
    if (!font) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_CReadOutAlt_attrFontName_NoFont Font '%1' not found.",
                           v);
    }
    // Setting the same font again costs no layout. A new one goes through onPostLayout, not just
    // layoutText, because the compact sizes depend on the font.
    if (font == mFont) return nullptr;
    mFont = font;
    if (CError* error = onPostLayout()) return located(error);
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::attrTextAlignment(CAttrValue& value) {
    const CString v = value.getString();
    // Both alignments are coded as -1 for left or top, 0 for centre and 1 for right or bottom; an
    // unknown word counts as -1.
    const std::int32_t align = v == "right" ? 1 : (v == "center" ? 0 : -1);
    if (align == mAlignH) return nullptr;
    mAlignH = align;
    layoutText();
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::attrTextAlignmentV(CAttrValue& value) {
    const CString v = value.getString();
    const std::int32_t align = v == "bottom" ? 1 : (v == "center" ? 0 : -1);
    if (align == mAlignV) return nullptr;
    mAlignV = align;
    layoutText();
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::attrTextColor(CAttrValue& value) {
    if (CViewColorSet* set = getColorSet()) set->setSlotName(0, value.getString());
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::attrTitle(CAttrValue& value) { return setText(value.getString()); }

// ---------------------------------------------------------------- text and caret

bool CReadOutAlt::isAcceptedChar(std::int32_t code) const {
    if (code < 1 || code > kLastCharacter) return false;
    return mAcceptedChars.count() == 0 || mAcceptedChars.contains(static_cast<std::uint32_t>(code));
}

void CReadOutAlt::setAcceptChars(const CString& chars) {
    // The old set goes first, so the new list replaces it instead of adding to it. An empty list
    // therefore lifts the restriction.
    mAcceptedChars.destroy();
    for (std::int32_t i = 0; i < chars.length(); ++i) {
        const std::int32_t c = chars[i];
        if (c >= 1 && c <= kLastCharacter) mAcceptedChars.findOrInsert(static_cast<std::uint32_t>(c));
    }
}

// Reduces the text to one line before testing characters. Running it on its own result changes
// nothing further, which setText relies on when the title it stores comes back through attrTitle.
CString CReadOutAlt::filterText(const CString& text) const {
    const CString line = CTextWrapper::oneLine(text);
    CString out;
    for (std::int32_t i = 0; i < line.length(); ++i) {
        if (isAcceptedChar(line[i])) out.appendCodePoint(line[i]);
    }
    return out;
}

CError* CReadOutAlt::setText(const CString& text) {
    CString t = filterText(text);
    // The limit applies after filtering. With only digits accepted and a limit of 4, "12a345"
    // first becomes "12345" and then "1234". Zero or less means no limit.
    if (mMaxParagraphLength > 0 && t.length() > mMaxParagraphLength) t = CString(t, 0, mMaxParagraphLength);
    if (t == mEditedText) return nullptr;
    // Stored before the title is set and the layout runs: the layout reads this member, and a
    // title notice that re-enters here stops at the equality test above.
    mEditedText = t;
    // A value that changes under the edit may leave them past the end.
    const std::int32_t n = t.length();
    mCaret = clampTextIndex(mCaret, n);
    mSelectionStart = clampTextIndex(mSelectionStart, n);
    mSelectionEnd = clampTextIndex(mSelectionEnd, n);
    if (CError* error = setAttrText("title", t, false)) return located(error);
    if (CError* error = onPostLayout()) return located(error);
    invalidate();
    return nullptr;
}

// Returns the distance from the text's start to the left edge of character i. layoutText leaves
// one stop more than there are characters, so stop(n) is the full width; updateCaretRect may even
// ask for n + 1, which gives the width again.
double CReadOutAlt::stop(std::int32_t i) const {
    if (i < 0 || mCaretStops.count == 0) return 0;
    return i < mCaretStops.count ? mCaretStops[i] : mTextWidth;
}

double CReadOutAlt::getCaretX(std::int32_t index, bool withScroll) const {
    return mTextOffsetX + (withScroll ? mScrollOffset : 0.0) + (index >= 0 ? stop(index) : 0.0);
}

// Sets caret and selection together and then refreshes both rectangles. Out-of-range values are
// clamped, and -1 for all three removes them. The layout must already match mEditedText, because
// the caret stops are read here.
void CReadOutAlt::setCaret(std::int32_t caret, std::int32_t anchor, std::int32_t end, bool keepTyped) {
    const std::int32_t n = mEditedText.length();
    const std::int32_t old = mCaret;
    caret = clampTextIndex(caret, n);
    if (caret != old) {
        // A moved caret is shown at once, and the flag makes onCursorTimer skip its next tick so
        // that it does not vanish straight away.
        mCaretVisible = true;
        mCaretMoved = true;
    }
    // Text that is too wide hangs from its right end, so inserting a character 8 wide moves
    // mTextOffsetX left by 8. Adding the same 8 to the scroll keeps the text before the caret
    // where it was.
    if (keepTyped && mScrollOffset != 0) {
        mScrollOffset += stop(caret) - stop(old);
        invalidate();
    }
    mCaret = caret;
    mSelectionStart = clampTextIndex(anchor, n);
    mSelectionEnd = clampTextIndex(end, n);
    updateRects();
}

void CReadOutAlt::moveTo(std::int32_t index) { setCaret(index, -1, -1, false); }

// The caret comes first because it may change mScrollOffset, which places the selection.
void CReadOutAlt::updateRects() {
    updateCaretRect(false);
    updateSelectionRect();
}

// Finds where a word-wise move lands, using the starts of all runs without break characters. In
// "ab cd ef" with a space as break the starts are 0, 3 and 6. From 4, direction 1 gives 6 and
// direction -1 gives 3; from 3, direction -1 gives 0. Past the last word, direction 1 gives the
// text length.
std::int32_t CReadOutAlt::findWordStart(std::int32_t position, std::int32_t direction) const {
    const std::int32_t n = mEditedText.length();
    CPoolList<std::int32_t> starts;
    bool inWord = false;
    for (std::int32_t i = 0; i < n; ++i) {
        const bool isBreak = mWordBreakChars.find(CString(slice(mEditedText, i, i + 1))) >= 0;
        if (!isBreak && !inWord) starts.append(i);
        inWord = !isBreak;
    }
    if (n == 0 && mWordBreakChars.isEmpty()) starts.append(0);
    std::int32_t j = -1;
    for (std::int32_t k = 0; k < starts.count && starts[k] <= position; ++k) j = k;
    if (j < 0) return 0;
    if (direction >= 0) return j + direction < starts.count ? starts[j + direction] : n;
    if (starts[j] < position) return starts[j];
    return j + direction >= 0 ? starts[j + direction] : 0;
}

// Records text and caret in the slot after the mark and drops whatever lies beyond it, so a new
// edit ends the chance to redo. With five states and the mark at 2, state 4 is deleted, state 3 is
// overwritten and the mark becomes 3.
void CReadOutAlt::pushUndoState() {
    const std::int32_t index = mParagraphs.mark + 1;
    while (mParagraphs.items.count > index + 1) {
        delete mParagraphs.items[mParagraphs.items.count - 1];
        mParagraphs.items.removeAt(mParagraphs.items.count - 1);
    }
    while (mParagraphs.items.count < index + 1) mParagraphs.items.append(new Paragraph);
    mParagraphs.mark = index;
    Paragraph* state = mParagraphs.items[index];
    state->number = mCaret;
    state->text = mEditedText;
}

CError* CReadOutAlt::stepUndo(std::int32_t direction) {
    // At the newest state the current text is saved first, or a later redo could not return to it.
    // With one state "" and the text "abc", this adds "abc" as state 1 and the loop then goes back
    // to state 0.
    if (direction < 0 && mParagraphs.mark == mParagraphs.items.count - 1) pushUndoState();
    for (std::int32_t i = mParagraphs.mark + direction; i >= 0 && i < mParagraphs.items.count; i += direction) {
        const Paragraph& state = *mParagraphs.items[i];
        // States equal to the current text are passed over, so one undo step always shows a
        // change.
        if (state.text == mEditedText) continue;
        const std::int32_t caret = state.number;
        if (CError* error = setText(CString(state.text))) return error;
        moveTo(caret);
        // The mark moves only after the text was set, so a failure leaves the history where it
        // was.
        mParagraphs.mark = i;
        return nullptr;
    }
    return nullptr;
}

// Goes back to the copy onKeyPress took before the first key of this focus.
void CReadOutAlt::restoreUndoHistory() { mParagraphs.assign(mSavedParagraphs); }

std::int32_t CReadOutAlt::hitTest(double x) const {
    const double origin = mTextOffsetX + mScrollOffset;
    if (x < origin) return 0;
    const std::int32_t n = mEditedText.length();
    for (std::int32_t i = 0; i < n; ++i) {
        // The switch to the next position comes at 60 percent of a character's width. For a
        // character from 10 to 20, an x of 15 gives its own index and 16 gives the next.
        if (x < origin + stop(i) + 0.6 * (stop(i + 1) - stop(i))) return i;
    }
    return n;
}

// Leaves the caret to the caller: setText only clamps it to the new length, which is not yet the
// place of the cut.
CError* CReadOutAlt::removeRange(std::int32_t from, std::int32_t to) {
    const std::int32_t n = mEditedText.length();
    CString text = slice(mEditedText, 0, from);
    text += slice(mEditedText, to, n);
    return setText(text);
}

CError* CReadOutAlt::removeSelection() {
    pushUndoState();
    mUndoStepPending = true;
    // The bounds are taken before the text changes, because setText clamps both selection ends to
    // the shorter text. Taking the smaller first also covers a selection made from right to left.
    const std::int32_t from = std::min(mSelectionStart, mSelectionEnd);
    const std::int32_t to = std::max(mSelectionStart, mSelectionEnd);
    if (CError* error = removeRange(from, to)) return error;
    moveTo(from);
    return nullptr;
}

CError* CReadOutAlt::insertTyped(const CString& typed, bool isTypedChar) {
    const std::int32_t n = mEditedText.length();
    const bool selection = hasSelection();
    const std::int32_t from = selection ? std::min(mSelectionStart, mSelectionEnd) : std::max(mCaret, 0);
    const std::int32_t to = selection ? std::max(mSelectionStart, mSelectionEnd) : from;
    // A full field keeps the text after the caret: the insertion gets only
    // the room left, and a replaced selection is room.
    CString x = typed;
    if (mMaxParagraphLength > 0) {
        // With a limit of 5, the text "hello" and two characters selected, the room is 5 - (5 - 2)
        // = 2, so "abc" goes in as "ab".
        const std::int32_t room = std::max(mMaxParagraphLength - (n - (to - from)), 0);
        if (x.length() > room) x = slice(x, 0, room);
        // Nothing fits, so the text and the undo state stay as they are. Empty input passes,
        // because cutting uses it to remove the selection.
        if (x.isEmpty() && !typed.isEmpty()) return nullptr;
    }
    // Groups typing into undo steps by word. Typing "ab cd" sets the flag at the space, and the
    // "c" then records "ab " before it is added, so one undo gives back "ab ".
    if (isTypedChar && mWordBreakChars.find(x) >= 0) {
        mUndoStepPending = true;
    } else if (mUndoStepPending) {
        mUndoStepPending = false;
        pushUndoState();
    }
    CString text = slice(mEditedText, 0, from);
    text += x;
    text += slice(mEditedText, to, n);
    if (CError* error = setText(text)) return error;
    if (selection) {
        moveTo(from + x.length());
    } else {
        setCaret(from + x.length(), -1, -1, true);
    }
    return nullptr;
}

// ---------------------------------------------------------------- focus

bool CReadOutAlt::showsVirtualKeyboard() {
    if (!mVirtualKeyboardAllowed) return false;
    CGlobalSettings* global = mGlobalSettings.find();
    return global && global->getAttrBool("show-virtual-keyboard");
}

CError* CReadOutAlt::onFocus(CAttrMap& args) {
    // onBlur compares with this text to decide whether there is anything to commit or report.
    mTextBeforeEdit = mEditedText;
    mFocused = true;
    const bool isTab = args.getInt("is-tab") != 0;
    if (mSelectAllOnFocus || isTab) {
        const std::int32_t n = mEditedText.length();
        setCaret(n, 0, n, false);
        // Keeps the mouse press that gave the focus from collapsing the full selection;
        // onMouseRelease clears it. Focus by tab involves no press, so it sets no guard.
        if (!isTab) mClickFocusGuard = true;
    }
    // Undo history lasts for one focus; the first key press records the starting text.
    mParagraphs.clear();
    mFirstKeyPending = true;
    invalidate();
    listenObject(cursorTimerPath(this), "tick", "cursor-timer");
    if (showsVirtualKeyboard()) {
        // The keyboard is opened by handleViewAreaUpdate, not here, which is why an area update is
        // queued below. dropKeyFocus resets the hold time set on the window.
        mVirtualKeyboardPending = true;
        if (CWindowRenderer* window = getWindow()) window->keyFocusHoldUntil = getCurrentTime() + 0.2;
        if (CViewArea* area = getArea(); area && area->context) {
            // Reported by the next pass even when the rectangles stay.
            area->hasUnclipLevel = true;
            area->context->queueAreaUpdate(area);
        }
    }
    if (CError* error = runCommand("focus", nullptr)) return located(error);
    return nullptr;
}

CError* CReadOutAlt::onBlur() {
    if (showsVirtualKeyboard()) {
        CAttrMap none;
        if (CError* error = runEvent("popup-toggle", none)) return located(error);
    }
    mFocused = false;
    invalidate();
    unlistenObject(cursorTimerPath(this), "tick");
    if (CError* error = runCommand("blur", nullptr)) return located(error);
    setCaret(-1, -1, -1, false);
    if (CError* error = setAttrText("title", mEditedText, false)) return located(error);
    // Nothing was edited, so no value is written and no event is sent.
    if (mEditedText == mTextBeforeEdit) return nullptr;
    // On an actual write this also reloads the title from the parameter, so the event below
    // carries the text as the parameter returns it. Without a parameter it does nothing and the
    // event still goes out.
    commitToParam();
    // Refused: the parameter's text is back and nothing changed.
    if (mEditedText == mTextBeforeEdit) return nullptr;
    mTextBeforeEdit = mEditedText;
    CAttrMap changed;
    changed.setString("text", mEditedText);
    changed.setInt("paragraph-index", 0);
    changed.setInt("is-cancelled", 0);
    if (CError* error = emitEvent("editbox-text-changed", changed, false)) return located(error);
    return nullptr;
}

CError* CReadOutAlt::focusNextInTabGroup(bool backwards) {
    CView* next = CEditFieldServices::nextInTabGroup(this, this, mTabGroupPath, backwards);
    if (!next) return nullptr;
    CError* error = CEditFieldServices::requestKeyFocus(this, next->getFullName(), true);
    return error ? located(error) : nullptr;
}

CError* CReadOutAlt::dropKeyFocus() {
    // Ends the hold that onFocus may have placed on the window before the focus is given up.
    if (CWindowRenderer* window = getWindow()) window->keyFocusHoldUntil = 0;
    CError* error = CViewBaseCtlEvents::dropKeyFocus();
    return error ? located(error) : nullptr;
}

CError* CReadOutAlt::openVirtualKeyboard() {
    CView* root = getRootCView() ? getRootCView() : this;
    const CString& windowPath = root->getAttrString("window");
    // Having no window path, or one that finds no object, is not an error: the field just works
    // without the on-screen keyboard.
    if (windowPath.isEmpty() || !root->findObject(windowPath)) return nullptr;
    return CEditFieldServices::openVirtualKeyboard(this);
}

// ---------------------------------------------------------------- keys

CError* CReadOutAlt::onKeyPress(CAttrMap& args) {
    const bool ctrl = args.getInt("is-ctrl") != 0;
    const bool shift = args.getInt("is-shift") != 0;
    const std::int32_t code = args.getInt("keycode");
    if (code < 1) return nullptr;
    const std::int32_t n = mEditedText.length();
    // A focus given neither by a click nor with select-all leaves no caret:
    // keys then work at the end of the text.
    if (mFocused && mCaret < 0) moveTo(n);
    // Taken before the key has any effect, so the saved copy holds the text as it was when editing
    // began.
    if (mFirstKeyPending) {
        mFirstKeyPending = false;
        pushUndoState();
        mSavedParagraphs.assign(mParagraphs);
    }
    // Read before any case edits the text, since setText may clamp the selection.
    const bool selection = hasSelection();
    const std::int32_t selFrom = std::min(mSelectionStart, mSelectionEnd);
    const std::int32_t selTo = std::max(mSelectionStart, mSelectionEnd);
    std::int32_t target = -1;
    CError* error = nullptr;
    if (code <= kLastCharacter) {
        // A refused character leaves text, caret and selection alone.
        if (!isAcceptedChar(code)) return nullptr;
        CString typed;
        typed.appendCodePoint(code);
        error = insertTyped(typed, true);
    } else {
        switch (code) {
        case 0xE001:
            // Takes back everything typed in this focus: the saved history ends at the starting
            // text, so stepUndo records the current text after it and steps back to the start. The
            // focus is dropped only if that worked.
            restoreUndoHistory();
            if ((error = stepUndo(-1)) == nullptr) error = dropKeyFocus();
            break;
        case 0xE003:
            if (selection) {
                error = removeSelection();
            } else if (mCaret >= 0 && mCaret < n) {
                std::int32_t end = mCaret + 1;
                // Only the word-wise form records a state; deleting single characters joins the
                // undo step in progress. In "ab cd ef" with the caret at 0, the end found is 3 and
                // "ab " goes.
                if (ctrl) {
                    pushUndoState();
                    mUndoStepPending = true;
                    end = findWordStart(mCaret + 1, 1);
                }
                const std::int32_t caret = mCaret;
                if ((error = removeRange(caret, end)) == nullptr) moveTo(caret);
            }
            break;
        case 0xE004:
            if (selection) {
                error = removeSelection();
            } else if (mCaret > 0) {
                std::int32_t start = mCaret - 1;
                if (ctrl) {
                    pushUndoState();
                    mUndoStepPending = true;
                    // In "ab cd ef" with the caret at 8, the search from 7 gives 6, so "ef" is
                    // removed.
                    start = findWordStart(mCaret - 1, -1);
                }
                if ((error = removeRange(start, mCaret)) == nullptr) moveTo(start);
            }
            break;
        case 0xE005:
            error = focusNextInTabGroup(shift);
            break;
        case 0xE006:
            error = dropKeyFocus();
            break;
        case 0xE007:
        case 0xE009:
        case 0xE00D:
            target = 0;
            break;
        case 0xE008:
        case 0xE00A:
        case 0xE00E:
            target = n;
            break;
        case 0xE00B:
        case 0xE00C: {
            const std::int32_t d = code == 0xE00B ? -1 : 1;
            if (shift || !selection) {
                target = ctrl ? findWordStart(mCaret, d) : mCaret + d;
            } else {
                // Without shift a selection collapses to its edge instead of moving a step: from 2
                // to 5, the backward key goes to 2 and the forward key to 5.
                target = d < 0 ? selFrom : selTo;
            }
            // Stepping back from 0 would give -1, which means no move below; the clamp makes it 0.
            target = std::clamp(target, 0, n);
            break;
        }
        case 0xE014:
            setCaret(n, 0, n, false);
            break;
        case 0xE015:
            if (selection) {
                CClipboard::setText(slice(mEditedText, selFrom, selTo));
                // Forces a recorded state, so one undo brings the cut text back. Inserting an
                // empty string then removes the selection.
                mUndoStepPending = true;
                error = insertTyped(CString(), false);
            }
            break;
        case 0xE016:
            if (selection) CClipboard::setText(slice(mEditedText, selFrom, selTo));
            break;
        case 0xE017: {
            CString clip;
            CClipboard::getText(clip);
            // Filtered before the empty test, so a clipboard with no accepted character leaves the
            // selection in place.
            clip = filterText(clip);
            if (!clip.isEmpty()) {
                mUndoStepPending = true;
                error = insertTyped(clip, false);
            }
            break;
        }
        case 0xE018:
            error = stepUndo(-1);
            break;
        case 0xE019:
            error = stepUndo(1);
            break;
        default:
            break;
        }
    }
    if (error) return located(error);
    if (target < 0) return nullptr;
    if (shift) {
        // The anchor stays while the end moves. With the caret at 3, two extending steps forward
        // select 3 to 4 and then 3 to 5.
        setCaret(target, selection ? mSelectionStart : mCaret, target, false);
    } else {
        moveTo(target);
    }
    return nullptr;
}

CError* CReadOutAlt::onVirtualKeyboardPress(CAttrMap& args) {
    CError* error = CEditFieldServices::pressVirtualKey(this, args);
    return error ? located(error) : nullptr;
}

// ---------------------------------------------------------------- mouse and clipboard

CError* CReadOutAlt::onMouseEnter() {
    mHovered = true;
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::onMouseExit() {
    mHovered = false;
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::onMousePress(CAttrMap& args) {
    mButtonHeld = true;
    if (!mClickFocusGuard) {
        if (args.getInt("is-double-click") != 0) {
            const std::int32_t n = mEditedText.length();
            setCaret(n, 0, n, false);
        } else {
            const std::int32_t at = hitTest(args.getDouble("x"));
            // Anchor and end both start at the clicked position; onMouseMove keeps the anchor and
            // moves the end.
            setCaret(at, at, at, false);
        }
    }
    // A click ends the current undo step, so the next insertion records a state first.
    mUndoStepPending = true;
    return nullptr;
}

CError* CReadOutAlt::onMouseMove(CAttrMap& args) {
    if (!mFocused || !mButtonHeld || mClickFocusGuard) return nullptr;
    const std::int32_t at = hitTest(args.getDouble("x"));
    setCaret(at, mSelectionStart, at, false);
    return nullptr;
}

CError* CReadOutAlt::onMouseRelease(CAttrMap& /*args*/) {
    mButtonHeld = false;
    mClickFocusGuard = false;
    return nullptr;
}

CError* CReadOutAlt::onCopy() {
    // Takes the whole text whatever is selected, unlike the copy key, which takes the selection.
    CClipboard::setText(mEditedText);
    return nullptr;
}

CError* CReadOutAlt::onPaste() {
    CString clip;
    CClipboard::getText(clip);
    // Replaces the whole text, and the filter and length limit of setText apply. The value is
    // committed right away, without waiting for the focus to leave.
    if (CError* error = setText(clip)) return located(error);
    setCaret(-1, -1, -1, false);
    commitToParam();
    return nullptr;
}

// ---------------------------------------------------------------- layout

CError* CReadOutAlt::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return located(error);
    const double s = windowScale();
    // The compact sizes are measured at the window scale, so a new scale needs another post-layout
    // pass.
    if (differs(s, mLastScale)) {
        mLastScale = s;
        CViewArea* area = getArea();
        if (area && area->context) area->context->queuePostLayout(area);
    }
    layoutText();
    const std::int32_t caret = mCaret, anchor = mSelectionStart, end = mSelectionEnd;
    // Clearing the caret first resets the scroll offset to 0 in updateCaretRect. Putting it back
    // then derives the scroll from the new size alone, not from the old one.
    mCaret = mSelectionStart = mSelectionEnd = -1;
    updateRects();
    setCaret(caret, anchor, end, false);
    if (mVirtualKeyboardPending) {
        mVirtualKeyboardPending = false;
        if (CError* error = openVirtualKeyboard()) return located(error);
    }
    return nullptr;
}

CError* CReadOutAlt::onPostLayout() {
    layoutText();
    const double s = windowScale();
    if (getAttrString("width") == "compact") {
        // Attributes hold unscaled sizes: a text 150 wide at scale 1.5 gives 100. The height is
        // rounded up before dividing, so 20.4 gives 21 / 1.5 = 14.
        if (CError* error = setAttrDouble("compact-width", mTextWidth / s, true)) return located(error);
    }
    if (getAttrString("height") == "compact") {
        if (CError* error = setAttrDouble("compact-height", std::ceil(mLineHeight) / s, true)) return located(error);
    }
    return nullptr;
}

const CFont* CReadOutAlt::face() const { return mFont ? mFont->getStyle(CFontObject::kRegular) : nullptr; }

// Falls back to the question mark glyph and reports that through missing. It can still return null
// when the font lacks that too, so callers must test the result. The font itself must not be null.
CImageLayer* CReadOutAlt::glyphFor(const CFont* font, std::int32_t code, bool& missing) const {
    missing = false;
    CImageLayer* layer = code >= 0 && code < font->imageCount() ? firstLayer(font->getGlyph(code)) : nullptr;
    if (layer) return layer;
    missing = true;
    return font->imageCount() >= kQuestionMark + 1 ? firstLayer(font->getGlyph(kQuestionMark)) : nullptr;
}

void CReadOutAlt::layoutText() {
    const CFont* font = face();
    mCaretStops.clear();
    // Without a font a single stop at 0 remains, so stop and hitTest still have a value to work
    // with.
    mCaretStops.append(0.0);
    if (!font) {
        mTextTop = mTextOffsetX = mBaseline = mTextWidth = mLineHeight = 0;
        setSubArea(mTextBoxSubArea, CViewRect{});
        updateRects();
        return;
    }
    const double s = windowScale();
    const double ascent = font->ascent * s;
    mLineHeight = font->descent * s + ascent;
    const std::int32_t n = mEditedText.length();
    double width = 0;
    mCaretStops.clear();
    for (std::int32_t i = 0; i < n; ++i) {
        mCaretStops.append(width);
        bool missing = false;
        const CImageLayer* layer = glyphFor(font, mEditedText[i], missing);
        // Such a character keeps its caret stop but takes no width.
        if (!layer) continue;
        const double advance = layer->advance * layer->invScale * s;
        // Advances are rounded down except the last, which is rounded to nearest. Three advances
        // of 7.6 give stops 0, 7 and 14 and a total width of 22.
        width += i == n - 1 ? layout::roundHalfAway(advance) : std::floor(advance);
    }
    mCaretStops.append(width);
    mTextWidth = width;

    const CViewArea* area = getArea();
    double left = 0, top = 0, innerW = 0, innerH = 0;
    if (area) {
        left = area->get(CViewArea::kInnerBorderLeft);
        top = area->get(CViewArea::kInnerBorderTop);
        innerW = area->totalRect.w - left - area->get(CViewArea::kInnerBorderRight);
        innerH = area->totalRect.h - top - area->get(CViewArea::kInnerBorderBottom);
    }
    // Text wider than the box ignores the chosen alignment and hangs from the right end, so its
    // end shows. The left limit set with it is what updateCaretRect and prepare use to scroll and
    // cut.
    const bool tooWide = mTextWidth > innerW;
    mLeftLimit = tooWide ? left : 0.0;
    const std::int32_t alignH = tooWide ? 1 : mAlignH;
    if (alignH == 1) {
        // The 2 * s leaves room for the caret behind the last character. With left 4, inner width
        // 100, text width 60 and scale 1, the text starts at 42.
        mTextOffsetX = left + innerW - mTextWidth - 2 * s;
    } else if (alignH == 0) {
        mTextOffsetX = left + (innerW - mTextWidth) * 0.5;
    } else {
        mTextOffsetX = left;
    }
    if (mAlignV == 1) {
        mTextTop = top + innerH - mLineHeight;
    } else if (mAlignV == 0) {
        mTextTop = top + (innerH - mLineHeight) * 0.5;
    } else {
        mTextTop = top;
    }
    mBaseline = mTextTop + ascent;
    setSubArea(mTextBoxSubArea, CViewRect{left, top, innerW, innerH});
    // Both rectangles are built from the stops and offsets computed above, so they come last.
    updateRects();
}

// Scrolls just far enough to keep the caret in view and then places it. Without a caret the scroll
// goes back to 0. With force, an unchanged rectangle is still redrawn, which blinking needs.
void CReadOutAlt::updateCaretRect(bool force) {
    const double s = windowScale();
    const double limit = mLeftLimit;
    const double x0 = mTextOffsetX;
    const std::int32_t k = mCaret;
    double offset = 0;
    CViewRect r;
    if (k >= 0) {
        offset = limit != 0 ? mScrollOffset : 0.0;
        const double u = x0 + stop(k);
        // With limit 4, text start -58 and the caret at 0, the offset becomes 62 and the text
        // starts at the limit. The next test keeps the start from moving past it.
        if (u + offset < limit) offset = limit - u;
        if (limit != 0 && x0 + offset > limit) offset = limit - x0;
        // Stops short of the right end by the width of the character after the caret, so that
        // character stays visible. At the end of the text the two stops are equal and nothing is
        // taken off.
        const double right = x0 + stop(mEditedText.length()) + stop(k) - stop(k + 1) + 2 * s;
        if (u + offset > right) offset = right - u;
        const double caretX = u + offset - 1;
        if (limit - 2 * s <= caretX) r = CViewRect{caretX, mTextTop, 2 * s, mLineHeight};
    }
    // A new scroll moves all glyphs, so the whole view is redrawn, not just the caret.
    if (differs(offset, mScrollOffset)) {
        mScrollOffset = offset;
        invalidate();
    }
    if (r.sameAs(mCaretRect)) {
        if (force) invalidateRect(r.x, r.y, r.w, r.h);
        return;
    }
    // The old place is redrawn as well as the new, or the inverted caret would remain there.
    invalidateRect(mCaretRect.x, mCaretRect.y, mCaretRect.w, mCaretRect.h);
    mCaretRect = r;
    setSubArea(mCaretSubArea, r);
    invalidateRect(r.x, r.y, r.w, r.h);
}

void CReadOutAlt::updateSelectionRect() {
    CViewRect r;
    if (hasSelection()) {
        const std::int32_t from = std::min(mSelectionStart, mSelectionEnd);
        const std::int32_t to = std::max(mSelectionStart, mSelectionEnd);
        const double origin = mTextOffsetX + mScrollOffset;
        const double leftX = std::max(mLeftLimit, origin + stop(from));
        const double rightX = origin + stop(to);
        r = CViewRect{leftX, mTextTop, rightX - leftX, mLineHeight};
        const CViewArea* area = getArea();
        if (area && !layout::isEmptyExtent(r.w, r.h)) {
            // Cuts the selection to the box inside the borders, since scrolled text can reach
            // beyond it. If nothing is left, the size is 0 rather than negative.
            const double x0 = std::max(leftX, layout::roundHalfAway(area->get(CViewArea::kInnerBorderLeft)));
            const double x1 =
                std::min(rightX, area->totalRect.w - layout::roundHalfAway(area->get(CViewArea::kInnerBorderRight)));
            const double y0 = std::max(mTextTop, layout::roundHalfAway(area->get(CViewArea::kInnerBorderTop)));
            const double y1 =
                std::min(mTextTop + mLineHeight,
                         area->totalRect.h - layout::roundHalfAway(area->get(CViewArea::kInnerBorderBottom)));
            r = x1 > x0 && y1 > y0 ? CViewRect{x0, y0, x1 - x0, y1 - y0} : CViewRect{x0, y0, 0, 0};
        }
    }
    if (r.sameAs(mSelectionRect)) return;
    invalidateRect(mSelectionRect.x, mSelectionRect.y, mSelectionRect.w, mSelectionRect.h);
    mSelectionRect = r;
    setSubArea(mSelectionSubArea, r);
    invalidateRect(r.x, r.y, r.w, r.h);
}

CError* CReadOutAlt::onCursorTimer() {
    if (mCaretMoved) {
        mCaretMoved = false;
        return nullptr;
    }
    mCaretVisible = !mCaretVisible;
    // Blinking does not change the rectangle, so the redraw has to be forced.
    updateCaretRect(true);
    return nullptr;
}

// ---------------------------------------------------------------- drawing

bool CReadOutAlt::prepare() {
    if (CViewColorSet* set = getColorSet()) {
        const CString state = mFocused || mHovered ? CString("Hover") : CString();
        set->addColorState(state);
        set->setColorState(state);
    }
    // What render inverts, fixed here: render threads read no live state.
    mInvertSubArea = -1;
    if (mFocused) {
        // A selection takes precedence, so the caret is not inverted while one exists.
        if (hasSelection()) {
            mInvertSubArea = mSelectionSubArea;
        } else if (mCaret >= 0 && mCaretVisible) {
            mInvertSubArea = mCaretSubArea;
        }
    }
    const CFont* font = face();
    const CViewArea* area = getArea();
    if (!font || !area) return true;
    mGlyphs.clear();
    CViewColorSet* set = getColorSet();
    CColor* colour = set ? set->getColor(0) : nullptr;
    const double s = windowScale();
    const double vx = area->totalRect.x;
    const double vy = area->totalRect.y;

    double limit = mLeftLimit;
    double dotWidth = 0;
    bool missing = false;
    CImageLayer* dot = nullptr;
    // An unfocused field whose text is cut off on the left gets three dots there. With limit 4 and
    // dots 3 wide, characters starting before 4 + 9 = 13 are left out.
    if (!mFocused && mLeftLimit != 0) {
        dot = kDot < font->imageCount() ? firstLayer(font->getGlyph(kDot)) : nullptr;
        if (dot) {
            dotWidth = std::floor(s * dot->advance * dot->invScale);
            limit += 3 * dotWidth;
        }
    }
    bool haveFirst = false;
    double firstX = 0;
    const std::int32_t n = mEditedText.length();
    for (std::int32_t j = 0; j < n; ++j) {
        const double x = mTextOffsetX + mScrollOffset + stop(j);
        if (!mFocused && x < limit) continue;
        CImageLayer* layer = glyphFor(font, mEditedText[j], missing);
        if (!layer) continue;
        GlyphPlacement p;
        p.x = layout::snapToPixelInt(vx + x);
        p.y = layout::snapToPixelInt(vy + mBaseline);
        // A character the font lacks is drawn as the substitute glyph with 0.5 instead of 1.0.
        getScaledLayer(&p.blit, layer, colour, true, false, missing ? 0.5 : 1.0);
        mGlyphs.append(p);
        // Spaces do not count as the first glyph, so the dots stand directly against visible text.
        if (!haveFirst && mEditedText[j] != ' ') {
            haveFirst = true;
            firstX = x;
        }
    }
    if (dot && haveFirst) {
        for (std::int32_t k = 1; k <= 3; ++k) {
            GlyphPlacement p;
            // With the first glyph at 15 and dots 3 wide they go to 12, 9 and 6. That glyph starts
            // at or after the raised limit, so the leftmost dot does not pass the original one.
            p.x = layout::snapToPixelInt(vx + firstX - k * dotWidth);
            p.y = layout::snapToPixelInt(vy + mBaseline);
            getScaledLayer(&p.blit, dot, colour, true, false, 1.0);
            mGlyphs.append(p);
        }
    }
    return true;
}

void CReadOutAlt::render(CRenderJob* job) {
    CRect clip;
    if (mTextBoxSubArea < 0 || !clipSubAreaToTile(*getSubArea(mTextBoxSubArea), *job, clip)) return;
    for (const GlyphPlacement& g : mGlyphs) {
        // Glyph positions are relative to the same origin as the job's, so subtracting it gives
        // tile coordinates; the clip keeps scrolled glyphs inside the text box.
        if (g.blit) job->target->blitLayer(*g.blit, g.x - job->originX, g.y - job->originY, clip);
    }
    // Comes after the glyphs, so the text under the caret or selection is inverted with its
    // background.
    if (mInvertSubArea >= 0) invertSubArea(job, mInvertSubArea);
}

}  // namespace qor
