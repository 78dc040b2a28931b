/*
 * Builds a scene document holding a grid of knobs and gives tests a way to reach and move them
 * once the scene is loaded. The creators have to be registered before a scene loads the document,
 * or its knob tags have no factory. Document and lookups agree through the knob's index alone: it
 * yields the name, the name yields the path, and the path serves the controller's link as well as
 * the later searches.
 */
#include "UI/Headless/KnobSceneSupport.h"

#include "Core/CError.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/EditorImageSetsSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor::test {

namespace {

// Writes six decimals, so 72 becomes 72.000000 and a knob value finer than a millionth is lost.
std::string number(double v) { return std::to_string(v); }

// Appended, not "k" + number: GCC 12 warns falsely on that at -O2.
std::string knobName(std::size_t i) { return std::string("k").append(std::to_string(i)); }

std::string knobPath(std::size_t i) { return "win." + knobName(i); }

}  // namespace

void registerKnobCreators() {
    registerControlCreators();
    registerSceneCreator("ui:knob", &CKnob::create, &CKnob::initHandlerTable);
    registerSceneCreator("ui:ui-param-controller", &CUIParamController::create, &CUIParamController::initHandlerTable);
    editorImageSetNames();
}

std::string knobPanelDocument(const std::vector<PanelKnob>& knobs, std::int32_t perRow, double& width, double& height) {
    std::string body, sets;
    std::vector<std::string> declared;
    // Rounds up so a part-filled row gets its height: 7 knobs at 4 per row give (7 + 3) / 4 = 2
    // rows. `perRow` must be positive, as it divides here and below.
    const auto rows = static_cast<std::int32_t>((static_cast<std::int32_t>(knobs.size()) + perRow - 1) / perRow);
    width = 8 + kKnobPitch * perRow;
    height = 8 + kKnobPitch * rows;
    for (std::size_t i = 0; i < knobs.size(); ++i) {
        const PanelKnob& k = knobs[i];
        bool known = false;
        for (const std::string& d : declared) known |= d == k.imageSet;
        if (!known) {
            declared.push_back(k.imageSet);
            sets += "<imageset name=\"" + k.imageSet + "\" file=\"" + editorImageSetResource(k.imageSet) + "\"/>";
        }
        const std::string name = knobName(i);
        // Knob 5 at 4 per row stands in column 1 of row 1, so both left and top are 8 + 64 = 72.
        const double left = 8 + kKnobPitch * static_cast<double>(static_cast<std::int32_t>(i) % perRow);
        const double top = 8 + kKnobPitch * static_cast<double>(static_cast<std::int32_t>(i) / perRow);
        body += "<ui:knob name=\"" + name + "\" placement=\"overlay\" outer-border=\"L" + number(left) + " T" +
                number(top) + "\" width=\"" + number(kKnobSize) + "\" height=\"" + number(kKnobSize) +
                "\" image-set=\"ui." + k.imageSet +
                "\" color=\"Knob\" center-x=\"0.5\" center-y=\"0.5\" inner-radius=\"0.25\" outer-radius=\"0.5\" "
                "zone-start=\"0.875\" zone-end=\"0.625\" " + k.attrs +
                "><ui:ui-param name=\"ui-param\" is-simple-attr=\"true\" simple-min-value=\"0\" simple-max-value=\"1\" "
                "shared-attribute-value=\"" + number(k.value) +
                "\"/><ui:ui-param-controller name=\"ui-param-controller\" ui-param=\"ui." + knobPath(i) +
                ".ui-param\"/></ui:knob>";
    }
    std::string xml = controlDocument(body, width, height);
    const std::string root = "<test:draw-view name=\"win\"";
    // The precisions as the editor's documents give them: 0.05 per pixel for a drag.
    xml.insert(xml.find(root), "<ui:global-settings name=\"global-settings\" drag-precision=\"0\" "
                               "mouse-wheel-precision=\"0\" shift-key-precision=\"0\"/>" + sets);
    const std::string list = "colors=\"";
    // The search starts at the palette's tag so a colour list earlier in the document isn't taken.
    // The new entries go to the front, hence the trailing comma.
    xml.insert(xml.find(list, xml.find("test:rgb-palette")) + list.size(),
               "Knob 90 110 140, KnobIndicator 250 190 40, RulerLabelText 200 200 200, KnobHoverGlow 80 160 255, ");
    return xml;
}

CKnob* knobIn(const CViewScene& scene, std::size_t i) {
    return dynamic_cast<CKnob*>(scene.view(knobPath(i).c_str()));
}

CUIParam* knobParamIn(const CViewScene& scene, std::size_t i) {
    return dynamic_cast<CUIParam*>(scene.object((knobPath(i) + ".ui-param").c_str()));
}

std::string setKnobValue(const CViewScene& scene, std::size_t i, double value) {
    CUIParam* param = knobParamIn(scene, i);
    if (!param) return "no ui-param at " + knobPath(i);
    CUIParamValues values;
    values[0] = value;
    param->setNormalizedValue(0, -1, values);
    return errorText(param->runDeferredAttrHandlers());
}

}  // namespace qor::test
