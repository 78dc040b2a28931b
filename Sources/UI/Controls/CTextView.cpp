/*
 * Lays out, edits and draws text that comes from a title, a CDynList, a CValueList or the view's
 * own collected texts. Sources, attribute handlers, keys and the pointer all work on one
 * CTextWrapper, which holds paragraphs, lines, selection, hover and caret; onLayoutFinished then
 * publishes the resulting size and scroll ratios as attributes. prepare turns the visible lines
 * into RenderLine records with scaled layers, and render draws each tile from those. Editing in
 * place opens a child edit box during an area update, and its text comes back through
 * onEditboxTextChanged. init has to create the wrapper before initChilds can fill it.
 */
#include "UI/Controls/CTextView.h"

#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CStringMap.h"
#include "Other/CImageLayer.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLayerBlit.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderJob.h"
#include "UI/CViewSubArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CEditFieldServices.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"
#include "UI/CDynList.h"
#include "UI/CGlobalSettings.h"
#include "UI/CLayoutContext.h"
#include "UI/CMinMax.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/Controls/CursorTimerPath.h"
#include "UI/LayoutMath.h"
#include "UI/ListItemMarkup.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace qor {

namespace {

// Indexes into the view's colour set. kSlotText is the first of three text slots: "text-color",
// "text-color1" and "text-color2" use 3, 4 and 5, so a run with colour 2 reads slot 5. prepare
// copies six slots, and a new slot needs that array to grow as well.
constexpr std::int32_t kSlotHover = 0;
constexpr std::int32_t kSlotSelect = 1;
constexpr std::int32_t kSlotSelectText = 2;
constexpr std::int32_t kSlotText = 3;

// Unlike layout::differs, NaN counts as a change.
bool notNearlyEqual(double a, double b) { return !CMinMax::nearlyEqual(a, b); }

// Upper limit for the layers prepare records per glyph: an image with 10 layers is drawn with its
// first 8. RenderGlyph's layer array must hold at least this many.
constexpr std::int32_t kMaxGlyphLayers = 8;

}  // namespace

CTextView::CTextView() = default;

CTextView::~CTextView() {
    mValueListSource.unbind();
    mGlobalSettings.unbind();
    mDynListSource.unbind();
    // The lines go first, because they are reached through the array that is released right after.
    resizeRenderLines(0);
    mRenderLines.array.release();
    // Null when init has not run, which delete accepts.
    delete mWrapper;
}

CObject* CTextView::create() { return new CTextView(); }

void CTextView::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "font-name", CTextView, attrFontName);
    QOR_ATTR_HANDLER(table, "is-paragraph-hoverable", CTextView, attrIsParagraphHoverable);
    QOR_ATTR_HANDLER(table, "is-paragraph-selectable", CTextView, attrIsParagraphSelectable);
    QOR_ATTR_HANDLER(table, "is-text-wrapped", CTextView, attrIsTextWrapped);
    QOR_ATTR_HANDLER(table, "is-text-ellipsis", CTextView, attrIsTextEllipsis);
    QOR_ATTR_HANDLER(table, "line-height-modifier", CTextView, attrLineHeightModifier);
    QOR_ATTR_HANDLER(table, "max-text-height", CTextView, attrMaxTextHeight);
    QOR_ATTR_HANDLER(table, "paragraph-hover-color", CTextView, attrParagraphHoverColor);
    QOR_ATTR_HANDLER(table, "paragraph-select-color", CTextView, attrParagraphSelectColor);
    QOR_ATTR_HANDLER(table, "paragraph-select-text-color", CTextView, attrParagraphSelectTextColor);
    QOR_ATTR_HANDLER(table, "paragraph-spacing", CTextView, attrParagraphSpacing);
    QOR_ATTR_HANDLER(table, "text-alignment", CTextView, attrTextAlignment);
    QOR_ATTR_HANDLER(table, "text-alignment-v", CTextView, attrTextAlignmentV);
    QOR_ATTR_HANDLER(table, "text-color", CTextView, attrTextColor);
    QOR_ATTR_HANDLER(table, "text-color1", CTextView, attrTextColor1);
    QOR_ATTR_HANDLER(table, "text-color2", CTextView, attrTextColor2);
    QOR_ATTR_HANDLER(table, "title", CTextView, attrTitle);
    // Event names are plain text on both sides: the listenObject and listen calls further down
    // pass "cursor-timer", "editbox-timer", "editbox-text-changed" and "text-source-update", so
    // renaming an entry here means renaming it there too.
    QOR_EVENT_HANDLER_ARGS(table, "auto-click", CTextView, onAutoClick);
    QOR_EVENT_HANDLER(table, "copy", CTextView, onCopy);
    QOR_EVENT_HANDLER(table, "cursor-timer", CTextView, onCursorTimer);
    QOR_EVENT_HANDLER_ARGS(table, "editbox-text-changed", CTextView, onEditboxTextChanged);
    QOR_EVENT_HANDLER(table, "editbox-timer", CTextView, onEditboxTimer);
    QOR_EVENT_HANDLER(table, "paste", CTextView, onPaste);
    QOR_EVENT_HANDLER(table, "text-source-update", CTextView, onTextSourceUpdate);
    QOR_EVENT_HANDLER_ARGS(table, "virtual-keyboard-press", CTextView, onVirtualKeyboardPress);
}

// Adds the view's full name to an error on its way up. Call it only with a real error: CError::add
// with a null first argument starts a new one, as init does, so a null passed through here would
// turn success into failure.
CError* CTextView::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

// Pixels per attribute unit. Layout values are in pixels and are divided by this before they are
// stored as attributes, so a text 30 pixels high at scale 1.5 is published as 20. Without an area
// the factor is 1.0, which keeps those divisions valid.
double CTextView::windowScale() const {
    const CViewArea* area = getArea();
    return area ? area->windowScaleValue() : 1.0;
}

// ---------------------------------------------------------------- life

CError* CTextView::init() {
    if (CError* error = CView::init()) return located(error);
    disabledParagraphOpacity = getAttrDouble("disabled-paragraph-opacity");
    separatorChar = getAttrString("separator-char");
    // Index of the sub-area that render clips its drawing to. It is a fixed index, not one handed
    // out by the addSubArea calls below.
    mClipSubArea = 1;

    isAcceptEnter = getAttrBool("is-accept-enter");
    isEditboxOnDblClick = getAttrBool("is-editbox-on-dblclick");
    // Double click wins: with "is-editbox-on-dblclick" set, both single-click modes stay off
    // whatever their own attributes say.
    isEditboxOnSingleClick = !isEditboxOnDblClick && getAttrBool("is-editbox-on-singleclick");
    isEditboxOnClick = !isEditboxOnDblClick && getAttrBool("is-editbox-on-click");
    isSelectAllOnFocus = getAttrBool("is-select-all-on-focus");
    isVirtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
    doSendSameResult = getAttrBool("do-send-same-result");
    doUpdateWhenFocused = getAttrBool("do-update-when-focused");
    maxParagraphLength = getAttrInt("max-paragraph-length");

    if (CError* error = joinTabGroup()) return located(error);

    mCaretSubArea = addSubArea();
    mHoverSubArea = addSubArea();
    mSelectedSubArea = addSubArea();
    mSelectionSubArea1 = addSubArea();
    // Second and third selection rectangles. updateSubAreas and render reach them as
    // mSelectionSubArea1 + 1 and + 2, so these two calls must directly follow the one above, with
    // no other sub-area added between them.
    addSubArea();
    addSubArea();

    // A repeated init would otherwise leak the former wrapper.
    delete mWrapper;
    mWrapper = new CTextWrapper;
    mWrapper->owner = this;
    mWrapper->masked = getAttrBool("is-password") ? 1 : 0;
    mWrapper->readOnly = getAttrBool("is-read-only") ? 1 : 0;
    mWrapper->setAcceptChars(getAttrString("accept-chars"));
    mWrapper->setMarkedPrefix(getAttrString("active-paragraph-prefix"));
    mWrapper->allowNoParagraphs = getAttrBool("allow-no-paragraphs") ? 1 : 0;
    // Copy of the wrapper's setting: attrIsTextWrapped compares against it to skip equal values,
    // and onLayoutFinished publishes a compact width only while it is false.
    mIsTextWrapped = getAttrBool("is-text-wrapped");
    mWrapper->setTextWrapped(mIsTextWrapped);
    mWrapper->setTextEllipsis(getAttrBool("is-text-ellipsis"));
    mWrapper->maxChars = maxParagraphLength;
    // Return ends the edit, so the field holds one line.
    mWrapper->singleLine = isAcceptEnter ? 1 : 0;

    mGlobalSettings.bind(this, "ui.global-settings");
    mGlobalSettings.setRequired(true);

    // Without this attribute mRemoveGlyph stays null, and that null is what switches off the hit
    // test in updateRemoveGlyphHover and the drawing in placeRemoveGlyph. With it, a missing image
    // set or glyph makes init fail.
    if (getAttrBool("is-paragraph-removable")) {
        CImageSetObject* set = nullptr;
        if (CError* error = findObjectByAttr("remove-paragraph-image-set", set, false)) return located(error);
        CImageSet* glyphs = set ? set->getImageSet() : nullptr;
        if (!glyphs) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CTextView_init_BadRemoveParagraphImageSet Image set not found");
        }
        const std::int32_t index = glyphs->findRange(getAttrString("remove-paragraph-glyph"));
        mRemoveGlyph = glyphs->getImage(index);
        if (!mRemoveGlyph) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_CTextView_init_BadRemoveGlyph Glyph not found");
        }
    }
    return nullptr;
}

CError* CTextView::joinTabGroup() { return CEditFieldServices::joinTabGroup(this, mTabGroupList); }

// The view leaves its tab group while it still has its parent, the reverse of joining in init.
// Without this the group's list would go on naming a view that is no longer in the tree.
void CTextView::detachFromParent() {
    CEditFieldServices::leaveTabGroup(this, mTabGroupList);
    CView::detachFromParent();
}

