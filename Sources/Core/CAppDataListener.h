#pragma once
// A listener that is a part of its owner and watches one item of an
// application-data store: every save of the item reaches the owner's method
// on the saving thread, with the record {sender of the save, item id}. The
// owner detaches it first thing in its own destructor.
#include "Core/CAppData.h"
#include "Core/COwnedUpdateListener.h"

namespace qor {

template <class T>
class CAppDataListener : public COwnedUpdateListener<T> {
public:
    using COwnedUpdateListener<T>::COwnedUpdateListener;

    // Leaves the current item and watches `itemName` of `store`; a null
    // store only leaves.
    void attachItem(CAppData* store, const CString& itemName) { this->attach(store, store ? &itemName : nullptr); }

    // What a save hands its listeners.
    static const void* senderOf(const CUpdateRecord* record) { return record ? record->source : nullptr; }
    static std::int64_t itemIdOf(const CUpdateRecord* record) { return record ? record->key : 0; }
};

}  // namespace qor
