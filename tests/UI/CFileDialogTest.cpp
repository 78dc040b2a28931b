#include "UI/CFileDialog.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AppDataTestSupport.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CByteBuffer.h"
#include "Core/CMutexGuard.h"
#include "Core/CWriteSeqBuffer.h"
#include "DesktopTestSupport.h"
#include "LayoutTestSupport.h"
#include "Platform/StubProgramSupport.h"
#include "ViewTreeTestSupport.h"

namespace qor {
namespace {

std::string utf8(const CString& text) {
    CByteBuffer bytes;
    text.toUTF8(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size() - 1));
}

// "test:answers": keeps the arguments of every answer it hears, as texts.
class CAnswerRecorder : public CObject {
public:
    static CObject* create() { return new CAnswerRecorder; }
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER_ARGS(table, "answer", CAnswerRecorder, onAnswer);
    }
    CError* onAnswer(CAttrMap& args) {
        std::map<std::string, std::string> texts;
        for (auto& node : args) {
            const std::string key = utf8(node.key);
            // The router's own keys.
            if (key == "sender" || key == "event-name" || key.rfind("listener", 0) == 0) continue;
            texts[key] = utf8(node.value.getString());
        }
        answers.push_back(texts);
        return nullptr;
    }
    std::vector<std::map<std::string, std::string>> answers;
};

const char* kDialogDocument =
    "<document><test:group name=\"ui\"><ui:window-shared-data name=\"window-shared-data\"/>"
    "<test:palette name=\"palette\"/><test:answers name=\"ears\"/></test:group>"
    "<test:view name=\"win\" is-root-view=\"true\"><test:view name=\"v\"/></test:view></document>";

bool registerRecorder() {
    static std::once_flag once;
    std::call_once(once, [] {
        test::registerCreator("test:answers", &CAnswerRecorder::create, &CAnswerRecorder::initHandlerTable);
    });
    return true;
}

class CFileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tree.loadText(), "");
        view = tree.view("win.v");
        ASSERT_NE(view, nullptr);
        ears = dynamic_cast<CAnswerRecorder*>(tree.root->findObject("ui.ears"));
        ASSERT_NE(ears, nullptr);
        ears->listenObject(view->getFullName(), "chosen", "answer");
    }
    void TearDown() override { test::forgetFileDialogRequests(); }

    CFileDialogSettings settings(std::int32_t mode) {
        CFileDialogSettings s;
        s.mode = mode;
        s.eventName = "chosen";
        s.eventArgs.setString("what", "preset");
        return s;
    }
    // Shows the dialog with the stub answering `output` and `status`; the
    // stub's argument vector of this run.
    std::vector<std::string> run(const CFileDialogSettings& s, const std::string& output, int status = 0) {
        stub.setAnswer(output, status);
        const int before = stub.runCount();
        CError* error = CFileDialog::show(view, s);
        EXPECT_EQ(error, nullptr) << CError::getText(error).c_str();
        CError::destroy(error);
        EXPECT_TRUE(pump());
        return stub.runCount() > before ? stub.waitForRun(before) : std::vector<std::string>{};
    }
    std::int32_t filedRequests() {
        CFileDialogState& state = CFileDialog::state();
        CMutexGuard guard(&state.mutex);
        return state.requests.count();
    }

    // Runs the deferred steps and the dialogs, then hands the posted answer
    // events to their listeners.
    bool pump() {
        const bool done = system.pump();
        pthread_t thread{};
        CObjectEventBridge* bridge = nullptr;
        if (tree.root->getEventThreadOwner(&thread, &bridge)) {
            if (auto* queued = dynamic_cast<CQueuedEventBridge*>(bridge)) queued->pumpAll();
        }
        return done;
    }

    const bool registered = registerRecorder();
    test::CScopedAppData appData;
    test::StubProgram stub{"zenity"};
    test::CDesktopWindowSystem system;
    test::CViewTree tree{kDialogDocument, &system};
    test::CTestView* view = nullptr;
    CAnswerRecorder* ears = nullptr;
    test::CLogCapture log;
};

