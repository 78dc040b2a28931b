// The top row's preset controls inside the product's editor: the instance's
// program selector, the quick menu of stored presets and the A/B switch, each
// checked against the audio side's parameters.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "Core/CStringList.h"
#include "Platform/X11/X11ProbeSupport.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CParamBridge.h"
#include "UI/CPresetBankList.h"
#include "UI/CUIParamValues.h"
#include "UI/CTextWrapper.h"
#include "Other/CFont.h"
#include "UI/CView.h"
#include "UI/Controls/CTextView.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Controls/CQuickPresetSelector.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

class TopBar : public test::CProductEditorFixture {
protected:
    void open() { openAtScaleOne(); }
    // A click on the control at "ui.main-window.top.<path>", then a frame.
    std::string click(const std::string& path) {
        CObject* o = ui("main-window.top." + path);
        if (!o) return "missing " + path;
        CAttrMap args;
        CError* error = o->runEvent("mouse-press", args);
        if (!error) error = o->runEvent("mouse-release", args);
        const std::string text = CError::getText(error).c_str();
        CError::destroy(error);
        run(150ms);
        return text;
    }
    std::string shownPreset() { return ui("main-window.top.preset.name")->getAttrString("title").c_str(); }
    // Stores copies of factory presets `picks`, renamed, as the user's bank
    // list, the way the preset manager keeps it.
    void storeUserPresets(const std::vector<std::pair<int, const char*>>& picks) {
        const CAudioPresetBank* factory = wrapper->getParamRegistry()->getFactoryBank();
        ASSERT_NE(factory, nullptr);
        CPresetBankList banks;
        CAudioPresetBank* bank = banks.insertNew(0);
        bank->setName("User");
        for (const auto& [index, name] : picks) {
            ASSERT_LT(index, factory->getCount());
            // The audio side takes only presets named under its own id.
            bank->appendCopy(*factory->getPreset(index))->setName(CString(CString("Corvel:"), name));
        }
        CByteBuffer bytes;
        ASSERT_EQ(banks.save(bytes), nullptr);
        ASSERT_EQ(getAppDataLocal()->saveItem("shared-banks", bytes, nullptr, CAppData::kListTag), nullptr);
    }
    // The root view of the popup a view has open, null when none.
    static CView* popupOf(CView* opener) {
        const CString* name = opener ? opener->getLocalPopupName() : nullptr;
        CObject* window = name ? opener->findObject(*name) : nullptr;
        return window ? dynamic_cast<CView*>(window->getParent()) : nullptr;
    }
    // How many windows of `opener` hold the object `inside`.
    static int windowsHolding(CView* opener, const char* inside) {
        int n = 0;
        for (std::int32_t i = 0; i < opener->getChildCount(); ++i) {
            if (opener->getChild(i)->findObject(CString(inside))) ++n;
        }
        return n;
    }
    // Runs the host's loop until `done` holds, at most two seconds.
    bool runUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 40 && !done(); ++i) run(50ms);
        return done();
    }
    // The paragraphs of a list view.
    static std::vector<std::string> texts(CTextView* list) {
        std::vector<std::string> out;
        for (const CTextWrapper::Paragraph* p : list->getWrapper()->paragraphs) out.emplace_back(p->text.c_str());
        return out;
    }
    // The pointer at the middle of paragraph `p` of `list`.
    static CAttrMap at(CTextView* list, std::int32_t p) {
        CAttrMap args;
        const CTextWrapper& w = *list->getWrapper();
        args.setDouble("x", 10);
        args.setDouble("y", w.paragraphs[p]->top + w.paragraphs[p]->height * 0.5);
        return args;
    }
    // Opens the quick menu as a click on its button does.
    CView* openQuickMenu() {
        CView* quick = view("main-window.top.preset.quick");
        if (!quick) return nullptr;
        EXPECT_EQ(send(quick, "mouse-press"), "");
        EXPECT_EQ(send(quick, "mouse-release"), "");
        run(100ms);
        return popupOf(quick);
    }
    std::vector<std::string> menu() {
        std::vector<std::string> items;
        auto* quick = dynamic_cast<CQuickPresetSelector*>(ui("main-window.top.preset.quick"));
        if (!quick) return {"missing"};
        CStringList texts;
        quick->getItemTexts(0, texts);
        for (std::int32_t i = 0; i < texts.count(); ++i) items.emplace_back(texts[i]->c_str());
        return items;
    }
};

