// Every window and popup of the product's editor, opened through its real
// trigger and closed again, one after the other in one editor: each finds
// what it looks up, and nothing stays open.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CTextWrapper.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CTextView.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

class WalkAllWindows : public test::CProductEditorFixture {
protected:
    // A press and a release on the view at "ui.<path>".
    std::string click(const std::string& path) {
        CView* v = view(path);
        if (!v) return "missing " + path;
        std::string error = send(v, "mouse-press");
        if (error.empty()) error = send(v, "mouse-release");
        return error;
    }
    // The same on paragraph `p` of the list `list`.
    static std::string clickItem(CTextView* list, std::int32_t p) {
        if (!list || p >= list->getWrapper()->paragraphs.count) return "no item";
        CAttrMap at;
        at.setDouble("x", 10);
        at.setDouble("y", list->getWrapper()->paragraphs[p]->top + list->getWrapper()->paragraphs[p]->height * 0.5);
        std::string error = send(list, "mouse-press", at);
        if (error.empty()) error = send(list, "mouse-release", at);
        return error;
    }
    // The list of the popup that the view at "ui.<path>" has open.
    CTextView* popupList(const std::string& path, const char* list) {
        CView* opener = view(path);
        const CString* name = opener ? opener->getLocalPopupName() : nullptr;
        CObject* window = name ? opener->findObject(*name) : nullptr;
        CObject* root = window ? window->getParent() : nullptr;
        return root ? dynamic_cast<CTextView*>(root->findObject(CString(list))) : nullptr;
    }
};

TEST_F(WalkAllWindows, EachOpensAndClosesWithoutALookupError) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openAtScaleOne());
    ASSERT_TRUE(openWindows().empty());
    CView* top = view("main-window.top");
    ASSERT_NE(top, nullptr);
    const std::string nameField = "main-window.top.preset.name.temp-editbox.readout";
    const char* const bankField = ".manager.banks.list.temp-editbox.readout";
    CProgressBar* bar = nullptr;
    CAttrMap escape;
    escape.setInt("keycode", 0xE001);
    escape.setInt("is-special-key", 1);

    struct Step {
        const char* what;
        std::function<std::string()> open;
        std::size_t windows;  // open while the step is open
        const char* inside;   // a child the newest window holds; null: none checked
        std::function<std::string()> close;
    };
    const Step steps[] = {
        {"Mode list", [&] { return click("main-window.comp.mode.choice.object0"); }, 1, ".list",
         [&] { return send(view("main-window.comp.mode.choice.object0"), "popup-toggle"); }},
        {"Oversmp list", [&] { return click("main-window.sidechain.oversmp.choice.object0"); }, 1, ".list",
         [&] { return send(view("main-window.sidechain.oversmp.choice.object0"), "popup-toggle"); }},
        {"scale list", [&] { return click("main-window.top.scale-button"); }, 1, ".list",
         [&] { return send(view("main-window.top.scale-button"), "popup-toggle"); }},
        {"quick menu", [&] { return click("main-window.top.preset.quick"); }, 1, ".banks",
         [&] { return send(view("main-window.top.preset.quick"), "popup-toggle"); }},
        {"a bank's presets",
         [&] {
             std::string error = click("main-window.top.preset.quick");
             if (error.empty()) error = clickItem(popupList("main-window.top.preset.quick", ".banks"), 1);
             return error;
         },
         2, ".list", [&] { return send(view("main-window.top.preset.quick"), "popup-toggle"); }},
        {"preset manager", [&] { return click("main-window.top.presets"); }, 1, ".manager",
         [&] { return click("main-window.top.presets"); }},
        {"bank name edit box in the preset manager",
         [&] {
             std::string error = click("main-window.top.presets");
             if (!error.empty()) return error;
             run(200ms);
             std::vector<CView*> open = openWindows();
             if (open.empty()) return std::string("no manager");
             return send(open.back()->findObject(".manager.banks.buttons.add"), "mouse-release");
         },
         1, bankField,
         [&] {
             std::vector<CView*> open = openWindows();
             if (open.empty()) return std::string("no manager");
             std::string error = send(open.back()->findObject(bankField), "key-press", escape);
             run(200ms);
             if (open.back()->findObject(bankField)) return std::string("edit box stays");
             return error.empty() ? click("main-window.top.presets") : error;
         }},
        {"settings", [&] { return click("main-window.top.settings"); }, 1, ".general.fps",
         [&] { return click("main-window.top.settings"); }},
        {"confirm",
         [&] {
             CAttrMap ask;
             ask.setString("popup-tag", CString("confirm-window"));
             ask.setString("title-message", CString("Really?"));
             ask.setString("confirm-event", CString("on-reset"));
             ask.setString("confirm-target", CString("ui.plugin-control"));
             return send(top, "popup-toggle", ask);
         },
         1, ".no",
         [&] {
             std::vector<CView*> open = openWindows();
             return open.empty() ? std::string("gone") : send(open.back()->findObject(".no"), "mouse-release");
         }},
        {"progress bar",
         [&] {
             CError* error = CProgressBar::openWindow(top, bar, CString("Exporting"), true, true);
             std::string text = CError::getText(error).c_str();
             CError::destroy(error);
             return text;
         },
         1, ".current-track",
         [&] {
             CError* error = bar ? bar->closeWindow() : nullptr;
             std::string text = CError::getText(error).c_str();
             CError::destroy(error);
             return text;
         }},
        {"name edit box",
         [&] {
             auto* name = dynamic_cast<CTextView*>(view("main-window.top.preset.name"));
             if (!name) return std::string("missing name");
             CAttrMap dbl;
             dbl.setDouble("x", 10);
             dbl.setDouble("y", name->getWrapper()->paragraphs[0]->top + 2);
             dbl.setInt("is-double-click", 1);
             return send(name, "mouse-press", dbl);
         },
         0, nullptr,
         [&] { return send(ui(nameField), "key-press", escape); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(s.open(), "");
        run(200ms);
        const std::vector<CView*> open = openWindows();
        ASSERT_EQ(open.size(), s.windows) << faults();
        if (s.inside) {
            EXPECT_NE(open.back()->findObject(CString(s.inside)), nullptr) << s.inside;
        }
        if (s.windows == 0) {
            EXPECT_NE(ui(nameField), nullptr) << "the edit box";
        }
        ASSERT_EQ(s.close(), "");
        run(300ms);
        EXPECT_TRUE(openWindows().empty()) << openWindows().size() << " left";
        EXPECT_EQ(ui(nameField), nullptr);
        EXPECT_EQ(faults(), "");
    }
}

}  // namespace
}  // namespace qor
