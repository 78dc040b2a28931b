#include "UI/CPresetManager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "Core/Application.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CObjectTestSupport.h"
#include "Core/ServicesTestSupport.h"
#include "Core/CMutexGuard.h"
#include "Platform/MainLoop.h"
#include "Platform/StubProgramSupport.h"
#include "UI/CFileDialog.h"
#include "UI/CFileDialogState.h"
#include "UI/CPluginControl.h"
#include "UI/CTextWrapper.h"
#include "UI/Controls/CTextView.h"
#include "UI/Controls/TextViewTestSupport.h"
#include "UI/DesktopTestSupport.h"
#include "UI/PresetTestSupport.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using test::BankSpec;
using Texts = std::vector<std::string>;

// Records which of the manager's failure commands ran.
class CCommandRecorder : public CObject {
public:
    static CObject* create() { return new CCommandRecorder; }
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER(table, "bank-load-failed", CCommandRecorder, onBankLoad);
        QOR_EVENT_HANDLER(table, "bank-save-failed", CCommandRecorder, onBankSave);
        QOR_EVENT_HANDLER(table, "preset-load-failed", CCommandRecorder, onPresetLoad);
        QOR_EVENT_HANDLER(table, "preset-save-failed", CCommandRecorder, onPresetSave);
        QOR_EVENT_HANDLER(table, "preset-type-failed", CCommandRecorder, onPresetType);
        QOR_EVENT_HANDLER_ARGS(table, "store-failed", CCommandRecorder, onStore);
    }
    CError* note(const char* what) {
        ran.push_back(what);
        return nullptr;
    }
    CError* onBankLoad() { return note("error-bank-load"); }
    CError* onBankSave() { return note("error-bank-save"); }
    CError* onPresetLoad() { return note("error-preset-load"); }
    CError* onPresetSave() { return note("error-preset-save"); }
    CError* onPresetType() { return note("error-preset-type"); }
    CError* onStore(CAttrMap& args) {
        messages.push_back(test::str(args.getString("message")));
        return note("error-store");
    }
    Texts take() {
        Texts out;
        out.swap(ran);
        return out;
    }
    Texts ran;
    Texts messages;  // "message" of the commands that forward it
};

std::string commands() {
    std::string out;
    for (const char* c : {"bank-load", "bank-save", "preset-load", "preset-save", "preset-type", "store"})
        out += std::string("<ui:view-command name=\"c-") + c + "\" on-event=\"error-" + c + "\" run-event=\"" + c +
               "-failed\" run-event-target=\"recorder\" run-event-forward-params=\"message\"/>";
    // The message line the window shows.
    for (const char* c : {"bank-save", "preset-save", "store"})
        out += std::string("<ui:view-command name=\"m-") + c + "\" on-event=\"error-" + c +
               "\" set-attr=\"shown-message\" set-attr-value-arg=\"message\"/>";
    return out;
}

