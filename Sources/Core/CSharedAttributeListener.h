#pragma once
// Watches one application-data item for a shared attribute, its owner and
// container: each save of the item, on whatever thread it happens, posts
// "update" to the owner's event thread.
#include "Core/CAppDataEventListener.h"

namespace qor {

class CSharedAttribute;

class CSharedAttributeListener : public CAppDataEventListener<CSharedAttribute> {
public:
    explicit CSharedAttributeListener(CSharedAttribute* owner);
    ~CSharedAttributeListener() override;
};

}  // namespace qor
