#pragma once
// Watches one application-data item for its owner, a tree object: each save
// of the item, on whatever thread it happens, posts the owner's handler to
// the owner's event thread. What the post needs is taken on the owner's
// thread before attaching, so the saving thread never reads the owner's tree.
#include <cstdint>

#include "Core/CAppDataListener.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CString.h"

namespace qor {

template <class T>
class CAppDataEventListener : public CAppDataListener<T> {
public:
    // `handlerName` is static text.
    CAppDataEventListener(T* owner, const char* handlerName) : CAppDataListener<T>(owner), mHandlerName(handlerName) {}
    ~CAppDataEventListener() override { this->detach(); }

    // On the owner's thread: notes the owner's name, id and event bridge,
    // then watches `itemName` of `store` (a null store only leaves).
    void attachOwner(CAppData* store, const CString& itemName) {
        // Leave first: a running update() reads the fields written below.
        this->detach();
        CObject* owner = this->getOwner();
        mOwnerName = owner->getFullName();
        mOwnerId = owner->getObjectId();
        mBridge = nullptr;
        owner->getEventThreadOwner(nullptr, &mBridge);
        this->attachItem(store, itemName);
    }

    // On the saving thread: posts the handler to the owner.
    void update(const CUpdateRecord* /*record*/) override {
        if (!mBridge) return;
        // The call CObject::postEvent makes, built from the noted fields.
        CAttrMap args;
        args.setString("sender", mOwnerName);
        args.setString("listener", mOwnerName);
        args.setInt("listener-id", mOwnerId);
        args.setString("listener-proc", mHandlerName);
        CError::printAndDestroy(mBridge->post(args));
    }

private:
    const char* mHandlerName;
    CString mOwnerName;
    std::int32_t mOwnerId = -1;
    // Null when the owner has no event thread: updates are then missed.
    CObjectEventBridge* mBridge = nullptr;
};

}  // namespace qor