// Five factory programs "Corvel:F0" to "Corvel:F4".
class CPresetManagerTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerViewCreators();
        test::registerTextViewCreators();
        test::registerCreator("ui:preset-manager", &CPresetManager::create, &CPresetManager::initHandlerTable);
        test::registerCreator("ui:plugin-control", &CPluginControl::create, &CPluginControl::initHandlerTable);
        test::registerCreator("test:command-recorder", &CCommandRecorder::create, &CCommandRecorder::initHandlerTable);
        factoryBank = test::embedBankFile(
            test::makeBank({"Shipped", {"Corvel:F0", "Corvel:F1", "Corvel:F2", "Corvel:F3", "Corvel:F4"}}));
    }
    void TearDown() override {
        test::forgetFileDialogRequests();
        CUIParamFixture::TearDown();
    }

    void prepareShared() override { ASSERT_EQ(test::loadTextResources(), ""); }

    static std::string list(const char* name, const char* values) {
        return std::string("<ui:value-list-manual name=\"") + values + "\"/><ui:textview name=\"" + name +
               "\" text-source=\"^." + values +
               "\" is-paragraph-selectable=\"true\" allow-no-paragraphs=\"true\" width=\"100\" height=\"100\" "
               "placement=\"overlay\" font-name=\"shared::text-font\" editbox-popup-tag=\"test:group\" "
               "text-source-single-value=\"-1\"/>";
    }

    // A manager in a window, with both lists (unless `noBankList`), the
    // eleven buttons and the failure commands. Later calls in one test add
    // another manager to the same editor: the instance's document loads
    // only once per process once the text font's tags are registered.
    void openManager(const std::string& attrs, bool noBankList = false) {
        std::string buttons = "<test:view name=\"bb\">";
        for (const char* b : {"add", "delete", "load", "save"}) buttons += std::string("<test:view name=\"") + b + "\"/>";
        buttons += "</test:view><test:view name=\"pb\">";
        for (const char* b : {"add", "delete", "replace", "load", "save", "activate", "set-default"})
            buttons += std::string("<test:view name=\"") + b + "\"/>";
        buttons += "</test:view>";
        const std::string name = "pm" + std::to_string(++managers);
        const std::string xml =
            "<ui:preset-manager name=\"" + name + "\" interface-client=\"client\" store-name=\"banks\" "
            "bank-list-path=\"banks\" preset-list-path=\"presets\" bank-buttons-path=\"bb\" "
            "preset-buttons-path=\"pb\" defbankname=\"defbankname\" defpresetname=\"defpresetname\" " +
            attrs + ">" + (noBankList ? "" : list("banks", "bank-values")) + list("presets", "preset-values") +
            buttons + commands() + "</ui:preset-manager>";
        if (!editor) {
            open("<test:command-recorder name=\"recorder\"/>"
                 "<test:group name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
                 "<test:palette name=\"palette\"/></test:group>"
                 "<test:view name=\"win\" is-root-view=\"true\" width=\"400\" height=\"300\">" +
                 xml + "</test:view>");
        } else {
            CError* error = test::loadDocument(object("win"), "<document>" + xml + "</document>");
            ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        }
        manager = dynamic_cast<CPresetManager*>(object(("win." + name).c_str()));
        ASSERT_NE(manager, nullptr);
        recorder = dynamic_cast<CCommandRecorder*>(object("recorder"));
        tick();
        wire();
    }

    void layout() {
        CError* error = dynamic_cast<CView*>(object("win"))->updateArea();
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }
    CTextView* banks() { return manager->getBankList(); }
    CTextView* presets() { return manager->getPresetList(); }
    Texts bankTexts() { return test::shown(banks()); }
    Texts presetTexts() { return test::shown(presets()); }
    std::int32_t selected(CTextView* view) { return view->getWrapper()->selectedParagraph; }

    // Selects bank paragraph `bank` and preset paragraph `preset` as a click
    // would; preset -1 clears the preset selection (no click gives that: a
    // refresh selects the first preset), -2 leaves it.
    void select(std::int32_t bank, std::int32_t preset = -2) {
        if (bank >= 0 && banks()) {
            banks()->selectParagraph(bank);
            ASSERT_EQ(banks()->emitEvent("selected-paragraph-changed", false), nullptr);
        }
        if (preset >= 0) {
            presets()->getWrapper()->selectedParagraph = preset;
            ASSERT_EQ(presets()->emitEvent("selected-paragraph-changed", false), nullptr);
        } else if (preset == -1) {
            presets()->getWrapper()->selectedParagraph = -1;
            ASSERT_EQ(manager->updateButtons(), nullptr);
        }
    }

    void run(const char* event, std::initializer_list<std::pair<const char*, std::string>> args = {}) {
        CAttrMap map;
        for (const auto& [name, value] : args) map.setText(name, CString(value.c_str()));
        CError* error = manager->runEvent(event, map);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }

    std::string stored() { return test::describeStoredBanks(getAppDataLocal(), "banks"); }
    std::string storedDefault(CAppData* store) {
        CByteBuffer bytes;
        store->loadItem("default-preset", bytes, CAppData::kPresetTag, true);
        if (bytes.size() == 0) return "";
        CMemoryReader reader(bytes.data(), bytes.size());
        CAudioPreset preset;
        CError* error = preset.load(reader);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        return test::str(preset.getName());
    }

    bool disabled(const char* path) {
        auto* view = dynamic_cast<CView*>(manager->findObject(CString(".", CString(path))));
        return view && view->isDisabled();
    }

    CPresetManager* manager = nullptr;
    CCommandRecorder* recorder = nullptr;
    int managers = 0;
    qor::testing::ScratchFolder files{"preset-files"};
};

TEST_F(CPresetManagerTest, TheListsShowTheBanksAndTheSelectedBanksPresets) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Drums:Tight", "Corvel:Open"}}, {"B[2]", {}}});
    openManager("param-registry=\"plugin.param-registry\"");
    EXPECT_EQ(bankTexts(), (Texts{"Session Bank", "Factory ROM", "A", "B[[]2]"}));
    select(2);
    EXPECT_EQ(presetTexts(), (Texts{"Tight", "Open"}));
    select(1);
    EXPECT_EQ(presetTexts(), (Texts{"F0", "F1", "F2", "F3", "F4"}));
    select(0);
    EXPECT_FALSE(presetTexts().empty()) << "the session programs";
    EXPECT_EQ(presets()->getWrapper()->markedParagraph, 0) << "the current program is marked";
}

TEST_F(CPresetManagerTest, PresetsTheInstanceCannotRouteCannotBeSelected) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:Plain", "Corvel:Keyed!"}}});
    openManager("is-check-routing-compatibility=\"1\"");
    select(2, 0);
    EXPECT_EQ(presetTexts(), (Texts{"Plain", "(n/a) Keyed"}));
    EXPECT_TRUE(presets()->getWrapper()->paragraphAt(1).notAvailable);
    presets()->selectParagraph(1);
    EXPECT_EQ(selected(presets()), 0);
}

TEST_F(CPresetManagerTest, WithoutABankListTheManagerWorksOnTheFirstSharedBank) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:a0", "Corvel:a1"}}, {"B", {"b"}}});
    openManager("param-registry=\"plugin.param-registry\"", true);
    EXPECT_EQ(presetTexts(), (Texts{"a0", "a1"}));
    select(-1, 1);
    run("preset-delete");
    EXPECT_EQ(stored(), "A: Corvel:a0 | B: b");
    EXPECT_FALSE(disabled("pb.add"));
}