TEST_F(CFileDialogTest, EveryModeAsksTheDialogProgram) {
    struct Case {
        const char* name;
        std::int32_t mode;
        bool multiple;
        const char* fileName;
        std::vector<std::string> zenity;
        std::vector<std::string> kdialog;
    };
    const Case cases[] = {
        {"open", 0, false, "",
         {"zenity", "--file-selection", "--file-filter=Bank files | *.cbf", "--file-filter=Presets | *.cpf"},
         {"kdialog", "--getopenfilename", ".", "*.cbf|Bank files\n*.cpf|Presets"}},
        {"open several", 0, true, "",
         {"zenity", "--file-selection", "--multiple", "--separator=\n", "--file-filter=Bank files | *.cbf",
          "--file-filter=Presets | *.cpf"},
         {"kdialog", "--multiple", "--separate-output", "--getopenfilename", ".", "*.cbf|Bank files\n*.cpf|Presets"}},
        {"save, forbidden characters blanked", 1, false, "a|b?c",
         {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--filename=a b c",
          "--file-filter=Bank files | *.cbf", "--file-filter=Presets | *.cpf"},
         {"kdialog", "--getsavefilename", "a b c", "*.cbf|Bank files\n*.cpf|Presets"}},
        {"folder", 2, false, "",
         {"zenity", "--file-selection", "--directory"},
         {"kdialog", "--getexistingdirectory", "."}},
    };
    for (const char* program : {"zenity", "kdialog"}) {
        test::StubProgram only(program);
        // Only the stub's folder, so the other program is never found.
        setenv("PATH", only.folder.c_str(), 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(program) + ": " + c.name);
            CFileDialogSettings s = settings(c.mode);
            s.allowMultiple = c.multiple;
            s.fileName = c.fileName;
            s.fileTypes.findOrInsert("cpf")->value = "Presets";
            s.fileTypes.findOrInsert("cbf")->value = "Bank files";
            only.setAnswer("", 1);
            const int before = only.runCount();
            ASSERT_EQ(CFileDialog::show(view, s), nullptr);
            ASSERT_TRUE(pump());
            const std::vector<std::string> args = only.waitForRun(before);
            // The stub reads a multi-line argument as several lines.
            std::vector<std::string> expected;
            for (const std::string& a : std::string(program) == "zenity" ? c.zenity : c.kdialog) {
                std::size_t start = 0;
                for (std::size_t nl; (nl = a.find('\n', start)) != std::string::npos; start = nl + 1) {
                    expected.push_back(a.substr(start, nl - start));
                }
                expected.push_back(a.substr(start));
            }
            EXPECT_EQ(args, expected);
        }
    }
    EXPECT_TRUE(ears->answers.empty()) << "every dialog was cancelled";
    EXPECT_EQ(filedRequests(), 0);
}

