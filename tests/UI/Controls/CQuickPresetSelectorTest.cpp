#include "UI/Controls/CQuickPresetSelector.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Core/Application.h"
#include "Core/CAppDataLocal.h"
#include "Core/CStringMap.h"
#include "Core/ServicesTestSupport.h"
#include "Platform/StubProgramSupport.h"
#include "UI/CUIParam.h"
#include "UI/Controls/ButtonTestSupport.h"
#include "UI/DesktopTestSupport.h"
#include "UI/PresetFiles.h"
#include "UI/PresetTestSupport.h"

namespace qor {
namespace {

using test::Lines;
using Texts = std::vector<std::string>;

// The session starts from a shipped bank of two programs; the selector's
// title follows a text ui-param standing in for the preset name.
class CQuickPresetSelectorTest : public test::CButtonFixture {
protected:
    void SetUp() override {
        CButtonFixture::SetUp();
        test::registerCreator("ui:quick-preset-selector", &CQuickPresetSelector::create,
                              &CQuickPresetSelector::initHandlerTable);
        factoryBank = test::embedBankFile(test::makeBank({"Shipped", {"Corvel:Init", "Corvel:Wide"}}));
    }

    void openSelector(const std::string& attrs, bool withTitle = true) {
        const std::string title =
            withTitle ? R"(<ui:ui-param name="ui-param-title" is-simple-attr="1"/>)" : std::string();
        openButtons(R"(<ui:quick-preset-selector name="sel" interface-client="client" store-name="banks" )"
                    R"(store-name-user="user-banks" )" +
                    attrs + ">" + title + "</ui:quick-preset-selector>");
        selector = dynamic_cast<CQuickPresetSelector*>(object("win.sel"));
        ASSERT_NE(selector, nullptr);
        tick();
        wire();
    }
    void openWithRegistry(const std::string& attrs = "") {
        openSelector(R"(param-registry="plugin.param-registry" )" + attrs);
    }
    void setTitle(const char* name) {
        CError* error = param("win.sel.ui-param-title")->setAttrText("shared-attribute-value", name, true);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }
    std::string title() { return test::str(selector->getAttrString("title")); }
    std::string attributes(std::int32_t item) {
        CStringMap attrs;
        CError* error = selector->getItemAttributes(0, item, attrs);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        std::string out;
        for (const auto& node : attrs) out += test::str(node.key) + "=" + test::str(node.value) + " ";
        return out;
    }
    void choose(std::int32_t item) {
        CStringMap attrs;
        ASSERT_EQ(selector->getItemAttributes(0, item, attrs), nullptr);
        CAttrMap args;
        args.setInt("index", item);
        for (const auto& node : attrs) args.setText(test::str(node.key).c_str(), node.value);
        CError* error = selector->runEvent("popup-result", args);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }
    void run(const char* event, std::initializer_list<std::pair<const char*, std::string>> args = {}) {
        CAttrMap map;
        for (const auto& [name, value] : args) map.setText(name, CString(value.c_str()));
        CError* error = selector->runEvent(event, map);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }
    static void writePresetFile(const std::string& path, const char* name) {
        CWriteSeqBuffer record;
        CError* error = test::makePreset(name).save(record);
        CByteBuffer bytes;
        record.moveToBuffer(bytes);
        if (!error) error = writePresetFileBlock(path.c_str(), bytes, CAudioPreset::kPresetBlockId);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }
    std::string presetInFile(const std::string& path) {
        CByteBuffer bytes;
        CError* error = readPresetFileBlock(path.c_str(), CAudioPreset::kPresetBlockId, bytes);
        CAudioPreset preset;
        CMemoryReader reader(bytes.data(), bytes.size());
        if (!error) error = preset.load(reader);
        if (error) {
            test::takeMessage(error);
            return "<unreadable>";
        }
        return test::str(preset.getName());
    }

