#pragma once
// Tree object "ui:state-switch": makes document objects depend on parameter
// values. Its "ui:state-data" descendants hold conditions on the ui-params of
// parameter bridges; at every change of one the switch re-evaluates them and
// applies the holding entries (a new tag for its targets, attribute sets on
// named objects), else its default entry. UI thread only; owned by its parent.
#include <cstdint>

#include "Core/CAttrMap.h"
#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qor {

class CUIParam;

class CStateSwitch : public CObject, public CUIParamUpdateHandler {
public:
    // Map key of the switch's own ui-param without a bridge.
    static constexpr const char* kSimpleValue = "*simple-value*";
    static constexpr const char* kDynamicParamName = "ui-param-dynamic";

    struct CCond : public CCheckedObject {
        CString bridgeName;  // as written
        CString key;         // the bridge map key it resolved to
        std::int32_t element = 0;
        bool negated = false;
        CPoolList<std::int32_t> values;
        ~CCond() { values.array.release(); }
    };

    // Conditions joined by AND.
    struct CCondGroup : public CCheckedObject {
        CPoolList<CCond*> conds;
        ~CCondGroup();
    };

    struct CStateData : public CCheckedObject {
        CPoolList<CCondGroup*> groups;  // joined by OR; empty for the default entry
        CString stateTag;
        COrderedMap<CString, CAttrMap> attrSets;  // by "state-target" text
        ~CStateData();
    };

    CStateSwitch() = default;
    ~CStateSwitch() override;

    static CObject* create();

    [[nodiscard]] CError* initChilds() override;
    void removeChild(CObject* child) override;

    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

    // Evaluates every conditional entry and applies the holding ones, else
    // the default entry; unforced it waits until initChilds has finished.
    [[nodiscard]] CError* updateStates(bool forced);
    // Parses an "if" text into `entry`; what was added before a failure stays.
    [[nodiscard]] CError* buildExpression(CStateData& entry, const CString& text);
    bool evaluateExpression(const CStateData& entry);
    // Replaces every target by a new object of `tag` under the same name.
    [[nodiscard]] CError* switchTag(const CString& tag);

    const CString& getDefaultBridge() const { return mDefaultBridge; }
    const CString& getCurrentStateTag() const { return mCurrentStateTag; }
    const CStateData& getDefaultEntry() const { return mDefaultEntry; }
    const CPoolList<CStateData*>& getEntries() const { return mEntries; }
    // The ui-param recorded under a map key, or null.
    CUIParam* findBridgeParam(const CString& key) const;

private:
    [[nodiscard]] CError* registerState(CObject* node);
    [[nodiscard]] CError* parseCondition(CCondGroup& group, const CString& text);
    // Resolves a condition's bridge name to its map key, creating the
    // ui-param it needs.
    [[nodiscard]] CError* ensureBridgeParam(const CString& bridgeName, CString& key);
    [[nodiscard]] CError* applyEntry(CStateData& entry);
    bool evaluateCondition(const CCond& cond);
    CString uniqueChildName(const char* base);

    CString mDefaultBridge;
    CStateData mDefaultEntry;
    CString mCurrentStateTag;
    CPoolList<CStateData*> mEntries;
    CPoolList<CTarget<CObject*>*> mTargets;
    COrderedMap<CString, CUIParam*> mBridgeParams;
    bool mInitFinished = false;
};

}  // namespace qor
