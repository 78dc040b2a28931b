/*
 * Drives the preset selector against a session of three programs and checks both what its readout
 * shows and which commands it sends. A test calls openSelector, which opens the window, ticks once
 * and empties the log of sent commands, so a later wire() returns just what the step under test
 * sent. switchTo plays the audio side's part by setting the current program, while run sends the
 * control an event. The control itself requests a program but does not move to it, so the current
 * program changes through switchTo.
 */
#include "UI/Controls/CInstancePresetSelector.h"

#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CObjectTestSupport.h"
#include "UI/Controls/TextViewTestSupport.h"
#include "UI/PresetTestSupport.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

// Three programs, shipped as the factory bank the session starts from.
class CInstancePresetSelectorTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerViewCreators();
        test::registerTextViewCreators();
        test::registerCreator("ui:instance-preset-selector", &CInstancePresetSelector::create,
                              &CInstancePresetSelector::initHandlerTable);
        // The bank has to be in place before openSelector opens the window. The names carry a
        // prefix up to the colon that the readout leaves out: "Corvel:Init" is shown as "Init".
        factoryBank = test::embedBankFile(test::makeBank({"Shipped", {"Corvel:Init", "Corvel:[B]old", "Corvel:Vocals"}}));
    }
    void prepareShared() override { ASSERT_EQ(test::loadTextResources(), ""); }

    void openSelector(const std::string& attrs) {
        open("<test:group name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
             "<test:palette name=\"palette\"/></test:group>"
             "<test:view name=\"win\" is-root-view=\"true\" width=\"400\" height=\"300\">"
             "<ui:textview name=\"readout\" placement=\"overlay\" font-name=\"shared::text-font\" width=\"100\" "
             "height=\"20\"/><ui:instance-preset-selector name=\"sel\" interface-client=\"client\" "
             "preset-name-readout=\"win.readout\" " +
             attrs + "/></test:view>");
        selector = dynamic_cast<CInstancePresetSelector*>(object("win.sel"));
        ASSERT_NE(selector, nullptr);
        tick();
        wire();
    }
    std::string title() { return test::str(object("win.readout")->getAttrString("title")); }
    void switchTo(std::int32_t program) {
        client->setCurrentProgram(selector->getRegistryListenerId(), program);
        tick();
        wire();
    }
    void run(const char* event) {
        CError* error = selector->runEvent(event);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }

    CInstancePresetSelector* selector = nullptr;
};

TEST_F(CInstancePresetSelectorTest, TheReadoutShowsTheCurrentProgramsNameLiterally) {
    openSelector("param-registry=\"plugin.param-registry\"");
    EXPECT_EQ(title(), "Init");
    switchTo(1);
    // An opening bracket is escaped as "[[]" and a closing one stays as it is, so "[B]old" becomes
    // "[[]B]old".
    EXPECT_EQ(title(), "[[]B]old") << "markup in a name is shown as text";
}

TEST_F(CInstancePresetSelectorTest, StepsWrapAroundTheSessionPrograms) {
    openSelector("param-registry=\"plugin.param-registry\"");
    struct Case {
        std::int32_t current;
        const char* next;
        const char* prev;
    };
    // With three programs the steps are taken modulo 3: next from 2 is 0 and previous from 0 is 2.
    const Case cases[] = {{1, "set-current-program 2", "set-current-program 0"},
                          {2, "set-current-program 0", "set-current-program 1"},
                          {0, "set-current-program 1", "set-current-program 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        switchTo(c.current);
        run("next-preset");
        EXPECT_EQ(wire(), test::Lines{c.next});
        // No switchTo runs between the two events, so from program 1 the previous one is 0. Had
        // next-preset moved the control to 2 by itself, this would send 1.
        run("prev-preset");
        EXPECT_EQ(wire(), test::Lines{c.prev}) << "the current program moves only with the audio side's update";
    }
}

TEST_F(CInstancePresetSelectorTest, EditingTheReadoutRenamesTheCurrentProgram) {
    openSelector("param-registry=\"plugin.param-registry\"");
    switchTo(1);
    ASSERT_EQ(object("win.readout")->setAttrText("title", "Lead [[]x]", true), nullptr);
    // The escaped title is turned back into plain text before it is sent, the reverse of what the
    // readout does when it shows a name.
    ASSERT_EQ(object("win.readout")->emitEvent("text-changed", false), nullptr);
    EXPECT_EQ(wire(), test::Lines{"rename-preset 1 Lead [x]"});
}

TEST_F(CInstancePresetSelectorTest, WithoutARegistryNothingIsSent) {
    openSelector("");
    EXPECT_EQ(title(), "");
    run("next-preset");
    run("prev-preset");
    ASSERT_EQ(object("win.readout")->emitEvent("text-changed", false), nullptr);
    EXPECT_TRUE(wire().empty());
}

}  // namespace
}  // namespace qor