// A title of its own wins: the text source is bound only when "title" is empty. The paragraphs
// have to be there before the selection is set, since selectParagraph checks whether the wanted
// one is available.
CError* CTextView::initChilds() {
    if (CError* error = CView::initChilds()) return located(error);
    setColourSlot(kSlotText, getAttrString("text-color"), true);
    setColourSlot(kSlotText + 1, getAttrString("text-color1"), true);
    setColourSlot(kSlotText + 2, getAttrString("text-color2"), true);
    if (getAttrString("title").isEmpty()) {
        if (CError* error = bindTextSource()) return located(error);
    }
    if (const std::int32_t n = getAttrInt("max-item-count"); n > 0 && mWrapper) {
        // The line metrics must be current before they are used. The limit is n + 1 line heights
        // plus n paragraph gaps, brought back to attribute units: n = 3, ascent + descent = 16,
        // spacing 2 and scale 1 give 4 * 16 + 3 * 2 = 70.
        mWrapper->layout();
        const double h = ((n + 1) * (mWrapper->ascent + mWrapper->descent) +
                          n * mWrapper->paragraphSpacing * windowScale()) / windowScale();
        if (CError* error = setAttrDouble("max-text-height", h, true)) return located(error);
    }
    selectParagraph(getAttrInt("selected-paragraph"));
    keepSelectionInView(1.0);
    return nullptr;
}

// Opens a time window in which each onLayoutFinished scrolls to the paragraph selected now. With
// 1.0 a layout finished 0.4 seconds later still scrolls, one after 1.2 seconds does not, so the
// user's own scrolling is left alone from then on. Without a wrapper the target is -1, which
// scrollToParagraph ignores.
void CTextView::keepSelectionInView(double seconds) {
    mScrollTargetParagraph = mWrapper ? mWrapper->selectedParagraph : -1;
    mAutoScrollUntil = getCurrentTime() + seconds;
    queueLayoutFinished();
}

// Adds the wrapper's layout only if this view is the object asked for or none is named. The
// caller's lines are copied and come first; the list passed in stays as it was.
CError* CTextView::dumpXML(CObject* object, std::int32_t depth, const CStringList* lines) {
    if ((object && object != this) || !mWrapper) return CView::dumpXML(object, depth, lines);
    CStringList all;
    if (lines) all.assign(*lines);
    mWrapper->dumpLayout(all);
    return CView::dumpXML(object, depth, &all);
}

// Used where work has to wait for handleViewAreaUpdate: onFocus and beginParagraphEdit set a
// pending flag and then call this, so that an update which consumes the flag follows. Without an
// area or a layout context nothing is queued.
void CTextView::flagAreaChanged() {
    CViewArea* area = getArea();
    if (!area || !area->context) return;
    // The flag makes the next pass report the area even when its
    // rectangles stay the same.
    area->hasUnclipLevel = true;
    area->context->queueAreaUpdate(area);
}

void CTextView::queueLayoutFinished() {
    CViewArea* area = getArea();
    // The queue takes an area once per pass.
    if (area && area->context) area->context->queuePostLayout(area);
}

// ---------------------------------------------------------------- attributes

void CTextView::setColourSlot(std::int32_t slot, const CString& name, bool quiet) {
    // Only the name is stored. prepare resolves names to colours, so a changed slot needs a
    // repaint but no new layout.
    if (CViewColorSet* set = getColorSet()) set->setSlotName(slot, name);
    if (!quiet) invalidate();
}

// An empty name or one that finds no font object is an error, while a name equal to the stored one
// returns early. A new font changes the line heights, so the compact size and the scroll ratios
// are published again before this returns.
CError* CTextView::attrFontName(CAttrValue& value) {
    const CString v = value.getString();
    if (v.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CTextView_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    }
    if (v == mFontName) return nullptr;
    mFontName = v;
    auto* font = dynamic_cast<CFontObject*>(findObject(v));
    if (!font) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_CTextView_attrFontName_NoFont Font '%1' not found.",
                           v);
    }
    if (!mWrapper) return nullptr;
    if (CError* error = mWrapper->setFontObject(font)) return located(error);
    if (CError* error = onLayoutFinished()) return located(error);
    return nullptr;
}

CError* CTextView::attrIsParagraphHoverable(CAttrValue& value) {
    if (mWrapper) mWrapper->isParagraphHoverable = value.getBool(false) ? 1 : 0;
    return nullptr;
}

CError* CTextView::attrIsParagraphSelectable(CAttrValue& value) {
    if (mWrapper) mWrapper->isParagraphSelectable = value.getBool(false) ? 1 : 0;
    return nullptr;
}

CError* CTextView::attrIsTextWrapped(CAttrValue& value) {
    const bool on = value.getBool(false);
    if (on == mIsTextWrapped) return nullptr;
    mIsTextWrapped = on;
    if (mWrapper) mWrapper->setTextWrapped(on);
    return nullptr;
}

CError* CTextView::attrIsTextEllipsis(CAttrValue& value) {
    if (mWrapper) mWrapper->setTextEllipsis(value.getBool(false));
    return nullptr;
}

CError* CTextView::attrLineHeightModifier(CAttrValue& value) {
    if (mWrapper) mWrapper->setLineHeightModifier(value.getDouble(0.0));
    return nullptr;
}

// The fitting itself happens in handleViewAreaUpdate, where a limit of 1 or less turns it off.
CError* CTextView::attrMaxTextHeight(CAttrValue& value) {
    maxTextHeight = value.getDouble(0.0);
    flagAreaChanged();
    return nullptr;
}

CError* CTextView::attrParagraphHoverColor(CAttrValue& value) {
    setColourSlot(kSlotHover, value.getString(), false);
    return nullptr;
}

CError* CTextView::attrParagraphSelectColor(CAttrValue& value) {
    setColourSlot(kSlotSelect, value.getString(), false);
    return nullptr;
}

CError* CTextView::attrParagraphSelectTextColor(CAttrValue& value) {
    setColourSlot(kSlotSelectText, value.getString(), false);
    return nullptr;
}

CError* CTextView::attrParagraphSpacing(CAttrValue& value) {
    if (mWrapper) mWrapper->setParagraphSpacing(value.getDouble(0.0));
    return nullptr;
}

CError* CTextView::attrTextAlignment(CAttrValue& value) {
    const std::int32_t a = CTextWrapper::parseAlignment(value.getString());
    // Compared after parsing, so two spellings with the same meaning cause no repaint.
    if (mWrapper && a != mWrapper->textAlignment) {
        mWrapper->setTextAlignment(a);
        invalidate();
    }
    return nullptr;
}

CError* CTextView::attrTextAlignmentV(CAttrValue& value) {
    const std::int32_t a = CTextWrapper::parseAlignmentV(value.getString());
    if (mWrapper && a != mWrapper->textAlignmentV) {
        mWrapper->setTextAlignmentV(a);
        invalidate();
    }
    return nullptr;
}

CError* CTextView::attrTextColor(CAttrValue& value) {
    setColourSlot(kSlotText, value.getString(), false);
    return nullptr;
}

CError* CTextView::attrTextColor1(CAttrValue& value) {
    setColourSlot(kSlotText + 1, value.getString(), false);
    return nullptr;
}

CError* CTextView::attrTextColor2(CAttrValue& value) {
    setColourSlot(kSlotText + 2, value.getString(), false);
    return nullptr;
}

CError* CTextView::attrTitle(CAttrValue& value) {
    // While the user types, a title from elsewhere is dropped unless "do-update-when-focused" is
    // set; it would overwrite the text being edited.
    if (!mWrapper || (mIsEditing && !doUpdateWhenFocused)) return nullptr;
    const CString v = value.getString();
    // The count matters as much as the text: a view with several paragraphs whose first one equals
    // the title must still be reduced to that one.
    if (v == mWrapper->paragraphAt(0).text && mWrapper->paragraphs.count == 1) return nullptr;
    mTitleText = v;
    mWrapper->clear();
    mWrapper->addParagraph(mTitleText);
    if (CError* error = onLayoutFinished()) return located(error);
    invalidate();
    // The former caret and selection belonged to the text just cleared, so the edit goes on with
    // the whole new text selected.
    if (mIsEditing) mWrapper->selectAll(true);
    if (CError* error = emitEvent("title-changed", false)) return located(error);
    return nullptr;
}

// ---------------------------------------------------------------- key focus and edit box

CError* CTextView::requestKeyFocus(const CString& path, bool isTab) {
    CError* error = CEditFieldServices::requestKeyFocus(this, path, isTab);
    return error ? located(error) : nullptr;
}

namespace {

// The view and the global settings must both agree; a settings object that cannot be found counts
// as a no.
bool showsVirtualKeyboard(CTextView* view, CTarget<CGlobalSettings*>& settings) {
    if (!view->isVirtualKeyboardAllowed) return false;
    CGlobalSettings* global = settings.find();
    return global && global->getAttrBool("show-virtual-keyboard");
}

}  // namespace

CError* CTextView::onFocus(CAttrMap& args) {
    if (!mWrapper) return nullptr;
    mIsEditing = true;
    // Kept before a key can reach the wrapper, so that onBlur can bring the text back after a
    // cancelled edit. Only the first paragraph is saved.
    mSavedTitle = mWrapper->paragraphs.count > 0 ? mWrapper->paragraphs[0]->text : CString();
    listenObject(cursorTimerPath(this), "tick", "cursor-timer");
    // The caret is placed from the layout, so the area must be up to date before startCaret.
    if (CError* error = updateArea()) return located(error);
    mWrapper->startCaret(isSelectAllOnFocus || args.getInt("is-tab") != 0, isSelectAllOnFocus);
    if (showsVirtualKeyboard(this, mGlobalSettings)) {
        mIsVirtualKeyboardPending = true;
        // Holds the key focus for 0.2 seconds from now. onKeyPress and onMouseWheel set the time
        // back to 0 before they drop the focus on purpose, so this hold does not stand in their
        // way. The keyboard itself opens in handleViewAreaUpdate, through the pending flag.
        if (CWindowRenderer* window = getWindow()) window->keyFocusHoldUntil = getCurrentTime() + 0.2;
        flagAreaChanged();
    }
    if (CError* error = runCommand("focus", nullptr)) return located(error);
    return nullptr;
}