TEST_F(CPresetManagerTest, TheButtonsFollowTheKindOfTheSelectedBank) {
    test::storeBanks(getAppDataLocal(), "banks", {{"One", {"Corvel:x"}}, {"Two", {"Corvel:x", "Corvel:y"}}});
    openManager("param-registry=\"plugin.param-registry\"");
    struct Case {
        std::int32_t bank;
        std::int32_t preset;
        // bb.delete, pb.add, pb.delete, pb.replace, pb.save, pb.activate, pb.set-default
        const char* disabled;
        bool sortHidden;
    };
    const Case cases[] = {
        {1, 0, "1111000", true},   // factory: only the audio side's commands
        {1, -1, "1111111", true},  // factory, no preset
        {2, 0, "0000000", true},   // one preset: nothing to sort
        {3, 1, "0000000", false},
        {3, -1, "0011111", false},
    };
    const char* const buttons[] = {"bb.delete", "pb.add", "pb.delete", "pb.replace", "pb.save", "pb.activate",
                                   "pb.set-default"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bank) + " " + std::to_string(c.preset));
        select(c.bank, c.preset);
        std::string got;
        for (const char* b : buttons) got += disabled(b) ? "1" : "0";
        EXPECT_EQ(got, c.disabled);
        EXPECT_EQ(manager->getAttrInt("is-sort-button-hidden"), c.sortHidden ? 1 : 0);
        EXPECT_FALSE(disabled("bb.add"));
    }
    // The session bank: loading a preset file needs the current program selected.
    select(0, 0);
    EXPECT_FALSE(disabled("pb.load"));
}

TEST_F(CPresetManagerTest, AStoredSelectionIsRestoredOnlyWhenItIsTwoFittingNumbers) {
    struct Case {
        const char* stored;
        std::int32_t bank;
        std::int32_t preset;
    };
    const Case cases[] = {{"1 3", 1, 3}, {"3", 0, 0}, {"1 2 3", 0, 0}, {"", 0, 0}, {"-1 0", 0, 0}, {"9 0", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        CError* error = CAppData::saveString(getAppDataLocal(), "preset-manager-selection", c.stored, nullptr);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        openManager("param-registry=\"plugin.param-registry\"");
        EXPECT_EQ(selected(banks()), c.bank);
        EXPECT_EQ(selected(presets()), c.preset);
        if (c.bank == 1) {
            EXPECT_EQ(banks()->getScrollTargetParagraph(), 1);
        }
    }
    openManager("param-registry=\"plugin.param-registry\"");
    select(1, 2);
    ASSERT_EQ(manager->unbindAll(), nullptr);
    EXPECT_EQ(test::str(CAppData::loadString(getAppDataLocal(), "preset-manager-selection", "")), "1 2");
}

TEST_F(CPresetManagerTest, ActivatingAPresetSendsTheRequestOfItsBank) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:a0", "Corvel:a1"}}});
    openManager("param-registry=\"plugin.param-registry\"");
    struct Case {
        std::int32_t bank;
        std::int32_t preset;
        const char* request;
    };
    const Case cases[] = {{1, 3, "activate-factory-preset 3"},
                          {0, 0, "set-current-program 0"},
                          {0, -1, ""},
                          {2, 1, "activate-preset -1 Corvel:a1"},
                          {2, -1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        select(c.bank, c.preset);
        wire();
        run("preset-activate");
        EXPECT_EQ(wire(), c.request[0] ? test::Lines{c.request} : test::Lines{});
    }
}

TEST_F(CPresetManagerTest, WithoutARegistryNothingGoesToTheAudioSide) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:a0"}}});
    openManager("");
    for (std::int32_t bank : {0, 1, 2}) {
        SCOPED_TRACE(bank);
        select(bank, 0);
        for (const char* event : {"preset-activate", "preset-add", "preset-replace", "preset-set-default"}) run(event);
        EXPECT_TRUE(wire().empty());
    }
}

TEST_F(CPresetManagerTest, TheDefaultPresetComesFromTheAudioSideOrAtOnceFromASharedBank) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:a0", "Corvel:a1"}}});
    openManager("param-registry=\"plugin.param-registry\"");
    select(1, 2);
    run("preset-set-default");
    EXPECT_EQ(wire(), test::Lines{"request-preset 0 1 2 -1"});
    EXPECT_EQ(storedDefault(getAppDataLocal()), "") << "stored when the preset comes back";
    tick();
    EXPECT_EQ(storedDefault(getAppDataLocal()), "Corvel:F2");

    select(2, 1);
    run("preset-set-default");
    EXPECT_TRUE(wire().empty());
    EXPECT_EQ(storedDefault(getAppDataLocal()), "Corvel:a1");
}

TEST_F(CPresetManagerTest, AGlobalDefaultReachesThePluginControlOfThatStoreOnce) {
    test::storeBanks(getAppDataGlobal(), "banks", {{"A", {"Corvel:a0"}}});
    openManager("param-registry=\"plugin.param-registry\" is-global-data=\"1\"");
    CObject* made = nullptr;
    CError* error = test::buildObject(editor, "ui:plugin-control", "pc",
                                      {{"interface-client", "client"}, {"param-registry", "plugin.param-registry"},
                                       {"is-global-data", "1"}},
                                      made);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    wire();
    select(2, 0);
    run("preset-set-default");
    tick();
    EXPECT_EQ(wire(), test::Lines{"set-default-preset Corvel:a0"});
    EXPECT_EQ(storedDefault(getAppDataLocal()), "") << "the local store is not written";
}

