#pragma once
// Tree object "ui:ui-param": the one object through which a control reads
// and writes a value, bound to an element of an audio parameter through a
// parameter bridge, to a shared attribute, or to a simple attribute held as
// text. Turns writes into the bridge's requests, opens the undo record of a
// gesture at its first write and forwards changes to its owner (the parent,
// a CUIParamUpdateHandler). UI thread only; owned by its parent.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "UI/CUIParamValues.h"

namespace qor {

class CByteBuffer;
class CParamBridge;
class CParamGroupSelector;
class CSharedAttribute;
class CUIParamUpdateHandler;

class CUIParam : public CObject {
public:
    CUIParam() = default;
    ~CUIParam() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void detachFromParent() override;

    [[nodiscard]] virtual CError* attrBridge(CAttrValue& value);
    [[nodiscard]] virtual CError* attrElement(CAttrValue& value);
    [[nodiscard]] virtual CError* attrSharedAttributeValue(CAttrValue& value);
    [[nodiscard]] virtual CError* onGroupChange(CAttrMap& args);
    [[nodiscard]] virtual CError* onParamChange(CAttrMap& args);

    // ---- queries: offsets count from the base element; a negative group
    // is the current group ----

    bool checkActive();
    CUIParamValues getValues(std::int32_t offset = 0, std::int32_t group = -1);
    CUIParamValues getNormalizedValues(std::int32_t offset = 0, std::int32_t group = -1);
    void getValueText(std::int32_t offset, CString& out, std::int32_t decimals, std::int32_t group = -1,
                      std::int32_t component = 0);
    // Null when inactive, unbound or beyond the current group's elements.
    const CByteBuffer* getRawValue(std::int32_t offset, std::int32_t component);
    std::int32_t getElementCount(std::int32_t group = -1);
    std::int32_t getComponentCount();
    double getMaxValue(std::int32_t component = 0);
    double getMinValue(std::int32_t component = 0);
    double getDefaultValue(std::int32_t offset = 0, std::int32_t component = 0);
    double getDefaultNormalized(std::int32_t offset = 0, std::int32_t component = 0);
    CString getDefaultText(std::int32_t offset, std::int32_t component, std::int32_t decimals);
    double normalizedToDisplay(std::int32_t component, double value);
    double displayToNormalized(std::int32_t component, double value);

    // ---- writes ----

    void setNormalizedValue(std::int32_t offset, std::int32_t group, const CUIParamValues& values);
    void setNormalizedValues(std::int32_t firstOffset, std::int32_t count, const CUIParamValues* values,
                             bool replacing, std::int32_t group);
    void setValue(std::int32_t offset, std::int32_t group, const CUIParamValues& values);
    void setValueText(std::int32_t offset, const CString& text, std::int32_t component);
    // The block's bytes move into a new raw item; `bytes` is left empty.
    void setRawValue(std::int32_t offset, std::int32_t component, CByteBuffer& bytes);
    void resetValue(std::int32_t offset, bool doCreateUndo, bool useFirstElement, std::int32_t group,
                    std::int32_t undoId);

    // ---- edits and groups ----

    // Nestable; only the outermost pair records and submits the undo step.
    void beginEdit(bool mergeable, std::int32_t mergeId, const CPoolList<std::int32_t>* groups, bool keepBridgeUndo);
    void endEdit(bool dropUndo);
    void copyToGroup(std::int32_t group);
    void copyFromGroup(std::int32_t group);
    void deferUpdates() {
        if (mDeferring) return;
        mDeferring = true;
        mPending.destroy();
    }
    [[nodiscard]] CError* flushUpdates();

    CParamBridge* getBridge() const { return mBridge; }
    CParamGroupSelector* getGroupSelector() const { return mGroupSelector; }
    std::int32_t getBaseElement() const { return mBaseElement; }
    std::int32_t getCurrentGroup() const { return mCurrentGroup; }
    bool isActive() const { return mActive; }
    std::int32_t editDepth() const { return mEditNesting; }
    CUIParamUpdateHandler* getOwner() const { return mOwner; }

    // A value read from a ui-param as an integer (group, quality, index):
    // rounded half away from zero, limited to the int32 range, NaN as 0.
    static std::int32_t roundedInt(double value);

private:
    [[nodiscard]] CError* resolveBridge();
    void listenBridge(bool on);
    std::int32_t groupOf(std::int32_t group) const { return group < 0 ? mCurrentGroup : group; }
    bool bridgeActive();
    bool isAttributeBound() const { return mSharedAttribute || mSimpleAttribute; }
    double attributeNumber() const;
    double normalizeSimple(double value) const;
    void applyPendingUndo();
    void copyGroupValues(std::int32_t source, std::int32_t target);
    void clearUndoRequest();
    [[nodiscard]] CError* writeAttributeValue(double normalized);
    [[nodiscard]] CError* storeAttributeText(const CString& text);
    [[nodiscard]] CError* notifyActivity();
    [[nodiscard]] CError* deliver(std::int32_t first, std::int32_t count);

    CParamBridge* mBridge = nullptr;
    std::int32_t mBaseElement = 0;
    std::int32_t mCurrentGroup = 0;
    CParamGroupSelector* mGroupSelector = nullptr;
    COrderedSet<std::int32_t> mPending;
    bool mActive = false;
    bool mEditUndoOpened = false;
    bool mDeferring = false;
    bool mSimpleAttribute = false;
    bool mUpdateOnAnyGroup = false;
    bool mUndoRequestPending = false;
    bool mRequestMergeable = false;
    bool mRequestKeepBridgeUndo = false;
    std::int32_t mRequestMergeId = -1;
    CPoolList<std::int32_t> mRequestGroups;
    CUIParamUpdateHandler* mOwner = nullptr;
    CSharedAttribute* mSharedAttribute = nullptr;
    CString mAttributeText;
    double mSimpleMin = 0.0;
    double mSimpleMax = 1.0;
    std::int32_t mEditNesting = 0;
};

}  // namespace qor
