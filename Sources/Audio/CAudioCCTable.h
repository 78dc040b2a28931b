#pragma once
// Object "audio:cctable": which audio parameter each of the 128 MIDI
// continuous controllers is assigned to, read once from the product's
// application-data item "ccmap" when the instance's tree is built (on that
// thread, under the table lock). Unchanged afterwards, so readers need no
// lock. One per plug-in instance, owned by its parent.
#include <pthread.h>

#include <cstdint>

#include "Core/CAppDataListener.h"
#include "Core/CObject.h"

namespace qor {

class CAppData;
class CAudioParam;

class CAudioCCTable : public CObject, public CAppDataListener<CObject> {
public:
    static constexpr std::int32_t kControllerCount = 128;
    // The item and its block tag.
    static constexpr const char* kItemName = "ccmap";

    // Both bases route memory through the pool; pick one way.
    using CObject::operator new;
    using CObject::operator delete;

    CAudioCCTable();
    ~CAudioCCTable() override;

    static CObject* create();

    // Watches the item and loads the table; a damaged item is logged and
    // leaves the slots read before the damage, never failing the object.
    [[nodiscard]] CError* initChilds() override;
    // Stops watching the item, then unbinds like any object.
    CError* unbindAll() override;
    // Saves of the item are ignored: the table is read once, at start.
    void update(const CUpdateRecord* record) override;

    // Reads the item: per entry a controller number (i32) and the object
    // path of a parameter. Entries for numbers outside 0..127 are skipped;
    // a path that names no parameter leaves its slot empty; a later entry
    // for the same number wins.
    [[nodiscard]] CError* load();
    // The same from the item's bytes.
    [[nodiscard]] CError* loadBytes(const unsigned char* data, std::int32_t size);

    // The parameter assigned to `controller`; null when none or out of range.
    CAudioParam* getParam(std::int32_t controller) const {
        return controller >= 0 && controller < kControllerCount ? mSlots[controller] : nullptr;
    }

    // The store "ccmap" is read from: the product's own store unless a test
    // names another (null: back to the product's).
    static void setStore(CAppData* store);

private:
    static CAppData* store();

    pthread_mutex_t mTableLock;  // recursive; held while the slots load
    CAudioParam* mSlots[kControllerCount] = {};
};

}  // namespace qor