TEST_F(CPresetManagerTest, BankCommandsChangeOnlySharedBanks) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:b", "Corvel:A", "Corvel:c"}}, {"B", {}}});
    openManager("param-registry=\"plugin.param-registry\"");
    const std::string before = stored();
    for (std::int32_t bank : {0, 1}) {
        SCOPED_TRACE(bank);
        select(bank, 0);
        run("bank-delete");
        run("bank-sort");
        run("bank-rename");
        run("preset-delete");
        EXPECT_EQ(stored(), before);
    }
    select(2, 0);
    run("bank-sort");
    EXPECT_EQ(stored(), "A: Corvel:A Corvel:b Corvel:c | B:");
    select(3);
    run("bank-delete");
    EXPECT_EQ(stored(), "A: Corvel:A Corvel:b Corvel:c");
    tick();
    EXPECT_EQ(bankTexts(), (Texts{"Session Bank", "Factory ROM", "A"})) << "the refresh follows the store";
}

TEST_F(CPresetManagerTest, AddingABankSelectsItAndOpensItsName) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {}}, {"B", {}}});
    openManager("param-registry=\"plugin.param-registry\"");
    struct Case {
        std::int32_t bank;
        bool insert;
        const char* stored;
        std::int32_t paragraph;
    };
    const Case cases[] = {
        {1, true, "defbankname: | A: | B:", 2},
        {4, true, "defbankname: | A: | defbankname: | B:", 4},
        {0, false, "defbankname: | A: | defbankname: | B: | defbankname:", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        select(c.bank);
        run("bank-add", {{"is-insert", c.insert ? "1" : "0"}});
        EXPECT_EQ(stored(), c.stored);
        tick();
        layout();
        EXPECT_EQ(selected(banks()), c.paragraph);
        EXPECT_EQ(banks()->getEditedParagraph(), c.paragraph) << "the new name is open for typing";
        banks()->closeEditBox();
    }
}

TEST_F(CPresetManagerTest, RenamingStoresTheEditedTextLiterally) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Drums:Tight", "Plain"}}});
    openManager("param-registry=\"plugin.param-registry\"");
    select(2, 0);
    presets()->getWrapper()->setParagraphText(0, "Loose [[]x]");
    run("preset-rename", {{"paragraph-index", "0"}});
    presets()->getWrapper()->setParagraphText(1, "Named");
    run("preset-rename", {{"paragraph-index", "1"}});
    EXPECT_EQ(stored(), "A: Drums:Loose [x] :Named") << "the category stays; none gives a bare colon";
    banks()->getWrapper()->setParagraphText(2, "Renamed");
    run("bank-rename");
    EXPECT_EQ(stored(), "Renamed: Drums:Loose [x] :Named");

    select(0, 0);
    wire();
    presets()->getWrapper()->setParagraphText(0, "Mine");
    run("preset-rename", {{"paragraph-index", "0"}});
    EXPECT_EQ(wire(), test::Lines{"rename-preset 0 Mine"});
}

TEST_F(CPresetManagerTest, AddedAndReplacedPresetsTakeTheCurrentState) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:one", "Corvel:two"}}});
    openManager("param-registry=\"plugin.param-registry\"");
    // The session program's name part, which an added preset takes.
    select(0);
    const std::string current = presetTexts().at(0);
    const std::string added = current.empty() ? "defpresetname" : current;

    struct Case {
        const char* event;
        std::int32_t preset;
        bool insert;
        const char* stored;  // {} stands for the added name
        std::int32_t selectedAfter;
    };
    const Case cases[] = {
        {"preset-add", 1, true, "A: Corvel:one Corvel:{} Corvel:two", 1},
        {"preset-add", -1, false, "A: Corvel:one Corvel:{} Corvel:two Corvel:{}", 3},
        {"preset-replace", 0, false, "A: Corvel:one Corvel:{} Corvel:two Corvel:{}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        select(2, c.preset);
        wire();
        run(c.event, {{"is-insert", c.insert ? "1" : "0"}});
        const test::Lines sent = wire();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].rfind("request-preset ", 0), 0u);
        EXPECT_EQ(sent[0].substr(sent[0].size() - 8), " 0 -1 -1") << "the current state, all groups";
        tick();
        std::string expected = c.stored;
        for (std::size_t at = expected.find("{}"); at != std::string::npos; at = expected.find("{}"))
            expected.replace(at, 2, added);
        EXPECT_EQ(stored(), expected);
        EXPECT_EQ(selected(presets()), c.selectedAfter);
    }
}

TEST_F(CPresetManagerTest, ARepliedPresetIsDroppedWhenItsBankWentMeanwhile) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:a"}}, {"B", {"Corvel:b"}}});
    openManager("param-registry=\"plugin.param-registry\"");
    select(3, 0);
    run("preset-add");
    // Another editor replaces the banks before the reply is drained.
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:a"}}});
    tick();
    tick();
    EXPECT_EQ(stored(), "A: Corvel:a");
    EXPECT_TRUE(manager->getPendingRequests().isEmpty());

    select(2, 0);
    run("preset-add");
    EXPECT_EQ(manager->getPendingRequests().count(), 1);
    platform::advanceMainLoopClock(CPresetManager::kRequestTimeoutSeconds + 1);
    tick();
    EXPECT_EQ(stored(), "A: Corvel:a") << "a reply after the time-out is dropped";
}

