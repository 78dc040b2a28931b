/*
 * Resolves the generator of one chain link and parses its two adjustment lists.
 */
#include "Audio/Filters/CAudioFilterSerialGenItem.h"

#include "Audio/Filters/CAudioFilterGen.h"

namespace qor {

CObject* CAudioFilterSerialGenItem::create() { return new CAudioFilterSerialGenItem; }

CError* CAudioFilterSerialGenItem::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectByAttr("gen", mGen, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The lists may be shorter than the parameter values, since the getters return 1 past their
    // end.
    CAudioFilterGen::parseNumberList(getAttrString("adjust"), mAdjust, 1.0);
    CAudioFilterGen::parseNumberList(getAttrString("adjust-pow"), mAdjustPow, 1.0);
    return nullptr;
}

}  // namespace qor