CError* CTextView::onBlur() {
    if (!mWrapper) return nullptr;
    if (showsVirtualKeyboard(this, mGlobalSettings)) {
        CAttrMap none;
        if (CError* error = runEvent("popup-toggle", none)) return located(error);
    }
    // Must be false before the title is restored below, because attrTitle refuses a new title
    // during an edit.
    mIsEditing = false;
    mWrapper->stopCaret();
    unlistenObject(cursorTimerPath(this), "tick");
    // Read before the "blur" command runs, since the command may change the wrapper. This one copy
    // decides both whether the old text returns and what the event reports.
    const bool cancelled = mWrapper->isCancelled;
    if (CError* error = runCommand("blur", nullptr)) return located(error);
    if (cancelled) {
        if (CError* error = setAttrText("title", mSavedTitle, true)) return located(error);
    } else if (CError* error = emitTextChanged()) {
        return located(error);
    }
    // Sent for finished and cancelled edits alike. The view that opened a temporary edit box
    // listens for it, closes the box in both cases and takes the text only when "is-cancelled" is
    // 0. The text is read after the restore above, so a cancelled edit reports the old one.
    CAttrMap args;
    args.setString("text", mWrapper->paragraphs.count > 0 ? mWrapper->paragraphs[0]->text : CString());
    args.setInt("paragraph-index", getAttrInt("paragraph-index"));
    args.setInt("is-cancelled", cancelled ? 1 : 0);
    if (CError* error = emitEvent("editbox-text-changed", args, false)) return located(error);
    return nullptr;
}

CError* CTextView::onKeyPress(CAttrMap& args) {
    if (!mWrapper) return nullptr;
    const std::int32_t code = args.getInt("keycode");
    const bool ctrl = args.getInt("is-ctrl") != 0;
    const bool shift = args.getInt("is-shift") != 0;
    // Without the window layer's flag every code is a character.
    const bool special = args.getInt("is-special-key") != 0;
    // Both codes lie in Unicode's private use area and so could also arrive as characters, which
    // is why the special flag is tested first. With "is-accept-enter" the first one gives the
    // focus away before the wrapper sees it. The second walks the tab group, backwards with shift;
    // with ctrl it goes to the wrapper like other keys.
    if (special && isAcceptEnter && code == 0xE006) return requestKeyFocus(CString(), false);
    if (special && code == 0xE005 && !ctrl) return focusNextInTabGroup(shift);
    bool leave = false;
    mWrapper->handleKey(code, ctrl, shift, special, leave);
    // The key may have changed the text even when it also ends the edit, so the sizes are
    // published before the focus goes.
    if (CError* error = onLayoutFinished()) return located(error);
    if (leave) {
        if (CWindowRenderer* window = getWindow()) window->keyFocusHoldUntil = 0;
        if (CError* error = dropKeyFocus()) return located(error);
    }
    return nullptr;
}

CError* CTextView::focusNextInTabGroup(bool backwards) {
    auto* owner = dynamic_cast<CTextView*>(findObject(getAttrString("temp-editbox-owner")));
    // A temporary edit box stands in for the view that opened it: that view's group list is
    // walked, so Tab goes on from the owner. The emptiness test makes a view without the attribute
    // its own owner, whatever the lookup returned.
    if (!owner || getAttrString("temp-editbox-owner").isEmpty()) owner = this;
    CView* candidate = CEditFieldServices::nextInTabGroup(owner, this, owner->mTabGroupList, backwards);
    if (!candidate) return nullptr;
    auto* text = dynamic_cast<CTextView*>(candidate);
    // A neighbour that is edited through a popup box opens that box on its first paragraph and
    // does not take the focus itself. The focus follows once openEditBox has created the box.
    if (text && (text->isEditboxOnDblClick || text->isEditboxOnSingleClick)) return text->beginParagraphEdit(0, true);
    return requestKeyFocus(candidate->getFullName(), true);
}

// Only records the wish: openEditBox runs from the next handleViewAreaUpdate, when the row's
// geometry is current. A paragraph of -1 means the one selected at that moment. With checkFirst
// and a hook event set, the decision belongs to the hook's target: its event runs and nothing is
// opened from here, and a target that cannot be found means no edit.
CError* CTextView::beginParagraphEdit(std::int32_t paragraph, bool checkFirst) {
    const CString& hook = getAttrString("editbox-can-rename-event");
    if (checkFirst && !hook.isEmpty()) {
        const CString& targetPath = getAttrString("editbox-can-rename-target");
        CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath);
        if (!target) return nullptr;
        CError* error = target->runEvent(hook);
        return error ? located(error) : nullptr;
    }
    mPendingEditParagraph = paragraph;
    mIsEditboxOpenPending = true;
    flagAreaChanged();
    return nullptr;
}

namespace {

// Number as text with four decimals, by way of an integer: 12.34567 becomes 123457 after scaling
// and rounding, which stands for 12.3457.
CString fixed4(double v) {
    return CString::fromFixedPoint(static_cast<std::int64_t>(layout::roundHalfAway(v * 10000.0)), 4);
}

// The word "inherit" refers to another attribute of the same object, not to the parent:
// "editbox-text-alignment" falls back to the view's own "text-alignment".
CString inherited(CObject* owner, const char* name, const char* fallbackName) {
    const CString& value = owner->getAttrString(name);
    return value == "inherit" ? owner->getAttrString(fallbackName) : value;
}

}  // namespace

CError* CTextView::openEditBox() {
    // Has to come first, since it also clears the box path and the edited paragraph that are set
    // anew below.
    closeEditBox();
    if (!mWrapper) return nullptr;
    // The edit delay timer passes -1, which selects the current paragraph here.
    const std::int32_t p = mPendingEditParagraph >= 0 ? mPendingEditParagraph : mWrapper->selectedParagraph;
    mScrollTargetParagraph = p;
    // Zero asks for scrolling even when the row is the topmost one, so the row is in view before
    // the box is laid over it.
    if (CError* error = scrollToParagraph(0)) return located(error);
    mEditedParagraph = p;
    mWrapper->layout();
    const CTextWrapper::Paragraph& para = mWrapper->paragraphAt(p);
    CAttrMap attrs;
    attrs.setString("accept-chars", getAttrString("accept-chars"));
    const CString& keyboard = getAttrString("virtual-keyboard-tag");
    attrs.setString("virtual-keyboard-tag", keyboard.isEmpty() ? CString("ui:virtual-keyboard") : keyboard);
    attrs.setInt("max-paragraph-length", maxParagraphLength);
    attrs.setInt("paragraph-index", p);
    attrs.setString("placement", getAttrString("editbox-placement"));
    attrs.setString("placement-match", getFullName());
    attrs.setString("readout-placement", getAttrString("editbox-readout-placement"));
    attrs.setString("readout-placement-match", getFullName());
    attrs.setString("tab-group", getAttrString("tab-group"));
    attrs.setString("text-alignment", inherited(this, "editbox-text-alignment", "text-alignment"));
    attrs.setString("text-alignment-v", inherited(this, "editbox-text-alignment-v", "text-alignment-v"));
    attrs.setString("temp-editbox-owner", getFullName());
    // Lifts the box far above its siblings, so that they do not cover it.
    attrs.setInt("z-index", getZIndex() + 10000);
    if (getAttrBool("is-editbox-full")) {
        attrs.setString("width", "100%");
        attrs.setString("height", "100%");
    } else {
        // The row of the paragraph, as wide as the view inside its borders:
        // the box's field fills its box, so a compact box would have no size.
        const double s = windowScale();
        const CViewArea* area = getArea();
        const double left = area ? area->get(CViewArea::kInnerBorderLeft) : 0.0;
        const double right = area ? area->get(CViewArea::kInnerBorderRight) : 0.0;
        const double width = area ? area->totalRect.w - left - right : 0.0;
        // Pixels become attribute units: a view 300 pixels wide with borders of 10 on both sides
        // gives (300 - 20) / 1.25 = 224 at scale 1.25. A width below zero, from borders wider than
        // the view, counts as zero.
        attrs.setString("width", fixed4((width > 0 ? width : 0.0) / s));
        attrs.setString("height", fixed4(para.height / s));
        // The outer border moves the box to its row: left border 10 and row top 40 at scale 1.25
        // become L 8 and T 32.
        CString border("L", fixed4(left / s));
        border += " T";
        border += fixed4(para.top / s);
        attrs.setString("outer-border", border);
    }
    CObject* child = nullptr;
    if (CError* error = createChild(child, getAttrString("editbox-popup-tag"), "temp-editbox", false, nullptr, &attrs)) {
        return located(error);
    }
    // The path is kept and not the pointer, so closeEditBox looks the box up again and copes with
    // one that has already gone.
    mEditBoxPath = child->getFullName();
    // User text: set as it is, never expanded.
    if (CError* error = child->setAttrText("title", para.text, true)) return located(error);
    // Listening starts before the focus moves to the readout, because losing that focus is what
    // makes the readout report the edited text.
    listenObject(CString(mEditBoxPath, ".readout"), "editbox-text-changed", "editbox-text-changed");
    if (CError* error = requestKeyFocus(CString(mEditBoxPath, ".readout"), true)) return located(error);
    mWrapper->hoverParagraph = -1;
    updateSubAreas();
    invalidate();
    if (CError* error = emitEvent("editbox-shown", false)) return located(error);
    return nullptr;
}

// Also works with no box open: the state is reset and "editbox-hidden" goes out all the same. The
// release is posted because the call can come from the box's own event, through
// onEditboxTextChanged, while the box is still at work. There is no error result, so a failed
// event is printed and destroyed here.
void CTextView::closeEditBox() {
    if (CObject* box = mEditBoxPath.isEmpty() ? nullptr : findObject(mEditBoxPath)) {
        unlistenObject(CString(mEditBoxPath, ".readout"), "editbox-text-changed");
        box->postReleaseChild();
    }
    mEditBoxPath = CString();
    mEditedParagraph = -1;
    invalidate();
    if (CError* error = emitEvent("editbox-hidden", false)) CError::printAndDestroy(located(error));
}