TEST_F(CPresetManagerTest, ADamagedStoreIsNeverOverwritten) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:a"}}});
    openManager("param-registry=\"plugin.param-registry\"");
    CByteBuffer damaged = test::bankListBytes({{"A", {"Corvel:a"}}, {"B", {"Corvel:b"}}});
    damaged.resize(damaged.size() - 4);
    test::storeBankList(getAppDataLocal(), "banks", damaged);
    tick();
    EXPECT_EQ(bankTexts(), (Texts{"Session Bank", "Factory ROM", "A"})) << "the banks in memory stay";
    select(0);
    run("bank-add");
    CByteBuffer now;
    getAppDataLocal()->loadItem("banks", now, CAppData::kListTag, true);
    EXPECT_EQ(now.size(), damaged.size()) << "the damaged item is left for the user to recover";
}

// A list file that does not decode reads as no banks, which the manager
// says as it opens; the change made from that reading is refused once, and
// the damaged bytes stay beside it.
TEST_F(CPresetManagerTest, ADamagedStoreFileIsKeptAsideAndTheFirstChangeRefused) {
    // Written behind the store's back, so nothing of it is cached.
    const std::string folder = test::str(getAppDataLocal()->getFolder(0));
    CWriteSeqBuffer block;
    ASSERT_EQ(block.writeCompressedData(test::bankListBytes({{"A", {"Corvel:a"}}, {"B", {"Corvel:b"}}}),
                                        CAppData::kListTag),
              nullptr);
    CByteBuffer file;
    block.moveToBuffer(file);
    std::string damaged(reinterpret_cast<const char*>(file.data()), static_cast<std::size_t>(file.size()) - 6);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "banks", std::ios::binary | std::ios::trunc) << damaged;

    openManager("param-registry=\"plugin.param-registry\"");
    EXPECT_EQ(bankTexts(), (Texts{"Session Bank", "Factory ROM"}));
    std::string aside;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (name.rfind("banks.damaged-", 0) == 0) aside = entry.path();
    }
    ASSERT_FALSE(aside.empty()) << "the damaged file is kept under a name that says so";
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(bytesOf(aside), damaged);
    // Said as the manager opens, before any change.
    EXPECT_EQ(recorder->take(), Texts{"error-store"});
    EXPECT_EQ(recorder->messages, Texts{"The stored file '" + folder + "banks' was damaged and has been kept as '" +
                                        aside + "'; what it held is not in use."});
    recorder->messages.clear();

    run("bank-add");
    EXPECT_EQ(recorder->take(), Texts{"error-store"});
    ASSERT_EQ(recorder->messages.size(), 1u);
    EXPECT_EQ(recorder->messages[0], "Nothing was saved: the stored file '" + folder +
                                         "banks' was damaged and has been kept as '" + aside +
                                         "'. Repeat the change to start it anew.");
    EXPECT_EQ(test::str(manager->getAttrString("shown-message")), recorder->messages[0]);
    EXPECT_EQ(bankTexts(), (Texts{"Session Bank", "Factory ROM"}));
    EXPECT_FALSE(std::filesystem::exists(folder + "banks"));

    run("bank-add");
    EXPECT_TRUE(recorder->take().empty());
    EXPECT_EQ(stored(), "defbankname:");
    EXPECT_EQ(bytesOf(aside), damaged) << "the damaged bytes survive";
}

// A store that cannot be written (here its folder's name is taken by a
// file, which stops root as well) changes no list and says what failed.
TEST_F(CPresetManagerTest, AFailedStoreChangesNoListAndSaysWhy) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:a0", "Corvel:a1"}}, {"B", {"Corvel:b"}}});
    openManager("param-registry=\"plugin.param-registry\"");
    std::string folder = test::str(getAppDataLocal()->getFolder(0));
    folder.pop_back();
    const std::string kept = folder + ".kept";
    std::filesystem::rename(folder, kept);
    std::ofstream(folder) << "in the way";
    struct Restore {
        std::string folder, kept;
        ~Restore() {
            std::filesystem::remove(folder);
            std::filesystem::rename(kept, folder);
        }
    } restore{folder, kept};

    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"bank-add", [&] { run("bank-add"); }},
        {"bank-delete", [&] { select(2); run("bank-delete"); }},
        {"bank-rename",
         [&] {
             select(2);
             banks()->getWrapper()->setParagraphText(2, "Renamed");
             run("bank-rename");
         }},
        {"preset-delete", [&] { select(2, 0); run("preset-delete"); }},
        {"preset-rename",
         [&] {
             select(2, 1);
             presets()->getWrapper()->setParagraphText(1, "Renamed");
             run("preset-rename", {{"paragraph-index", "1"}});
         }},
    };
    const std::string expected = "Unable to save application data item 'banks': cannot create the folder '" +
                                 folder + "/': Not a directory.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->messages.clear();
        c.act();
        EXPECT_EQ(recorder->take(), Texts{"error-store"});
        EXPECT_EQ(recorder->messages, Texts{expected});
        EXPECT_EQ(test::str(manager->getAttrString("shown-message")), expected);
        tick();
        EXPECT_EQ(bankTexts(), (Texts{"Session Bank", "Factory ROM", "A", "B"})) << "the lists show what is stored";
        select(2);
        EXPECT_EQ(presetTexts(), (Texts{"a0", "a1"}));
        EXPECT_EQ(stored(), "A: Corvel:a0 Corvel:a1 | B: Corvel:b");
    }
}

