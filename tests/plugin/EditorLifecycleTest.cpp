// The product's editor over its life: attached and removed again and again
// it leaves nothing behind and writes no palette cache unless a colour was
// edited; a change made on the audio side shows with the next frame.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "Platform/X11/XClientTestSupport.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "SanitizedBuild.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CReadOutAlt.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class EditorLifecycle : public test::CProductEditorFixture {
protected:
    CWindowRenderer* renderer() const {
        return editor ? dynamic_cast<CWindowRenderer*>(editor->getWindowRenderer()) : nullptr;
    }
    // Pumps the host loop until the window has drawn `frames` more frames;
    // false when that takes longer than a second (it draws only what changed).
    bool runFrames(std::int32_t frames) {
        CWindowRenderer* window = renderer();
        if (!window) return false;
        const std::int32_t target = window->paintCount + frames;
        const auto deadline = Clock::now() + 1s;
        while (window->paintCount < target) {
            if (Clock::now() > deadline) return false;
            run(1ms);
        }
        return true;
    }
    void open() {
        ASSERT_EQ(attach(), Steinberg::kResultOk) << faults();
        ASSERT_TRUE(runFrames(1)) << "no first frame\n" << faults();
    }
    void close() {
        ASSERT_EQ(editor->removed(), Steinberg::kResultOk);
        EXPECT_EQ(editor->getUIRoot(), nullptr);
        hostWindow.close();
    }
    // The user's palette cache file, empty when there is none.
    std::string cacheFile() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(prefsFolder, error)) {
            if (entry.path().filename().string().find(CDynamicPalette::kCacheItem) != std::string::npos)
                return entry.path().string();
        }
        return {};
    }
    // The host's id of the parameter titled `title`.
    Steinberg::Vst::ParamID hostId(const char* title) {
        for (Steinberg::int32 i = 0; i < wrapper->getParameterCount(); ++i) {
            Steinberg::Vst::ParameterInfo info{};
            if (wrapper->getParameterInfo(i, info) != Steinberg::kResultOk) continue;
            std::string name;
            for (const Steinberg::Vst::TChar* c = info.title; *c; ++c) name += static_cast<char>(*c);
            if (name == title) return info.id;
        }
        ADD_FAILURE() << "no host parameter " << title;
        return 0;
    }
};

CObject* findByTag(CObject* node, const char* tag) {
    if (!node) return nullptr;
    if (node->getTag() == CString(tag)) return node;
    for (std::int32_t i = 0; i < node->getChildCount(); ++i)
        if (CObject* found = findByTag(node->getChild(i), tag)) return found;
    return nullptr;
}

TEST_F(EditorLifecycle, FiftyAttachmentsDrawEachTimeAndWriteNoPaletteCache) {
    QOR_REQUIRE_X_DISPLAY();
    makeEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    // A sanitized attachment takes a sixth of a second; there ten show what
    // one left behind (its checks see leaks and stale pointers at once), and
    // QOR_LONG_TESTS=1 runs all fifty.
    const int attachments = QOR_TEST_SANITIZED && !std::getenv("QOR_LONG_TESTS") ? 10 : 50;
    for (int i = 0; i < attachments; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_NO_FATAL_FAILURE(close());
    }
    EXPECT_EQ(cacheFile(), "") << "opening and closing changed no colour";
    EXPECT_EQ(faults(), "");
}

TEST_F(EditorLifecycle, AColourEditIsKeptInThePaletteCacheOnClose) {
    QOR_REQUIRE_X_DISPLAY();
    makeEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(open());
    auto* palette = dynamic_cast<CDynamicPalette*>(ui("palette"));
    ASSERT_NE(palette, nullptr);
    // The stored scheme reaches the palette through its parameter.
    EXPECT_FALSE(palette->isCacheDirty) << "the built cache already holds the default scheme";
    CDynamicColor* edited = nullptr;
    for (const auto& node : palette->colors) {
        if (node.value->isEditable() && node.value->isToneEditable) {
            edited = node.value;
            break;
        }
    }
    ASSERT_NE(edited, nullptr);
    auto storedScheme = [] {
        CByteBuffer block;
        getAppDataLocal()->loadItem(CString("uicolor-palette"), block, CAppData::kDataTag, false);
        return std::string(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(block.size()));
    };
    const std::string before = storedScheme();
    ASSERT_FALSE(before.empty());
    // As the colour picker writes a tone.
    CError* error = edited->setAttribute("tone", CString("c03020"), true);
    ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
    run(100ms);
    EXPECT_NE(storedScheme(), before) << "the edit reaches the application data through the parameter";
    EXPECT_EQ(cacheFile(), "") << "the cache waits for the editor to close";
    ASSERT_NO_FATAL_FAILURE(close());
    EXPECT_NE(cacheFile(), "");
    EXPECT_EQ(faults(), "");
}