CError* CTextView::onEditboxTextChanged(CAttrMap& args) {
    // Only the release of a click on this view that ended the edit must not
    // start the next one. Return, Escape, Tab and clicks elsewhere bring
    // this view no release, and a flag left set would eat the next click
    // that should open the edit box.
    const CWindowSharedData* shared = getWindowSharedData();
    mIsClickEditSuppressed = shared && (shared->hidInfo.isButtonL || shared->hidInfo.isButtonR) &&
                             shared->pressedViewPath == getFullName();
    // Comes before the test for a cancelled edit, so that cancelling removes the box too.
    closeEditBox();
    if (!mWrapper || args.getInt("is-cancelled") != 0) return nullptr;
    CString text = args.getString("text");
    if (text.isEmpty()) text = getAttrString("editbox-empty-value");
    // The two modes that open the box on a press always edit paragraph 0, so the reported index
    // counts only in the remaining cases. A text equal to the present one ends here, without a new
    // layout or events.
    const std::int32_t target = isEditboxOnDblClick || isEditboxOnSingleClick ? 0 : args.getInt("paragraph-index");
    if (text == mWrapper->paragraphAt(target).text) return nullptr;
    mWrapper->setParagraphText(target, text);
    if (CError* error = onLayoutFinished()) return located(error);
    if (CError* error = emitTextChanged()) return located(error);
    invalidate();
    if (CError* error = updateScroller()) return located(error);
    CAttrMap changed;
    changed.setInt("paragraph-index", target);
    if (CError* error = emitEvent("paragraph-text-changed", changed, false)) return located(error);
    return nullptr;
}

// Makes a single shot out of an interval timer: the first tick unhooks and releases it. The
// release is posted because this call comes from the timer's own tick. A null timer is skipped,
// and the edit starts either way.
CError* CTextView::onEditboxTimer() {
    if (mEditDelayTimer) {
        unlistenObject(mEditDelayTimer->getFullName(), "tick");
        mEditDelayTimer->postReleaseChild();
        mEditDelayTimer = nullptr;
    }
    return beginParagraphEdit(-1, true);
}

// ---------------------------------------------------------------- clipboard, blinking and keyboard events

CError* CTextView::onVirtualKeyboardPress(CAttrMap& args) {
    CError* error = CEditFieldServices::pressVirtualKey(this, args);
    return error ? located(error) : nullptr;
}

CError* CTextView::openVirtualKeyboard() {
    CError* error = CEditFieldServices::openVirtualKeyboard(this);
    return error ? located(error) : nullptr;
}

CError* CTextView::onCursorTimer() {
    if (mWrapper) mWrapper->blinkCaret();
    return nullptr;
}

// Copies the whole text, not just what is selected; the temporary selection is collapsed
// afterwards.
CError* CTextView::onCopy() {
    if (!mWrapper) return nullptr;
    mWrapper->selectAll(false);
    mWrapper->copySelection();
    mWrapper->collapseSelection(true);
    return nullptr;
}

// Replaces the text by the clipboard's content. The view need not have the key focus, so the caret
// is started only for the two edits and stopped again before the change is announced.
CError* CTextView::onPaste() {
    if (!mWrapper) return nullptr;
    mWrapper->startCaret(true, true);
    mWrapper->deleteSelection(true);
    mWrapper->pasteClipboard();
    mWrapper->stopCaret();
    return emitTextChanged();
}

CError* CTextView::onTextSourceUpdate() {
    CError* error = updateFromTextSource();
    return error ? located(error) : nullptr;
}

CError* CTextView::emitTextChanged() {
    CError* error = emitEvent("text-changed", false);
    return error ? located(error) : nullptr;
}

// ---------------------------------------------------------------- selection

bool CTextView::selectParagraph(std::int32_t p) {
    if (!mWrapper) return false;
    CTextWrapper& w = *mWrapper;
    // An unavailable paragraph cannot be picked: the old selection stays, or becomes -1 when it is
    // unavailable itself. With 2 selected and 4 unavailable, a request for 4 turns into 2 and the
    // call returns false, as it does when nothing changes.
    if (w.paragraphAt(p).notAvailable) {
        p = w.paragraphAt(w.selectedParagraph).notAvailable ? -1 : w.selectedParagraph;
    }
    if (!w.isParagraphSelectable || p == w.selectedParagraph) return false;
    const double width = getArea() ? getArea()->totalRect.w : 0.0;
    // The index is -1 when nothing is selected, so paragraphAt has to accept it. Only the old and
    // the new row are repainted, across the full width.
    const CTextWrapper::Paragraph& old = w.paragraphAt(w.selectedParagraph);
    invalidateRect(0, old.top, width, old.height);
    w.selectedParagraph = p;
    const CTextWrapper::Paragraph& now = w.paragraphAt(p);
    invalidateRect(0, now.top, width, now.height);
    updateSubAreas();
    return true;
}

CError* CTextView::checkSelectedParagraph(bool emitChange) {
    if (!mWrapper) return nullptr;
    mWrapper->layout();
    const std::int32_t s = mWrapper->selectedParagraph;
    const std::int32_t n = mWrapper->paragraphs.count;
    // Clamps the selection to the list: with 5 paragraphs, -1 becomes 0 and 7 becomes 4, while an
    // empty list gives -1. When the index was already right, the call ends here unless that
    // paragraph has become unavailable.
    const std::int32_t c = n == 0 ? -1 : (s < 0 ? 0 : (s < n - 1 ? s : n - 1));
    if (c == s && (c == -1 || !mWrapper->paragraphAt(c).notAvailable)) return nullptr;
    if (emitChange) {
        if (CError* error = emitEvent("selected-paragraph-changed", false)) return located(error);
    }
    selectParagraph(c);
    return nullptr;
}

// ---------------------------------------------------------------- text sources

CString CTextView::cutAtSeparator(const CString& text) const {
    if (separatorChar.isEmpty()) return text;
    // The last separator counts, not the first: with "|" as separator, "Open|Ctrl|O" is shown as
    // "Open|Ctrl". A text without one is kept whole.
    const std::int32_t at = text.findLast(separatorChar);
    return at >= 0 ? CString(text, 0, at) : text;
}

// Tries a CDynList first, then a CValueList, then the texts collected from the view itself. The
// first binding is undone before the second is made, since updateFromTextSource asks for the
// dynamic list first. The wrapper is used without a test, so init must have created it.
CError* CTextView::bindTextSource() {
    mWrapper->clear();
    mDynListSource.bind(this, CString::empty, CString::empty, nullptr, "text-source");
    if (mDynListSource.find()) {
        mDynListParentId = getAttrInt("dynamic-list-parent-id");
        mDynListParentItem = getAttrInt("dynamic-list-parent-item");
        mDynListSource.listen("dynamic-list-updated", "text-source-update");
        CImage* arrow = CImageSetObject::findImage("is.button", "DynListArrow", false);
        // Null when the image is missing or has no layer; prepare then skips both the sublist
        // lookup and the arrow.
        mDynListArrowImage = arrow && arrow->layerCount() > 0 ? arrow->layer(0) : nullptr;
        return updateFromTextSource();
    }
    mDynListSource.unbind();
    mValueListSource.bind(this, CString::empty, CString::empty, nullptr, "text-source");
    if (getAttrBool("is-text-source-forced")) mValueListSource.setRequired(true);
    mValueListSource.listen("values-changed", "text-source-update");
    if (mValueListSource.find()) return updateFromTextSource();

    CStringList texts;
    CValueList::collectTexts(this, texts);
    for (const CString* text : texts) mWrapper->addParagraph(*text);
    return onLayoutFinished();
}

CError* CTextView::updateFromTextSource() {
    if (!mWrapper) return nullptr;
    mIsSourceEmpty = false;
    CStringList texts;
    std::int32_t marked = -1;
    if (CDynList* list = mDynListSource.find()) {
        // The list shown is the child of one item of a parent list. Its id is looked up on each
        // update, as it may change with the list's content; the popup and the result code use the
        // stored id.
        mDynListId = list->getChildListId(mDynListParentId, mDynListParentItem);
        mSourceItems.clear();
        // Drops the cached texts of this list, so that the call below does not hand back the
        // former ones.
        if (auto* entry = list->itemCache.find(mDynListId)) entry->value.destroy();
        list->compactTexts = false;
        list->getItemTexts(mDynListId, mSourceItems);
        for (std::int32_t i = 0; i < mSourceItems.count(); ++i) {
            // mSourceItems keeps the uncut text, which onMouseRelease later sends as the result;
            // only the shown paragraph loses its tail. The prefix for an unavailable item is added
            // after the cut, so a separator inside the prefix does no harm.
            CString text = cutAtSeparator(*mSourceItems[i]);
            if (list->isItemUnavailable(mDynListId, i)) text = applyListTitlePrefix(text);
            texts.append(text);
        }
        marked = list->getSelectedItem(mDynListId);
    } else if (CValueList* values = mValueListSource.find()) {
        mSourceItems.assign(values->texts);
        // A value of 0 or more shows just that one item: with 3 items, 1 shows the second text. An
        // index past the end, such as 5, gives one empty paragraph, so the view is not treated as
        // empty or disabled. A negative value shows the whole list.
        const std::int32_t k = getAttrInt("text-source-single-value");
        if (k < 0) {
            for (const CString* item : mSourceItems) texts.append(cutAtSeparator(*item));
        } else {
            texts.append(k < mSourceItems.count() ? cutAtSeparator(*mSourceItems[k]) : CString());
        }
    }

    // The disabled state follows the source: an empty result, also when neither source is found,
    // disables the view and leads to "no-items-title" below.
    if (texts.count() > 0) {
        if (CError* error = setAttribute("is-disabled", "false", true)) return located(error);
    } else {
        if (CError* error = setAttribute("is-disabled", "true", true)) return located(error);
        mWrapper->clear();
        mIsSourceEmpty = true;
    }
    // The count is fixed before the loop: a wrapper that keeps one
    // paragraph must not make this loop forever.
    const std::int32_t target = texts.count();
    // Paragraphs are reused, not rebuilt. Going from 5 texts to 3 removes indexes 4 and 3, from
    // the end so that the lower ones stay valid; then changed texts are replaced in place and
    // further ones appended.
    for (std::int32_t n = mWrapper->paragraphs.count; n > target; --n) mWrapper->removeParagraph(n - 1);
    // Read back from the wrapper, since it may have kept more than the loop asked for.
    const std::int32_t kept = mWrapper->paragraphs.count;
    for (std::int32_t j = 0; j < target; ++j) {
        if (j < kept) {
            if (mWrapper->paragraphs[j]->sourceText != *texts[j]) mWrapper->setParagraphText(j, *texts[j]);
        } else {
            mWrapper->addParagraph(*texts[j]);
        }
    }
    if (mIsSourceEmpty) {
        // Without "allow-no-paragraphs" the wrapper keeps its empty paragraph
        // ahead of this one.
        if (!mWrapper->allowNoParagraphs) mWrapper->addParagraph(CString());
        mWrapper->addParagraph(getAttrString("no-items-title"));
    }
    // Only a dynamic list supplies a marked item; at -1 the wrapper's mark is left as it is.
    if (marked >= 0) mWrapper->setMarkedParagraph(marked);
    if (CError* error = onLayoutFinished()) return located(error);
    updateSubAreas();
    invalidate();
    if (CError* error = emitEvent("text-source-updated", false)) return located(error);
    return nullptr;
}

