#include "UI/Controls/CButtonOK.h"

#include <string>

#include <gtest/gtest.h>

#include "Audio/ParamTestSupport.h"
#include "Core/CObjectTestSupport.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/WindowServicesTestSupport.h"

namespace qor {
namespace {

using platform::HeadlessWindowSystem;
using test::CServicesTree;

std::string okView(const char* timerTag) {
    return test::windowViewXml(
        "main", "",
        std::string(R"(<qor:template name="ok-timer" base="ui:interval-timer"/>
                       <ui:button-ok name="ok" placement="overlay" width="80" height="20" title="Save"
                                     ok-title="Saved!" ok-title-timeout="0.5" timer-tag=")") +
            timerTag + R"("/>)");
}

struct OkScene {
    explicit OkScene(const char* timerTag) : tree(okView(timerTag)) {
        ok = tree.find<CButtonOK>("main.ok");
        render();
    }
    void render() {
        system.advance(1000.0 / 60.0);
        CError* error = tree.window("main")->emitEvent("render", false);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    }
    std::string shown() {
        return test::str(ok->getAttrString("title")) + " " + test::str(ok->getAttrString("width")) +
               (ok->isOkTitleShown() ? " shown" : "");
    }
    HeadlessWindowSystem system;
    CServicesTree tree;
    CButtonOK* ok = nullptr;
};

void registerOk() { test::registerCreator("ui:button-ok", &CButtonOK::create, &CButtonOK::initHandlerTable); }

TEST(CButtonOK, TheOkTitleHoldsTheWidthUntilTheTimerTicks) {
    registerOk();
    OkScene scene("ok-timer");
    ASSERT_NE(scene.ok, nullptr);
    ASSERT_EQ(scene.ok->runEvent("show-ok-title"), nullptr);
    const std::string during = scene.shown();
    EXPECT_EQ(during.substr(0, 7), "Saved! ");
    EXPECT_NE(during.find(" shown"), std::string::npos);
    ASSERT_NE(scene.tree.object("main.ok.ok-wait-timer"), nullptr);

    ASSERT_EQ(scene.ok->runEvent("show-ok-title"), nullptr);
    EXPECT_EQ(scene.shown(), during) << "a second show keeps the first saved title";
    // 0.5 s at 60 renders a second: still shown after 20 frames, gone by 31.
    for (int i = 0; i < 20; ++i) scene.render();
    EXPECT_EQ(scene.shown(), during);
    for (int i = 0; i < 11; ++i) scene.render();
    EXPECT_EQ(scene.shown(), "Save 80");
}

TEST(CButtonOK, WithoutATimerTheTitleStaysAndHideChangesNothing) {
    registerOk();
    OkScene scene("no-such-template");
    ASSERT_NE(scene.ok, nullptr);
    CError* error = scene.ok->runEvent("show-ok-title");
    EXPECT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_EQ(scene.shown(), "Save 80") << "the timer is made before the title changes";
    ASSERT_EQ(scene.ok->setAttribute("title", "Other", true), nullptr);
    ASSERT_EQ(scene.ok->runEvent("hide-ok-title"), nullptr);
    EXPECT_EQ(scene.shown(), "Other 80") << "nothing shown, nothing to restore";
}

}  // namespace
}  // namespace qor
