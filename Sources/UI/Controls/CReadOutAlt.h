#pragma once
// "ui:readout-alt": the editable readout built on the plain view, with its
// own font, alignment, caret, selection, paragraphs and on-screen keyboard,
// showing one element of a ui-param. UI thread, except render, which only
// reads what prepare left; owned by the view tree.
#include <cstdint>

#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qor {

class CUIParam;

class CReadOutAlt : public CView, public CUIParamUpdateHandler {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CView::operator new;
    using CView::operator delete;

    struct Paragraph : CCheckedObject {
        std::int32_t number = 0;
        CString text;
    };
    // The paragraphs own their records.
    struct ParagraphList {
        ParagraphList() = default;
        ParagraphList(const ParagraphList&) = delete;
        ParagraphList& operator=(const ParagraphList&) = delete;
        ~ParagraphList() { clear(); }
        void clear();
        CPoolList<Paragraph*> items;
        std::int32_t mark = -1;
    };

    CReadOutAlt();
    ~CReadOutAlt() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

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

protected:
    CPoolList<double> mCaretStops;  // x of each caret stop of the laid-out text
    bool mCaretVisible = true;
    // Set with the caret's visibility whenever the caret moves, so the next
    // blink keeps it shown.
    bool mCaretMoved = false;
    std::int32_t mCaret = -1;
    std::int32_t mElement = 0;
    ParagraphList mSavedParagraphs;  // Escape puts these back
    ParagraphList mParagraphs;
    CString mEditedText;
    CString mTextBeforeEdit;
    CTarget<CGlobalSettings*> mGlobalSettings;
    COrderedMap<std::uint32_t, void> mAcceptedChars;  // empty: every character
    bool mSelectAllOnFocus = false;
    bool mVirtualKeyboardAllowed = false;
    bool mSharedAttribute = false;
    std::int32_t mMaxParagraphLength = -1;  // -1: no limit
    std::int32_t mSelectionStart = -1;
    std::int32_t mSelectionEnd = -1;
    std::int32_t mAlignH = -1;  // -1 left, 0 centre, 1 right
    std::int32_t mAlignV = -1;  // -1 top, 0 centre, 1 bottom
    CString mWordBreakChars;
    double mTextWidth = 0;
    double mTextOffsetX = 0;
    double mLineHeight = 0;
    CUIParam* mUIParam = nullptr;
};

}  // namespace qor