// Opens the child list of the given item beside this view. The first "popup-toggle" carries no
// arguments and so names no list to open. The result in opened tells onMouseRelease that the click
// was spent on a sublist and that no choice is to be sent.
CError* CTextView::openSubListPopup(std::int32_t item, bool& opened) {
    opened = false;
    CDynList* list = mDynListSource.find();
    if (!list || !mWrapper) return nullptr;
    CAttrMap none;
    if (CError* error = runEvent("popup-toggle", none)) return located(error);
    if (list->getChildListId(mDynListId, mWrapper->selectedParagraph) == -1) return nullptr;
    opened = true;
    CAttrMap args;
    args.setString("popup-tag", "ui:window-app-popup-list");
    args.setInt("is-local-popup", 1);
    args.setInt("is-popup-window", 0);
    args.setInt("is-same-width", 0);
    // Hands the first opener down the chain of lists. With the redirect attribute below, a choice
    // made deep in the chain goes to that opener and not to the list in between; onMouseRelease
    // follows the redirect.
    args.setString("original-opener", "{original-opener}");
    args.setInt("popup-dynamic-list-parent-id", mDynListId);
    args.setInt("popup-dynamic-list-parent-item", item);
    args.setString("popup-inner-border", "LR6");
    args.setString("popup-result-target-redirect-attr", "original-opener");
    args.setString("popup-text-alignment", "left");
    args.setInt("shift-x", -5);
    mWrapper->layout();
    // Row top in attribute units, so that the sublist starts level with its item: 60 pixels at
    // scale 1.5 give 40.
    args.setDouble("shift-y", mWrapper->paragraphAt(item).top / windowScale());
    args.setString("window-alignment", "right");
    if (CError* error = runEvent("popup-toggle", args)) return located(error);
    return nullptr;
}

// ---------------------------------------------------------------- size and scrolling

CError* CTextView::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return located(error);
    CViewArea* area = getArea();
    if (!mWrapper || !area) return nullptr;
    CTextWrapper& w = *mWrapper;
    // The order left, right, top, bottom is that of the wrapper's insets; updateScrollRatios adds
    // the first two to the width and the last two to the height. A change here asks for a new
    // layout before the text is measured.
    const double borders[4] = {area->get(CViewArea::kInnerBorderLeft), area->get(CViewArea::kInnerBorderRight),
                               area->get(CViewArea::kInnerBorderTop), area->get(CViewArea::kInnerBorderBottom)};
    bool bordersChanged = false;
    for (std::int32_t i = 0; i < 4; ++i) bordersChanged = bordersChanged || notNearlyEqual(borders[i], w.insets[i]);
    if (bordersChanged) {
        for (std::int32_t i = 0; i < 4; ++i) w.insets[i] = borders[i];
        w.requestRelayout();
    }
    double textWidth = 0;
    double h = 0;
    w.getTextSize(textWidth, h);
    const double s = windowScale();
    // Fits the height to the text up to the limit, with 8 units of tolerance. At a limit of 100, a
    // text of 60 gives 60.3, one of 105 still gives 105.3, and one of 120 gives 100 and has to
    // scroll. Remembering the text height keeps the attribute from being set again in the pass
    // that it causes itself.
    if (maxTextHeight > 1 && notNearlyEqual(h, mLastTextHeight)) {
        mLastTextHeight = h;
        const double u = h / s;
        const double height = maxTextHeight + 8 > u ? u + 0.3 : maxTextHeight;
        if (CError* error = setAttrDouble("height", height, true)) return located(error);
        queueLayoutFinished();
    }
    // The wrapper gets the new size only on a real change. The sizes that follow from it are
    // published after the pass, not in the middle of it.
    if (notNearlyEqual(w.availableWidth, total.w)) {
        w.setAvailableWidth(total.w);
        queueLayoutFinished();
    }
    if (notNearlyEqual(w.availableHeight, total.h)) {
        w.setAvailableHeight(total.h);
        queueLayoutFinished();
    }
    updateSubAreas();
    if (mIsEditboxOpenPending) {
        // Cleared before the call: opening the box creates a child and may bring another area
        // update, which would otherwise open a second box. The keyboard flag below follows the
        // same rule.
        mIsEditboxOpenPending = false;
        if (CError* error = openEditBox()) return located(error);
    }
    if (mIsVirtualKeyboardPending) {
        mIsVirtualKeyboardPending = false;
        if (CError* error = openVirtualKeyboard()) return located(error);
    }
    return nullptr;
}

CError* CTextView::onLayoutFinished() {
    if (!mWrapper) return nullptr;
    double w = 0;
    double h = 0;
    mWrapper->getTextSize(w, h);
    const double s = windowScale();
    if (!mIsTextWrapped) {
        // Room for the caret, which updateSubAreas makes 2 pixels wide; at the end of the longest
        // line it would otherwise fall outside a compact view. Wrapped text publishes no compact
        // width, because its width is itself taken from the view.
        if (!mWrapper->readOnly) w += 2;
        if (CError* error = setAttrDouble("compact-width", w / s, true)) return located(error);
    }
    // Rounded up to whole pixels before the scale is taken out, so the last row is not cut: 30.2
    // pixels at scale 1.5 give 31 / 1.5, about 20.67.
    if (CError* error = setAttrDouble("compact-height", std::ceil(h) / s, true)) return located(error);
    if (CError* error = updateScrollRatios()) return located(error);
    mWrapper->replaceCaret();
    // Runs after the ratios are set, because scrollToParagraph limits its offset with the visible
    // ratio.
    if (getCurrentTime() < mAutoScrollUntil) {
        if (CError* error = scrollToParagraph(1)) return located(error);
    }
    return nullptr;
}

CError* CTextView::updateScrollRatios() {
    CViewArea* area = getArea();
    if (!mWrapper || !area || !isScrollable() || area->clipRect.h < 1) return nullptr;
    const CTextWrapper& w = *mWrapper;
    const double totalW = layout::roundHalfAway(w.insets[0] + w.insets[1] + w.textWidth);
    const double totalH = layout::roundHalfAway(w.insets[2] + w.insets[3] + w.textHeight);
    // Visible share of the content, held between 0 and 1: 300 of 400 pixels give 0.75. More than
    // 0.99 counts as everything, so small rounding differences do not make the text scrollable.
    // Content of 1 pixel or less counts as fully visible.
    const auto ratio = [](double visible, double total) {
        double r = total > 1 ? visible / total : 1.0;
        r = r < 0 ? 0 : (r > 1 ? 1 : r);
        return r > 0.99 ? 1.0 : r;
    };
    const double rx = ratio(area->clipRect.w, totalW);
    // Offsets are shares of the content as well, so at a ratio of 0.75 the largest is 0.25. When
    // the text shrinks or the view grows, an offset beyond that is pulled back to it.
    if (getAttrDouble("offset-x") > 1 - rx) {
        if (CError* error = setAttrDouble("offset-x", 1 - rx, true)) return located(error);
    }
    if (CError* error = setAttrDouble("ratio-x", rx, true)) return located(error);
    const double ry = ratio(area->clipRect.h, totalH);
    if (getAttrDouble("offset-y") > 1 - ry) {
        if (CError* error = setAttrDouble("offset-y", 1 - ry, true)) return located(error);
    }
    if (CError* error = setAttrDouble("ratio-y", ry, true)) return located(error);
    if (CView* bar = findScrollerBar()) {
        const double s = windowScale();
        // Height of one line in pixels, with half the line height modifier rounded on each side:
        // modifier 3, scale 1 and ascent + descent 15.2 give 2 * 2 + 16 = 20. In a view with 200
        // visible pixels the step is then 0.1.
        const double line = 2 * layout::roundHalfAway(w.lineHeightModifier * 0.5 * s) + std::ceil(w.ascent + w.descent);
        if (CError* error = bar->setAttrDouble("scroll-step-size", line / area->clipRect.h, true)) return located(error);
    }
    CError* error = updateScroller();
    return error ? located(error) : nullptr;
}

// Centres the target paragraph in the visible part. A non-zero onlyBelowTop leaves the offset
// alone when the target is at the very top, as the automatic scrolling after a layout wants it;
// openEditBox passes 0. A negative target or a view without height does nothing.
CError* CTextView::scrollToParagraph(double onlyBelowTop) {
    CViewArea* area = getArea();
    if (!mWrapper || !area || mScrollTargetParagraph < 0 || area->totalRect.h < 1) return nullptr;
    CTextWrapper& w = *mWrapper;
    w.layout();
    const double ratioY = isScrollable() && area->hasVar(CViewArea::kVisibleRatioY)
                              ? area->get(CViewArea::kVisibleRatioY)
                              : 1.0;
    double offset = 0;
    // A target past the last paragraph, for instance after the list shrank, scrolls to the end.
    if (mScrollTargetParagraph >= w.paragraphs.count) {
        offset = 1 - ratioY;
    } else {
        const double top = w.paragraphAt(mScrollTargetParagraph).top;
        if (onlyBelowTop != 0 && top <= 1) return nullptr;
        const double next = mScrollTargetParagraph + 1 < w.paragraphs.count
                                ? w.paragraphAt(mScrollTargetParagraph + 1).top
                                : 0.0;
        // The next paragraph's top serves as the bottom of this one; the last paragraph has no
        // successor and is centred on its top edge.
        const double bottom = next < 1 ? top : next;
        // Row from 200 to 220, 100 visible pixels and a text height of 400 give (210 - 50) / 400 =
        // 0.4. The result is then limited to the range from 0 to 1 - ratioY, here 0.75.
        offset = ((top + bottom) * 0.5 - area->clipRect.h * 0.5) / w.textHeight;
        if (offset < 0) offset = 0;
        if (offset > 1 - ratioY) offset = 1 - ratioY;
    }
    if (CError* error = setAttrDouble("offset-y", offset, true)) return located(error);
    CError* error = updateScroller();
    return error ? located(error) : nullptr;
}

