#pragma once
// Tree object "ui:dynlist-value-list": a value list seen as a dynamic list.
// Each item's value is the number after the list's last separator, else the
// item's index. bindDynList lets one attribute of a control name either a
// dynamic list or a value list. UI thread only; owned by its parent.
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CDynListObject.h"
#include "UI/CValueList.h"

namespace qor {

class CDynListValueList : public CDynListObject {
public:
    CDynListValueList() = default;
    ~CDynListValueList() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] virtual CError* onValuesChanged();
    void getItemTexts(std::int32_t listId, CStringList& texts) override;

    // Binds `link` of `owner` to the list that the owner's attribute
    // `attrName` names; a value list gets an adapter child made from the
    // owner's "dynlist-value-list-tag" template.
    [[nodiscard]] static CError* bindDynList(CObject* owner, CTarget<CDynListObject*>& link, const CString& attrName,
                                             const CString& updateEvent, bool required);

private:
    CTarget<CValueList*> mValueList;
};

}  // namespace qor