// The factory bank's programs as the host sees them: "<" and ">" step
// through them, wrapping at both ends, and the audio side loads each.
TEST_F(TopBar, PresetSelectorStepsThroughTheFactoryPresets) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    const CAudioPresetBank* factory = wrapper->getParamRegistry()->getFactoryBank();
    ASSERT_NE(factory, nullptr);
    ASSERT_GE(factory->getCount(), 4);
    // Program names carry the plug-in's id as their category; the rest shows.
    CString id, last;
    CAudioPreset::splitName(factory->getPreset(factory->getCount() - 1)->getName(), id, last);
    const double defaultThresh = audio("thresh");
    const double defaultRatio = audio("ratio");

    struct Step {
        const char* button;
        std::string name;
        double thresh;  // NAN: not checked
    };
    const Step steps[] = {
        {"next", "Drums:Kick Punch", -16.0},      {"next", "Drums:Snare Snap", -20.0},
        {"prev", "Drums:Kick Punch", -16.0},      {"prev", "Init:Default", defaultThresh},
        {"prev", last.c_str(), NAN},              {"next", "Init:Default", defaultThresh},
    };
    EXPECT_EQ(shownPreset(), "Init:Default");
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.button) + " to " + s.name);
        ASSERT_EQ(click(std::string("preset.") + s.button), "");
        EXPECT_EQ(shownPreset(), s.name);
        if (!std::isnan(s.thresh)) {
            EXPECT_NEAR(audio("thresh"), s.thresh, 1e-6);
        }
    }
    EXPECT_NEAR(audio("ratio"), defaultRatio, 1e-6) << "Snare Snap's ratio is undone by the defaults";
    EXPECT_EQ(faults(), "");
}

// A/B keeps two settings: a click swaps them, A>B copies the shown one into
// the other, and the row shows which one is active and the copy direction.
TEST_F(TopBar, ABSwitchKeepsTwoSettingsAndCopies) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CObject* labelA = ui("main-window.top.ab.labels.a");
    CObject* labelB = ui("main-window.top.ab.labels.b");
    CObject* copy = ui("main-window.top.ab-copy");
    ASSERT_NE(labelA, nullptr);
    ASSERT_NE(labelB, nullptr);
    ASSERT_NE(copy, nullptr);
    auto shows = [&](const char* active, const char* copyTitle) {
        const bool a = active == std::string("A");
        EXPECT_EQ(labelA->getAttrString("color"), a ? "Selection" : "ButtonAB");
        EXPECT_EQ(labelB->getAttrString("color"), a ? "ButtonAB" : "Selection");
        EXPECT_EQ(copy->getAttrString("title"), copyTitle);
    };
    shows("A", "A>B");

    ASSERT_NO_FATAL_FAILURE(setThreshAsOneUndoStep(0.8));
    const double first = audio("thresh");
    ASSERT_EQ(click("ab-copy"), "");
    EXPECT_EQ(audio("thresh"), first) << "a copy leaves the shown setting";
    ASSERT_NO_FATAL_FAILURE(setThreshAsOneUndoStep(0.2));
    const double second = audio("thresh");
    ASSERT_NE(first, second);

    ASSERT_EQ(click("ab"), "");
    EXPECT_EQ(audio("thresh"), first) << "B holds what A>B copied";
    shows("B", "B>A");
    ASSERT_EQ(click("ab"), "");
    EXPECT_EQ(audio("thresh"), second) << "A kept its own setting";
    shows("A", "A>B");

    // From B, the copy goes the other way.
    ASSERT_EQ(click("ab"), "");
    ASSERT_NO_FATAL_FAILURE(setThreshAsOneUndoStep(0.5));
    const double third = audio("thresh");
    ASSERT_EQ(click("ab-copy"), "");
    EXPECT_EQ(audio("thresh"), third);
    ASSERT_EQ(click("ab"), "");
    EXPECT_EQ(audio("thresh"), third);
    shows("A", "A>B");
    EXPECT_EQ(faults(), "");
}