// Copies the wrapper's hover, selection and caret state into the sub-areas that render fills and
// inverts. Call it after each change of that state, or the old rectangles stay on screen. A
// negative hover sub-area means that init has not added them yet.
void CTextView::updateSubAreas() {
    CViewArea* area = getArea();
    if (!mWrapper || !area || mHoverSubArea < 0) return;
    CTextWrapper& w = *mWrapper;
    // A list that has shrunk can leave the hover index past its end.
    if (w.hoverParagraph >= w.paragraphs.count) w.hoverParagraph = -1;
    const double width = area->totalRect.w;
    const auto row = [&](std::int32_t p) {
        const CTextWrapper::Paragraph& para = w.paragraphAt(p);
        return p < 0 ? CViewRect{} : CViewRect{0, para.top, width, para.height};
    };
    // The hover rectangle stays empty on the selected row, so the two fills do not lie on top of
    // each other. An index of -1 gives an empty rectangle too.
    setSubArea(mHoverSubArea, w.hoverParagraph != w.selectedParagraph ? row(w.hoverParagraph) : CViewRect{});
    setSubArea(mSelectedSubArea, row(w.selectedParagraph));
    for (std::int32_t k = 0; k < 3; ++k) setSubArea(mSelectionSubArea1 + k, w.selectionRects[k]);
    const CTextWrapper::Line* caretLine = w.isCaretVisible ? w.lineAt(w.caret.lineTop, true) : nullptr;
    CViewRect caretRect;
    if (caretLine) caretRect = {w.caret.x, caretLine->top, 2, caretLine->height};
    setSubArea(mCaretSubArea, caretRect);
    // Once set, the mark is not taken back here. Until a caret or a selection first appears,
    // render skips all four inversions, which spares views that are only read; afterwards an empty
    // rectangle simply has nothing to invert.
    if (!mHasEditMarks) {
        const auto marks = [](const CViewRect& r) { return r.w >= 1e-5 && r.h >= 1e-5; };
        mHasEditMarks = marks(caretRect) || marks(w.selectionRects[0]) || marks(w.selectionRects[1]) ||
                        marks(w.selectionRects[2]);
    }
}

// ---------------------------------------------------------------- pointer

void CTextView::selectAt(double x, double y) {
    if (!mWrapper) return;
    // Only the height counts, so a click right of a short text still hits its row.
    const CTextWrapper::Line* line = mWrapper->lineAt(y, false);
    (void)x;
    if (!line || mWrapper->paragraphAt(line->paragraphIndex).notAvailable) return;
    selectParagraph(line->paragraphIndex);
    if (mWrapper->isSelectAllHeld) {
        mWrapper->isSelectAllHeld = false;
        mWrapper->selectAll(true);
    }
}

void CTextView::updateRemoveGlyphHover(double x, double y) {
    CViewArea* area = getArea();
    if (!mRemoveGlyph || !area || !mWrapper) {
        mIsRemoveGlyphHovered = false;
        mIsRemoveGlyphPressed = false;
        return;
    }
    // Only the position is needed here, not the scaled image. The glyph is placed in the same
    // coordinates as the area's rectangle, so the pointer, given relative to the view, is moved by
    // the area's origin before the comparison.
    placeRemoveGlyph(false);
    const double ax = layout::roundHalfAway(area->totalRect.x + x);
    const double ay = layout::roundHalfAway(area->totalRect.y + y);
    // The sensitive zone is larger than the glyph by 4 units on each side: at scale 1, a glyph 12
    // pixels wide at x = 100 reacts from 96 up to but not including 116.
    const double m = layout::roundHalfAway(4 * windowScale());
    const bool over = mRemoveGlyphX - m <= ax && ax < mRemoveGlyphX + mRemoveGlyphWidth + m &&
                      mRemoveGlyphY - m <= ay && ay < mRemoveGlyphY + mRemoveGlyphHeight + m;
    if (over != mIsRemoveGlyphHovered) {
        mIsRemoveGlyphHovered = over;
        mWrapper->invalidateParagraphRow(mWrapper->hoverParagraph);
    }
}

CError* CTextView::onMouseEnter() {
    if (CError* error = setState("hover", false)) return located(error);
    if (CError* error = runCommand("mouse-enter", nullptr)) return located(error);
    return nullptr;
}

CError* CTextView::onMouseExit() {
    if (CError* error = unsetState("hover", false)) return located(error);
    if (CError* error = runCommand("mouse-exit", nullptr)) return located(error);
    // A point outside the view, so that no paragraph stays hovered; the sub-areas are then brought
    // in line.
    if (mWrapper) mWrapper->trackPointer(false, -1, -1);
    updateSubAreas();
    return nullptr;
}

CError* CTextView::onMouseTopExit() {
    if (mWrapper) mWrapper->trackPointer(false, -1, -1);
    updateSubAreas();
    return nullptr;
}

CError* CTextView::onMouseMove(CAttrMap& args) {
    if (!mWrapper) return nullptr;
    // A real pointer position replaces the one that removeHoveredParagraph left for prepare.
    mPendingHoverX = mPendingHoverY = 0;
    const std::int32_t before = mWrapper->hoverParagraph;
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    // It is a drag only if the press began in this view. The button alone would also be down for a
    // drag that started elsewhere and merely passes over the text.
    mWrapper->trackPointer(mIsMousePressed && args.getInt("is-button-l") != 0, x, y);
    updateSubAreas();
    // Each change of row resets the window's automatic click, so time spent on the previous row
    // does not count for this one.
    if (mWrapper->hoverParagraph != before) {
        if (CWindowRenderer* window = getWindow()) {
            if (CError* error = window->runEvent("reset-auto-click")) return located(error);
        }
    }
    // Follows trackPointer, because the glyph's place depends on the hovered paragraph.
    updateRemoveGlyphHover(x, y);
    if (CError* error = runCommand("mouse-move", &args)) return located(error);
    return nullptr;
}

CError* CTextView::onMousePress(CAttrMap& args) {
    if (!mWrapper) return nullptr;
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    updateRemoveGlyphHover(x, y);
    bool isDouble = args.getInt("is-double-click") != 0;
    // On the remove glyph or a disabled row a double click counts as a single one. The argument is
    // changed as well, since it is passed on with the "mouse-press" command.
    if (isDouble && (mIsRemoveGlyphHovered || mWrapper->isDisabledAt(y))) {
        args.setInt("is-double-click", 0);
        isDouble = false;
    }
    mIsMousePressed = true;
    // The press only arms the glyph and repaints its row; the paragraph goes on release. Returning
    // here keeps the press from moving the caret or opening an edit box.
    if (mIsRemoveGlyphHovered) {
        mIsRemoveGlyphPressed = true;
        mWrapper->invalidateParagraphRow(mWrapper->hoverParagraph);
        return nullptr;
    }
    // Only a read-only view is edited through a popup box; in an editable one pressAt puts the
    // caret straight into the text.
    if (mWrapper->readOnly) {
        if (!isDouble && isEditboxOnSingleClick) {
            if (CError* error = beginParagraphEdit(0, true)) return located(error);
        } else if (isDouble) {
            if (isEditboxOnDblClick) {
                if (CError* error = beginParagraphEdit(0, true)) return located(error);
            } else {
                // The release that follows this press would otherwise start an edit with
                // "is-editbox-on-click". onMouseRelease consumes the flag.
                mIsClickEditSuppressed = true;
                if (mWrapper->selectedParagraph >= 0) {
                    if (CError* error = emitEvent("paragraph-dbl-clicked", false)) return located(error);
                }
            }
        }
    }
    mWrapper->pressAt(isDouble, x, y);
    updateSubAreas();
    if (CError* error = runCommand("mouse-press", &args)) return located(error);
    return nullptr;
}

CError* CTextView::removeHoveredParagraph(double x, double y) {
    const std::int32_t h = mWrapper->hoverParagraph;
    CValueList* list = mValueListSource.find();
    if (!list || h < 0) return nullptr;
    CViewArea* area = getArea();
    // Kept in pixels, because the attribute is a share of a text height that is about to shrink.
    // An offset of 0.5 in 400 pixels is 200; once a row of 20 is gone, the same place is 200 /
    // 380, about 0.526.
    const double offsetPixels = isScrollable() ? mWrapper->textHeight * getAttrDouble("offset-y") : 0.0;
    CStringList items;
    items.assign(list->items);
    if (h < items.count()) {
        items.removeItem(h);
        const std::int32_t selected = mWrapper->selectedParagraph;
        if (h == selected) {
            selectParagraph(-1);
        } else if (h < selected) {
            selectParagraph(selected - 1);
        }
    }
    // The wrapper drops its row before the list gets the new items, so an update sent by the list
    // finds the remaining rows already in place.
    mWrapper->removeParagraph(h);
    mWrapper->hoverParagraph = -1;
    if (CError* error = list->setItems(items)) return located(error);
    mWrapper->layout();
    const double ratio = isScrollable() && area && area->hasVar(CViewArea::kVisibleRatioY)
                             ? area->get(CViewArea::kVisibleRatioY)
                             : 1.0;
    double offset = mWrapper->textHeight > 0 ? offsetPixels / mWrapper->textHeight : 0.0;
    // The upper limit is applied before the lower one, so a text that fits completely ends at 0.
    if (offset > 1 - ratio) offset = 1 - ratio;
    if (offset < 0) offset = 0;
    if (CError* error = setAttrDouble("offset-y", offset, true)) return located(error);
    if (CError* error = updateScroller()) return located(error);
    if (area) {
        // The pointer has not moved, yet another row now lies under it. Its place is stored with
        // the area's origin added, and prepare turns it back with the area valid then, after the
        // scrolling has taken effect.
        mPendingHoverX = x + area->totalRect.x;
        mPendingHoverY = y + area->totalRect.y;
    }
    return nullptr;
}

