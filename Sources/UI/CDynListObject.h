#pragma once
// Base of the tree objects that are dynamic lists; never created by itself.
// Subclasses hand out their texts through the CDynList base and call
// notifyListUpdated whenever their lists change. UI thread only.
#include "Core/CObject.h"
#include "UI/CDynList.h"

namespace qor {

class CDynListObject : public CObject, public CDynList {
public:
    CDynListObject() = default;
    ~CDynListObject() override = default;

    // Empties the item cache, then emits "dynamic-list-updated".
    [[nodiscard]] CError* notifyListUpdated();
};

}  // namespace qor