    CQuickPresetSelector* selector = nullptr;
    qor::testing::ScratchFolder files{"quick-preset-files"};
};

TEST_F(CQuickPresetSelectorTest, TheMenuListsTheFirstBankThenTheFirstUserBank) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"A:x", "B:[y]"}}, {"Other", {"A:never"}}});
    test::storeBanks(getAppDataLocal(), "user-banks", {{"U", {"Corvel:z"}}});
    openWithRegistry();
    EXPECT_EQ(test::itemTexts(*selector, 0), (Texts{"x", "[[]y]", "[IMG=is.button#HR:Action]", "z"}))
        << "names from the store are shown as text";
    EXPECT_TRUE(test::itemTexts(*selector, 1).empty());

    const struct {
        std::int32_t item;
        const char* attributes;
        const char* sent;  // by choosing the item; "" nothing
    } cases[] = {
        {0, "selected-index=0 selected-list=preset-list ", "activate-preset 0 A:x"},
        {1, "selected-index=1 selected-list=preset-list ", "activate-preset 0 B:[y]"},
        {2, "selected-index=-1 selected-list=preset-list-user ", ""},
        {3, "selected-index=0 selected-list=preset-list-user ", "activate-preset 0 Corvel:z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(attributes(c.item), c.attributes);
        choose(c.item);
        EXPECT_EQ(wire(), c.sent[0] ? Lines{c.sent} : Lines{});
    }
    EXPECT_EQ(attributes(-1), "");
}

TEST_F(CQuickPresetSelectorTest, StoringTheBanksAgainRebuildsTheMenu) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"A:x"}}});
    openWithRegistry();
    EXPECT_EQ(test::itemTexts(*selector, 0), Texts{"x"}) << "no user bank: no separator";

    test::storeBanks(getAppDataLocal(), "user-banks", {{"U", {"A:u"}}});
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"A:x", "A:w"}}});
    tick();
    EXPECT_EQ(test::itemTexts(*selector, 0), (Texts{"x", "w", "[IMG=is.button#HR:Action]", "u"}));

    // An empty list empties the banks but the menu keeps what it showed.
    test::storeBanks(getAppDataLocal(), "banks", {});
    tick();
    EXPECT_EQ(test::itemTexts(*selector, 0), (Texts{"x", "w", "[IMG=is.button#HR:Action]", "u"}));
    choose(0);
    EXPECT_TRUE(wire().empty()) << "no bank left to activate from";

    // A damaged list keeps the banks in memory.
    CByteBuffer damaged = test::bankListBytes({{"A", {"A:p", "A:q"}}});
    damaged.resize(damaged.size() - 3);
    test::storeBankList(getAppDataLocal(), "user-banks", damaged);
    tick();
    choose(3);
    EXPECT_EQ(wire(), Lines{"activate-preset 0 A:u"});
}

TEST_F(CQuickPresetSelectorTest, AForcedTitleShowsWhileTheNameMatchesItsFilter) {
    const struct {
        const char* forced;
        const char* filter;
        const char* name;
        const char* shown;
    } cases[] = {
        {"Custom", "User*", "User 3", "Custom"}, {"Custom", "User*", "Vocals", "Vocals"},
        {"Custom", "User*", "user 3", "user 3"}, {"", "User*", "User 3", "User 3"},
        {"Custom", "", "", "Custom"},            {"Custom", "", "Bass", "Bass"},
        {"", "", "[x]", "[[]x]"},
    };
    openWithRegistry();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.forced) + "|" + c.filter + "|" + c.name);
        set(selector, "forced-title", c.forced);
        set(selector, "forced-title-filter", c.filter);
        setTitle(c.name);
        EXPECT_EQ(title(), c.shown);
    }
}

TEST_F(CQuickPresetSelectorTest, WithoutATitleParameterTheForcedTitleShowsAndChoosingFails) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"A:x"}}});
    openSelector(R"(param-registry="plugin.param-registry" forced-title="Presets")", false);
    EXPECT_EQ(title(), "Presets");
    CAttrMap args;
    args.setString("selected-list", "preset-list");
    args.setInt("selected-index", 0);
    EXPECT_NE(test::takeMessage(selector->runEvent("popup-result", args)).find("No 'title' parameter."),
              std::string::npos);
    EXPECT_NE(test::takeMessage(selector->stepItem(1, false)).find("No 'title' parameter."), std::string::npos);
    EXPECT_TRUE(wire().empty());
}