CError* CTextView::onMouseRelease(CAttrMap& args) {
    if (!mWrapper) return nullptr;
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    mIsMousePressed = false;
    if (mWrapper->isDisabledAt(y)) return nullptr;
    // Disarmed before the removal. Such a release selects nothing, sends no result and runs no
    // "mouse-release" command.
    if (mIsRemoveGlyphPressed) {
        mIsRemoveGlyphPressed = false;
        return removeHoveredParagraph(x, y);
    }
    const std::int32_t s0 = mWrapper->selectedParagraph;
    selectAt(x, y);
    const std::int32_t s1 = mWrapper->selectedParagraph;
    const std::int32_t hover = mWrapper->hoverParagraph;
    // True when the click left an existing selection as it was and the pointer is on an available
    // row. Only such a click can close the window or start a delayed edit below.
    const bool onSelected = s0 == s1 && s0 >= 0 && hover >= 0 && !mWrapper->paragraphAt(hover).notAvailable;
    // Choosing the same row again counts as a result only with "do-send-same-result".
    if (s0 != s1 || doSendSameResult) {
        if (CError* error = emitEvent("selected-paragraph-changed", false)) return located(error);
        closeEditBox();
        const CString& targetPath = getAttrString("result-target");
        CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath);
        bool opened = false;
        if (CError* error = openSubListPopup(s1, opened)) return located(error);
        // A row with a sublist only opens that list; the result is sent later, from the row chosen
        // there.
        if (!opened && target) {
            const CString& indexAttr = getAttrString("result-target-index-attr");
            if (!indexAttr.isEmpty()) {
                if (CError* error = target->setAttrInt(indexAttr, s1, true)) return located(error);
            }
            // The attribute named here is read from the target, and its value is the path of the
            // object that really receives "popup-result". Without it, the target gets at most the
            // index above.
            const CString& redirect = getAttrString("result-target-redirect-attr");
            const CString& redirectPath = redirect.isEmpty() ? CString::empty : target->getAttrString(redirect);
            CObject* receiver = redirectPath.isEmpty() ? nullptr : findObject(redirectPath);
            if (receiver) {
                CAttrMap result;
                CDynList* dyn = mDynListSource.find();
                if (dyn) {
                    CStringMap attributes;
                    if (CError* error = dyn->getItemAttributes(mDynListId, s1, attributes)) return located(error);
                    // The item's own attributes go in first, so that the fixed keys below keep
                    // their meaning if an item uses a name such as "index" or "text".
                    for (auto& node : attributes) result.setString(node.key.c_str(), node.value);
                }
                result.setInt("list-id", dyn ? mDynListId : -1);
                result.setInt("index", s1);
                // The source text with its part after the separator, where there is one; the shown
                // paragraph has already lost that part.
                result.setString("text", s1 >= 0 && s1 < mSourceItems.count() ? *mSourceItems[s1]
                                                                                  : mWrapper->paragraphAt(s1).text);
                CView* root = getRootCView() ? getRootCView() : this;
                result.setString("source-popup", root->getFullName());
                if (CError* error = receiver->runEvent("popup-result", result)) return located(error);
            }
        }
    }
    if (onSelected && getAttrBool("is-selected-paragraph-click-cancels")) {
        CDynList* dyn = mDynListSource.find();
        // A row with a sublist does not close the window, since its click belongs to that list.
        if (!dyn || dyn->getChildListId(mDynListId, s1) == -1) {
            if (CError* error = runEvent("close-window")) return located(error);
        }
    }
    // A further click drops an edit still waiting for its delay, so the first click of a double
    // click does not open the box behind it.
    if (mEditDelayTimer) {
        unlistenObject(mEditDelayTimer->getFullName(), "tick");
        mEditDelayTimer->release();
        mEditDelayTimer = nullptr;
    }
    if (mIsClickEditSuppressed) {
        mIsClickEditSuppressed = false;
    } else if (onSelected && isEditboxOnClick) {
        CAttrMap attrs;
        // The edit waits for this interval, which leaves time for a second click; onEditboxTimer
        // starts it on the first tick.
        attrs.setDouble("interval", getAttrDouble("paragraph-click-edit-delay"));
        CObject* timer = nullptr;
        if (CError* error = createChild(timer, getAttrString("interval-timer-tag"), "editbox-timer", false, nullptr,
                                        &attrs)) {
            return located(error);
        }
        mEditDelayTimer = timer;
        listenObject(timer->getFullName(), "tick", "editbox-timer");
    }
    if (CError* error = runCommand("mouse-release", &args)) return located(error);
    return nullptr;
}

CError* CTextView::onMouseReleaseR(CAttrMap& args) {
    // With this attribute a right click does everything a left one does, including the result and
    // the "mouse-release" command, and then runs its own command.
    if (getAttrBool("is-right-click-selects")) {
        if (CError* error = onMouseRelease(args)) return located(error);
    }
    if (CError* error = runCommand("mouse-release-r", &args)) return located(error);
    return nullptr;
}

CError* CTextView::onMouseWheel(CAttrMap& args) {
    // Turning the wheel ends an edit even if the view cannot scroll: the hold is lifted and the
    // focus dropped before that test.
    if (CWindowRenderer* window = getWindow()) window->keyFocusHoldUntil = 0;
    if (CError* error = dropKeyFocus()) return located(error);
    if (!isScrollable() || getState() < kComplete) return nullptr;
    if (CError* error = forwardMouseWheel(args)) return located(error);
    // The text has moved under a resting pointer. The area must be current before the pointer's
    // place in the view is asked for, or the hover would land on the row that was there before.
    if (CError* error = updateArea()) return located(error);
    double x = 0;
    double y = 0;
    getMousePosition(x, y, false, true);
    CViewArea* area = getArea();
    if (mWrapper && area && x >= 0 && x < area->totalRect.w && y >= 0 && y < area->totalRect.h) {
        mWrapper->trackPointer(false, x, y);
        updateSubAreas();
    }
    return nullptr;
}

// A shorter form of onMouseRelease for a pointer that rests on a row: it selects the row and opens
// its sublist, but sends no result and starts no edit.
CError* CTextView::onAutoClick(CAttrMap& args) {
    if (!mWrapper) return nullptr;
    const std::int32_t s0 = mWrapper->selectedParagraph;
    selectAt(args.getDouble("x"), args.getDouble("y"));
    if (mWrapper->selectedParagraph == s0) return nullptr;
    bool opened = false;
    if (CError* error = openSubListPopup(mWrapper->selectedParagraph, opened)) return located(error);
    return nullptr;
}

// ---------------------------------------------------------------- drawing

void CTextView::resizeRenderLines(std::int32_t n) {
    // Surplus lines are taken off the end, each with its glyph storage. Lines that stay keep their
    // storage for the next frame, so drawing the same number of lines again creates no new ones.
    while (mRenderLines.count > n) {
        RenderLine* line = mRenderLines[mRenderLines.count - 1];
        line->glyphs.array.release();
        delete line;
        --mRenderLines.count;
    }
    while (mRenderLines.count < n) mRenderLines.append(new RenderLine);
}

void CTextView::resizeGlyphRecords(RenderLine& line, std::int32_t n) {
    // Only records beyond the old count are reset. Lower ones still hold the previous frame, so
    // prepare has to write each field that render reads; layer pointers past layerCount may be old
    // and are not looked at.
    line.glyphs.array.ensure(line.glyphs.count, n);
    for (std::int32_t i = line.glyphs.count; i < n; ++i) line.glyphs.array.data[i] = RenderGlyph{};
    line.glyphs.count = n;
}

CString CTextView::layerColorSuffix(const CImageLayer* layer) {
    // Layers of slot 0 use the plain colour name. A layer of slot 2 adds "[2]", so that "red" is
    // looked up as "red[2]".
    if (!layer || layer->colorSlot == 0) return CString();
    CString out("[");
    out += CString::fromInt(layer->colorSlot);
    out += "]";
    return out;
}

void CTextView::updateHover(double x, double y, bool dragging) {
    if (!mWrapper) return;
    mWrapper->trackPointer(dragging, x, y);
    updateSubAreas();
}

