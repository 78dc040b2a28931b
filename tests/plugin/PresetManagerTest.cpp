// The preset manager window of the product's editor: opened from the main
// window, its deletes ask first, a default it stores reaches the audio side
// of the next instance through the plug-in control, and its Import and
// Export buttons go through the desktop's file dialog program.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/Application.h"
#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/StubProgramSupport.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorHeadlessSupport.h"
#include "ProductEditorSupport.h"
#include "Platform/WindowSystem.h"
#include "UI/CParamBridge.h"
#include "UI/CPresetBankList.h"
#include "UI/CPresetManager.h"
#include "UI/CTextWrapper.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CUIParamValues.h"
#include "UI/Controls/CTextView.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

// The manager in one of the windows the main window has open.
CPresetManager* managerOf(CView* main) {
    for (std::int32_t i = 0; main && i < main->getChildCount(); ++i) {
        if (auto* m = dynamic_cast<CPresetManager*>(main->getChild(i)->findObject(CString(".manager")))) return m;
    }
    return nullptr;
}

class PresetManager : public test::CProductEditorFixture {
protected:
    // The editor and its instance gone, as a host closes them.
    void close() {
        editor->removed();
        editor->release();
        editor = nullptr;
        wrapper->setComponentHandler(nullptr);
        wrapper->terminate();
        wrapper->release();
        wrapper = nullptr;
        hostWindow.close();
    }
    // Opens the window the way the Presets button does; the manager in it.
    CPresetManager* togglePresetManager() {
        CView* main = view("main-window");
        if (!main) return nullptr;
        CAttrMap args;
        args.setText("popup-tag", CString("preset-manager-window"));
        CError* error = main->runEvent("popup-toggle", args);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        run(200ms);
        return managerOf(main);
    }
    // The editor opened and the manager's window opened in it.
    void openManager() {
        ASSERT_NO_FATAL_FAILURE(openAtScaleOne());
        manager = togglePresetManager();
        ASSERT_NE(manager, nullptr) << faults();
    }
    // Activates the factory bank's presets in turn until "thresh" on the
    // audio side differs from `thresh`; the index of that preset, -1 when
    // none does.
    std::int32_t activateFactoryPresetAwayFrom(double thresh) {
        select(manager->getBankList(), 1);
        const auto count = static_cast<std::int32_t>(texts(manager->getPresetList()).size());
        for (std::int32_t i = 0; i < count; ++i) {
            select(manager->getPresetList(), i);
            click(manager, "presets.buttons.activate");
            run(200ms);
            if (audio("thresh") != thresh) return i;
        }
        return -1;
    }
    void click(CPresetManager* m, const char* path) {
        auto* button = dynamic_cast<CView*>(m->findObject(CString((std::string(".") + path).c_str())));
        ASSERT_NE(button, nullptr) << path;
        CAttrMap press;
        ASSERT_EQ(button->runEvent("mouse-press", press), nullptr);
        CAttrMap release;
        CError* error = button->runEvent("mouse-release", release);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        run(150ms);
    }
    bool shown(CPresetManager* m, const char* path) {
        auto* v = dynamic_cast<CView*>(m->findObject(CString((std::string(".") + path).c_str())));
        return v && !v->getAttrBool("is-hidden");
    }
    static std::vector<std::string> texts(CTextView* list) {
        std::vector<std::string> out;
        for (const CTextWrapper::Paragraph* p : list->getWrapper()->paragraphs) out.emplace_back(p->text.c_str());
        return out;
    }
    void select(CTextView* list, std::int32_t paragraph) {
        ASSERT_NE(list, nullptr);
        list->selectParagraph(paragraph);
        ASSERT_EQ(list->emitEvent("selected-paragraph-changed", false), nullptr);
        run(100ms);
    }
    // The banks in the product's store, as every editor reads them.
    static std::int32_t storedBanks() {
        CByteBuffer bytes;
        getAppDataLocal()->loadItem("shared-banks", bytes, CAppData::kListTag, true);
        CPresetBankList banks;
        if (bytes.size() == 0) return 0;
        CError* error = banks.load(bytes);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        return banks.count();
    }
    // Runs the host loop until `done` holds, at most five seconds.
    bool runUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            run(20ms);
        }
        return true;
    }
    // Clicks a file button of the manager with the stub dialog answering
    // `answer` (and `status`); the dialog's arguments, empty when none ran.
    std::vector<std::string> viaDialog(CPresetManager* m, const char* button, const std::string& answer,
                                       int status = 0) {
        dialog.setAnswer(answer, status);
        const int before = dialog.runCount();
        click(m, button);
        if (!runUntil([&] { return dialog.runCount() > before; })) return {};
        std::vector<std::string> args = dialog.waitForRun(before);
        // The answer is read once the program has ended.
        run(300ms);
        return args;
    }
    static bool has(const std::vector<std::string>& args, const std::string& arg) {
        for (const std::string& a : args) {
            if (a == arg) return true;
        }
        return false;
    }
    static std::uintmax_t fileSize(const std::string& path) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        return error ? 0 : size;
    }
    std::string message(CPresetManager* m) {
        CObject* caption = m->findObject(CString(".message"));
        return caption ? caption->getAttrString("title").c_str() : "?";
    }

    test::StubProgram dialog{"zenity"};
    CPresetManager* manager = nullptr;
};