TEST_F(CQuickPresetSelectorTest, SteppingWrapsOverBothBanksFromTheCurrentName) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"A:x", "A:y"}}});
    test::storeBanks(getAppDataLocal(), "user-banks", {{"U", {"U:z"}}});
    openWithRegistry();
    const struct {
        const char* name;
        std::int32_t step;
        const char* sent;
    } cases[] = {
        {"z", 1, "activate-preset 0 A:x"},  {"x", -1, "activate-preset 0 U:z"}, {"x", 1, "activate-preset 0 A:y"},
        {"y", 1, "activate-preset 0 U:z"},  {"q", 1, "activate-preset 0 A:y"},  {"q", -1, "activate-preset 0 U:z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.step));
        setTitle(c.name);
        CError* error = selector->stepItem(c.step, true);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        EXPECT_EQ(wire(), Lines{c.sent});
    }
    // A name in both banks: stepping goes on from the one chosen last.
    test::storeBanks(getAppDataLocal(), "user-banks", {{"U", {"U:x"}}});
    tick();
    setTitle("y");
    ASSERT_EQ(selector->stepItem(1, true), nullptr);
    setTitle("x");
    ASSERT_EQ(selector->stepItem(1, true), nullptr);
    EXPECT_EQ(wire(), (Lines{"activate-preset 0 U:x", "activate-preset 0 A:x"}));
}

TEST_F(CQuickPresetSelectorTest, SavesTakeTagsFromOneAndWriteTheCurrentState) {
    openWithRegistry();
    const std::string folder = files.path() + "/";
    run("perform-save-preset", {{"filename", "a.cpf"}, {"path", folder}});
    run("perform-save-preset", {{"filename", "b.cpf"}, {"path", folder}});
    run("perform-save-preset", {{"filename", ""}, {"path", folder}});
    EXPECT_EQ(wire(), (Lines{"request-preset 1 0 -1 -1", "request-preset 2 0 -1 -1"}));
    EXPECT_EQ(selector->getPendingSaves().count(), 2);
    tick();
    EXPECT_EQ(presetInFile(folder + "a.cpf"), "Corvel:Init");
    EXPECT_EQ(presetInFile(folder + "b.cpf"), "Corvel:Init");
    EXPECT_EQ(selector->getPendingSaves().count(), 0);

    // An answer nobody waits for writes nothing.
    CAudioPreset stray = test::makePreset("Corvel:Stray");
    ASSERT_EQ(selector->onPresetData(1, stray), nullptr);
    ASSERT_EQ(selector->onPresetData(7, stray), nullptr);
    EXPECT_EQ(presetInFile(folder + "a.cpf"), "Corvel:Init");

    run("perform-save-preset", {{"filename", "c.cpf"}, {"path", folder + "no-such-folder/"}});
    EXPECT_EQ(wire(), Lines{"request-preset 3 0 -1 -1"});
    CError* error = selector->onPresetData(3, stray);
    EXPECT_NE(error, nullptr) << "a failed write is reported";
    test::takeMessage(error);

    // A write-protected file is the user's "keep this", even for root.
    ASSERT_EQ(::chmod((folder + "a.cpf").c_str(), 0444), 0);
    run("perform-save-preset", {{"filename", "a.cpf"}, {"path", folder}});
    error = selector->onPresetData(4, stray);
    EXPECT_NE(test::takeMessage(error).find("write-protected"), std::string::npos);
    EXPECT_EQ(presetInFile(folder + "a.cpf"), "Corvel:Init");
    ::chmod((folder + "a.cpf").c_str(), 0644);
}

TEST_F(CQuickPresetSelectorTest, WithoutARegistryNothingIsSent) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"A:x"}}});
    openSelector("");
    const std::string folder = files.path() + "/";
    writePresetFile(folder + "p.cpf", "Corvel:Loaded");

    run("perform-save-preset", {{"filename", "a.cpf"}, {"path", folder}});
    run("perform-load-preset", {{"filename", "p.cpf"}, {"path", folder}});
    choose(0);
    setTitle("x");
    ASSERT_EQ(selector->stepItem(1, false), nullptr);
    EXPECT_TRUE(wire().empty());
    EXPECT_EQ(selector->getPendingSaves().count(), 0);
}