// The quick menu lists the presets the user stored, follows a new store while
// open, and a pick or a side-button step loads the preset on the audio side.
TEST_F(TopBar, QuickMenuListsAndLoadsTheStoredPresets) {
    QOR_REQUIRE_X_DISPLAY();
    makeEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(storeUserPresets({{1, "Tight"}, {3, "Wide"}}));
    ASSERT_EQ(attach(), Steinberg::kResultOk) << faults();
    run(300ms);
    EXPECT_EQ(menu(), (std::vector<std::string>{"Tight", "Wide"}));

    ASSERT_NO_FATAL_FAILURE(storeUserPresets({{1, "Tight"}, {3, "Wide"}, {2, "Snappy"}}));
    run(200ms);
    EXPECT_EQ(menu(), (std::vector<std::string>{"Tight", "Wide", "Snappy"}));

    // A click opens the menu; a click on its third line picks Snappy.
    CView* quick = view("main-window.top.preset.quick");
    ASSERT_NE(quick, nullptr);
    CAttrMap none;
    ASSERT_EQ(quick->runEvent("mouse-press", none), nullptr);
    CView* popup = popupOf(quick);
    ASSERT_EQ(quick->runEvent("mouse-release", none), nullptr);
    run(100ms);
    ASSERT_NE(popup, nullptr) << faults();
    auto* list = dynamic_cast<CTextView*>(popup->findObject(".list"));
    ASSERT_NE(list, nullptr);
    CTextWrapper* w = list->getWrapper();
    ASSERT_EQ(w->paragraphs.count, 3);
    CAttrMap at;
    at.setDouble("x", 10);
    at.setDouble("y", w->paragraphs[2]->top + w->paragraphs[2]->height * 0.5);
    ASSERT_EQ(list->runEvent("mouse-press", at), nullptr);
    ASSERT_EQ(list->runEvent("mouse-release", at), nullptr);
    run(200ms);
    EXPECT_EQ(popupOf(quick), nullptr) << "a pick closes the menu";
    EXPECT_NEAR(audio("thresh"), -20.0, 1e-6) << "Snappy is a copy of Snare Snap";
    EXPECT_EQ(shownPreset(), "Snappy");

    // A step from the last item wraps to the first.
    CAttrMap side;
    side.setInt("xbutton", 1);
    ASSERT_EQ(quick->runEvent("mouse-xbutton-release", side), nullptr);
    run(200ms);
    EXPECT_NEAR(audio("thresh"), -16.0, 1e-6) << "Tight is a copy of Kick Punch";
    EXPECT_EQ(shownPreset(), "Tight");
    EXPECT_EQ(quick->getAttrString("title"), "v");
    EXPECT_EQ(faults(), "");
}

// The Presets and gear buttons open their windows and a second click closes
// them again.
TEST_F(TopBar, WindowButtonsOpenAndCloseTheirWindows) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    struct Case {
        const char* button;
        const char* opener;  // the view the window belongs to
        const char* inside;  // a child that only this window holds
    };
    const Case cases[] = {
        {"presets", "main-window", ".manager"},
        {"settings", "main-window.top.settings", ".general.fps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        CView* opener = view(c.opener);
        ASSERT_NE(opener, nullptr);
        EXPECT_EQ(windowsHolding(opener, c.inside), 0);
        ASSERT_EQ(click(c.button), "");
        EXPECT_EQ(windowsHolding(opener, c.inside), 1) << faults();
        ASSERT_EQ(click(c.button), "");
        EXPECT_EQ(windowsHolding(opener, c.inside), 0);
    }
    EXPECT_EQ(faults(), "");
}

