#pragma once
// Tree object "ui:param-group-controller": copies one parameter group into
// the selected group, or resets the selected group, for the parameters its
// children name ("bridge", or "object" naming another controller whose
// bridges it takes over), as one undo step. UI thread only; owned by its
// parent.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"

namespace qor {

class CParamGroupController : public CObject {
public:
    CParamGroupController() = default;
    ~CParamGroupController() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* initChilds() override;
    CError* unbindAll() override;

    [[nodiscard]] virtual CError* onCopyGroupFrom(CAttrMap& args);
    [[nodiscard]] virtual CError* onGroupChange();
    [[nodiscard]] virtual CError* onResetGroup();

    std::int32_t getBridgeLinkCount() const { return mBridges.count; }

private:
    void appendLink(CObject* owner, const CString& path);
    void deleteLinks();

    CPoolList<CTarget<CParamBridge*>*> mBridges;
    CTarget<CParamGroupSelector*> mGroupSelector;
    CTarget<CAudioInterfaceClient*> mClient;
};

}  // namespace qor
