/*
 * Resolves an index to a generator in two steps: a slot holds an item child, and the item holds
 * the generator. initChilds fills the slots once, and getItemGen only reads them afterwards. Other
 * objects reach an array through findFor, which turns a failed lookup into a log line and null.
 */
#include "Audio/Filters/CAudioFilterGenArray.h"

#include "Audio/Filters/CAudioFilterGenArrayItem.h"
#include "Core/CConsole.h"
#include "Core/CError.h"

namespace qor {

CObject* CAudioFilterGenArray::create() { return new CAudioFilterGenArray; }

CError* CAudioFilterGenArray::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mSlots.clear();
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(getChild(i));
        // Children of another class and items out of range are skipped without an error.
        if (!item || item->getIndex() < 0 || item->getIndex() > kMaxIndex) continue;
        // Gaps are filled with null slots: a lone item with index 3 produces four slots, the first
        // three empty.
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

CAudioFilterGenArray* CAudioFilterGenArray::findFor(CObject* owner) {
    if (!owner) return nullptr;
    CAudioFilterGenArray* array = nullptr;
    if (CError* error = owner->findObjectByAttr("gen-array", array, false)) {
        // The error ends here instead of travelling up to the caller. The general message below is
        // printed as well, since array is null again.
        CError::printAndDestroy(error);
        array = nullptr;
    }
    if (array) return array;
    // The named copy keeps the characters alive while c_str() is in use below.
    const CString text = owner->getAttrString("gen-array").narrowCopy();
    const CString& name = owner->getFullName();
    if (name.isEmpty()) {
        CConsole::printLine("The 'gen-array' '%s' not found.", text.c_str());
    } else {
        CConsole::printLineAbout(name, "The 'gen-array' '%s' not found.", text.c_str());
    }
    return nullptr;
}

}  // namespace qor
