#pragma once
// "audio:fltgen-array": numbers filter generators through its item children
// so that filter modules and the response view pick one by index. Built once
// with the tree; read from any thread afterwards.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioFilterGen;
class CAudioFilterGenArrayItem;

class CAudioFilterGenArray : public CObject {
public:
    // Highest index an item may take; items beyond are ignored like
    // negative ones.
    static constexpr std::int32_t kMaxIndex = 65535;

    static CObject* create();
    // The array that the attribute "gen-array" of `owner` names; null, with
    // the reason in the log, when there is none.
    static CAudioFilterGenArray* findFor(CObject* owner);
    // Puts every item child with an index in 0..kMaxIndex into the slot of
    // that index (a later item replaces an earlier one).
    [[nodiscard]] CError* initChilds() override;

    // The generator of slot `index`; null for an empty slot or an index
    // outside the slots.
    CAudioFilterGen* getItemGen(std::int32_t index) const;
    std::int32_t getSlotCount() const { return mSlots.count; }

private:
    CPoolList<CAudioFilterGenArrayItem*> mSlots;
};

}  // namespace qor
