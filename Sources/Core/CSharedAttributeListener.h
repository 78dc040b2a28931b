#pragma once
// Watches one application-data item for a shared attribute, its owner and
// container: each save of the item, on whatever thread it happens, posts
// "update" to the owner's event thread. What the post needs is taken on the
// owner's thread before attaching, so the saving thread never reads the
// owner's tree.
#include <cstdint>

#include "Core/CAppDataListener.h"
#include "Core/CString.h"

namespace qor {

class CObjectEventBridge;
class CSharedAttribute;

class CSharedAttributeListener : public CAppDataListener<CSharedAttribute> {
public:
    explicit CSharedAttributeListener(CSharedAttribute* owner);
    ~CSharedAttributeListener() override;

    // On the owner's thread: notes the owner's name, id and event bridge,
    // then watches `itemName` of `store` (a null store only leaves).
    void attachOwner(CAppData* store, const CString& itemName);

    // On the saving thread: posts "update" to the owner.
    void update(const CUpdateRecord* record) override;

private:
    CString mOwnerName;
    std::int32_t mOwnerId = -1;
    // Null when the owner has no event thread: updates are then missed.
    CObjectEventBridge* mBridge = nullptr;
};

}  // namespace qor
