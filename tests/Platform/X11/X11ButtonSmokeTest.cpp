// A list button on a real X server: the mouse's side buttons (X buttons 8
// and 9) and its wheel step the button's item list, as XTest presses them.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CStringList.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "UI/CDynListObject.h"
#include "UI/CGlobalSettings.h"
#include "UI/Controls/CButton.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "X11ProbeSupport.h"
#include "X11SceneSupport.h"

namespace qor {
namespace {

constexpr std::int32_t kButtonSceneWidth = 160;
constexpr std::int32_t kButtonSceneHeight = 70;

// 0 "A", 1 "B", 2 "[N/A]C", 3 "D" (unavailable), 4 "E": three items to
// land on, so the direction of each step shows.
class CStepList : public CDynListObject {
public:
    static CObject* create() { return new CStepList; }
    void getItemTexts(std::int32_t listId, CStringList& texts) override {
        for (const char* item : {"A", "B", "[N/A]C", "D", "E"}) texts.append(CString(item));
        itemInfo(listId, 3).isUnavailable = true;
    }
};

// Takes the button's "popup-result" as the list's parameter would: notes
// the index and selects that item on the button.
class CStepRecorder : public CObject {
public:
    static CObject* create() { return new CStepRecorder; }
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER_ARGS(table, "popup-result", CStepRecorder, onPopupResult);
    }
    CError* onPopupResult(CAttrMap& args) {
        const std::int32_t index = args.getInt("index", -1);
        indices.push_back(index);
        CObject* button = findObject(args.getString("source"));
        return button ? button->setAttrInt("selected-item", index, true) : nullptr;
    }
    std::vector<std::int32_t> indices;
};

std::string buttonSceneDocument() {
    test::registerSceneCreator("ui:button-base", &CButton::create, &CButton::initHandlerTable);
    test::registerSceneCreator("ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::initHandlerTable);
    test::registerSceneCreator("test:step-list", &CStepList::create, &CObject::initHandlerTable);
    test::registerSceneCreator("test:step-recorder", &CStepRecorder::create, &CStepRecorder::initHandlerTable);
    std::string xml = test::asMainWindow(test::sceneDocument(
        R"(<ui:button-base name="list" placement="overlay" outer-border="L20 T20" width="120" height="30"
                           item-list="ui.l" selected-item="0" is-x-button-allowed="1" popup-result-target="ui.rec"/>)",
        kButtonSceneWidth, kButtonSceneHeight));
    // The button finds these when it starts, so they come before the root view.
    const std::string root = "<test:draw-view name=\"win\"";
    xml.insert(xml.find(root), R"(<ui:global-settings name="global-settings" is-mouse-wheel-on-lists="1"/>
                                 <test:step-list name="l"/><test:step-recorder name="rec"/>)");
    return xml;
}

TEST(X11ButtonSmokeTest, SideButtonsAndTheWheelStepAListButton) {
    QOR_REQUIRE_X_DISPLAY();
    const std::string xml = buttonSceneDocument();
    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    test::onRealDesktop(probe, xml, kButtonSceneWidth, kButtonSceneHeight, [&](test::RealScene& real) {
        auto* recorder = dynamic_cast<CStepRecorder*>(real.scene.object("rec"));
        ASSERT_NE(recorder, nullptr);
        ASSERT_TRUE(test::waitShown(probe, real));
        const test::RootPoint origin = test::originOf(probe, real);
        probe.moveTo(origin.x + 80, origin.y + 35);
        real.loop.runFor(0.05);
        const struct {
            std::uint8_t xButton;  // 8 back, 9 forward, 4 wheel up, 5 wheel down
            std::int32_t selected;
        } steps[] = {
            {9, 1}, {9, 4}, {9, 0},  // forward over the [N/A] and unavailable items, wrapping
            {8, 4}, {8, 1},          // back, wrapping
            {5, 4}, {4, 1},          // the wheel: down steps forward, up back
        };
        std::vector<std::int32_t> want;
        for (const auto& step : steps) {
            SCOPED_TRACE("X button " + std::to_string(step.xButton));
            probe.click(step.xButton);
            want.push_back(step.selected);
            EXPECT_TRUE(test::runUntil(real.loop, [&] { return recorder->indices.size() >= want.size(); }));
            EXPECT_EQ(recorder->indices, want);
            EXPECT_EQ(real.scene.view("win.list")->getAttrInt("selected-item"), step.selected);
        }
        real.loop.runFor(0.05);
        EXPECT_EQ(recorder->indices, want) << "one step per click";
    });
}

}  // namespace
}  // namespace qor
