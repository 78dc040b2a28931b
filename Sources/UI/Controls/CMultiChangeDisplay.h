#pragma once
// "ui:multichange-display": the frame that lists the values of several
// elements while one gesture changes them together; while shown it raises
// its controller's multi-change flag. Items come from the run-time template
// named by "multichange-item-tag". UI thread; owned by the view tree.
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CUIParamController.h"

namespace qor {

class CMultiChangeDisplay : public CFrame {
public:
    CMultiChangeDisplay();
    ~CMultiChangeDisplay() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // Keeps the items' vertical offset instead of moving the view.
    [[nodiscard]] CError* attrOffsetY(CAttrValue& value) override;
    [[nodiscard]] virtual CError* attrElement(CAttrValue& value);

protected:
    std::int32_t mElement = 0;
    std::int32_t mShown = 0;
    double mOffsetY = 0;  // times the window's drawing scale
    CTarget<CView*> mOwner;
    CTarget<CUIParamController*> mController;
};

}  // namespace qor
