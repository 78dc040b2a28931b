/*
 * Collects the colour texts of marked children into a map by index, which getColor() then reads
 * without changing it.
 */
#include "UI/CColorSwatch.h"

#include "Core/CError.h"

namespace qor {

CObject* CColorSwatch::create() { return new CColorSwatch(); }

CError* CColorSwatch::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        if (!child->getAttrBool("is-color")) continue;
        colors.findOrInsert(child->getAttrInt("index"))->value = child->getAttrString("color");
    }
    return nullptr;
}

// The reference is to the map's own entry or the shared empty text; copy it if the table may
// change meanwhile.
const CString& CColorSwatch::getColor(std::int32_t index) const {
    const auto* node = colors.find(index);
    return node ? node->value : CString::empty;
}

}  // namespace qor
