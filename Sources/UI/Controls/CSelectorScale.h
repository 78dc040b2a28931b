#pragma once
// Ties the editor's interface scale to a dropdown button: shows "scale" as
// a percentage and marks its entry of the child list "ui-scale-titles"; a
// chosen entry is stored in the shared attribute and, unless the host sets
// the scale, every open window re-scales; a scale at which the main window
// fits no screen is not taken. UI thread only; the view tree owns it.
#include <cstdint>

#include "Core/CSharedAttribute.h"
#include "Core/CTarget.h"
#include "UI/CView.h"
#include "UI/Controls/CButton.h"

namespace qor {

class CSelectorScale : public CView {
public:
    // Scales a window can use; other choices are ignored.
    static constexpr double kMinScale = 0.25;
    static constexpr double kMaxScale = 4.0;

    ~CSelectorScale() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    // The button is usually loaded after the selector (it reads the list
    // as it starts), so the first layout writes the title it missed.
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;

    [[nodiscard]] virtual CError* attrScale(CAttrValue& value);
    [[nodiscard]] virtual CError* attrScale2(CAttrValue& value);
    [[nodiscard]] virtual CError* attrScaleUsesr(CAttrValue& value);
    [[nodiscard]] virtual CError* onSelectScale(CAttrMap& args);

    [[nodiscard]] CError* updateDropdown();
    [[nodiscard]] CError* applyScale(double scale);

private:
    [[nodiscard]] CError* located(CError* error);
    // Whether the main window at its minimum size fits the room the
    // desktop's work areas leave a window of its own at `scale` (true when
    // either is unknown): larger scales are not applied.
    bool fitsLargestWorkArea(double scale);
    // Runs "update-window-scale" with `mode` on every window that is not closing.
    [[nodiscard]] CError* tellWindows(std::int32_t mode);

    CTarget<CButton*> mDropdownButton;
    CTarget<CSharedAttribute*> mSharedAttribute;
    CTarget<CSharedAttribute*> mSharedAttribute2;
    bool mTitleShown = false;  // the button has received a title
};

}  // namespace qor