TEST_F(PresetManager, OpensFromTheMainWindowWithItsListsAndButtons) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openManager());
    CPresetManager* m = manager;
    ASSERT_NE(m->getBankList(), nullptr);
    ASSERT_NE(m->getPresetList(), nullptr);
    EXPECT_NE(m->getRegistryListenerId(), -1) << "listens to the product's registry";
    EXPECT_EQ(texts(m->getBankList()).at(0), "Session Bank");
    EXPECT_EQ(texts(m->getBankList()).at(1), "Factory ROM");
    select(m->getBankList(), 1);
    EXPECT_FALSE(texts(m->getPresetList()).empty()) << "the factory bank's presets";
    EXPECT_FALSE(shown(m, "confirm-bank"));
    EXPECT_FALSE(shown(m, "confirm-preset"));
    // Every button fits its row, side by side.
    for (const char* row : {"banks.buttons", "presets.buttons"}) {
        auto* r = dynamic_cast<CView*>(m->findObject(CString((std::string(".") + row).c_str())));
        ASSERT_NE(r, nullptr);
        const CViewRect& area = r->getLastTotalRect();
        double right = area.x;
        for (std::int32_t i = 0; i < r->getChildCount(); ++i) {
            auto* b = dynamic_cast<CView*>(r->getChild(i));
            if (!b) continue;
            SCOPED_TRACE(b->getFullName().c_str());
            const CViewRect& box = b->getLastTotalRect();
            EXPECT_GT(box.w, 0);
            EXPECT_GE(box.x, right);
            EXPECT_LE(box.x + box.w, area.x + area.w);
            right = box.x + box.w;
        }
    }
    // The same request again closes the window.
    const CString window = m->getParent()->getFullName();
    CAttrMap args;
    args.setText("popup-tag", CString("preset-manager-window"));
    ASSERT_EQ(view("main-window")->runEvent("popup-toggle", args), nullptr);
    run(300ms);
    EXPECT_EQ(editor->getUIRoot()->findObject(window), nullptr);
    EXPECT_EQ(faults(), "");
}

