#pragma once
// Tree object "ui:style": turns the look switches (its own "ui-shadows",
// "ui-spotlight", "ui-textures" and three switch colours of the palette)
// into derived attributes on itself that documents read by name, and
// redraws every window when they change. UI thread; owned by its parent.
#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CWindowSharedData.h"

namespace qor {

class CStyle : public CObject {
public:
    CStyle() = default;
    ~CStyle() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    // Its value is never read: flat panels follow the palette's switch.
    [[nodiscard]] virtual CError* attrUiFlatPanels(CAttrValue& value);
    [[nodiscard]] virtual CError* attrUiShadows(CAttrValue& value);
    [[nodiscard]] virtual CError* attrUiSpotlight(CAttrValue& value);
    [[nodiscard]] virtual CError* attrUiTextures(CAttrValue& value);
    [[nodiscard]] virtual CError* onPaletteUpdated();

    // Sets every derived attribute, then invalidates each window's root
    // view. A failing setter ends it: later attributes keep their values
    // and no window is invalidated. Without the shared window data the
    // attributes are set but the update fails.
    [[nodiscard]] CError* updateStyle();

private:
    CTarget<CDynamicColor*> mFlatPanelsColor;
    CTarget<CDynamicColor*> mLargerPanelBorderColor;
    CTarget<CDynamicColor*> mMeterInnerBorderColor;
    CTarget<CDynamicPalette*> mPalette;
    CTarget<CWindowSharedData*> mWindowSharedData;
};

}  // namespace qor
