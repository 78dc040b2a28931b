/*
 * Keeps a list of heap-allocated captions that are appended empty, laid out in prepare and drawn
 * by render in list order, so a later caption paints over an earlier one where they overlap.
 */
#include "UI/Controls/CRulerArea.h"

#include "Core/CError.h"
#include "UI/CCaptionText.h"
#include "UI/CViewColorSet.h"

namespace qor {

CRulerArea::~CRulerArea() {
    for (CCaptionText* caption : mCaptions) delete caption;
    mCaptions.clear();
}

CObject* CRulerArea::create() { return new CRulerArea(); }

CError* CRulerArea::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Renaming only on a difference keeps the set from rebuilding its ramps.
    if (CViewColorSet* colors = getColorSet()) colors->setSlotName(0, getAttrString("text-color"));
    return nullptr;
}

CCaptionText* CRulerArea::appendCaption() {
    auto* caption = new CCaptionText;
    caption->owner = this;
    // Slot 0 is the slot that init names from "text-color", so changing the number here would
    // detach the captions from that attribute.
    caption->textColour = 0;
    mCaptions.append(caption);
    return caption;
}

void CRulerArea::removeCaption(std::int32_t index) {
    if (index < 0 || index >= mCaptions.count) return;
    // The list holds bare pointers, so the caption is deleted first, while its entry can still be
    // reached.
    delete mCaptions[index];
    mCaptions.removeAt(index);
}

CCaptionText* CRulerArea::getCaption(std::int32_t index) const {
    return index >= 0 && index < mCaptions.count ? mCaptions[index] : nullptr;
}

bool CRulerArea::prepare() {
    for (CCaptionText* caption : mCaptions) {
        if (!caption->layout()) return false;
    }
    return true;
}

void CRulerArea::render(CRenderJob* job) {
    for (const CCaptionText* caption : mCaptions) caption->draw(job);
}

}  // namespace qor