TEST_F(CQuickPresetSelectorTest, LoadedFilesActivateOnAnyGroupAndBadFilesNothing) {
    openWithRegistry();
    const std::string folder = files.path() + "/";
    writePresetFile(folder + "p.cpf", "Corvel:Loaded");
    std::ofstream(folder + "junk.cpf") << "not a preset";

    run("perform-load-preset", {{"filename", "p.cpf"}, {"path", folder}});
    EXPECT_EQ(wire(), Lines{"activate-preset -1 Corvel:Loaded"});
    for (const char* bad : {"junk.cpf", "missing.cpf"}) {
        SCOPED_TRACE(bad);
        CAttrMap args;
        args.setString("filename", bad);
        args.setString("path", folder.c_str());
        CError* error = selector->runEvent("perform-load-preset", args);
        EXPECT_NE(error, nullptr);
        test::takeMessage(error);
        EXPECT_TRUE(wire().empty());
    }
}

TEST_F(CQuickPresetSelectorTest, TheDialogsOfferThePresetFileTypeAndASafeName) {
    openWithRegistry(R"(preset-file-ext="cpf" preset-file-descr="Compressed preset files" )"
                     R"(preset-file-defpath="defpath-quick")");
    test::CQuietDesktop desktop;
    ASSERT_EQ(editor->setAttrPointer("WindowSystemPtr", &desktop, true), nullptr);
    setTitle("Drums/Tight?");
    const struct {
        const char* event;
        const char* dialog;
    } cases[] = {
        {"load-preset", "0|.||cpf=Compressed preset files |on-load-preset|defpath-quick"},
        {"save-preset", "1|.|Drums Tight.cpf|cpf=Compressed preset files |on-save-preset|defpath-quick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        run(c.event);
        EXPECT_EQ(test::takeLastDialog(), c.dialog);
    }
    ASSERT_EQ(editor->setAttrPointer("WindowSystemPtr", nullptr, true), nullptr);
}

// Both file commands through the desktop's dialog program (a stub on
// PATH): the answer comes back through the loop; a cancel does nothing.
TEST_F(CQuickPresetSelectorTest, TheDialogsAnswerReachesTheFileCommands) {
    openWithRegistry(R"(preset-file-ext="cpf" preset-file-descr="Compressed preset files" )"
                     R"(preset-file-defpath="defpath-quick")");
    test::DialogRoundTrip dialogs([this](const char* command) { run(command); }, [this] { tick(); });
    ASSERT_EQ(editor->setAttrPointer("WindowSystemPtr", &dialogs.desktop, true), nullptr);
    const std::string folder = files.path() + "/";
    setTitle("Mine");
    auto settle = [&] { dialogs.settle(); };
    auto viaDialog = [&](const char* command, const std::string& answer, int status = 0) {
        return dialogs.viaDialog(command, answer, status);
    };
    const auto has = &test::DialogRoundTrip::has;

    Texts args = viaDialog("save-preset", "", 1);
    EXPECT_TRUE(has(args, "--filename=Mine.cpf")) << ::testing::PrintToString(args);
    args = viaDialog("load-preset", "", 1);
    EXPECT_FALSE(args.empty()) << "the dialog ran";
    settle();
    EXPECT_TRUE(wire().empty()) << "cancelled: no request, no activation";
    EXPECT_EQ(selector->getPendingSaves().count(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(files.path()));

    viaDialog("save-preset", folder + "kept.cpf\n");
    settle();
    EXPECT_EQ(wire(), Lines{"request-preset 1 0 -1 -1"});
    EXPECT_EQ(presetInFile(folder + "kept.cpf"), "Corvel:Init") << "the instance's current state";
    EXPECT_EQ(selector->getPendingSaves().count(), 0);

    args = viaDialog("load-preset", folder + "kept.cpf\n");
    EXPECT_TRUE(has(args, "--filename=" + folder)) << "opens where the preset was saved: " << ::testing::PrintToString(args);
    EXPECT_EQ(wire(), Lines{"activate-preset -1 Corvel:Init"});
    ASSERT_EQ(editor->setAttrPointer("WindowSystemPtr", nullptr, true), nullptr);
}

}  // namespace
}  // namespace qor
