#pragma once
// View "ui:control-array": makes a variable number of child controls from
// one run-time template and keeps each one's index, title, shown value and
// "error" state current; turns the controls' popup results, texts and
// toggle requests into changes of one element of its values ui-param.
// UI thread only; owned by its parent, owns its controls as children.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CDynListObject.h"
#include "UI/CUIParamUndoGroup.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"
#include "UI/CView.h"

namespace qor {

class CUIParam;

class CControlArray : public CView, public CUIParamUpdateHandler {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CView::operator new;
    using CView::operator delete;

    // Beyond this many controls a count is cut, with a log line.
    static constexpr std::int32_t kMaxObjects = 1024;

    CControlArray() = default;
    ~CControlArray() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void removeChild(CObject* child) override;
    [[nodiscard]] CError* setDisabled(bool disabled) override;
    [[nodiscard]] CError* attrIsDisabled(CAttrValue& value) override;
    [[nodiscard]] CError* updateDisabled() override;
    [[nodiscard]] CError* onPopupResult(CAttrMap& args) override;

    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

    [[nodiscard]] virtual CError* attrElement(CAttrValue& value);
    [[nodiscard]] virtual CError* attrSelectedObject(CAttrValue& value);
    [[nodiscard]] virtual CError* onObjectTitleListUpdate();
    [[nodiscard]] virtual CError* onObjectValueListUpdate();
    [[nodiscard]] virtual CError* onSetObjectValueByString(CAttrMap& args);
    [[nodiscard]] virtual CError* onToggleDefaultValue(CAttrMap& args);

    // A negative count builds nothing.
    [[nodiscard]] CError* setObjectCount(std::int32_t count);
    // The value index control `index` shows; -1 when there is none.
    std::int32_t getObjectValue(std::int32_t index);
    [[nodiscard]] CError* updateObjectValues();
    [[nodiscard]] CError* bindObjectValueList();
    [[nodiscard]] CError* updateDisabledFromParams(bool disabled);
    void setSelectedObject(std::int32_t index) { mSelectedObject = index; }

    std::int32_t getObjectCount() const { return mControls.count; }
    CView* getControl(std::int32_t index) const { return mControls[index]; }
    std::int32_t getSelectedObject() const { return mSelectedObject; }
    std::int32_t getElement() const { return mElement; }
    CDynListObject* findValueList() { return mValueList.find(); }

private:
    [[nodiscard]] CError* located(CError* error);
    bool isDisabledHere() const;
    // The view that carries control's "error" state.
    static CViewBaseState* stateViewOf(CView* control);
    // The value list's texts as shown (compact) or in full; empty without one.
    static void readValueTexts(CDynListObject* list, bool compact, CStringList& texts);
    // Whether `element` names an element the values param has.
    bool isValueElement(std::int32_t element);
    void setValueElement(std::int32_t element, double value);

    std::int32_t mElement = 0;
    CTarget<CAudioInterfaceClient*> mInterfaceClient;
    bool mAttrMode = false;
    bool mCallPopupResult = false;
    bool mValuesUpdateDisabled = false;
    bool mIgnoreInactiveValues = false;
    bool mUniqueValuesOnly = false;
    bool mUndoGroupStarted = false;
    bool mBindingValueList = false;
    CPoolList<CView*> mControls;
    CString mObjectTag;
    CTarget<CValueList*> mTitleList;
    CTarget<CDynListObject*> mValueList;
    CUIParamUndoGroup mUndoGroup;
    COrderedMap<std::int32_t, COrderedMap<std::int32_t, double>> mToggleMemory;
    std::int32_t mSelectedObject = -1;
    CUIParam* mCountParam = nullptr;
    CUIParam* mSelectedObjectParam = nullptr;
    CUIParam* mValuesParam = nullptr;
    CString mPlaceholder;
    CString mValueSeparator;
};

}  // namespace qor