bool CTextView::prepare() {
    CViewArea* area = getArea();
    if (!mWrapper || !area) return true;
    CTextWrapper& w = *mWrapper;
    // Position left by a removed paragraph; both values at zero mean that there is none.
    if (mPendingHoverX != 0 || mPendingHoverY != 0) {
        updateHover(mPendingHoverX - area->totalRect.x, mPendingHoverY - area->totalRect.y, false);
        mPendingHoverX = 0;
        mPendingHoverY = 0;
    }
    CViewColorSet* set = getColorSet();
    CColor* slotColours[6] = {};
    if (set) {
        set->resolve();
        for (std::int32_t i = 0; i < 6; ++i) {
            // An empty slot stays null, and for the hover and selection colours null means that
            // render draws no fill.
            if (i >= set->slotNames.count() || set->slotNames[i]->isEmpty()) continue;
            CColor* c = set->getColor(i);
            // The palette's default ramp stands for a name it does not know.
            if (set->palette && c == &set->palette->fallbackColor) c = nullptr;
            slotColours[i] = c;
        }
    }
    mHoverColor = slotColours[kSlotHover];
    mSelectColor = slotColours[kSlotSelect];
    mSelectTextColor = slotColours[kSlotSelectText];

    w.layout();
    const CViewRect& box = area->totalRect;
    const CViewRect& clip = area->clipRect;
    const double top = clip.y - box.y;
    std::int32_t visible = 0;
    CTextWrapper::Line* first = w.lineAtOrAbove(top);
    for (const CTextWrapper::Line* l = first; l && l->top < top + clip.h; l = l->next) ++visible;
    resizeRenderLines(visible);

    CDynList* dynList = mDynListArrowImage ? mDynListSource.find() : nullptr;
    const double s = windowScale();
    const double ay = layout::roundHalfAway(box.y);
    const double clipRight = clip.x + clip.w;
    CTextWrapper::Line* line = first;
    for (std::int32_t k = 0; k < visible; ++k, line = line->next) {
        RenderLine& r = *mRenderLines[k];
        r.top = line->top;
        r.drawAll = false;
        const std::int32_t pIndex = line->paragraphIndex;
        const CTextWrapper::Paragraph& para = w.paragraphAt(pIndex);
        const double opacity = para.notAvailable ? disabledParagraphOpacity : 1.0;
        r.hasArrow = dynList && dynList->getChildListId(mDynListId, pIndex) != -1;
        // An open edit box shows the paragraph's text; the old one under it
        // would show through.
        if (pIndex == mEditedParagraph && !mEditBoxPath.isEmpty()) {
            resizeGlyphRecords(r, 0);
            r.hasArrow = false;
            r.arrowBlit = nullptr;
            continue;
        }

        double x = box.x + line->x;
        double firstX = 0;
        std::int32_t firstRun = -1;
        std::int32_t count = 0;
        // Finds the runs that reach into the clip: from the first one whose right end passes the
        // left edge up to the one that crosses the right edge. A rule counts wherever it stands
        // and sets drawAll, which stops render from skipping glyphs left of its tile.
        for (std::int32_t i = 0; i < line->runs.count; ++i) {
            const CTextWrapper::Run& run = line->runs[i];
            if (run.isRule) r.drawAll = true;
            if (firstRun < 0 && (x + run.width >= clip.x || run.isRule)) {
                firstRun = i;
                firstX = x;
            }
            if (firstRun >= 0) ++count;
            x += run.width + (run.isBlank ? line->justifyExtra : 0.0);
            if (x >= clipRight) break;
        }
        resizeGlyphRecords(r, count);
        CColor* lineColour = nullptr;
        x = firstX;
        for (std::int32_t g = 0; g < count; ++g) {
            const CTextWrapper::Run& run = line->runs[firstRun + g];
            RenderGlyph& rec = r.glyphs[g];
            rec.left = x;
            rec.right = x + run.width;
            const std::int32_t layers = run.image ? run.image->layerCount() : 0;
            rec.layerCount = layers < kMaxGlyphLayers ? layers : kMaxGlyphLayers;
            // Each glyph is rounded from the exact running position, so rounding errors do not add
            // up along the line.
            rec.x = layout::snapToPixelInt(x);
            rec.y = layout::snapToPixelInt(run.shiftY + line->top + ay + line->baselineShift);
            for (std::int32_t l = 0; l < rec.layerCount; ++l) {
                CImageLayer* layer = run.image->layer(l);
                CColor* colour = nullptr;
                // On the selected row only text and runs drawn in text colour change; other images
                // keep their own colours.
                if (pIndex == w.selectedParagraph && (run.textColoured || run.isText)) {
                    colour = mSelectTextColor;
                    lineColour = colour;
                } else if (run.colourName < 0) {
                    colour = slotColours[kSlotText + run.colour];
                    // The line's base colour is remembered for the sublist arrow, which otherwise
                    // falls back to the hover colour.
                    if (run.colour == 0) lineColour = colour;
                } else if (set && set->palette && run.colourName < para.colourNames.count()) {
                    CString name(*para.colourNames[run.colourName]);
                    name += layerColorSuffix(layer);
                    // A layer of another slot the palette names no colour for
                    // (a swatch's ring) takes the text's colour.
                    const bool named = layer->colorSlot == 0 || set->palette->colors.find(name) ||
                                       set->palette->hoverColors.find(name);
                    colour = named ? set->palette->findColor(name, 0.0) : slotColours[kSlotText];
                }
                // Cleared first, so that a layer getScaledLayer does not supply is skipped by
                // render and not drawn from an earlier frame.
                rec.layers[l] = nullptr;
                getScaledLayer(&rec.layers[l], layer, colour, run.isText, false, opacity);
            }
            // Must advance exactly as the counting loop above does, including the extra width of
            // blanks in justified lines, or the glyphs would not match the runs chosen there.
            x += run.width + (run.isBlank ? line->justifyExtra : 0.0);
        }
        r.arrowBlit = nullptr;
        if (r.hasArrow) {
            const CImageLayer& arrow = *mDynListArrowImage;
            const double aw = std::floor((arrow.width + arrow.extraWidth) * s * arrow.invScale);
            const double ah = std::floor((arrow.height + arrow.extraHeight) * s * arrow.invScale);
            // Flush with the view's right edge, and centred in the line's height: an arrow 12
            // pixels high in a line of 20 starts 4 pixels below its top.
            r.arrowX = layout::roundToInt(box.x + box.w - aw);
            r.arrowY = layout::roundToInt((line->height - ah) * 0.5 + line->top + ay + line->baselineShift);
            getScaledLayer(&r.arrowBlit, mDynListArrowImage, lineColour ? lineColour : mHoverColor, false, false, 1.0);
        }
    }
    // Comes last, since it needs the finished layout and the hover state set above.
    placeRemoveGlyph(true);
    return true;
}

// Pointer handlers call this for the rectangle alone, prepare also for the scaled layer. Without a
// glyph image or a hovered paragraph the size is set to zero, and render takes a width of zero as
// nothing to draw.
void CTextView::placeRemoveGlyph(bool prepareBlit) {
    CViewArea* area = getArea();
    CTextWrapper* w = mWrapper;
    if (!mRemoveGlyph || mRemoveGlyph->layerCount() == 0 || !w || !area || w->hoverParagraph < 0 ||
        w->hoverParagraph >= w->paragraphs.count) {
        mRemoveGlyphX = mRemoveGlyphY = mRemoveGlyphWidth = mRemoveGlyphHeight = 0;
        return;
    }
    const bool onSelected = w->hoverParagraph == w->selectedParagraph;
    // updateSubAreas leaves the hover rectangle empty on the selected row, so the row must then
    // come from the selection's sub-area.
    const CRect& row = getSubArea(onSelected ? mSelectedSubArea : mHoverSubArea)->raw;
    const double s = windowScale();
    CImageLayer* layer = mRemoveGlyph->layer(0);
    mRemoveGlyphWidth = static_cast<std::int32_t>((layer->width + layer->extraWidth) * s * layer->invScale);
    mRemoveGlyphHeight = static_cast<std::int32_t>((layer->height + layer->extraHeight) * s * layer->invScale);
    // Four units in from the row's right end: a row ending at 300 and a glyph 12 wide give 284 at
    // scale 1. Vertically the glyph is centred in the paragraph, also when that spans several
    // lines.
    mRemoveGlyphX = static_cast<std::int32_t>(row.x + row.w - mRemoveGlyphWidth - 4 * s);
    const CTextWrapper::Paragraph& para = w->paragraphAt(w->hoverParagraph);
    mRemoveGlyphY = layout::snapToPixelInt((std::floor(para.height) - mRemoveGlyphHeight) * 0.5 +
                                           std::floor(para.top + layout::snapToPixelInt(area->totalRect.y)));
    if (!prepareBlit) return;
    CViewColorSet* set = getColorSet();
    CColor* colour = set ? set->getColor(onSelected ? kSlotSelectText : kSlotText) : nullptr;
    mRemoveGlyphBlit = nullptr;
    getScaledLayer(&mRemoveGlyphBlit, layer, colour, false, false, 1.0);
}

void CTextView::render(CRenderJob* job) {
    CRect clip;
    if (!clipSubAreaToTile(*getSubArea(mClipSubArea), *job, clip)) return;
    CViewArea* area = getArea();
    if (!mWrapper || !area) return;
    bool disabled = false;
    // A disabled parent disables the view as well, so the walk climbs until it finds one. The
    // selection is then not filled, while text and hover are still drawn.
    for (CView* v = this; v && !disabled; v = v->getParentCView()) disabled = v->isDisabled();
    if (mWrapper->selectedParagraph >= 0 && mSelectColor && !disabled) {
        fillSubArea(job, mSelectedSubArea, mSelectColor, 255);
    }
    if (mHoverColor) fillSubArea(job, mHoverSubArea, mHoverColor, 255);

    const double s = windowScale();
    // Upper edge of the tile in the view's coordinates, to compare with the line tops that prepare
    // stored.
    const double ty = job->originY - area->totalRect.y;
    const double tileLeft = job->originX;
    const double tileRight = job->originX + job->tileRect.w;
    const bool glyphShown = mRemoveGlyphWidth >= 1;
    for (std::int32_t k = 0; k < mRenderLines.count; ++k) {
        const RenderLine& r = *mRenderLines[k];
        // A line ends where the next begins: with lines at 20, 40 and 60 and a tile starting at
        // 50, the first is skipped and the second kept. The last line has no successor and is
        // always tried. Lines are sorted by top, so the first one below the tile ends the loop.
        if (k + 1 < mRenderLines.count && mRenderLines[k + 1]->top <= ty) continue;
        if (job->tileRect.h + ty <= r.top) break;
        for (const RenderGlyph& g : r.glyphs) {
            if (g.right < tileLeft && !r.drawAll) continue;
            // Glyphs are stored from left to right, so the rest of the line lies beyond the tile
            // as well.
            if (g.left >= tileRight) break;
            // Text in the remove glyph's way is left out, starting 16 units before it: with the
            // glyph at 284 and scale 1, text glyphs whose x is beyond 268 are skipped if their
            // upper edge lies within its height.
            if (glyphShown && g.y > mRemoveGlyphY && g.y < mRemoveGlyphY + mRemoveGlyphHeight &&
                g.x > mRemoveGlyphX - 16 * s) {
                continue;
            }
            for (std::int32_t l = 0; l < g.layerCount; ++l) {
                if (g.layers[l]) job->target->blitLayer(*g.layers[l], g.x - job->originX, g.y - job->originY, clip);
            }
        }
        if (r.arrowBlit) job->target->blitLayer(*r.arrowBlit, r.arrowX - job->originX, r.arrowY - job->originY, clip);
    }
    // Inversion comes after the text, so that selected glyphs are inverted together with their
    // background. Before the text, it would change only the background.
    if (mHasEditMarks) {
        for (std::int32_t k = 0; k < 3; ++k) invertSubArea(job, mSelectionSubArea1 + k);
        invertSubArea(job, mCaretSubArea);
    }
    // Drawn last, so that it lies over the fills and is not inverted.
    if (mRemoveGlyphWidth > 0 && mRemoveGlyphBlit) {
        job->target->blitLayer(*mRemoveGlyphBlit, mRemoveGlyphX - job->originX, mRemoveGlyphY - job->originY, clip);
    }
}

// Null for a view that does not scroll, and also when the child is missing or is no CView;
// updateScrollRatios then sets no step size.
CView* CTextView::findScrollerBar() {
    if (!isScrollable()) return nullptr;
    return dynamic_cast<CView*>(findObject(".scroller-v.bar"));
}

}  // namespace qor
