/*
 * Passes a colour name from the object's attributes to the parent view's colour set during `init`,
 * which fails if the parent is not a view or the slot index is negative.
 */
#include "UI/CViewColorSlot.h"

#include "UI/CView.h"

namespace qor {

CObject* CViewColorSlot::create() { return new CViewColorSlot(); }

CError* CViewColorSlot::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    auto* owner = dynamic_cast<CView*>(getParent());
    if (!owner) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CViewColorSlot_init_InvalidParent Parent object is not a view.");
    }
    mOwner = owner;
    const std::int32_t index = getAttrInt("slot-index");
    // `setLayerSlotName` silently ignores a negative index, so it is reported here.
    if (index < 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CViewColorSlot_init_BadSlotIndex Invalid slot index %1.", CString::fromInt(index));
    }
    const CString& color = getAttrString("color");
    if (CViewColorSet* set = owner->getColorSet()) {
        // The added slash makes `fullName` leave out the set's `colorName` prefix.
        set->setLayerSlotName(index, getAttrBool("is-color-abs-path") ? CString("/", color) : color);
    }
    return nullptr;
}

}  // namespace qor
