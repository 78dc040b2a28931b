#include "Core/CSharedAttributeListener.h"

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CSharedAttribute.h"

namespace qor {

CSharedAttributeListener::CSharedAttributeListener(CSharedAttribute* owner) : CAppDataListener(owner) {}

CSharedAttributeListener::~CSharedAttributeListener() { detach(); }

void CSharedAttributeListener::attachOwner(CAppData* store, const CString& itemName) {
    // Leave first: a running update() reads the fields written below.
    detach();
    CSharedAttribute* owner = getOwner();
    mOwnerName = owner->getFullName();
    mOwnerId = owner->getObjectId();
    mBridge = nullptr;
    owner->getEventThreadOwner(nullptr, &mBridge);
    attachItem(store, itemName);
}

void CSharedAttributeListener::update(const CUpdateRecord* /*record*/) {
    if (!mBridge) return;
    // The call CObject::postEvent makes, built from the noted fields.
    CAttrMap args;
    args.setString("sender", mOwnerName);
    args.setString("listener", mOwnerName);
    args.setInt("listener-id", mOwnerId);
    args.setString("listener-proc", "update");
    CError::printAndDestroy(mBridge->post(args));
}

}  // namespace qor