// A delete button only asks; Cancel keeps the stored bank or preset, the
// confirm's Delete removes it.
TEST_F(PresetManager, DeletesAskFirstAndCancelKeepsTheStore) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openManager());
    CPresetManager* m = manager;
    click(m, "banks.buttons.add");
    ASSERT_EQ(storedBanks(), 1);
    select(m->getBankList(), 2);
    click(m, "presets.buttons.add");
    ASSERT_EQ(m->getSharedBanks().get(0)->getCount(), 1);

    struct Case {
        const char* button;
        const char* confirm;
    };
    for (const Case& c : {Case{"presets.buttons.delete", "confirm-preset"}, Case{"banks.buttons.delete", "confirm-bank"}}) {
        SCOPED_TRACE(c.button);
        select(m->getBankList(), 2);
        select(m->getPresetList(), 0);
        click(m, c.button);
        EXPECT_TRUE(shown(m, c.confirm));
        EXPECT_EQ(storedBanks(), 1);
        ASSERT_EQ(m->getSharedBanks().count(), 1);
        EXPECT_EQ(m->getSharedBanks().get(0)->getCount(), 1) << "nothing deleted by the button alone";
        click(m, (std::string(c.confirm) + ".no").c_str());
        EXPECT_FALSE(shown(m, c.confirm));
        EXPECT_EQ(storedBanks(), 1);
        EXPECT_EQ(m->getSharedBanks().get(0)->getCount(), 1) << "cancel keeps it";
    }

    click(m, "presets.buttons.delete");
    click(m, "confirm-preset.yes");
    EXPECT_FALSE(shown(m, "confirm-preset"));
    ASSERT_EQ(m->getSharedBanks().count(), 1);
    EXPECT_EQ(m->getSharedBanks().get(0)->getCount(), 0);
    select(m->getBankList(), 2);
    click(m, "banks.buttons.delete");
    click(m, "confirm-bank.yes");
    EXPECT_EQ(storedBanks(), 0);
    EXPECT_EQ(faults(), "");
}

// The manager stores the default in the store the plug-in control watches:
// the next instance starts from that preset, and its reset goes back to it.
TEST_F(PresetManager, AStoredDefaultReachesTheNextInstance) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openManager());
    CPresetManager* m = manager;
    const double builtIn = audio("thresh");
    // The factory preset whose threshold differs from the built-in one.
    ASSERT_GE(activateFactoryPresetAwayFrom(builtIn), 0) << "a factory preset with its own threshold";
    const double chosen = audio("thresh");
    click(m, "presets.buttons.set-default");
    run(300ms);
    CByteBuffer stored;
    getAppDataLocal()->loadItem("default-preset", stored, CAppData::kPresetTag, true);
    ASSERT_GT(stored.size(), 0u) << "stored in the product's local store";
    close();

    ASSERT_NO_FATAL_FAILURE(openManager());
    EXPECT_EQ(audio("thresh"), chosen) << "a new instance starts from the stored default";
    // Away from it through another factory preset, then back by a reset.
    ASSERT_GE(activateFactoryPresetAwayFrom(chosen), 0);
    ASSERT_NE(audio("thresh"), chosen);
    auto* control = ui("plugin-control");
    ASSERT_NE(control, nullptr);
    CAttrMap none;
    ASSERT_EQ(control->runEvent("on-reset", none), nullptr);
    run(300ms);
    EXPECT_EQ(audio("thresh"), chosen) << "the reset goes to the stored default";
    EXPECT_EQ(faults(), "");
}

// A file that cannot be read adds nothing and says so in the window.
TEST_F(PresetManager, AFailedImportSaysSoAndAddsNothing) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openManager());
    CPresetManager* m = manager;
    click(m, "banks.buttons.add");
    select(m->getBankList(), 2);
    {
        std::ofstream junk(prefsFolder + "/junk.cpf", std::ios::binary);
        junk << "not a preset";
    }
    struct Case {
        const char* event;
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"perform-bank-load", "missing.cbf", "The bank file could not be read"},
        {"perform-preset-load", "junk.cpf", "The preset file could not be read"},
        {"perform-preset-load", "missing.cpf", "The preset file could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + c.file);
        auto* message = m->findObject(CString(".message"));
        ASSERT_NE(message, nullptr);
        ASSERT_EQ(message->setAttribute("title", CString(""), true), nullptr);
        CAttrMap args;
        args.setText("filename", CString(c.file));
        args.setText("path", CString((prefsFolder + "/").c_str()));
        CError* error = m->runEvent(c.event, args);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        run(150ms);
        EXPECT_EQ(std::string(message->getAttrString("title").c_str()).rfind(c.message, 0), 0u)
            << message->getAttrString("title").c_str();
        EXPECT_EQ(m->getSharedBanks().count(), 1);
        EXPECT_EQ(m->getSharedBanks().get(0)->getCount(), 0);
    }
    EXPECT_EQ(faults(), "");
}

