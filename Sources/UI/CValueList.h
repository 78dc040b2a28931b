#pragma once
// Tree object "ui:value-list-manual": a list of item texts set by code
// (the colour editor's colours, for one); listeners hear "values-changed".
// UI thread only; owned by its parent.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CStringList.h"

namespace qor {

class CValueList : public CObject {
public:
    static CObject* create();

    // Replaces the items and their copy, then emits "values-changed".
    [[nodiscard]] CError* setItems(const CStringList& newItems);

    CStringList items;
    CStringList itemsCopy;
};

}  // namespace qor
