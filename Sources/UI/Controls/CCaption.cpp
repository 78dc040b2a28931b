/*
 * Text view that keeps its content, font, box and alignment in mText and publishes its measured
 * size for compact layouts. Attribute handlers store a changed value and invalidate; font and
 * title also go through updateCompactSize, because they alter the text's extent. A new window
 * scale arrives in handleViewAreaUpdate, which queues a post-layout pass where the compact size is
 * worked out again. For drawing, prepare measures and lays out the text, and render then draws
 * that result.
 */
#include "UI/Controls/CCaption.h"

#include <cmath>

#include "Core/CAttrValue.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "UI/CLayoutContext.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/Resources/CFontObject.h"

namespace qor {

namespace {

// Maps an alignment name to -1 (near), 0 (center) or 1 (far). `far` is the name of the far side,
// "right" or "bottom"; any other text, a misspelt one included, falls back to -1.
std::int32_t alignmentOf(const CString& text, const char* far) {
    if (text == "center") return 0;
    return text == far ? 1 : -1;
}

}  // namespace

CCaption::CCaption() {
    // Unknown until the view has its area: nothing is published before.
    mText.scale = 0.0;
}

CCaption::~CCaption() {
    mText.placements.array.release();
    mText.text = CString();
}

CObject* CCaption::create() { return new CCaption(); }

void CCaption::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "font-name", CCaption, attrFontName);
    QOR_ATTR_HANDLER(table, "text-alignment", CCaption, attrTextAlignment);
    QOR_ATTR_HANDLER(table, "text-alignment-v", CCaption, attrTextAlignmentV);
    QOR_ATTR_HANDLER(table, "text-color", CCaption, attrTextColor);
    QOR_ATTR_HANDLER(table, "title", CCaption, attrTitle);
}

CError* CCaption::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mText.owner = this;
    mText.rightGap = getAttrDouble("right-side-gap");
    return nullptr;
}

// A width or height other than "compact" is copied as text into its compact attribute, so that one
// holds a value in both modes. For "compact" it is left to updateCompactSize, which needs a scale
// first.
CError* CCaption::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    const CString width = getAttrString("width");
    if (!(width == "compact")) {
        if (CError* error = setAttribute("compact-width", width, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    const CString height = getAttrString("height");
    if (!(height == "compact")) {
        if (CError* error = setAttribute("compact-height", height, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    // Slot 0 holds the text colour and slot 1 the shadow. Without a shadow colour the shadow index
    // keeps its initial value.
    if (CViewColorSet* colors = getColorSet()) {
        colors->setSlotName(0, getAttrString("text-color"));
        mText.textColour = 0;
        const CString& shadow = getAttrString("shadow-color");
        if (!shadow.isEmpty()) {
            colors->setSlotName(1, shadow);
            mText.shadowColour = 1;
        }
    }
    return nullptr;
}

// An empty or unknown name is an error and leaves the previous font in place.
CError* CCaption::attrFontName(CAttrValue& value) {
    const CString name = value.getString();
    if (name.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CCaption_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    }
    // The cast also turns down an object of that name that is not a font, which then gets the same
    // "not found" error.
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (!font) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_CCaption_attrFontName_NoFont Font '%1' not found.",
                           name);
    }
    if (font == mText.fontObject) return nullptr;
    mText.fontObject = font;
    if (CError* error = updateCompactSize()) return CError::add(error, QOR_ERR_LOC, getFullName());
    invalidate();
    return nullptr;
}

// Alignment moves the text inside its box without changing its extent, so a redraw is enough and
// no compact size is published.
CError* CCaption::attrTextAlignment(CAttrValue& value) {
    const std::int32_t alignment = alignmentOf(value.getString(), "right");
    if (alignment == mText.alignH) return nullptr;
    mText.alignH = alignment;
    invalidate();
    return nullptr;
}

CError* CCaption::attrTextAlignmentV(CAttrValue& value) {
    const std::int32_t alignment = alignmentOf(value.getString(), "bottom");
    if (alignment == mText.alignV) return nullptr;
    mText.alignV = alignment;
    invalidate();
    return nullptr;
}

// Only the name in slot 0 changes; mText refers to the slot by index and needs no update.
CError* CCaption::attrTextColor(CAttrValue& value) {
    if (CViewColorSet* colors = getColorSet()) colors->setSlotName(0, value.getString());
    invalidate();
    return nullptr;
}

CError* CCaption::attrTitle(CAttrValue& value) {
    const CString text = value.getString();
    // Setting the same title again ends here, without measuring and without a "title-changed"
    // event.
    if (text == mText.text) return nullptr;
    mText.text = text;
    if (CError* error = updateCompactSize()) return CError::add(error, QOR_ERR_LOC, getFullName());
    invalidate();
    // Raised last, so listeners find the new text already stored and the compact size already
    // updated where a scale is known.
    if (CError* error = emitEvent("title-changed", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

void CCaption::getTextSize(double& width, double& height, bool precise) {
    width = height = 0.0;
    // Until a scale is known the caller gets 0 by 0 instead of a measurement.
    if (mText.scale <= 0.0) return;
    mText.measure(width, height, precise);
}

CError* CCaption::updateCompactSize() {
    // Handlers of the document's attributes may run before the view has an
    // area: a size measured at scale 0 would be published as 0 × 0.
    const double scale = getArea() ? getArea()->windowScaleValue() : 0.0;
    if (!(scale > 0.0)) return nullptr;
    mText.scale = scale;
    mText.measure(mText.textWidth, mText.textHeight, false);
    // Measured sizes include the window scale and the attributes do not, hence the division: a
    // text 150 wide at scale 1.5 publishes 100.
    if (getAttrString("width") == "compact") {
        if (CError* error = setAttrDouble("compact-width", mText.textWidth / mText.scale, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    if (getAttrString("height") == "compact") {
        // Rounded up before dividing, so that the height comes out whole once scaled again: 20.3
        // at scale 1.5 becomes 21, is published as 14, and 14 times 1.5 is 21.
        if (CError* error = setAttrDouble("compact-height", std::ceil(mText.textHeight) / mText.scale, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

CError* CCaption::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CViewArea* area = getArea();
    if (!area) return nullptr;
    mText.boxX = total.x;
    mText.boxY = total.y;
    mText.boxWidth = total.w;
    mText.boxHeight = total.h;
    mText.rightBorder = area->get(CViewArea::kInnerBorderRight);
    const double scale = area->windowScaleValue();
    // The constructor's scale of 0 makes the first real scale count as a change, unless
    // updateCompactSize has stored it already. The compact attributes are not set here, in the
    // middle of an area update, but in handlePostLayout.
    if (scale != mText.scale) {
        mText.scale = scale;
        if (area->context) area->context->queuePostLayout(area);
    }
    return nullptr;
}

CError* CCaption::handlePostLayout() {
    if (CError* error = updateCompactSize()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Returns false while no font is set. Otherwise it measures on each call, because the box and the
// alignment can change without passing through updateCompactSize, and lays out afterwards from
// current values.
bool CCaption::prepare() {
    if (!mText.fontObject) return false;
    mText.measure(mText.textWidth, mText.textHeight, false);
    mText.layout();
    return true;
}

void CCaption::render(CRenderJob* job) { mText.draw(job); }

}  // namespace qor
