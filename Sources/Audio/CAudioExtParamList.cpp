/*
 * Keeps a typed side list of the parameter entries among an object's children, in step with
 * children being added and removed.
 */
#include "Audio/CAudioExtParamList.h"

#include "Audio/CAudioExtParam.h"

namespace qor {

CObject* CAudioExtParamList::create() { return new CAudioExtParamList; }

CError* CAudioExtParamList::onAddChild(CObject* child) {
    // Children of other types are accepted but take no position.
    if (auto* entry = dynamic_cast<CAudioExtParam*>(child)) mEntries.append(entry);
    return nullptr;
}

void CAudioExtParamList::removeChild(CObject* child) {
    if (auto* entry = dynamic_cast<CAudioExtParam*>(child)) mEntries.removeAt(mEntries.indexOf(entry));
    CObject::removeChild(child);
}

}  // namespace qor
