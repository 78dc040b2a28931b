#include "Audio/CAudioExtParamList.h"

#include <cstring>

#include "Audio/CAudioExtParam.h"

namespace qor {

CObject* CAudioExtParamList::create() { return new CAudioExtParamList; }

CError* CAudioExtParamList::onAddChild(CObject* child) {
    if (auto* entry = dynamic_cast<CAudioExtParam*>(child)) mEntries.append(entry);
    return nullptr;
}

void CAudioExtParamList::removeChild(CObject* child) {
    if (auto* entry = dynamic_cast<CAudioExtParam*>(child)) {
        for (std::int32_t i = 0; i < mEntries.count; ++i) {
            if (mEntries[i] != entry) continue;
            std::memmove(static_cast<void*>(mEntries.array.data + i), mEntries.array.data + i + 1,
                         static_cast<std::size_t>(mEntries.count - i - 1) * sizeof(CAudioExtParam*));
            --mEntries.count;
            break;
        }
    }
    CObject::removeChild(child);
}

}  // namespace qor