TEST_F(CPresetManagerTest, ConcurrentEditorsLoseNoBank) {
    constexpr int kEach = 10;
    openManager("param-registry=\"plugin.param-registry\"");
    // Another editor's thread, storing through the same store.
    std::thread other([] {
        for (int i = 0; i < kEach; ++i) {
            auto append = [](CByteBuffer& bytes, bool& changed) -> CError* {
                CPresetBankList banks;
                if (bytes.size() > 0) {
                    if (CError* error = banks.load(bytes)) return error;
                }
                banks.insertNew(banks.count())->setName("other");
                changed = true;
                return banks.save(bytes);
            };
            CError* error = getAppDataLocal()->modifyItem("banks", CAppData::kListTag, nullptr, append);
            EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        }
    });
    for (int i = 0; i < kEach; ++i) run("bank-add");
    other.join();
    tick();
    const std::string all = stored();
    std::size_t mine = 0;
    std::size_t theirs = 0;
    for (std::size_t at = all.find("defbankname:"); at != std::string::npos; at = all.find("defbankname:", at + 1)) ++mine;
    for (std::size_t at = all.find("other:"); at != std::string::npos; at = all.find("other:", at + 1)) ++theirs;
    EXPECT_EQ(mine, static_cast<std::size_t>(kEach));
    EXPECT_EQ(theirs, static_cast<std::size_t>(kEach));
    EXPECT_EQ(bankTexts().size(), static_cast<std::size_t>(2 + 2 * kEach)) << "the lists show every bank";
}

// A file's block by hand: u32 ID, u32 size, Adler-32 of the size bytes, zlib.
std::vector<unsigned char> inflateBlock(const std::string& path, const char* id) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(file.size(), 12u);
    if (file.size() < 12) return {};
    EXPECT_EQ(std::memcmp(file.data(), id, 4), 0);
    const std::uint32_t size = file[4] | file[5] << 8 | file[6] << 16 | static_cast<std::uint32_t>(file[7]) << 24;
    const std::uint32_t check = file[8] | file[9] << 8 | file[10] << 16 | static_cast<std::uint32_t>(file[11]) << 24;
    EXPECT_EQ(check, adler32(1, file.data() + 4, 4));
    std::vector<unsigned char> out(size);
    uLongf outSize = size;
    EXPECT_EQ(uncompress(out.data(), &outSize, file.data() + 12, static_cast<uLong>(file.size() - 12)), Z_OK);
    EXPECT_EQ(outSize, size);
    return out;
}

TEST_F(CPresetManagerTest, SavedFilesAreCompressedRecordsThatLoadBack) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:b", "Corvel:a"}}});
    openManager("param-registry=\"plugin.param-registry\"");
    const std::string folder = files.path() + "/";
    select(2, 1);
    run("perform-bank-save", {{"filename", "A.cbf"}, {"path", folder}});
    run("perform-preset-save", {{"filename", "a.cpf"}, {"path", folder}});
    EXPECT_TRUE(recorder->take().empty());

    const std::vector<unsigned char> bank = inflateBlock(folder + "A.cbf", "abnk");
    CMemoryReader bankReader(bank.data(), static_cast<std::int32_t>(bank.size()));
    CAudioPresetBank read;
    CError* error = read.load(bankReader);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_EQ(test::str(read.getName()), "A");
    ASSERT_EQ(read.getCount(), 2);
    EXPECT_EQ(test::str(read.getPreset(0)->getName()), "Corvel:b") << "bank order";

    const std::vector<unsigned char> preset = inflateBlock(folder + "a.cpf", "aprs");
    const std::vector<unsigned char> expected = [] {
        CWriteSeqBuffer out;
        CError* e = test::makePreset("Corvel:a").save(out);
        EXPECT_EQ(e, nullptr) << test::takeMessage(e);
        CByteBuffer bytes;
        out.moveToBuffer(bytes);
        return std::vector<unsigned char>(bytes.data(), bytes.data() + bytes.size());
    }();
    EXPECT_EQ(preset, expected);

    // Loaded back: the bank after the selected one, the preset after the selected one.
    run("perform-bank-load", {{"filename", "A.cbf"}, {"path", folder}});
    EXPECT_EQ(stored(), "A: Corvel:b Corvel:a | A: Corvel:b Corvel:a");
    tick();
    EXPECT_EQ(selected(banks()), 3);
    select(3, 0);
    run("perform-preset-load", {{"filename", "a.cpf"}, {"path", folder}});
    EXPECT_EQ(stored(), "A: Corvel:b Corvel:a | A: Corvel:b Corvel:a Corvel:a");
    EXPECT_TRUE(recorder->take().empty());
}