// A new bank opens an edit box on its name; the typed name is stored.
TEST_F(PresetManager, ANewBankIsNamedInItsEditBox) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openManager());
    CPresetManager* m = manager;
    click(m, "banks.buttons.add");
    run(200ms);
    auto* field = dynamic_cast<CTextView*>(m->findObject(CString(".banks.list.temp-editbox.readout")));
    ASSERT_NE(field, nullptr) << faults();
    EXPECT_EQ(std::string(field->getAttrString("title").c_str()), "New Bank");
    CAttrMap typed;
    typed.setText("text", CString("Drums"));
    typed.setInt("paragraph-index", 2);
    typed.setInt("is-cancelled", 0);
    ASSERT_EQ(field->emitEvent("editbox-text-changed", typed, false), nullptr);
    run(200ms);
    ASSERT_EQ(m->getSharedBanks().count(), 1);
    EXPECT_EQ(std::string(m->getSharedBanks().get(0)->getName().c_str()), "Drums");
    EXPECT_EQ(texts(m->getBankList()).at(2), "Drums");
    EXPECT_EQ(faults(), "");
}

// A name box takes a name, not a clipboard's worth of text.
TEST_F(PresetManager, NameBoxesTakeAtMost64Characters) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openManager());
    CPresetManager* m = manager;
    click(m, "banks.buttons.add");
    run(200ms);
    auto* field = dynamic_cast<CTextView*>(m->findObject(CString(".banks.list.temp-editbox.readout")));
    ASSERT_NE(field, nullptr) << faults();
    CTextWrapper* wrapper = field->getWrapper();
    ASSERT_NE(wrapper, nullptr);
    wrapper->pasteText(CString(std::string(5000, 'x').c_str()));
    EXPECT_EQ(wrapper->paragraphAt(0).text.length(), 64);
    EXPECT_EQ(faults(), "");
}

