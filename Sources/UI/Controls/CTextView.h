#pragma once
// The text view "ui:textview": paragraphs of marked-up text shown as a
// label, a block of text, a list fed by a value or dynamic list, a
// scrollable text or an edit field (its own, or a temporary edit box over a
// paragraph); its wrapper lays them out and edits them. UI thread, except
// render, which reads what prepare built; the view tree owns it.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "Core/CTarget.h"
#include "UI/CDynList.h"
#include "UI/CGlobalSettings.h"
#include "UI/CValueList.h"
#include "UI/CView.h"

namespace qor {

class CColor;
class CImage;
class CImageLayer;
class CRenderJob;
class CTextWrapper;
struct CLayerBlit;

class CTextView : public CView {
public:
    // Sub-area order added by init, after the layout's 0 and 1.
    static constexpr std::int32_t kExtraSubAreas = 6;

    CTextView();
    ~CTextView() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    // Leaves the tab group first.
    void detachFromParent() override;
    [[nodiscard]] CError* dumpXML(CObject* object, std::int32_t depth, const CStringList* lines) override;

    [[nodiscard]] virtual CError* attrFontName(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsParagraphHoverable(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsParagraphSelectable(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsTextWrapped(CAttrValue& value);
    // An unwrapped line too wide for the view ends in "…".
    [[nodiscard]] CError* attrIsTextEllipsis(CAttrValue& value);
    [[nodiscard]] virtual CError* attrLineHeightModifier(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMaxTextHeight(CAttrValue& value);
    [[nodiscard]] virtual CError* attrParagraphHoverColor(CAttrValue& value);
    [[nodiscard]] virtual CError* attrParagraphSelectColor(CAttrValue& value);
    [[nodiscard]] virtual CError* attrParagraphSelectTextColor(CAttrValue& value);
    [[nodiscard]] virtual CError* attrParagraphSpacing(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextAlignment(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextAlignmentV(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextColor(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextColor1(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextColor2(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTitle(CAttrValue& value);
    [[nodiscard]] virtual CError* onAutoClick(CAttrMap& args);
    [[nodiscard]] virtual CError* onCopy();
    [[nodiscard]] virtual CError* onCursorTimer();
    [[nodiscard]] virtual CError* onEditboxTextChanged(CAttrMap& args);
    [[nodiscard]] virtual CError* onEditboxTimer();
    [[nodiscard]] virtual CError* onPaste();
    [[nodiscard]] virtual CError* onTextSourceUpdate();
    [[nodiscard]] virtual CError* onVirtualKeyboardPress(CAttrMap& args);
    [[nodiscard]] virtual CError* emitTextChanged();
    [[nodiscard]] virtual CError* onLayoutFinished();

    // ---- pointer ----
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseTopExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    // Selects the enabled paragraph at (x, y), relative to the view.
    void selectAt(double x, double y);
    void updateRemoveGlyphHover(double x, double y);
    bool isRemoveGlyphHovered() const { return mIsRemoveGlyphHovered; }
    CObject* getEditDelayTimer() const { return mEditDelayTimer; }

    // ---- key focus and the temporary edit box ----
    [[nodiscard]] CError* onFocus(CAttrMap& args) override;
    [[nodiscard]] CError* onBlur() override;
    [[nodiscard]] CError* onKeyPress(CAttrMap& args) override;
    [[nodiscard]] CError* requestKeyFocus(const CString& path, bool isTab);
    [[nodiscard]] CError* focusNextInTabGroup(bool backwards);
    // -1: the selected paragraph. With `checkFirst` a rename hook may veto.
    [[nodiscard]] CError* beginParagraphEdit(std::int32_t paragraph, bool checkFirst);
    [[nodiscard]] CError* openEditBox();
    // Closes the window's last keyboard popup and opens this view's.
    [[nodiscard]] CError* openVirtualKeyboard();
    void closeEditBox();
    const CString& getEditBoxPath() const { return mEditBoxPath; }
    std::int32_t getEditedParagraph() const { return mEditedParagraph; }

    // ---- selection and sources ----
    // Corrects a selection the paragraphs no longer hold.
    [[nodiscard]] CError* checkSelectedParagraph(bool emitChange);
    // True when the selection changed; a disabled paragraph keeps the
    // current enabled selection, else deselects.
    bool selectParagraph(std::int32_t paragraph);
    [[nodiscard]] CError* updateFromTextSource();
    // Opens the popup list of the selected item's sub-list.
    [[nodiscard]] CError* openSubListPopup(std::int32_t item, bool& opened);

    // ---- size and scrolling ----
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    [[nodiscard]] CError* handlePostLayout() override { return onLayoutFinished(); }
    [[nodiscard]] CError* updateScrollRatios();
    // `onlyBelowTop` not 0: only when the target is more than a pixel down.
    [[nodiscard]] CError* scrollToParagraph(double onlyBelowTop);
    void updateSubAreas();
    // The bar of the vertical scroller, ".scroller-v.bar"; null when the
    // view does not scroll or has no such view.
    CView* findScrollerBar();

    // ---- drawing: prepare on the UI thread builds the records of the
    // visible lines; render, on the render threads, only reads them ----
    struct RenderGlyph {
        double left;
        double right;
        std::int32_t x;
        std::int32_t y;
        CLayerBlit* layers[8];
        std::int32_t layerCount;
    };
    struct RenderLine {
        double top = 0;
        bool drawAll = false;
        CPoolList<RenderGlyph> glyphs;
        bool hasArrow = false;
        std::int32_t arrowX = 0;
        std::int32_t arrowY = 0;
        CLayerBlit* arrowBlit = nullptr;
    };
    bool prepare() override;
    void render(CRenderJob* job) override;
    void placeRemoveGlyph(bool prepareBlit);
    void resizeRenderLines(std::int32_t n);
    static void resizeGlyphRecords(RenderLine& line, std::int32_t n);
    // "[n]" for a layer of colour slot n other than 0.
    static CString layerColorSuffix(const CImageLayer* layer);
    const CPoolList<RenderLine*>& getRenderLines() const { return mRenderLines; }
    // Where `prepare` checks the hovered paragraph again (window pixels).
    void setPendingHover(double x, double y) {
        mPendingHoverX = x;
        mPendingHoverY = y;
    }
    // The paragraph under (x, y) relative to the view; the mouse input's.
    virtual void updateHover(double x, double y, bool dragging);
    std::int32_t getRemoveGlyphX() const { return mRemoveGlyphX; }
    std::int32_t getRemoveGlyphY() const { return mRemoveGlyphY; }
    std::int32_t getRemoveGlyphWidth() const { return mRemoveGlyphWidth; }
    std::int32_t getRemoveGlyphHeight() const { return mRemoveGlyphHeight; }

    CTextWrapper* getWrapper() const { return mWrapper; }
    CDynList* findDynListSource() { return mDynListSource.find(); }
    CValueList* findValueListSource() { return mValueListSource.find(); }
    std::int32_t getDynListId() const { return mDynListId; }
    bool isSourceEmpty() const { return mIsSourceEmpty; }
    bool isEditing() const { return mIsEditing; }
    const CString& getTabGroupList() const { return mTabGroupList; }
    std::int32_t getScrollTargetParagraph() const { return mScrollTargetParagraph; }
    void setScrollTargetParagraph(std::int32_t p) { mScrollTargetParagraph = p; }
    // Keeps the selected paragraph in view for `seconds` of frame time.
    void keepSelectionInView(double seconds);
    double getAutoScrollUntil() const { return mAutoScrollUntil; }
    CImage* getRemoveGlyph() const { return mRemoveGlyph; }
    CImageLayer* getDynListArrowImage() const { return mDynListArrowImage; }
    bool hasEditMarks() const { return mHasEditMarks; }
    std::int32_t caretSubArea() const { return mCaretSubArea; }
    std::int32_t hoverSubArea() const { return mHoverSubArea; }
    std::int32_t selectedSubArea() const { return mSelectedSubArea; }
    std::int32_t selectionSubArea(std::int32_t k) const { return mSelectionSubArea1 + k; }

    // Edit-box options as init read them.
    bool isAcceptEnter = false;
    bool isEditboxOnClick = false;
    bool isEditboxOnDblClick = false;
    bool isEditboxOnSingleClick = false;
    bool isSelectAllOnFocus = false;
    bool isVirtualKeyboardAllowed = false;
    bool doSendSameResult = false;
    bool doUpdateWhenFocused = false;
    double disabledParagraphOpacity = 0;
    std::int32_t maxParagraphLength = 0;
    double maxTextHeight = 0;
    CString separatorChar;

protected:
    [[nodiscard]] CError* located(CError* error);
    double windowScale() const;
    // Colour slot `slot` takes `name`; the view is redrawn unless `quiet`.
    void setColourSlot(std::int32_t slot, const CString& name, bool quiet);
    void queueLayoutFinished();
    void flagAreaChanged();
    // The press began on the remove glyph: the hovered item leaves the list.
    [[nodiscard]] CError* removeHoveredParagraph(double x, double y);
    [[nodiscard]] CError* joinTabGroup();
    [[nodiscard]] CError* bindTextSource();
    // The item text cut before the last separator.
    CString cutAtSeparator(const CString& text) const;

    std::int32_t mClipSubArea = 1;
    CTextWrapper* mWrapper = nullptr;
    std::int32_t mCaretSubArea = -1;
    CColor* mHoverColor = nullptr;
    CColor* mSelectColor = nullptr;
    CColor* mSelectTextColor = nullptr;
    CTarget<CDynList*> mDynListSource;
    CImageLayer* mDynListArrowImage = nullptr;
    std::int32_t mDynListId = 0;
    std::int32_t mDynListParentId = 0;
    std::int32_t mDynListParentItem = 0;
    std::int32_t mEditedParagraph = -1;
    std::int32_t mPendingEditParagraph = -1;
    CString mSavedTitle;
    CString mEditBoxPath;
    CObject* mEditDelayTimer = nullptr;
    bool mIsClickEditSuppressed = false;
    bool mIsMousePressed = false;
    bool mIsRemoveGlyphHovered = false;
    bool mIsRemoveGlyphPressed = false;
    double mPendingHoverX = 0;
    double mPendingHoverY = 0;
    CString mFontName;
    CTarget<CGlobalSettings*> mGlobalSettings;
    bool mHasEditMarks = false;
    std::int32_t mHoverSubArea = -1;
    std::int32_t mSelectedSubArea = -1;
    std::int32_t mSelectionSubArea1 = -1;
    bool mIsEditing = false;
    bool mIsSourceEmpty = false;
    bool mIsTextWrapped = false;
    bool mIsEditboxOpenPending = false;
    bool mIsVirtualKeyboardPending = false;
    double mLastTextHeight = 0;
    CImage* mRemoveGlyph = nullptr;
    std::int32_t mScrollTargetParagraph = -1;
    double mAutoScrollUntil = 0;
    CString mTabGroupList;
    CTarget<CValueList*> mValueListSource;
    CStringList mSourceItems;
    CString mTitleText;
    CPoolList<RenderLine*> mRenderLines;
    CLayerBlit* mRemoveGlyphBlit = nullptr;
    std::int32_t mRemoveGlyphX = 0;
    std::int32_t mRemoveGlyphY = 0;
    std::int32_t mRemoveGlyphWidth = 0;
    std::int32_t mRemoveGlyphHeight = 0;
};

}  // namespace qor
