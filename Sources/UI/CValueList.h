#pragma once
// Tree object "ui:value-list-manual": the item texts of selectors, buttons,
// tab groups and text views: an optional "---", the manual items written as
// children, then generated ones (here the manual items again; subclasses
// generate their own). Every real change emits "values-changed".
// UI thread only; owned by its parent.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CStringList.h"

namespace qor {

class CValueList : public CObject {
public:
    CValueList() = default;
    ~CValueList() override = default;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    [[nodiscard]] virtual CError* onMaxCapacity(CAttrValue& value);
    [[nodiscard]] virtual CError* onUpdateValues();
    [[nodiscard]] virtual CError* generateValues(CStringList& list);

    // Both lists become `newItems` (not cut at the separator), then
    // "values-changed".
    [[nodiscard]] CError* setItems(const CStringList& newItems);
    [[nodiscard]] CError* updateValues();
    // Appends the manual items written as children of `object`.
    static void collectTexts(CObject* object, CStringList& list);

    std::int32_t fixedCount = 0;
    bool addEmptyValue = false;
    bool isAddManualItems = false;
    std::int32_t maxCapacity = 0;
    CString separatorChar;
    CStringList texts;  // as shown: cut before the last separator
    CStringList items;  // as built, tails included
};

}  // namespace qor
