#pragma once
// "audio:ext-param-list" ("plugin.ext-param-list"): the host-visible
// parameters in document order; an entry's position is its host index.
// The entries are the list's children in the tree; the list only points
// at them.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioExtParam;

class CAudioExtParamList : public CObject {
public:
    CAudioExtParamList() = default;
    ~CAudioExtParamList() override = default;

    static CObject* create();

    [[nodiscard]] CError* onAddChild(CObject* child) override;
    void removeChild(CObject* child) override;

    std::int32_t getCount() const { return mEntries.count; }
    CAudioExtParam* getEntry(std::int32_t index) const {
        return index >= 0 && index < mEntries.count ? mEntries[index] : nullptr;
    }

private:
    CPoolList<CAudioExtParam*> mEntries;
};

}  // namespace qor