// The scale button lists the sizes in a popup; a pick is stored.
TEST_F(TopBar, ScaleButtonListsTheSizesAndStoresAPick) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CView* button = view("main-window.top.scale-button");
    ASSERT_NE(button, nullptr);
    CAttrMap none;
    ASSERT_EQ(button->runEvent("mouse-press", none), nullptr);
    CView* popup = popupOf(button);
    ASSERT_EQ(button->runEvent("mouse-release", none), nullptr);
    run(100ms);
    ASSERT_NE(popup, nullptr) << faults();
    auto* list = dynamic_cast<CTextView*>(popup->findObject(".list"));
    ASSERT_NE(list, nullptr);
    CTextWrapper* w = list->getWrapper();
    ASSERT_EQ(w->paragraphs.count, 8);
    EXPECT_STREQ(w->paragraphs[4]->text.c_str(), "125%") << "shown without the value after ';'";
    // 125 %: the largest scale whose editor fits the test display's screen.
    CAttrMap at;
    at.setDouble("x", 10);
    at.setDouble("y", w->paragraphs[4]->top + w->paragraphs[4]->height * 0.5);
    ASSERT_EQ(list->runEvent("mouse-press", at), nullptr);
    ASSERT_EQ(list->runEvent("mouse-release", at), nullptr);
    run(200ms);
    EXPECT_EQ(ui("settings.ui-scale")->getAttrDouble("value"), 1.25) << "the fifth item is 125 %";
    EXPECT_EQ(faults(), "");
}

// The scale button shows the stored scale from the start, so an editor
// opened at 150 % or 200 % does not claim 100 %; its popup marks that item.
TEST_F(TopBar, ScaleButtonShowsTheStoredScaleAtOpen) {
    QOR_REQUIRE_X_DISPLAY();
    struct Case {
        const char* stored;
        const char* title;
        std::int32_t item;
    } const cases[] = {{"1.0", "100%", 2}, {"1.5", "150%", 5}, {"2.0", "200%", 7}, {"0.75", "75%", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        makeEditor(c.stored);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(attach(), Steinberg::kResultOk) << faults();
        run(300ms);
        CObject* button = ui("main-window.top.scale-button");
        ASSERT_NE(button, nullptr);
        EXPECT_STREQ(button->getAttrString("title").c_str(), c.title);
        EXPECT_EQ(button->getAttrInt("selected-item"), c.item);
        EXPECT_EQ(faults(), "");
        TearDown();
        editor = nullptr;
        wrapper = nullptr;
        SetUp();
    }
}

// An edit of the readout's text renames the current program for the host,
// and stepping away and back keeps it.
TEST_F(TopBar, ATypedNameRenamesTheCurrentProgram) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(click("preset.next"), "");
    CObject* readout = ui("main-window.top.preset.name");
    ASSERT_NE(readout, nullptr);
    ASSERT_EQ(readout->setAttrText("title", CString("Tight Kick"), true), nullptr);
    ASSERT_EQ(readout->emitEvent("text-changed", false), nullptr);
    run(200ms);
    const CAudioPresetBank* session = wrapper->getParamRegistry()->getSessionBank();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(std::string(session->getPreset(1)->getName().c_str()), "Corvel:Tight Kick");
    ASSERT_EQ(click("preset.next"), "");
    ASSERT_EQ(click("preset.prev"), "");
    EXPECT_EQ(shownPreset(), "Tight Kick");
    EXPECT_EQ(faults(), "");
}

