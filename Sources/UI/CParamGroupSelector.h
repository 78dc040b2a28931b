#pragma once
// Tree object "ui:param-group-selector": says which parameter group the
// controls show and edit. The group lives in the ui-param child
// "ui-param-group" when it is bound, else in the object; an optional value
// list of active groups ("name;N", N from 1) restricts the choice.
// UI thread only; owned by its parent.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"

namespace qor {

class CParamGroupSelector : public CObject, public CUIParamUpdateHandler {
public:
    CParamGroupSelector();
    ~CParamGroupSelector() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    [[nodiscard]] virtual CError* attrGroupIndex(CAttrValue& value);
    [[nodiscard]] virtual CError* onUpdateGroupCount();
    [[nodiscard]] CError* onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) override;

    std::int32_t getSelectedGroup();
    [[nodiscard]] CError* setSelectedGroup(std::int32_t group);
    // The group an item names after its last ';', counted from 0: 0 without
    // a ';', -1 for an empty or non-numeric tail.
    static std::int32_t parseGroupIndex(const CString& item);
    // The distinct groups of the active-groups list, in list order.
    void collectActiveGroups(CPoolList<std::int32_t>& groups);
    [[nodiscard]] CError* notifyGroupChange();

private:
    CUIParam* groupParam();

    CTarget<CValueList*> mActiveGroups;
    CTarget<CAudioInterfaceClient*> mClient;
    std::int32_t mLastAnnounced = -1;
    std::int32_t mStoredGroup = 0;
    std::int32_t mGroupParamIndex = -1;
};

}  // namespace qor
