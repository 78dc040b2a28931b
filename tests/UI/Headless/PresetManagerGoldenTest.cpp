/*
 * Draws a preset manager with its bank list, preset list and two button rows, and compares the
 * picture with stored images at scales 1 and 2. Helpers write the markup of the lists and buttons,
 * and the manager finds them through the path attributes of its element. The test first stores a
 * bank, then loads a scene, selects the bank, takes the preset selection away and has the buttons
 * updated. Their states are checked before the picture, so a wrong state is reported by name and
 * not just as differing pixels.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/CAppDataLocal.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "UI/AppDataTestSupport.h"
#include "UI/CPresetManager.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CTextView.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/PresetTestSupport.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

// Yields two elements: a value list called `values` and a text view called `name` that reads it
// through the relative path "^." plus that name. Both must therefore stay siblings in the
// document.
std::string list(const char* name, const char* values, int left) {
    return std::string("<ui:value-list-manual name=\"") + values + "\"/><ui:textview name=\"" + name +
           "\" text-source=\"^." + values + "\" text-source-single-value=\"-1\" is-paragraph-selectable=\"true\" "
           "allow-no-paragraphs=\"true\" placement=\"overlay\" outer-border=\"L" + std::to_string(left) +
           " T10\" width=\"90\" height=\"70\" text-color=\"/White\" text-alignment=\"left\" "
           "paragraph-select-color=\"/Blue\" paragraph-select-text-color=\"/Gold\" disabled-paragraph-opacity=\"0.4\"/>";
}

// A row of frame buttons; disabled ones take the palette's "Disabled".
std::string buttons(const char* row, std::initializer_list<const char*> names, int left, int top) {
    std::string out = std::string("<test:draw-view name=\"") + row + "\" placement=\"overlay\" outer-border=\"L" +
                      std::to_string(left) + " T" + std::to_string(top) + "\" width=\"200\" height=\"14\">";
    int x = 0;
    for (const char* name : names) {
        out += std::string("<ui:button-base name=\"") + name + "\" placement=\"overlay\" outer-border=\"L" +
               std::to_string(x) + "\" width=\"22\" height=\"14\" image-set=\"ui.frames\" has-borders=\"true\" "
               "has-center=\"true\" color=\"Teal\"/>";
        // Each button is 22 wide and leaves a gap of 4. Seven of them end at 6 × 26 + 22 = 178,
        // inside the row's 200.
        x += 26;
    }
    return out + "</test:draw-view>";
}

// The manager on a shared bank with a preset the instance cannot route and
// no preset chosen: the preset buttons that need one are disabled.
TEST(PresetManagerGolden, AnUnavailablePresetAndDisabledButtons) {
    // Declared first and so destroyed last: the scoped application data stays in place for every
    // scene the loop creates.
    test::CScopedAppData appData;
    // "Keyed" routes the sidechain, which this instance has not.
    test::storeBanks(getAppDataLocal(), "banks", {{"Mine", {"Corvel:Plain", "Corvel:Keyed!", "Corvel:Late"}}});
    test::registerControlCreators();
    test::registerSceneCreator("ui:textview", &CTextView::create, &CTextView::initHandlerTable);
    test::registerSceneCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
    test::registerSceneCreator("ui:button-base", &CButton::create, &CButton::initHandlerTable);
    test::registerSceneCreator("ui:preset-manager", &CPresetManager::create, &CPresetManager::initHandlerTable);
    // The four path attributes must equal the names given to the lists and rows below, which are
    // children of the manager.
    const std::string body =
        R"(<ui:preset-manager name="pm" placement="overlay" outer-border="L5 T5" width="210" height="120"
               image-set="ui.frames" has-borders="true" has-center="true" color="Back" store-name="banks"
               is-check-routing-compatibility="1" bank-list-path="banks" preset-list-path="presets"
               bank-buttons-path="bb" preset-buttons-path="pb">)" +
        list("banks", "bank-values", 10) + list("presets", "preset-values", 110) +
        buttons("bb", {"add", "delete", "load", "save"}, 10, 85) +
        buttons("pb", {"add", "delete", "replace", "load", "save", "activate", "set-default"}, 10, 102) +
        "</ui:preset-manager>";
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // Each scale gets a scene of its own, so selection and button states of the first round
        // cannot leak into the second.
        test::CViewScene scene(test::controlDocument(body, 220, 130), 220, 130);
        ASSERT_EQ(scene.loadError, "");
        ASSERT_EQ(test::loadTextResources(), "");
        auto* manager = dynamic_cast<CPresetManager*>(scene.view("win.pm"));
        ASSERT_NE(manager, nullptr);
        CTextView* banks = manager->getBankList();
        CTextView* presets = manager->getPresetList();
        ASSERT_NE(banks, nullptr);
        ASSERT_NE(presets, nullptr);
        // The lists take the shared font by name, so this comes after the text resources are
        // loaded.
        for (CTextView* view : {banks, presets}) {
            CError* error = view->setAttribute("font-name", "shared::text-font", true);
            ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
        }
        ASSERT_EQ(scene.render(scale, 0), "");
        banks->selectParagraph(2);
        // The event is emitted by hand after the selection, and the manager must then have filled
        // the preset list with the stored bank's three presets.
        ASSERT_EQ(banks->emitEvent("selected-paragraph-changed", false), nullptr);
        ASSERT_EQ(presets->getWrapper()->paragraphs.count, 3);
        // Index 1 is "Corvel:Keyed!", the second name stored above.
        EXPECT_TRUE(presets->getWrapper()->paragraphAt(1).notAvailable);
        // Writes the field directly, with −1 for no selection. This bypasses the list's own
        // selection call, so updateButtons has to be called explicitly afterwards.
        presets->getWrapper()->selectedParagraph = -1;
        ASSERT_EQ(manager->updateButtons(), nullptr);
        for (const char* path : {"pm.pb.delete", "pm.pb.replace", "pm.pb.save", "pm.pb.activate", "pm.pb.set-default"}) {
            EXPECT_TRUE(scene.view((std::string("win.") + path).c_str())->isDisabled()) << path;
        }
        // Adding needs no chosen preset, so this button stays enabled and shows that the row was
        // not disabled as a whole.
        EXPECT_FALSE(scene.view("win.pm.pb.add")->isDisabled());
        // Selection and button states changed after the first render, so the lists' sub-areas are
        // updated and everything is drawn again before the comparison.
        banks->updateSubAreas();
        presets->updateSubAreas();
        scene.invalidateAll();
        ASSERT_EQ(scene.render(scale, 0), "");
        test::expectMatchesGolden(scene.surface(), scale == 1.0 ? "preset-manager-100" : "preset-manager-200",
                                  scale == 1.0 ? 0 : 1);
    }
}

}  // namespace
}  // namespace qor
