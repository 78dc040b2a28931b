#pragma once
// "ui:readout": a text view that shows one element of a ui-param (or a
// shared attribute) as text, lets the user type a new value, and hands
// drags and wheel turns to a parameter controller it may create. UI thread,
// except render, which only reads what prepare left; owned by the view tree.
#include <cstdint>

#include "Core/CString.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/Controls/CTextView.h"

namespace qor {

class CUIParam;
class CUIParamController;

class CReadOut : public CTextView, public CUIParamUpdateHandler {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CTextView::operator new;
    using CTextView::operator delete;

    CReadOut();
    ~CReadOut() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // Creates the ui-params and the controller from their templates.
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    // Commits the edited text to the ui-param as one undo step.
    [[nodiscard]] CError* emitTextChanged() override;

    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    // Any change of either ui-param refreshes the title.
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

    [[nodiscard]] virtual CError* attrElement(CAttrValue& value);

    [[nodiscard]] CError* setElement(std::int32_t element);
    [[nodiscard]] CError* updateEnabledState();
    std::int32_t getElement() const { return mElement; }
    CUIParam* getUIParam() const { return mUIParam; }
    CUIParam* getDefinitionParam() const { return mDefinitionParam; }
    CUIParamController* getController() const { return mController; }

protected:
    // The main ui-param's text of the element, "" without one.
    CString currentValueText();

    CString mValueText;
    std::int32_t mElement = 0;
    bool mSharedAttribute = false;
    bool mDragDisabled = false;
    CUIParam* mUIParam = nullptr;
    CUIParam* mDefinitionParam = nullptr;
    CUIParamController* mController = nullptr;
};

}  // namespace qor