// Export writes the file the dialog names, Import brings it back: a
// preset into a bank of the user's, loading it sets its parameters, and a
// bank as a new bank with all its presets.
TEST_F(PresetManager, ExportAndImportGoThroughTheFileDialog) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openManager());
    CPresetManager* m = manager;
    const double builtIn = audio("thresh");
    const std::int32_t pick = activateFactoryPresetAwayFrom(builtIn);
    ASSERT_GE(pick, 0) << "a factory preset with its own threshold";
    const double chosen = audio("thresh");
    const std::vector<std::string> factory = texts(m->getPresetList());

    const std::string presetFile = dialog.folder + "/picked.cpf";
    const std::string bankFile = dialog.folder + "/factory.cbf";
    std::vector<std::string> args = viaDialog(m, "presets.buttons.save", presetFile + "\n");
    ASSERT_FALSE(args.empty()) << "no dialog ran\n" << faults();
    EXPECT_TRUE(has(args, "--save"));
    EXPECT_TRUE(has(args, "--file-filter=Compressed preset files | *.cpf"));
    ASSERT_TRUE(runUntil([&] { return fileSize(presetFile) > 0; })) << "the preset file is written";
    args = viaDialog(m, "banks.buttons.save", bankFile + "\n");
    EXPECT_TRUE(has(args, "--save"));
    EXPECT_TRUE(has(args, "--file-filter=Compressed bank files | *.cbf"));
    ASSERT_TRUE(runUntil([&] { return fileSize(bankFile) > 0; })) << "the bank file is written";

    // Back to the built-in settings, then the preset file into a new bank.
    CAttrMap none;
    ASSERT_EQ(ui("plugin-control")->runEvent("on-reset", none), nullptr);
    run(300ms);
    ASSERT_EQ(audio("thresh"), builtIn);
    click(m, "banks.buttons.add");
    select(m->getBankList(), 2);
    args = viaDialog(m, "presets.buttons.load", presetFile + "\n");
    EXPECT_FALSE(has(args, "--save"));
    ASSERT_EQ(m->getSharedBanks().get(0)->getCount(), 1) << message(m);
    EXPECT_EQ(texts(m->getPresetList()), std::vector<std::string>{factory.at(pick)});
    EXPECT_EQ(storedBanks(), 1);
    select(m->getPresetList(), 0);
    click(m, "presets.buttons.activate");
    run(200ms);
    EXPECT_EQ(audio("thresh"), chosen) << "the imported preset loads";

    args = viaDialog(m, "banks.buttons.load", bankFile + "\n");
    ASSERT_EQ(m->getSharedBanks().count(), 2) << message(m);
    EXPECT_EQ(storedBanks(), 2);
    EXPECT_EQ(m->getSharedBanks().get(1)->getCount(), static_cast<std::int32_t>(factory.size()));
    select(m->getBankList(), 3);
    EXPECT_EQ(texts(m->getPresetList()), factory);
    EXPECT_EQ(message(m), "");
    EXPECT_EQ(faults(), "");
}

