#pragma once
// "ui:multichange-display": the frame that lists the values of several
// elements while one gesture changes them together; while shown it raises
// its controller's multi-change flag. Items come from the run-time template
// named by "multichange-item-tag". UI thread; owned by the view tree.
#include <cstdint>

#include "Core/CStringList.h"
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

    [[nodiscard]] CError* init() override;
    // Keeps the items' vertical offset instead of moving the view.
    [[nodiscard]] CError* attrOffsetY(CAttrValue& value) override;
    [[nodiscard]] virtual CError* attrElement(CAttrValue& value);

    // Shows the panel ("show" state) and switches the controller to
    // multi-group edits, or hides it and switches back.
    [[nodiscard]] CError* setMultiChangeActive(bool on);
    // While shown: one item per active group, then centred on the owner.
    [[nodiscard]] CError* update();
    // Group names and the value texts of "element" in those groups.
    [[nodiscard]] CError* collectGroupValues(CStringList& names, CStringList& values);
    bool isShown() const { return mShown != 0; }

protected:
    std::int32_t mElement = 0;
    std::int32_t mShown = 0;
    double mOffsetY = 0;  // times the window's drawing scale
    CTarget<CView*> mOwner;
    CTarget<CUIParamController*> mController;
};

}  // namespace qor
