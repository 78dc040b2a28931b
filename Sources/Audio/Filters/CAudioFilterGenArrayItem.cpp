/*
 * Ties a generator to an index for the parent array. init checks the parent before it looks up the
 * generator, and it must run before the parent's initChilds, which would otherwise read the
 * default index 0.
 */
#include "Audio/Filters/CAudioFilterGenArrayItem.h"

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"

namespace qor {

CObject* CAudioFilterGenArrayItem::create() { return new CAudioFilterGenArrayItem; }

CError* CAudioFilterGenArrayItem::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (!dynamic_cast<CAudioFilterGenArray*>(getParent())) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray class parent "
                           "expected.");
    }
    if (CError* error = findObjectByAttr("gen", mGen, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The range is not checked here; the parent array skips an index it cannot hold.
    mIndex = getAttrInt("index");
    return nullptr;
}

}  // namespace qor