// A cancelled dialog (no path, a failing status) leaves banks, presets and
// files as they were; a broken or foreign file is refused with a message.
TEST_F(PresetManager, CancelledOrBrokenFilesChangeNothing) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openManager());
    CPresetManager* m = manager;
    select(m->getBankList(), 1);
    select(m->getPresetList(), 0);
    const std::string presetFile = dialog.folder + "/good.cpf";
    ASSERT_FALSE(viaDialog(m, "presets.buttons.save", presetFile + "\n").empty());
    ASSERT_TRUE(runUntil([&] { return fileSize(presetFile) > 0; }));
    click(m, "banks.buttons.add");
    select(m->getBankList(), 2);
    {
        std::ifstream in(presetFile, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(dialog.folder + "/cut.cpf", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        std::ofstream(dialog.folder + "/junk.cbf", std::ios::binary) << "not a bank";
    }

    struct Case {
        const char* what;
        const char* button;
        std::string answer;
        int status;
        const char* message;  // the start of the window's message; empty: none
    } const cases[] = {
        {"cancelled import of a preset", "presets.buttons.load", "", 1, ""},
        {"cancelled import of a bank", "banks.buttons.load", "", 1, ""},
        {"cancelled export of a bank", "banks.buttons.save", "", 1, ""},
        {"cut preset file", "presets.buttons.load", dialog.folder + "/cut.cpf\n", 0,
         "The preset file could not be read"},
        {"not a bank file", "banks.buttons.load", dialog.folder + "/junk.cbf\n", 0,
         "The bank file could not be read"},
        {"a preset file as a bank", "banks.buttons.load", presetFile + "\n", 0, "The bank file could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(m->findObject(CString(".message"))->setAttribute("title", CString(""), true), nullptr);
        std::error_code ignored;
        const auto filesBefore = std::distance(std::filesystem::directory_iterator(dialog.folder, ignored),
                                               std::filesystem::directory_iterator());
        ASSERT_FALSE(viaDialog(m, c.button, c.answer, c.status).empty()) << "no dialog ran";
        if (*c.message == 0) {
            EXPECT_EQ(message(m), "");
        } else {
            EXPECT_EQ(message(m).rfind(c.message, 0), 0u) << message(m);
        }
        ASSERT_EQ(m->getSharedBanks().count(), 1);
        EXPECT_EQ(m->getSharedBanks().get(0)->getCount(), 0);
        EXPECT_EQ(storedBanks(), 1);
        // The stub records each run in its folder: one more file, no other.
        const auto filesAfter = std::distance(std::filesystem::directory_iterator(dialog.folder, ignored),
                                              std::filesystem::directory_iterator());
        EXPECT_EQ(filesAfter, filesBefore + 1);
    }
    EXPECT_EQ(faults(), "");
}

// The manager drawn on the headless desktop: which bank and which preset are
// picked shows in each list.
class PresetManagerLook : public test::CHeadlessEditorFixture {
protected:
    void pick(CTextView* list, std::int32_t paragraph) {
        list->selectParagraph(paragraph);
        ASSERT_EQ(list->emitEvent("selected-paragraph-changed", false), nullptr);
        advance(100);
    }
    // The frame's pixel at the right end of a paragraph's row, past its text.
    std::uint32_t rowColour(CTextView* list, std::int32_t paragraph) const {
        const CViewRect& box = list->getArea()->totalRect;
        const CTextWrapper::Paragraph& p = list->getWrapper()->paragraphAt(paragraph);
        const auto x = static_cast<std::int32_t>(box.x + box.w - 3);
        const auto y = static_cast<std::int32_t>(box.y + p.top + p.height / 2);
        const std::uint8_t* px = &pixels()[(static_cast<std::size_t>(y) * width() + x) * 4];
        return (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
    }
};

TEST_F(PresetManagerLook, ThePickedBankAndPresetAreMarked) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    CPresetManager* m = togglePresetManager();
    ASSERT_NE(m, nullptr) << faults();
    ASSERT_NO_FATAL_FAILURE(pick(m->getBankList(), 1));
    ASSERT_NO_FATAL_FAILURE(pick(m->getPresetList(), 2));
    ASSERT_EQ(frameNewestWindow(), "");
    struct Case {
        const char* what;
        CTextView* list;
        std::int32_t picked;
        std::int32_t other;
    } const cases[] = {
        {"banks", m->getBankList(), 1, 0},
        {"presets", m->getPresetList(), 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.list->getWrapper()->selectedParagraph, c.picked);
        ASSERT_GT(c.list->getWrapper()->paragraphs.count, c.other);
        EXPECT_NE(rowColour(c.list, c.picked), rowColour(c.list, c.other)) << "the picked row is marked";
    }
    EXPECT_EQ(faults(), "");
}

// The editor opened over stored banks that were found damaged: the manager
// says why they are not shown as its window opens, each time while nothing
// new was stored in their place; the first change is still refused, and the
// damaged bytes stay where the message says. Each row is a new session.
class PresetManagerDamage : public test::CHeadlessEditorFixture {
protected:
    using Bytes = std::vector<unsigned char>;

    std::string message(CPresetManager* m) {
        CObject* caption = m->findObject(CString(".message"));
        return caption ? caption->getAttrString("title").c_str() : "?";
    }
    static std::string folder() { return getAppDataLocal()->getFolder(0).c_str(); }
    // The banks' files in the store folder and their bytes.
    static std::map<std::string, Bytes> files() {
        std::map<std::string, Bytes> out;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder(), ignored)) {
            if (entry.path().filename().string().rfind("shared-banks", 0) != 0) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            out[entry.path().filename()] = Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return out;
    }
    static void write(const std::string& name, const Bytes& bytes) {
        std::filesystem::create_directories(folder());
        std::ofstream out(folder() + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A stored bank list of one empty bank, as one block with `tag`.
    static Bytes banksBlock(std::uint32_t tag) {
        CPresetBankList banks;
        banks.insertNew(0)->setName("Mine");
        CByteBuffer payload;
        CError* error = banks.save(payload);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        CWriteSeqBuffer block;
        error = block.writeCompressedData(payload, tag);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        Bytes out(static_cast<std::size_t>(block.getSize()));
        block.copyTo(out.data());
        return out;
    }
};

TEST_F(PresetManagerDamage, TheReasonShowsAsTheWindowOpensUntilSomethingNewIsStored) {
    const std::string kept = "shared-banks.damaged-20260101-000000";
    struct Case {
        const char* what;
        const char* name;  // the file written before the session
        Bytes bytes;
        const char* keptAs;  // the kept file the window names, "*" any new one; null: nothing to tell
    };
    Bytes flipped = banksBlock(CAppData::kListTag);
    flipped[0] ^= 0x01;
    Bytes undecodable;
    {
        // A whole block with the right tag around bytes that are no list.
        CByteBuffer payload;
        payload.assign("not a list", 10);
        CWriteSeqBuffer block;
        CError* error = block.writeCompressedData(payload, CAppData::kListTag);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        undecodable.resize(static_cast<std::size_t>(block.getSize()));
        block.copyTo(undecodable.data());
    }
    // The log gathers every row: the one that must log nothing comes first.
    const Case cases[] = {
        {"a good store", "shared-banks", banksBlock(CAppData::kListTag), nullptr},
        {"tag byte flipped", "shared-banks", flipped, "*"},
        {"a valid block of another tag", "shared-banks", banksBlock(CAppData::kPresetTag), "*"},
        {"the list's tag, content that does not decode", "shared-banks", undecodable, "*"},
        {"kept aside by an earlier session", kept.c_str(), Bytes{1, 2, 3}, kept.c_str()},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        write(c.name, c.bytes);
        ASSERT_NO_FATAL_FAILURE(openHeadless());
        CPresetManager* m = togglePresetManager();
        ASSERT_NE(m, nullptr) << faults();
        const std::map<std::string, Bytes> after = files();
        if (!c.keptAs) {
            EXPECT_EQ(message(m), "");
            EXPECT_EQ(after, (std::map<std::string, Bytes>{{c.name, c.bytes}})) << "nothing moved";
            EXPECT_EQ(m->getSharedBanks().count(), 1);
            EXPECT_EQ(faults(), "");
            continue;
        }
        // The damaged bytes, whole, under the name the window gives.
        ASSERT_EQ(after.size(), 1u);
        const std::string keptAs = after.begin()->first;
        if (*c.keptAs == '*')
            EXPECT_EQ(keptAs.rfind("shared-banks.damaged-", 0), 0u) << keptAs;
        else
            EXPECT_EQ(keptAs, c.keptAs);
        EXPECT_EQ(after.begin()->second, c.bytes);
        const std::string told = "The stored file '" + folder() + "shared-banks' was damaged and has been kept as '" +
                                 folder() + keptAs + "'; what it held is not in use.";
        EXPECT_EQ(message(m), told);
        EXPECT_EQ(m->getSharedBanks().count(), 0);

        // Shown again at the next opening while it stands.
        EXPECT_EQ(togglePresetManager(), nullptr);
        m = togglePresetManager();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(message(m), told);
        // A change met the damage in this session first: refused once.
        if (*c.keptAs == '*') {
            EXPECT_EQ(send(m, "bank-add"), "");
            advance(100);
            EXPECT_EQ(message(m).rfind("Nothing was saved: the stored file '" + folder() + "shared-banks' was damaged", 0),
                      0u)
                << message(m);
            EXPECT_EQ(files(), after) << "nothing written";
        }
        EXPECT_EQ(send(m, "bank-add"), "");
        advance(100);
        EXPECT_EQ(m->getSharedBanks().count(), 1);
        EXPECT_EQ(togglePresetManager(), nullptr);
        m = togglePresetManager();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(message(m), "") << "a new store stands";
        const std::map<std::string, Bytes> stored = files();
        EXPECT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored.count("shared-banks"), 1u);
        EXPECT_EQ(stored.at(keptAs), c.bytes) << "the kept bytes survive";
    }
}

// Loading a preset is one step of the undo history that Undo takes back;
// stepping to another program switches to that program's own history
// (empty at first) and stepping back brings the first one back.
class PresetManagerUndo : public PresetManagerLook {
protected:
    CAudioInterfaceClient* client() { return dynamic_cast<CAudioInterfaceClient*>(ui("interface-client")); }
    std::int32_t position() { return client()->getUndoHistoryPos(); }
    std::string lastTitle() {
        const CStringList& titles = client()->getUndoHistory();
        const std::int32_t p = position();
        return p > 0 && p < titles.count() ? std::string(titles[p]->c_str()) : std::string();
    }
    // A click on a button: one of the main window's, or the manager's.
    void button(const std::string& path, CPresetManager* in = nullptr) {
        CObject* v = in ? in->findObject(CString(("." + path).c_str())) : view(path);
        ASSERT_NE(v, nullptr) << path;
        ASSERT_EQ(send(v, "mouse-press"), "");
        ASSERT_EQ(send(v, "mouse-release"), "");
        advance(300);
    }
};

TEST_F(PresetManagerUndo, LoadingAPresetIsOneUndoStepAndEachProgramKeepsItsOwnHistory) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    ASSERT_NE(client(), nullptr);
    CPresetManager* m = togglePresetManager();
    ASSERT_NE(m, nullptr) << faults();
    // A bank of the user's holding the settings as they are now.
    ASSERT_NO_FATAL_FAILURE(button("banks.buttons.add", m));
    ASSERT_NO_FATAL_FAILURE(pick(m->getBankList(), 2));
    ASSERT_NO_FATAL_FAILURE(button("presets.buttons.add", m));
    ASSERT_EQ(m->getSharedBanks().get(0)->getCount(), 1) << faults();
    const double storedThresh = audio("thresh");

    struct Case {
        const char* what;
        std::int32_t bank;    // the bank list's paragraph
        std::int32_t preset;  // the preset list's paragraph
        const char* title;    // of the step the load adds
    };
    const Case cases[] = {
        {"a factory preset", 1, 2, "ROM preset activate"},
        {"a preset of the user's", 2, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(setThreshAsOneUndoStep(0.15));
        const double changed = audio("thresh");
        ASSERT_NE(changed, storedThresh);
        const std::int32_t before = position();
        ASSERT_GT(before, 0);
        ASSERT_NO_FATAL_FAILURE(pick(m->getBankList(), c.bank));
        ASSERT_NO_FATAL_FAILURE(pick(m->getPresetList(), c.preset));
        ASSERT_NO_FATAL_FAILURE(button("presets.buttons.activate", m));
        const double loaded = audio("thresh");
        ASSERT_NE(loaded, changed) << "the preset has its own threshold";
        EXPECT_EQ(position(), before + 1) << "one step, the history kept";
        if (*c.title) {
            EXPECT_EQ(lastTitle(), c.title);
        }
        ASSERT_NO_FATAL_FAILURE(button("main-window.top.history.button-undo"));
        EXPECT_EQ(audio("thresh"), changed) << "Undo takes the load back";
        EXPECT_EQ(position(), before);
        ASSERT_NO_FATAL_FAILURE(button("main-window.top.history.button-redo"));
        EXPECT_EQ(audio("thresh"), loaded);
    }

    // Another program has a history of its own; coming back restores this one.
    const std::int32_t kept = position();
    const double thresh = audio("thresh");
    ASSERT_NO_FATAL_FAILURE(button("main-window.top.preset.next"));
    EXPECT_EQ(position(), 0) << "the next program's own history";
    ASSERT_NO_FATAL_FAILURE(button("main-window.top.preset.prev"));
    EXPECT_EQ(position(), kept);
    EXPECT_EQ(audio("thresh"), thresh);
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
