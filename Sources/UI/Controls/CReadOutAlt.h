#pragma once
// "ui:readout-alt": a one-line text field drawn in a bitmap font. Bound to
// a parameter ("bridge" or "shared-attribute") it shows the value's text
// and commits a typed text as one undo step when it loses the key focus.
// While focused it has a blinking caret, a selection, a one-edit undo
// history, the clipboard, tab groups and the on-screen keyboard. UI thread,
// except render, which only reads what prepare left; owned by the view tree.
#include <cstdint>

#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"
#include "UI/CViewRect.h"

namespace qor {

class CFont;
class CFontObject;
class CImageLayer;
class CUIParam;
struct CLayerBlit;

class CReadOutAlt : public CView, public CUIParamUpdateHandler {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CView::operator new;
    using CView::operator delete;

    // One undo state: the caret (`number`) and the text.
    struct Paragraph : CCheckedObject {
        std::int32_t number = 0;
        CString text;
    };
    // The states own their records; `mark` is the current index.
    struct ParagraphList {
        ParagraphList() = default;
        ParagraphList(const ParagraphList&) = delete;
        ParagraphList& operator=(const ParagraphList&) = delete;
        ~ParagraphList() { clear(); }
        void clear();
        void assign(const ParagraphList& other);
        CPoolList<Paragraph*> items;
        std::int32_t mark = -1;
    };

    CReadOutAlt();
    ~CReadOutAlt() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void detachFromParent() override;
    [[nodiscard]] CError* onBlur() override;
    [[nodiscard]] CError* onFocus(CAttrMap& args) override;
    [[nodiscard]] CError* onKeyPress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    [[nodiscard]] CError* handlePostLayout() override { return onPostLayout(); }
    void render(CRenderJob* job) override;
    bool prepare() override;

    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