// Export goes through a rename, which would replace a file whatever its
// mode: a write-protected one is left alone and the user told.
TEST_F(CPresetManagerTest, ExportNeverReplacesAWriteProtectedFile) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:a"}}});
    openManager("param-registry=\"plugin.param-registry\"");
    const std::string folder = files.path() + "/";
    select(2, 0);
    struct Case {
        const char* event;
        const char* file;
        const char* command;
    };
    const Case cases[] = {{"perform-bank-save", "A.cbf", "error-bank-save"},
                          {"perform-preset-save", "a.cpf", "error-preset-save"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        const std::string path = folder + c.file;
        std::ofstream(path) << "keep me";
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        recorder->messages.clear();
        run(c.event, {{"filename", c.file}, {"path", folder}});
        EXPECT_EQ(recorder->take(), Texts{c.command});
        EXPECT_EQ(test::str(manager->getAttrString("shown-message")),
                  "Unable to write '" + path + "': Permission denied.");
        std::ifstream in(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "keep me");
        ::chmod(path.c_str(), 0644);
    }
}

TEST_F(CPresetManagerTest, ImportedFilesMustCarryThisRegistrysCategory) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {}}, {"B", {}}});
    openManager("param-registry=\"plugin.param-registry\" preset-id-compat=\"Older\"");
    const std::string folder = files.path() + "/";
    auto writeBank = [&](const char* name, const BankSpec& spec) {
        CWriteSeqBuffer record;
        CError* error = test::makeBank(spec).save(record);
        CByteBuffer bytes;
        record.moveToBuffer(bytes);
        CWriteSeqBuffer block;
        if (!error) error = block.writeCompressedData(bytes, CAudioPresetBank::kBlockId);
        CByteBuffer out;
        block.moveToBuffer(out);
        std::ofstream(folder + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), out.size());
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    };
    writeBank("compat.cbf", {"Old", {"Older:x", "Corvel:y"}});
    writeBank("foreign.cbf", {"Foreign", {"Corvel:y", "Other:z"}});
    std::ofstream(folder + "junk.cbf") << "not a bank";

    struct Case {
        std::int32_t bank;
        const char* file;
        const char* stored;
        const char* command;
    };
    const Case cases[] = {
        {0, "compat.cbf", "Old: Corvel:x Corvel:y | A: | B:", ""},
        {3, "compat.cbf", "Old: Corvel:x Corvel:y | A: | Old: Corvel:x Corvel:y | B:", ""},
        {1, "foreign.cbf", "Old: Corvel:x Corvel:y | A: | Old: Corvel:x Corvel:y | B:", "error-bank-load"},
        {1, "junk.cbf", "Old: Corvel:x Corvel:y | A: | Old: Corvel:x Corvel:y | B:", "error-bank-load"},
        {1, "missing.cbf", "Old: Corvel:x Corvel:y | A: | Old: Corvel:x Corvel:y | B:", "error-bank-load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        select(c.bank);
        run("perform-bank-load", {{"filename", c.file}, {"path", folder}});
        EXPECT_EQ(stored(), c.stored);
        EXPECT_EQ(recorder->take(), c.command[0] ? Texts{c.command} : Texts{});
        tick();
    }
    run("perform-bank-load", {{"filename", ""}, {"path", folder}});
    EXPECT_TRUE(recorder->take().empty()) << "a cancelled dialog";
}

TEST_F(CPresetManagerTest, SessionAndFactoryFilesAreWrittenWhenTheAudioSideAnswers) {
    openManager("param-registry=\"plugin.param-registry\"");
    const std::string folder = files.path() + "/";
    select(1, 4);
    run("perform-bank-save", {{"filename", "f.cbf"}, {"path", folder}});
    run("perform-preset-save", {{"filename", "f4.cpf"}, {"path", folder}});
    EXPECT_EQ(wire(), (test::Lines{"request-bank 0 1", "request-preset 1 1 4 -1"}));
    EXPECT_FALSE(std::ifstream(folder + "f.cbf").good());
    tick();
    EXPECT_EQ(inflateBlock(folder + "f.cbf", "abnk").empty(), false);
    const std::vector<unsigned char> preset = inflateBlock(folder + "f4.cpf", "aprs");
    CMemoryReader reader(preset.data(), static_cast<std::int32_t>(preset.size()));
    CAudioPreset read;
    ASSERT_EQ(read.load(reader), nullptr);
    EXPECT_EQ(test::str(read.getName()), "Corvel:F4");

    run("perform-preset-save", {{"filename", "x.cpf"}, {"path", folder + "no-such-folder/"}});
    tick();
    EXPECT_EQ(recorder->take(), Texts{"error-preset-save"});
}

