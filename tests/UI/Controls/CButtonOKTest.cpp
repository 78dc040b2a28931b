/*
 * Tests the OK button, which swaps its title for a confirmation on "show-ok-title" and puts the
 * old one back when a timer ticks or on "hide-ok-title". The scene builds a window with one such
 * button and moves a headless clock frame by frame, emitting "render" after each step. A timer
 * template that is missing and a title handler that refuses cover the failing paths. The creators
 * must be registered before a scene is constructed, because the constructor already builds the
 * tree.
 */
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

// An OK button whose title handler fails while "fail-title" is set.
class CFailingTitleOK : public CButtonOK {
public:
    static CObject* create() { return new CFailingTitleOK; }
    CError* attrTitle(CAttrValue& value) override {
        // Returns before the base handler runs, so a refused title never reaches it.
        if (failTitle) return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_Test_attrTitle_Fail Refused");
        return CButtonOK::attrTitle(value);
    }
    // Starts off, so that the title given in the XML is accepted while the button is built.
    bool failTitle = false;
};

// The template is named "ok-timer" whatever is passed. Another timerTag therefore gives a button
// whose timer cannot be made.
std::string okView(const char* timerTag, const char* tag) {
    return test::windowViewXml(
        "main", "",
        std::string(R"(<qor:template name="ok-timer" base="ui:interval-timer"/>
                       <)") + tag + R"( name="ok" placement="overlay" width="80" height="20" title="Save"
                                     ok-title="Saved!" ok-title-timeout="0.5" timer-tag=")" +
            timerTag + R"("/>)");
}

struct OkScene {
    explicit OkScene(const char* timerTag, const char* tag = "ui:button-ok") : tree(okView(timerTag, tag)) {
        // Stays null if the object is not an OK button, so tests check it before use.
        ok = tree.find<CButtonOK>("main.ok");
        render();
    }
    // One frame at 60 renders a second: about 16.7 ms pass, then the window renders.
    void render() {
        system.advance(1000.0 / 60.0);
        CError* error = tree.window("main")->emitEvent("render", false);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    }
    // Gives title, width and the flag, such as "Save 80", with " shown" added while the OK title
    // is up.
    std::string shown() {
        return test::str(ok->getAttrString("title")) + " " + test::str(ok->getAttrString("width")) +
               (ok->isOkTitleShown() ? " shown" : "");
    }
    // Declared before the tree, so it is constructed first and destroyed last.
    HeadlessWindowSystem system;
    CServicesTree tree;
    CButtonOK* ok = nullptr;
};

void registerOk() {
    test::registerCreator("ui:button-ok", &CButtonOK::create, &CButtonOK::initHandlerTable);
    // Uses the handler table of CButtonOK; the refusing version is reached because attrTitle is
    // virtual.
    test::registerCreator("test:failing-ok", &CFailingTitleOK::create, &CButtonOK::initHandlerTable);
}

TEST(CButtonOK, TheOkTitleHoldsTheWidthUntilTheTimerTicks) {
    registerOk();
    OkScene scene("ok-timer");
    ASSERT_NE(scene.ok, nullptr);
    ASSERT_EQ(scene.ok->runEvent("show-ok-title"), nullptr);
    const std::string during = scene.shown();
    // Seven characters cover "Saved! " with its space; the width behind it is left open.
    EXPECT_EQ(during.substr(0, 7), "Saved! ");
    EXPECT_NE(during.find(" shown"), std::string::npos);
    ASSERT_NE(scene.tree.object("main.ok.ok-wait-timer"), nullptr);

    // Had this call saved the title again, "Saved!" would be taken for the original and the last
    // check could not find "Save".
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
    // The error belongs to the caller and its text is not needed here.
    CError::destroy(error);
    EXPECT_EQ(scene.shown(), "Save 80") << "the timer is made before the title changes";
    ASSERT_EQ(scene.ok->setAttribute("title", "Other", true), nullptr);
    // Hiding without a show must not write back a saved title over "Other".
    ASSERT_EQ(scene.ok->runEvent("hide-ok-title"), nullptr);
    EXPECT_EQ(scene.shown(), "Other 80") << "nothing shown, nothing to restore";
}

TEST(CButtonOK, AFailingRestoreStillClearsTheShownFlag) {
    registerOk();
    OkScene scene("ok-timer", "test:failing-ok");
    auto* ok = dynamic_cast<CFailingTitleOK*>(scene.ok);
    ASSERT_NE(ok, nullptr);
    ASSERT_EQ(ok->runEvent("show-ok-title"), nullptr);
    ASSERT_TRUE(ok->isOkTitleShown());
    ok->failTitle = true;
    CError* error = ok->runEvent("hide-ok-title");
    ASSERT_NE(error, nullptr);
    EXPECT_NE(test::takeMessage(error).find("Refused"), std::string::npos);
    // The flag goes down even though the title could not be put back; otherwise the button would
    // count as showing for good.
    EXPECT_FALSE(ok->isOkTitleShown());
    ok->failTitle = false;
    scene.render();  // the old timer's release runs
    ASSERT_EQ(ok->runEvent("show-ok-title"), nullptr);
    EXPECT_TRUE(ok->isOkTitleShown()) << "a new show is not refused by a stale flag";
    EXPECT_EQ(scene.shown().substr(0, 7), "Saved! ");
}

}  // namespace
}  // namespace qor