// A name longer than its readout ends in "…" inside it, never under the
// ">" button beside it; the name itself stays whole.
TEST_F(TopBar, ALongPresetNameEndsInAnEllipsisWithinItsReadout) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto* readout = dynamic_cast<CTextView*>(ui("main-window.top.preset.name"));
    ASSERT_NE(readout, nullptr);
    const char* const name = "Vocal Bus Glue Slow Attack Fast Release Wide";
    ASSERT_EQ(readout->setAttrText("title", CString(name), true), nullptr);
    run(200ms);
    EXPECT_EQ(shownPreset(), name);
    const CTextWrapper& w = *readout->getWrapper();
    ASSERT_EQ(w.paragraphs.count, 1);
    ASSERT_EQ(w.paragraphs[0]->lines.count, 1);
    const CTextWrapper::Line& line = *w.paragraphs[0]->lines[0];
    const CViewRect& box = readout->getLastTotalRect();
    const CViewRect& next = view("main-window.top.preset.next")->getLastTotalRect();
    EXPECT_LE(box.x + line.x + line.width, next.x) << "the text ends before the \">\" button";
    ASSERT_GT(line.runs.count, 1);
    const CFont* font = readout->getWrapper()->fonts[CFontObject::kRegular];
    EXPECT_EQ(line.runs[line.runs.count - 1].image, font->getGlyph(0x2026)) << "the face's own \"…\"";
    EXPECT_EQ(faults(), "");
}

// A double click on the name opens an edit box over it, which alone shows
// the name while it is edited; typed keys and Return rename the current
// program, Escape leaves it alone, and a pasted line break is a blank.
// Pointer and keys go through the display, as a user's do.
TEST_F(TopBar, ADoubleClickOnTheNameEditsItAndReturnRenamesTheProgram) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(click("preset.next"), "");
    CView* name = view("main-window.top.preset.name");
    ASSERT_NE(name, nullptr);
    const CAudioPresetBank* session = wrapper->getParamRegistry()->getSessionBank();
    ASSERT_NE(session, nullptr);
    auto stored = [&] { return std::string(session->getPreset(1)->getName().c_str()); };
    const std::string before = stored();
    const std::string shownBefore = shownPreset();

    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    std::int32_t rootX = 0, rootY = 0;
    probe.rootOrigin(hostWindow.id(), rootX, rootY);
    const CViewRect r = name->getLastTotalRect();
    auto field = [&] { return ui("main-window.top.preset.name.temp-editbox.readout"); };

    constexpr std::uint32_t kReturn = 0xff0d, kEscape = 0xff1b, kControlL = 0xffe3;
    struct Case {
        const char* typed;
        const char* pasted;  // then pasted with Control+V; null: nothing
        std::uint32_t end;
        std::string shown;   // the row's name afterwards
        std::string stored;  // the program's name on the audio side
    };
    const Case cases[] = {
        {"gone", nullptr, kEscape, shownBefore, before},
        {"punchy", nullptr, kReturn, "punchy", "Corvel:punchy"},
        // A second rename, by a paste of two lines into the one-line box.
        {"", "AAA\nBBB", kReturn, "AAA BBB", "Corvel:AAA BBB"},
    };
    std::string shown = shownBefore;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.pasted ? " + paste" : ""));
        probe.moveTo(rootX + static_cast<std::int32_t>(r.x + r.w / 2),
                     rootY + static_cast<std::int32_t>(r.y + r.h / 2));
        probe.click(1);
        probe.click(1);
        probe.sync();
        ASSERT_TRUE(runUntil([&] { return field() != nullptr; })) << "no edit box\n" << faults();
        EXPECT_EQ(std::string(field()->getAttrString("title").c_str()), shown);
        run(100ms);
        probe.type(c.typed);
        if (c.pasted) {
            CClipboard::setText(CString(c.pasted));
            probe.key(kControlL, true);
            probe.tap('v');
            probe.key(kControlL, false);
            probe.sync();
        }
        run(150ms);
        if (auto* box = dynamic_cast<CTextView*>(field())) {
            EXPECT_EQ(box->getWrapper()->paragraphs.count, 1) << "one line";
        }
        std::int32_t drawn = 0;
        for (const CTextView::RenderLine* line : dynamic_cast<CTextView*>(name)->getRenderLines()) {
            drawn += line->glyphs.count;
        }
        EXPECT_EQ(drawn, 0) << "the old name is not drawn under the box";
        probe.tap(c.end);
        probe.sync();
        EXPECT_TRUE(runUntil([&] { return field() == nullptr; })) << "the edit box stays open";
        run(200ms);
        EXPECT_EQ(shownPreset(), c.shown);
        EXPECT_EQ(stored(), c.stored);
        shown = c.shown;
    }
    EXPECT_EQ(faults(), "");
}