TEST_F(CPresetManagerTest, TheFileCommandsAskTheDialogForTheirFiles) {
    test::storeBanks(getAppDataLocal(), "banks", {{"Drums/Kit", {"Corvel:Snare?"}}});
    openManager("param-registry=\"plugin.param-registry\" filename-prefix=\"My \"");
    test::CQuietDesktop desktop;
    ASSERT_EQ(editor->setAttrPointer("WindowSystemPtr", &desktop, true), nullptr);
    select(2, 0);
    struct Case {
        const char* event;
        const char* dialog;
    };
    const Case cases[] = {
        {"bank-load", "0|.||cbf=Compressed bank files |on-bank-load|defpath-bank"},
        {"bank-save", "1|.|My Drums Kit.cbf|cbf=Compressed bank files |on-bank-save|defpath-bank"},
        {"preset-load", "0|.||cpf=Compressed preset files |on-preset-load|defpath-preset"},
        {"preset-save", "1|.|My Snare.cpf|cpf=Compressed preset files |on-preset-save|defpath-preset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        run(c.event);
        EXPECT_EQ(test::takeLastDialog(), c.dialog);
    }
    ASSERT_EQ(editor->setAttrPointer("WindowSystemPtr", nullptr, true), nullptr);
}

// The file commands as the user meets them: the desktop's dialog program
// (a stub on PATH) answers, the answer comes back through the loop, and the
// file is written or read.
TEST_F(CPresetManagerTest, TheDialogsAnswerReachesTheFileCommands) {
    test::storeBanks(getAppDataLocal(), "banks", {{"A", {"Corvel:b", "Corvel:a"}}});
    openManager("param-registry=\"plugin.param-registry\"");
    test::DialogRoundTrip dialogs([this](const char* command) { run(command); }, [this] { tick(); });
    ASSERT_EQ(editor->setAttrPointer("WindowSystemPtr", &dialogs.desktop, true), nullptr);
    const std::string folder = files.path() + "/";
    auto settle = [&] { dialogs.settle(); };
    auto viaDialog = [&](const char* command, const std::string& answer, int status = 0) {
        return dialogs.viaDialog(command, answer, status);
    };
    const auto has = &test::DialogRoundTrip::has;

    select(2, 1);
    Texts args = viaDialog("bank-save", folder + "Saved.cbf\n");
    EXPECT_TRUE(has(args, "--save") && has(args, "--filename=A.cbf")) << ::testing::PrintToString(args);
    args = viaDialog("preset-save", folder + "one.cpf\n");
    EXPECT_TRUE(has(args, "--filename=a.cpf")) << ::testing::PrintToString(args);
    CAudioPresetBank saved;
    const std::vector<unsigned char> bank = inflateBlock(folder + "Saved.cbf", "abnk");
    CMemoryReader bankReader(bank.data(), static_cast<std::int32_t>(bank.size()));
    CError* error = saved.load(bankReader);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_EQ(test::str(saved.getName()), "A");
    EXPECT_EQ(saved.getCount(), 2);
    CAudioPreset preset;
    const std::vector<unsigned char> presetBytes = inflateBlock(folder + "one.cpf", "aprs");
    CMemoryReader presetReader(presetBytes.data(), static_cast<std::int32_t>(presetBytes.size()));
    error = preset.load(presetReader);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_EQ(test::str(preset.getName()), "Corvel:a");

    // Cancelled dialogs change nothing, on disk or in the store.
    args = viaDialog("bank-load", "", 1);
    EXPECT_TRUE(has(args, "--filename=" + folder)) << "opens where the bank was saved: " << ::testing::PrintToString(args);
    viaDialog("preset-save", "", 1);
    viaDialog("bank-save", "", 1);
    EXPECT_EQ(stored(), "A: Corvel:b Corvel:a");
    const auto entries = std::distance(std::filesystem::directory_iterator(files.path()), {});
    EXPECT_EQ(entries, 2) << "no file but the two saved";

    // Loaded back: the bank after the selected one, then the preset into it.
    viaDialog("bank-load", folder + "Saved.cbf\n");
    EXPECT_EQ(stored(), "A: Corvel:b Corvel:a | A: Corvel:b Corvel:a");
    settle();
    select(3, 1);
    viaDialog("preset-load", folder + "one.cpf\n");
    EXPECT_EQ(stored(), "A: Corvel:b Corvel:a | A: Corvel:b Corvel:a Corvel:a");
    EXPECT_TRUE(recorder->take().empty()) << "no failure command ran";
    {
        CFileDialogState& state = CFileDialog::state();
        CMutexGuard guard(&state.mutex);
        EXPECT_EQ(state.requests.count(), 0) << "every dialog closed";
    }
    ASSERT_EQ(editor->setAttrPointer("WindowSystemPtr", nullptr, true), nullptr);
}

TEST_F(CPresetManagerTest, ProposedFileNamesAreSafe) {
    struct Case {
        const char* text;
        const char* name;
    };
    const std::string longName(300, 'x');
    const Case cases[] = {
        {"Drums", "Drums.cbf"},
        {"Drums.CBF", "Drums.cbf"},
        {"a/b\\c|d*e\"f<g>h?i", "a b c d e f g h i.cbf"},
        {"  \ttab\x01 ", "tab.cbf"},
        {"..", "defbankname.cbf"},
        {"", "defbankname.cbf"},
        {"/", "defbankname.cbf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(test::str(CPresetManager::proposedFileName(c.text, "defbankname", "cbf")), c.name);
    }
    const std::string cut = test::str(CPresetManager::proposedFileName(longName.c_str(), "d", "cpf"));
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".cpf");
    CString wide;
    for (int i = 0; i < 200; ++i) wide.appendCodePoint(0x00E9);
    CByteBuffer utf8;
    CPresetManager::proposedFileName(wide, "d", "cpf").toUTF8(utf8);
    const std::int32_t bytes = utf8.size() - 1;  // without the terminator
    EXPECT_LE(bytes, 255);
    EXPECT_EQ((bytes - 4) % 2, 0) << "two-byte characters are never split";
    EXPECT_GT(bytes, 248);
}

}  // namespace
}  // namespace qor
