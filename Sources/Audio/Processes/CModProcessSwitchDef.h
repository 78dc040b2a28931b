#pragma once
// Definition of "audio:modProcessSwitch" in the stored documents: the
// alternative process definitions by whole-number index ("process-list"),
// the child name of items without one, the fallback index and the all-pass
// bank mode. Filled while the document loads, read-only after that; makes
// one CModProcessSwitch per process.
#include <cstdint>

#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModProcessSwitch.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

class CModProcessSwitchDef : public CModProcessDef<CModProcessSwitch> {
public:
    struct CItem {
        CString childName;
        CAudioProcessDefBase* def;
    };

    static CObject* create() { return new CModProcessSwitchDef; }

    // Reads the attributes and the items (after the base step); the first
    // item that fails ends it with its error, the items before it kept.
    [[nodiscard]] CError* initChilds() override;

    // The item of `index`, else that of the default index, else null.
    const CItem* selectItem(std::int32_t index) const;
    std::int32_t getItemCount() const { return mItems.count(); }
    const CItem* findItem(std::int32_t index) const;
    std::int32_t getDefaultIndex() const { return mDefaultIndex; }
    bool isAllpassBank() const { return mAllpassBank; }

private:
    [[nodiscard]] CError* parseItem(const CString& item, std::int32_t number, const CString& defaultChildName);

    std::int32_t mDefaultIndex = 0;
    COrderedMap<std::int32_t, CItem> mItems;
    bool mAllpassBank = false;
};

}  // namespace qor