// The Thresh knob and its readout: what the first frame after the change
// shows is what they show once everything has settled.
TEST_F(EditorLifecycle, AnAudioSideChangeShowsAtTheNextFrame) {
    QOR_REQUIRE_X_DISPLAY();
    makeEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(open());
    auto* knob = dynamic_cast<CKnob*>(ui("main-window.comp.thresh.knob-base"));
    auto* readout = dynamic_cast<CReadOutAlt*>(ui("main-window.comp.thresh.value"));
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(readout, nullptr);
    const Steinberg::Vst::ParamID thresh = hostId("Thresh");
    CObject* history = findByTag(editor->getUIRoot(), "ui:history");
    ASSERT_NE(history, nullptr);

    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> change;
    };
    const auto nothing = [] {};
    const Case cases[] = {
        {"host automation", nothing,
         [&] { ASSERT_EQ(wrapper->setParamNormalized(thresh, 0.25), Steinberg::kResultOk); }},
        {"factory preset", nothing,
         [&] {
             // Another program with a threshold of its own, as a host picks it
             // from the program list (picking the current one loads nothing).
             CAudioParamRegistry* registry = wrapper->getParamRegistry();
             const std::int32_t pick = registry->getCurrentProgram() == 3 ? 6 : 3;
             const double normalized = pick / (registry->getProgramCount() - 1.0);
             ASSERT_EQ(wrapper->setParamNormalized(CAudioWrapperVST3::kProgramParamId, normalized),
                       Steinberg::kResultOk);
             ASSERT_EQ(registry->getCurrentProgram(), pick);
         }},
        {"undo",
         [&] {
             // An editor step first, shown, then taken back from the history.
             CAttrMap wheel;
             wheel.setDouble("delta", knob->getValue() > 0.5 ? -3.0 : 3.0);
             ASSERT_EQ(send(knob, "mouse-wheel", wheel), "");
             run(300ms);
         },
         [&] {
             CAttrMap none;
             ASSERT_EQ(send(history, "undo-clicked", none), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        ASSERT_FALSE(HasFatalFailure());
        const double shownBefore = knob->getValue();
        const std::string textBefore = readout->getEditText().c_str();
        c.change();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(runFrames(1));
        const double shown = knob->getValue();
        const std::string text = readout->getEditText().c_str();
        // What the editor shows once everything has settled.
        run(300ms);
        ASSERT_NE(knob->getValue(), shownBefore) << "the change never reached the editor";
        EXPECT_EQ(shown, knob->getValue());
        EXPECT_NE(readout->getEditText().c_str(), textBefore);
        EXPECT_EQ(text, readout->getEditText().c_str());
    }
    EXPECT_EQ(faults(), "");
}

// The content gives every control what it looks up: opening the editor and
// each of its windows logs no missing link, colour or colour slot.
TEST_F(EditorLifecycle, OpeningTheEditorAndItsWindowsLogsNoMissingLinkOrColour) {
    QOR_REQUIRE_X_DISPLAY();
    makeEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(open());
    run(200ms);
    for (const WindowStep& step : windowSteps()) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ(step.open(), "");
        run(200ms);
        ASSERT_EQ(step.close(), "");
        run(200ms);
    }
    std::string missing;
    for (const std::string& line : log.lines) {
        if (line.find("not found") != std::string::npos || line.find("WRONG") != std::string::npos)
            missing += line + "\n";
    }
    EXPECT_EQ(missing, "");
    ASSERT_NO_FATAL_FAILURE(close());
    EXPECT_EQ(faults(), "");
}

// Closing the editor after a copy hands the text to a clipboard manager on
// the host's UI thread; whatever the manager does, and whoever else reads
// the clipboard meanwhile, removed() returns well within 0.3 s (the old
// wait took 0.5 s to 3 s; the hand-over's own limit is 80 ms). A manager
// that has not read the text is asked once, before the editor's window
// goes, so that its answer (or its silence) overlaps the editor's own
// closing.
TEST_F(EditorLifecycle, ClosingAfterACopyIsQuickWhateverTheClipboardManagerDoes) {
    QOR_REQUIRE_X_DISPLAY();
    makeEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    using Answer = test::FakeClipboardManager::Answer;
    struct Case {
        const char* what;
        std::optional<Answer> manager;  // nullopt: none runs
        bool othersRead;                // another client reads the clipboard over and over
    };
    const Case cases[] = {
        {"no manager", std::nullopt, false},
        {"a manager that saves the text", Answer::kSaves, false},
        {"a manager that read the text at the copy and never answers", Answer::kReadsAtOnce, false},
        {"a manager that never answers while another client reads", Answer::kSilent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::XClient managerClient, reader;
        ASSERT_TRUE(managerClient.ok() && reader.ok());
        std::optional<test::FakeClipboardManager> manager;
        if (c.manager) manager.emplace(managerClient, *c.manager);
        ASSERT_NO_FATAL_FAILURE(open());
        CClipboard::setText(CString("Tight Kick -18 dB"));
        run(20ms);
        if (c.manager == Answer::kReadsAtOnce) {
            // It reads as soon as the owner changes; the editor serves it from the host's loop.
            manager->readNow();
            const auto deadline = Clock::now() + 2s;
            while (!manager->saved && Clock::now() < deadline) {
                run(5ms);
                while (xcb_generic_event_t* event = xcb_poll_for_event(managerClient.connection())) {
                    manager->onEvent(*event);
                    std::free(event);
                }
            }
            ASSERT_TRUE(manager->saved.has_value());
        }
        // The order the manager hears of the request and of the editor's
        // window going, as the server sent them.
        const std::uint32_t child = editor->getChildWindow();
        const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_change_window_attributes(managerClient.connection(), hostWindow.id(), XCB_CW_EVENT_MASK, mask);
        xcb_flush(managerClient.connection());
        std::atomic<int> heard{0}, askedAt{0}, goneAt{0};
        const xcb_atom_t saveTargets = managerClient.atom("SAVE_TARGETS");
        std::optional<test::EventPumpThread> pump, reading;
        pump.emplace(managerClient, [&](const xcb_generic_event_t& e) {
            const int type = e.response_type & 0x7f;
            if (type == XCB_DESTROY_NOTIFY && reinterpret_cast<const xcb_destroy_notify_event_t&>(e).window == child)
                goneAt = ++heard;
            if (type == XCB_SELECTION_REQUEST &&
                reinterpret_cast<const xcb_selection_request_event_t&>(e).target == saveTargets)
                askedAt = ++heard;
            if (manager) manager->onEvent(e);
        });
        if (c.othersRead) test::keepReadingClipboard(reader, reading);
        const auto start = Clock::now();
        ASSERT_EQ(editor->removed(), Steinberg::kResultOk);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_LT(seconds, 0.3);
        for (int i = 0; i < 400 && goneAt == 0; ++i) std::this_thread::sleep_for(5ms);
        EXPECT_GT(goneAt, 0) << "the editor's window went";
        if (c.manager == Answer::kSaves || c.manager == Answer::kSilent) {
            EXPECT_GT(askedAt, 0);
            EXPECT_LT(askedAt, goneAt) << "the manager was asked before the editor's window went";
        } else {
            EXPECT_EQ(askedAt, 0) << "nobody to ask";
        }
        pump.reset();
        reading.reset();
        hostWindow.close();
        if (c.manager == Answer::kSaves) {
            EXPECT_EQ(manager->asked, 1);
            EXPECT_EQ(manager->saved, std::optional<std::string>("Tight Kick -18 dB"));
        }
    }
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