// The quick menu lists the banks under the stored presets; hovering over a
// bank or clicking it opens its presets beside it, and a pick there loads
// that preset and closes the whole menu.
TEST_F(TopBar, ABankOfTheQuickMenuOpensItsPresetsAndAPickLoadsOne) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    const CAudioPresetBank* factory = wrapper->getParamRegistry()->getFactoryBank();
    ASSERT_NE(factory, nullptr);
    struct Case {
        const char* gesture;  // the event that opens the bank's list
        std::int32_t pick;    // a factory preset
        double thresh;
    };
    const Case cases[] = {{"auto-click", 1, -16.0}, {"mouse-release", 2, -20.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gesture);
        CView* menuWindow = openQuickMenu();
        ASSERT_NE(menuWindow, nullptr) << faults();
        auto* banks = dynamic_cast<CTextView*>(menuWindow->findObject(".banks"));
        ASSERT_NE(banks, nullptr);
        ASSERT_EQ(texts(banks), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
        if (c.gesture == std::string("mouse-release")) {
            ASSERT_EQ(send(banks, "mouse-press", at(banks, 1)), "");
        }
        ASSERT_EQ(send(banks, c.gesture, at(banks, 1)), "");
        run(100ms);
        CView* sub = popupOf(banks);
        ASSERT_NE(sub, nullptr) << faults();
        auto* presets = dynamic_cast<CTextView*>(sub->findObject(".list"));
        ASSERT_NE(presets, nullptr);
        ASSERT_EQ(presets->getWrapper()->paragraphs.count, factory->getCount());
        EXPECT_EQ(texts(presets).at(1), "Drums:Kick Punch");

        ASSERT_EQ(send(presets, "mouse-press", at(presets, c.pick)), "");
        ASSERT_EQ(send(presets, "mouse-release", at(presets, c.pick)), "");
        run(200ms);
        EXPECT_NEAR(audio("thresh"), c.thresh, 1e-6);
        EXPECT_EQ(popupOf(view("main-window.top.preset.quick")), nullptr) << "the pick closes the menu";
        EXPECT_EQ(windowsHolding(view("main-window.top.preset.quick"), ".banks"), 0);
    }

    // Closing the menu closes an open bank list with it.
    CView* menuWindow = openQuickMenu();
    ASSERT_NE(menuWindow, nullptr);
    auto* banks = dynamic_cast<CTextView*>(menuWindow->findObject(".banks"));
    ASSERT_NE(banks, nullptr);
    ASSERT_EQ(send(banks, "mouse-press", at(banks, 0)), "");
    ASSERT_EQ(send(banks, "mouse-release", at(banks, 0)), "");
    run(100ms);
    ASSERT_NE(popupOf(banks), nullptr) << "the session bank's programs";
    ASSERT_EQ(send(view("main-window.top.preset.quick"), "popup-toggle"), "");
    run(200ms);
    EXPECT_EQ(windowsHolding(view("main-window.top.preset.quick"), ".banks"), 0);
    EXPECT_EQ(faults(), "");
}

