#include "UI/CPluginControl.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Audio/CAudioPreset.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CWriteSeqBuffer.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CObjectTestSupport.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

class CPluginControlTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerCreator("ui:plugin-control", &CPluginControl::create, &CPluginControl::initHandlerTable);
    }

    void openControl(const std::string& attrs) {
        open("<ui:plugin-control name=\"pc\" interface-client=\"client\" " + attrs + "/>");
        control = dynamic_cast<CPluginControl*>(object("pc"));
        ASSERT_NE(control, nullptr);
    }

    // Saves a preset record named `name` as the default, or the record with
    // its last bytes cut off when `damaged`.
    static void storeDefault(CAppData* store, const char* name, bool damaged = false) {
        CAudioPreset preset(name);
        preset.setEntry("gain").alloc(4);
        CWriteSeqBuffer out;
        CError* error = preset.save(out);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        CByteBuffer bytes;
        out.moveToBuffer(bytes);
        if (damaged) bytes.resize(bytes.size() - 3);
        error = store->saveItem("default-preset", bytes, nullptr, CAppData::kPresetTag);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }

    std::string loadedName() const {
        return control->isDefaultPresetLoaded() ? test::str(control->getDefaultPreset()->getName()) : "";
    }

    CPluginControl* control = nullptr;
};

TEST_F(CPluginControlTest, RequestsGoOutOnlyWhileListeningToARegistry) {
    struct Case {
        const char* event;
        const char* request;
    };
    const Case cases[] = {{"on-ab", "exchange-shadow-preset"},
                          {"on-copy", "update-shadow-preset"},
                          {"on-reset", "activate-default-preset"}};
    openControl("param-registry=\"plugin.param-registry\"");
    ASSERT_NE(control->getRegistryId(), -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        ASSERT_EQ(control->runEvent(c.event), nullptr);
        ASSERT_EQ(control->runEvent(c.event), nullptr);
        EXPECT_EQ(wire(), (test::Lines{c.request, c.request})) << "once per event, no state of its own";
    }

    ASSERT_EQ(control->unbindAll(), nullptr);
    EXPECT_EQ(wire(), test::Lines{"unlisten-registry"});
    EXPECT_EQ(control->getRegistryId(), -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " after unbinding");
        ASSERT_EQ(control->runEvent(c.event), nullptr);
        EXPECT_TRUE(wire().empty());
    }
}

TEST_F(CPluginControlTest, WithoutARegistryNothingIsSent) {
    storeDefault(getAppDataLocal(), "Comp:Mine");
    openControl("");
    EXPECT_EQ(control->getRegistryId(), -1);
    EXPECT_EQ(loadedName(), "Comp:Mine") << "the item is still read";
    for (const char* event : {"on-ab", "on-copy", "on-reset", "default-preset-update"}) {
        SCOPED_TRACE(event);
        ASSERT_EQ(control->runEvent(event), nullptr);
    }
    EXPECT_TRUE(wire().empty());
}

TEST_F(CPluginControlTest, AStoredDefaultIsSentWhenListeningStarts) {
    storeDefault(getAppDataLocal(), "Comp:Mine");
    // open() drains the wire, so the start is watched through a second control.
    openControl("");
    CObject* made = nullptr;
    CError* error = test::buildObject(editor, "ui:plugin-control", "pc2",
                                      {{"interface-client", "client"}, {"param-registry", "plugin.param-registry"}},
                                      made);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_EQ(wire(), (test::Lines{"listen-registry", "set-default-preset Comp:Mine"}));
}

TEST_F(CPluginControlTest, WithoutAStoredDefaultTheStartSendsNothingAndResetStillWorks) {
    openControl("");
    CObject* made = nullptr;
    CError* error = test::buildObject(editor, "ui:plugin-control", "pc2",
                                      {{"interface-client", "client"}, {"param-registry", "plugin.param-registry"}},
                                      made);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_EQ(wire(), test::Lines{"listen-registry"});
    ASSERT_EQ(made->runEvent("on-reset"), nullptr);
    EXPECT_EQ(wire(), test::Lines{"activate-default-preset"});
}

TEST_F(CPluginControlTest, ADefaultStoredFromAnotherThreadIsSentOnceFromTheUIThread) {
    openControl("param-registry=\"plugin.param-registry\"");
    std::thread saver([] { storeDefault(getAppDataLocal(), "Comp:Saved"); });
    saver.join();
    EXPECT_TRUE(wire().empty()) << "the saving thread only posts";
    EXPECT_EQ(loadedName(), "");
    tick();
    EXPECT_EQ(wire(), test::Lines{"set-default-preset Comp:Saved"});
    EXPECT_EQ(loadedName(), "Comp:Saved");
    tick();
    EXPECT_TRUE(wire().empty()) << "one request per save";
}

TEST_F(CPluginControlTest, ADamagedItemKeepsThePreviousDefault) {
    openControl("param-registry=\"plugin.param-registry\"");
    storeDefault(getAppDataLocal(), "Comp:Good");
    tick();
    EXPECT_EQ(wire(), test::Lines{"set-default-preset Comp:Good"});
    storeDefault(getAppDataLocal(), "Comp:Broken", true);
    tick();
    EXPECT_EQ(loadedName(), "Comp:Good");
    EXPECT_EQ(wire(), test::Lines{"set-default-preset Comp:Good"}) << "the previous default again";
}

TEST_F(CPluginControlTest, GlobalDataIsWatchedInTheGlobalStore) {
    struct Case {
        bool global;
        bool fromGlobal;
    };
    const Case cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    int n = 0;
    for (const Case& c : cases) {
        const bool watched = c.global == c.fromGlobal;
        SCOPED_TRACE(std::string(c.global ? "global control" : "local control") +
                     (c.fromGlobal ? ", global save" : ", local save"));
        openControl(std::string("param-registry=\"plugin.param-registry\" is-global-data=\"") + (c.global ? "1" : "0") +
                    "\"");
        wire();
        const std::string before = loadedName();
        const std::string name = "Comp:Case" + std::to_string(++n);
        storeDefault(c.fromGlobal ? static_cast<CAppData*>(getAppDataGlobal()) : getAppDataLocal(), name.c_str());
        tick();
        EXPECT_EQ(loadedName(), watched ? name : before);
        EXPECT_EQ(wire().size(), watched ? 1u : 0u);
        editor->release();
        editor = nullptr;
        core.reset();
    }
}

}  // namespace
}  // namespace qor