    // Declared as the events sort ("copy" before "cursor-timer"); the table
    // registers "cursor-timer" first.
    [[nodiscard]] virtual CError* attrElement(CAttrValue& value);
    [[nodiscard]] virtual CError* attrFontName(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextAlignment(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextAlignmentV(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextColor(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTitle(CAttrValue& value);
    [[nodiscard]] virtual CError* onCopy();
    [[nodiscard]] virtual CError* onCursorTimer();
    [[nodiscard]] virtual CError* onPaste();
    [[nodiscard]] virtual CError* onVirtualKeyboardPress(CAttrMap& args);
    // Lays the text out and publishes the compact size.
    [[nodiscard]] virtual CError* onPostLayout();

    // ---- value ----
    [[nodiscard]] CError* setElement(std::int32_t element);
    // Disabled exactly while the ui-param exists and is inactive.
    [[nodiscard]] CError* updateEnabledState();
    // Writes the edit text to the parameter when it differs, as one undo step.
    void commitToParam();

    // ---- text, caret and selection ----
    [[nodiscard]] CError* setText(const CString& text);
    // `keepTyped`: a scrolled text moves with the caret, so what was typed
    // stays where it is.
    void setCaret(std::int32_t caret, std::int32_t anchor, std::int32_t end, bool keepTyped);
    CString filterText(const CString& text) const;
    bool isAcceptedChar(std::int32_t code) const;
    void setAcceptChars(const CString& chars);
    std::int32_t findWordStart(std::int32_t position, std::int32_t direction) const;
    void pushUndoState();
    [[nodiscard]] CError* stepUndo(std::int32_t direction);
    void restoreUndoHistory();
    // The caret index nearest `x` (relative to the view).
    std::int32_t hitTest(double x) const;
    [[nodiscard]] CError* focusNextInTabGroup(bool backwards);
    [[nodiscard]] CError* dropKeyFocus();

    // ---- layout and drawing ----
    void layoutText();
    void updateCaretRect(bool force);
    void updateSelectionRect();
    double getCaretX(std::int32_t index, bool withScroll) const;

    const CString& getEditText() const { return mEditedText; }
    std::int32_t getCaret() const { return mCaret; }
    std::int32_t getSelectionAnchor() const { return mSelectionStart; }
    std::int32_t getSelectionEnd() const { return mSelectionEnd; }
    bool hasSelection() const {
        return mSelectionStart >= 0 && mSelectionEnd >= 0 && mSelectionStart != mSelectionEnd;
    }
    bool isFocused() const { return mFocused; }
    double getScrollOffset() const { return mScrollOffset; }
    double getTextWidth() const { return mTextWidth; }
    const CViewRect& getCaretRect() const { return mCaretRect; }
    const CViewRect& getSelectionRect() const { return mSelectionRect; }
    bool isCaretVisible() const { return mCaretVisible; }
    CUIParam* getUIParam() const { return mUIParam; }
    const CString& getTabGroupPath() const { return mTabGroupPath; }

protected:
    struct GlyphPlacement {
        std::int32_t x = 0;
        std::int32_t y = 0;
        CLayerBlit* blit = nullptr;
    };

    [[nodiscard]] CError* located(CError* error);
    double windowScale() const;
    const CFont* face() const;
    // The glyph layer drawn for `code`: its own, else "?"'s; `missing` says
    // it stands in.
    CImageLayer* glyphFor(const CFont* font, std::int32_t code, bool& missing) const;
    // Caret position i of the layout; the text width beyond the last.
    double stop(std::int32_t i) const;
    void moveTo(std::int32_t index);
    void updateRects();
    bool showsVirtualKeyboard();
    [[nodiscard]] CError* insertTyped(const CString& typed, bool isTypedChar);
    [[nodiscard]] CError* removeRange(std::int32_t from, std::int32_t to);
    [[nodiscard]] CError* removeSelection();
    [[nodiscard]] CError* createParamChild();
    [[nodiscard]] CError* openVirtualKeyboard();

    CPoolList<double> mCaretStops;  // x of each caret stop of the laid-out text
    CViewRect mCaretRect;
    std::int32_t mCaretSubArea = -1;
    bool mCaretVisible = true;
    // Set with the caret's visibility whenever the caret moves, so the next
    // blink keeps it shown.
    bool mCaretMoved = false;
    std::int32_t mCaret = -1;
    double mTextTop = 0;
    // The click that gave the focus selected all; the drag before its
    // release leaves the selection alone.
    bool mClickFocusGuard = false;
    std::int32_t mElement = 0;
    ParagraphList mSavedParagraphs;  // the history at the edit's first key; Escape puts it back
    CString mTextBeforeEdit;         // at the focus, then after each commit
    CFontObject* mFont = nullptr;
    CTarget<CGlobalSettings*> mGlobalSettings;
    ParagraphList mParagraphs;  // undo history of this edit
    COrderedMap<std::uint32_t, void> mAcceptedChars;  // empty: every character
    bool mFocused = false;
    bool mHovered = false;
    bool mButtonHeld = false;
    bool mSelectAllOnFocus = false;
    bool mVirtualKeyboardAllowed = false;
    bool mSharedAttribute = false;
    double mLastScale = 0;
    std::int32_t mMaxParagraphLength = -1;  // 0 or less: no limit
    bool mUndoStepPending = false;
    bool mFirstKeyPending = false;
    bool mVirtualKeyboardPending = false;
    CViewRect mSelectionRect;
    std::int32_t mSelectionSubArea = -1;
    std::int32_t mSelectionStart = -1;  // the anchor
    std::int32_t mSelectionEnd = -1;
    CString mTabGroupPath;
    CString mEditedText;
    std::int32_t mAlignH = -1;  // -1 left, 0 centre, 1 right
    std::int32_t mAlignV = -1;  // -1 top, 0 centre, 1 bottom
    std::int32_t mTextBoxSubArea = -1;
    double mLeftLimit = 0;
    double mTextOffsetX = 0;  // x of caret stop 0 before scrolling
    double mBaseline = 0;
    double mScrollOffset = 0;
    CString mWordBreakChars;
    double mTextWidth = 0;
    double mLineHeight = 0;
    CUIParam* mUIParam = nullptr;
    CPoolList<GlyphPlacement> mGlyphs;
    std::int32_t mInvertSubArea = -1;  // the caret's or the selection's, as prepare saw them
};

}  // namespace qor
