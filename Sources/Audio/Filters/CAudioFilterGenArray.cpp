#include "Audio/Filters/CAudioFilterGenArray.h"

#include "Audio/Filters/CAudioFilterGenArrayItem.h"

namespace qor {

CObject* CAudioFilterGenArray::create() { return new CAudioFilterGenArray; }

CError* CAudioFilterGenArray::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mSlots.clear();
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(getChild(i));
        if (!item || item->getIndex() < 0 || item->getIndex() > kMaxIndex) continue;
        const std::int32_t index = item->getIndex();
        while (mSlots.count <= index) mSlots.append(nullptr);
        mSlots[index] = item;
    }
    return nullptr;
}

CAudioFilterGen* CAudioFilterGenArray::getItemGen(std::int32_t index) const {
    if (index < 0 || index >= mSlots.count || !mSlots[index]) return nullptr;
    return mSlots[index]->getGen();
}

}  // namespace qor
