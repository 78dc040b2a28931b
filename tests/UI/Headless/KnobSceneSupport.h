#pragma once
// Panels of knobs drawn from the editor's knob image sets in a scene
// document, each knob on a simple attribute ui-param (no gtest here;
// benchmarks use it too).
#include <cstdint>
#include <string>
#include <vector>

namespace qor {

class CKnob;
class CUIParam;

namespace test {

class CViewScene;

struct PanelKnob {
    std::string imageSet;  // "knob3" (dial), "knob4" (pointer over teeth)
    double value = 0.0;
    std::string attrs;  // more attributes of the knob, e.g. "is-use-knob-pointer-color=\"1\""
};

constexpr double kKnobSize = 56.0;
constexpr double kKnobPitch = 64.0;

// Registers the knob's tags for scene documents (and the control tags).
void registerKnobCreators();

// A scene document of `knobs` as "k<i>", `perRow` a row, kKnobSize each,
// kKnobPitch apart from an 8-unit margin, with the palette colours the knob
// names; `width` and `height` receive the window's size.
std::string knobPanelDocument(const std::vector<PanelKnob>& knobs, std::int32_t perRow, double& width, double& height);

CKnob* knobIn(const CViewScene& scene, std::size_t i);
CUIParam* knobParamIn(const CViewScene& scene, std::size_t i);

// Writes knob i's value and delivers it to the knob, as the ui-param's
// queued attribute handlers do; "" or the error text.
std::string setKnobValue(const CViewScene& scene, std::size_t i, double value);

}  // namespace test
}  // namespace qor