// The quick menu and a bank's list beside it are as tall as their lines:
// no empty block above the banks, with or without stored presets.
TEST_F(TopBar, QuickMenuAndBankListAreAsTallAsTheirLines) {
    QOR_REQUIRE_X_DISPLAY();
    const auto textHeight = [](CTextView* list) {
        const CTextWrapper& w = *list->getWrapper();
        if (w.paragraphs.count == 0) return 0.0;
        const CTextWrapper::Paragraph& last = *w.paragraphs[w.paragraphs.count - 1];
        return last.top + last.height;
    };
    ASSERT_NO_FATAL_FAILURE(open());
    struct Case {
        const char* what;
        std::vector<std::pair<int, const char*>> stored;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no stored presets", {}, {"No stored presets"}},
        {"three stored presets", {{1, "Tight"}, {3, "Wide"}, {2, "Snappy"}}, {"Tight", "Wide", "Snappy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(storeUserPresets(c.stored));
        run(200ms);
        CView* menuWindow = openQuickMenu();
        ASSERT_NE(menuWindow, nullptr) << faults();
        auto* list = dynamic_cast<CTextView*>(menuWindow->findObject(".list"));
        auto* banks = dynamic_cast<CTextView*>(menuWindow->findObject(".banks"));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(banks, nullptr);
        EXPECT_EQ(texts(list), c.lines);
        ASSERT_EQ(texts(banks).size(), 3u) << "session, factory and the stored bank";
        EXPECT_GT(textHeight(banks), 0.0);
        EXPECT_NEAR(menuWindow->getArea()->totalRect.h, textHeight(list) + textHeight(banks), 1.0);
        EXPECT_NEAR(banks->getArea()->totalRect.y, textHeight(list), 1.0) << "the banks right under the presets";

        ASSERT_EQ(send(banks, "mouse-press", at(banks, 1)), "");
        ASSERT_EQ(send(banks, "mouse-release", at(banks, 1)), "");
        run(100ms);
        CView* sub = popupOf(banks);
        ASSERT_NE(sub, nullptr) << faults();
        auto* presets = dynamic_cast<CTextView*>(sub->findObject(".list"));
        ASSERT_NE(presets, nullptr);
        EXPECT_GT(textHeight(presets), 0.0);
        EXPECT_NEAR(sub->getArea()->totalRect.h, textHeight(presets), 1.0);
        ASSERT_EQ(send(view("main-window.top.preset.quick"), "popup-toggle"), "");
        run(200ms);
    }
    EXPECT_EQ(faults(), "");
}

// At the smallest window the row's left group (logo to A>B) still ends
// before its right group (undo to gear) starts, and nothing is squeezed.
TEST_F(TopBar, FitsTheSmallestWindow) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(makeEditor());
    Steinberg::ViewRect smallest(0, 0, 860, 560);
    ASSERT_EQ(editor->onSize(&smallest), Steinberg::kResultTrue);
    ASSERT_EQ(attach(), Steinberg::kResultOk) << faults();
    run(300ms);
    struct Control {
        const char* path;
        int width;
    };
    const Control left[] = {{"logo", 112}, {"preset", 204}, {"presets", 64}, {"ab", 48}, {"ab-copy", 40}};
    const Control right[] = {{"history", 64}, {"reset", 56}, {"bypass", 64}, {"scale-button", 64}, {"settings", 28}};
    auto frame = [&](const Control& c) {
        const CView* v = view(std::string("main-window.top.") + c.path);
        EXPECT_NE(v, nullptr) << c.path;
        return v ? v->getLastTotalRect() : CViewRect{};
    };
    ASSERT_EQ(static_cast<int>(view("main-window")->getLastTotalRect().w), 860);
    double leftEnd = 0.0, rightStart = 1e9, rightEnd = 0.0;
    for (const Control& c : left) {
        const CViewRect r = frame(c);
        EXPECT_EQ(static_cast<int>(r.w), c.width) << c.path;
        leftEnd = std::max(leftEnd, r.x + r.w);
    }
    for (const Control& c : right) {
        const CViewRect r = frame(c);
        EXPECT_EQ(static_cast<int>(r.w), c.width) << c.path;
        rightStart = std::min(rightStart, r.x);
        rightEnd = std::max(rightEnd, r.x + r.w);
    }
    EXPECT_LT(leftEnd, rightStart);
    EXPECT_LE(rightEnd, 860.0);
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