TEST_F(CFileDialogTest, AnswersArriveAsTheEventsArguments) {
    const std::string note = "\xF0\x9F\x8E\xB5 \xC3\xBCn\xC3\xAF";  // a non-BMP character and Latin-1 ones
    struct Case {
        const char* name;
        std::int32_t mode;
        bool multiple;
        std::string output;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {"one file", 0, false, "/a/b/one.csv\n", {{"path", "/a/b/"}, {"filename", "one.csv"}}},
        {"several files", 0, true, "/a/b/one.csv\n/a/b/two.csv\n",
         {{"path", "/a/b/"}, {"0", "one.csv"}, {"1", "two.csv"}, {"count", "2"}}},
        {"one of several", 0, true, "/a/b/one.csv\n", {{"path", "/a/b/"}, {"0", "one.csv"}, {"count", "1"}}},
        {"a file at the top", 0, true, "/one.csv\n", {{"path", "/"}, {"0", "one.csv"}, {"count", "1"}}},
        {"save without extension", 1, false, "/x/y/My Preset\n", {{"path", "/x/y/"}, {"filename", "My Preset.cpf"}}},
        {"save with any extension", 1, false, "/x/y/Old.CPF\n", {{"path", "/x/y/"}, {"filename", "Old.CPF"}}},
        {"folder", 2, false, "/a/b\n", {{"path", "/a/b"}, {"filename", ""}}},
        {"UTF-8 both ways", 1, false, "/x/" + note + "/" + note + ".cpf\n",
         {{"path", "/x/" + note + "/"}, {"filename", note + ".cpf"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ears->answers.clear();
        CFileDialogSettings s = settings(c.mode);
        s.allowMultiple = c.multiple;
        s.fileTypes.findOrInsert("cpf")->value = "Presets";
        run(s, c.output);
        ASSERT_EQ(ears->answers.size(), 1u);
        std::map<std::string, std::string> expected = c.expected;
        expected["what"] = "preset";
        EXPECT_EQ(ears->answers[0], expected);
        EXPECT_EQ(filedRequests(), 0) << "closed one turn after the answer";
    }
}

TEST_F(CFileDialogTest, CancelsAndBadOutputSendNothingAndCloseTheRequest) {
    struct Case {
        const char* name;
        std::string output;
        int status;
        const char* logged;  // null: nothing
    };
    const Case cases[] = {
        {"cancelled", "", 1, nullptr},
        {"closed with output", "/a/b.cpf\n", 5, nullptr},
        {"accepted without a name", "", 0, nullptr},
        {"a control character", "/a/b\x01.cpf\n", 0, "control character"},
        {"a carriage return", "/a/b.cpf\r\n", 0, "control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        run(settings(0), c.output, c.status);
        EXPECT_TRUE(ears->answers.empty());
        EXPECT_EQ(filedRequests(), 0);
        if (c.logged) {
            EXPECT_EQ(log.countContaining(c.logged), 1);
        }
    }
}

TEST_F(CFileDialogTest, TheChosenFolderIsRememberedInTheStoreItsNamePicks) {
    test::StubProgram place("unused");  // a real folder to come back to
    const std::string folder = place.folder;
    struct Case {
        const char* item;
        CAppData* store;
        const char* storedAs;
    };
    const Case cases[] = {
        {"dialog-folder", getAppDataLocal(), "dialog-folder"},
        {"/dialog-folder", getAppDataGlobal(), "dialog-folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        CFileDialogSettings s = settings(1);
        s.folderItemName = c.item;
        s.fileName = "Name";
        const std::vector<std::string> first = run(s, folder + "/x.cpf\n");
        EXPECT_EQ(first.at(4), "--filename=Name") << "nothing remembered yet: the dialog's own start";
        CByteBuffer bytes;
        c.store->loadItem(c.storedAs, bytes, CAppData::kDataTag, true);
        EXPECT_GT(bytes.size(), 0);
        if (c.store == getAppDataLocal()) {
            CByteBuffer none;
            getAppDataGlobal()->loadItem("dialog-folder", none, CAppData::kDataTag, true);
            EXPECT_EQ(none.size(), 0) << "the local name stays local";
        }
        const std::vector<std::string> second = run(s, "", 1);
        EXPECT_EQ(second.at(4), "--filename=" + folder + "/Name");
    }
}

TEST_F(CFileDialogTest, AnUnreadableRememberedFolderIsIgnored) {
    CWriteSeqBuffer missing;
    ASSERT_EQ(missing.writeString("/no/such/folder/anywhere"), nullptr);
    CByteBuffer missingBytes;
    missing.moveToBuffer(missingBytes);
    CByteBuffer garbage;
    garbage.assign("\xFF\xFF\xFF\xFF", 4);  // a string length far past the bytes
    for (const CByteBuffer* bytes : {&missingBytes, &garbage}) {
        SCOPED_TRACE(bytes == &garbage ? "unreadable item" : "missing folder");
        ASSERT_EQ(getAppDataLocal()->saveItem("dialog-folder", *bytes, nullptr, CAppData::kDataTag), nullptr);
        CFileDialogSettings s = settings(2);
        s.folderItemName = "dialog-folder";
        log.lines.clear();
        const std::vector<std::string> args = run(s, "", 1);
        EXPECT_EQ(args, (std::vector<std::string>{"zenity", "--file-selection", "--directory"}))
            << "the dialog still opens, where it likes";
        EXPECT_FALSE(log.lines.empty());
    }
}

TEST_F(CFileDialogTest, AnInvalidModeFailsOnceAndIsDropped) {
    ASSERT_EQ(CFileDialog::show(view, settings(7)), nullptr) << "the mode is looked at when the dialog is due";
    log.lines.clear();
    EXPECT_TRUE(pump());
    EXPECT_EQ(log.countContaining("Invalid file dialog mode."), 1);
    EXPECT_EQ(filedRequests(), 0);
    EXPECT_EQ(stub.runCount(), 0);
    // Ids no longer filed are ignored by the deferred steps.
    EXPECT_EQ(CFileDialog::handleEvent(CFileDialog::state(), 123456), nullptr);
    CFileDialog::closeRequest(CFileDialog::state(), 123456);
    EXPECT_EQ(CFileDialog::getRequest(CFileDialog::state(), 123456).relay, nullptr);
}

TEST_F(CFileDialogTest, WithoutADialogProgramTheViewShowsAnError) {
    test::StubProgram empty("neither");
    setenv("PATH", empty.folder.c_str(), 1);
    ASSERT_EQ(CFileDialog::show(view, settings(0)), nullptr);
    EXPECT_EQ(view->toggles, 1) << "the error popup";
    EXPECT_EQ(filedRequests(), 0);
    EXPECT_TRUE(pump());
    EXPECT_TRUE(ears->answers.empty());
}

}  // namespace
}  // namespace qor
