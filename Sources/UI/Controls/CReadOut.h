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

    [[nodiscard]] virtual CError* attrElement(CAttrValue& value);

protected:
    CString mValueText;
    std::int32_t mElement = 0;
    bool mSharedAttribute = false;
    bool mDragDisabled = false;
    CUIParam* mUIParam = nullptr;
    CUIParam* mDefinitionParam = nullptr;
    CUIParamController* mController = nullptr;
};

}  // namespace qor
