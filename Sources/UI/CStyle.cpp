/*
 * Derives the look attributes of the style object from three palette colours used as on/off
 * switches and three boolean attributes of its own. The targets are bound in init; a change of a
 * look attribute or an event from the palette then runs updateStyle, which reads the switches
 * afresh and rewrites the derived attributes. No switch state is remembered between runs, so the
 * order in which switches change does not matter. The last step looks up the windows named in the
 * shared window data and invalidates their root views.
 */
#include "UI/CStyle.h"

#include "Core/CError.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CViewBasePlacement.h"
#include "UI/CWindowSharedData.h"

namespace qor {

CStyle::~CStyle() {
    mWindowSharedData.unbind();
    mPalette.unbind();
    mMeterInnerBorderColor.unbind();
    mLargerPanelBorderColor.unbind();
    mFlatPanelsColor.unbind();
}

CObject* CStyle::create() { return new CStyle; }

void CStyle::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "ui-flat-panels", CStyle, attrUiFlatPanels);
    QOR_ATTR_HANDLER(table, "ui-shadows", CStyle, attrUiShadows);
    QOR_ATTR_HANDLER(table, "ui-spotlight", CStyle, attrUiSpotlight);
    QOR_ATTR_HANDLER(table, "ui-textures", CStyle, attrUiTextures);
    QOR_EVENT_HANDLER(table, "palette-updated", CStyle, onPaletteUpdated);
}

CError* CStyle::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mPalette.bind(this, "ui.palette");
    mPalette.setRequired(true);
    // The palette's event arrives here under the name "palette-updated", which initHandlerTable
    // ties to onPaletteUpdated; the two spellings must stay equal or palette changes no longer
    // reach the style.
    mPalette.listen("dynamic-palette-updated", "palette-updated");
    // The three switch colours are not marked as required, unlike the palette itself, because
    // updateStyle has a default for a colour that is not found.
    mFlatPanelsColor.bind(this, "ui.palette.FlatPanels");
    mLargerPanelBorderColor.bind(this, "ui.palette.LargerPanelBorder");
    mMeterInnerBorderColor.bind(this, "ui.palette.MeterInnerBorder");
    mWindowSharedData.bind(this, "ui.window-shared-data");
    mWindowSharedData.setRequired(true);
    return nullptr;
}

CError* CStyle::attrUiFlatPanels(CAttrValue& /*value*/) {
    if (CError* error = updateStyle()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CStyle::attrUiShadows(CAttrValue& /*value*/) {
    if (CError* error = updateStyle()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CStyle::attrUiSpotlight(CAttrValue& /*value*/) {
    if (CError* error = updateStyle()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CStyle::attrUiTextures(CAttrValue& /*value*/) {
    if (CError* error = updateStyle()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CStyle::onPaletteUpdated() {
    if (CError* error = updateStyle()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

namespace {

// A colour acts as a switch through isBrightnessPositive; a target that finds nothing yields the
// default the caller passes.
bool switchOn(CTarget<CDynamicColor*>& target, bool unresolved) {
    const CDynamicColor* color = target.find();
    return color ? color->isBrightnessPositive : unresolved;
}

}  // namespace

CError* CStyle::updateStyle() {
    // Without its colour the flat look counts as on, while the two border switches count as off.
    const bool flat = switchOn(mFlatPanelsColor, true);
    const bool larger = switchOn(mLargerPanelBorderColor, false);
    const bool meter = switchOn(mMeterInnerBorderColor, false);
    const bool shadows = getAttrBool("ui-shadows");
    const bool spotlight = getAttrBool("ui-spotlight");
    const bool textures = getAttrBool("ui-textures");

    struct Text {
        const char* name;
        const char* value;
    };
    const Text texts[] = {
        {"frame-spread", larger ? "0.25" : "1"},
        {"title-frame-caption-border", larger ? "B4 R0.5" : "B5.5"},
        {"title-frame-overlay-spread", larger ? "-1.75" : "-1"},
        {"meter-inner-border", meter ? "1" : "0"},
        {"meter-inner-border-spread", meter ? "3" : "2"},
        {"meter-inner-border-spread2", meter ? "5" : "4"},
    };
    for (const Text& t : texts) {
        if (CError* error = setAttribute(t.name, t.value, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = setAttrInt("is-global-light-hidden", spotlight ? 0 : 1, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = setAttrInt("is-shadow-hidden", shadows ? 0 : 1, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // Flat panels win over the spotlight: flat gives 0, otherwise the spotlight gives 0.66 and its
    // absence 1.
    if (CError* error = setAttrDouble("overlay-gradient-opacity", flat ? 0.0 : (spotlight ? 0.66 : 1.0), true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = setAttrDouble("scroller-shadow-opacity", shadows ? 0.33 : 0.0, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // Textures on gives 1, or 0.75 on flat panels; textures off gives 0.33, or 0 on flat panels.
    const double textureOpacity = textures ? (flat ? 0.75 : 1.0) : (flat ? 0.0 : 0.33);
    if (CError* error = setAttrDouble("overlay-texture-opacity", textureOpacity, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = setAttrDouble("overlay-texture-opacity-bg", textures ? 1.0 : 0.0, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // The two names switch on different conditions: flat panels without textures combine "Panel"
    // with "RealisticPanelGradient", and the fully realistic pair needs both switches off.
    const Text panels[] = {
        {"panel-color", textures || flat ? "Panel" : "RealisticPanel"},
        {"panel-gradient-color", textures ? "PanelGradient" : "RealisticPanelGradient"},
    };
    for (const Text& t : panels) {
        if (CError* error = setAttribute(t.name, t.value, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }

    // The attributes above are set even so: only the redraw needs the windows.
    CWindowSharedData* shared = mWindowSharedData.get();
    if (!shared) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CStyle_updateStyle_NoSharedData Window shared data not found.");
    }
    const CStringList& windows = shared->windowList;
    for (std::int32_t i = 0; i < windows.count(); ++i) {
        // A listed name that finds no object is skipped, so one missing window does not keep the
        // others from being redrawn.
        CObject* window = findObject(*windows[i]);
        if (!window) continue;
        // The view to redraw is the parent of the window object; a parent that is no
        // CViewBasePlacement is passed over.
        if (auto* root = dynamic_cast<CViewBasePlacement*>(window->getParent())) root->invalidate();
    }
    return nullptr;
}

}  // namespace qor
