#pragma once
// The compact channel-group selector: keeps a parameter group selector and
// a value selector (a control array listing the groups) in step both ways,
// and keeps its hint naming the channels of its channel list. Draws nothing.
// UI thread only; the view tree owns it.
#include <cstdint>

#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CValueList.h"
#include "UI/CView.h"

namespace qor {

class CSelectorGroupMinimal : public CView {
public:
    ~CSelectorGroupMinimal() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* onPopupResult(CAttrMap& args) override;

    [[nodiscard]] virtual CError* onUpdate();
    [[nodiscard]] virtual CError* onUpdateHint();

    // Shows group `group` (0-based) in the value selector when it or its
    // position changed; a user's choice also goes to the group selector.
    [[nodiscard]] CError* setGroup(std::int32_t group, bool fromUser);

private:
    [[nodiscard]] CError* located(CError* error);

    CTarget<CValueList*> mChannelList;
    CTarget<CValueList*> mGroupList;
    CString mHintTemplate;
    std::int32_t mLastGroup = -1;
    std::int32_t mLastPosition = -1;
    CTarget<CParamGroupSelector*> mGroupSelector;
};

}  // namespace qor
