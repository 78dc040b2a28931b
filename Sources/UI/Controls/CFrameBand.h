#pragma once
// A frame tinted with one exact colour: a "color" of the form "#RRGGBB" is
// tinted by the palette's "colorized-bands-color-modifier" at
// "color-opacity" and then colours the first layer of every piece and the
// centre fill. UI thread; render as the frame's. The view tree owns it.
#include "Other/CColorizeState.h"
#include "UI/Controls/CFrame.h"

namespace qor {

class CFrameBand : public CFrame {
public:
    static CObject* create();

    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* attrColor(CAttrValue& value) override;
    bool prepare() override;

    // Null while "color" is not in the "#RRGGBB" form.
    const CColor* getBandColor() const { return mHasBand ? &mBand.color : nullptr; }

private:
    CColorizeState mBand;
    bool mHasBand = false;
    double mColorOpacity = 0.0;
    const CColor* mModifier = nullptr;
};

}  // namespace qor
