// Every view the editor shows, in the main window and in each of its other
// windows, must be ready to draw once a frame has been painted. A view whose
// prepare step fails (a caption without a font, a frame without a face) is
// skipped by the renderer and silently never appears; a text view without a
// font prepares but shows nothing; text wider than its view is cut off. The
// instance hears a signal first, so meters and spectra have something to
// draw.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "ProductEditorHeadlessSupport.h"
#include "UI/CTextWrapper.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CTextView.h"
#include "UI/Resources/CFontObject.h"

namespace qor {
namespace {

class DocumentTextViews : public test::CHeadlessEditorFixture {
protected:

    // The full names of the views under `o` that the renderer would draw
    // (shown, opaque enough, of some size, inside their window) but that
    // draw nothing or cut their text. Hidden views and everything under them
    // are left out, as are the trees of other windows.
    static void collectFaults(CObject* o, const CViewRect& window, bool isRoot, std::vector<std::string>& out) {
        if (!o) return;
        auto* v = dynamic_cast<CView*>(o);
        if (v && !isRoot && dynamic_cast<CWindowRenderer*>(o->getParent()) == nullptr &&
            v->getAttrBool("is-root-view")) {
            return;
        }
        if (v) {
            const CViewArea* area = v->getArea();
            if (!area || !area->isVisible || !area->isActive || v->getEffectiveOpacity() < 0.005) return;
            const CViewRect& r = area->totalRect;
            const bool sized = r.w > 0.1 && r.h > 0.1;
            const bool inside = r.x < window.x + window.w && r.y < window.y + window.h && r.x + r.w > window.x &&
                                r.y + r.h > window.y;
            if (sized && inside && v->subAreaCount() >= 2) {
                auto* text = dynamic_cast<CTextView*>(v);
                auto* caption = dynamic_cast<CCaption*>(v);
                if (!v->isPrepared()) {
                    out.push_back(v->getFullName().c_str());
                } else if (caption && caption->textLayout().textWidth > caption->textLayout().boxWidth + 0.5) {
                    out.push_back(std::string(v->getFullName().c_str()) + " (text wider than the view)");
                } else if (text && !(text->getWrapper() && text->getWrapper()->fonts[CFontObject::kRegular])) {
                    out.push_back(std::string(v->getFullName().c_str()) + " (no font)");
                } else if (text && widestLine(*text->getWrapper()) > r.w + 0.5) {
                    out.push_back(std::string(v->getFullName().c_str()) + " (text wider than the view)");
                }
            }
        }
        for (std::int32_t i = 0; i < o->getChildCount(); ++i) collectFaults(o->getChild(i), window, false, out);
    }
    static double widestLine(CTextWrapper& w) {
        double widest = 0.0;
        for (std::int32_t p = 0; p < w.paragraphs.count; ++p) {
            for (std::int32_t l = 0; l < w.paragraphs[p]->lines.count; ++l) {
                widest = std::max(widest, w.paragraphs[p]->lines[l]->width);
            }
        }
        return widest;
    }
    static std::vector<std::string> faultyViews(CView* root) {
        std::vector<std::string> out;
        if (root && root->getArea()) collectFaults(root, root->getArea()->totalRect, true, out);
        return out;
    }
    static std::string joined(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names) text += "\n  " + n;
        return text;
    }
    // A press and a release on the view at "ui.<path>".
    std::string click(const std::string& path) {
        CView* v = view(path);
        if (!v) return "missing " + path;
        std::string error = send(v, "mouse-press");
        if (error.empty()) error = send(v, "mouse-release");
        return error;
    }
    // A press and a release on paragraph `p` of the list `list` in the
    // newest window.
    std::string clickItem(const char* list, std::int32_t p) {
        const std::vector<CView*> open = openWindows();
        auto* view = open.empty() ? nullptr : dynamic_cast<CTextView*>(open.back()->findObject(CString(list)));
        if (!view || p >= view->getWrapper()->paragraphs.count) return std::string("no item in ") + list;
        CAttrMap at;
        at.setDouble("x", 10);
        at.setDouble("y", view->getWrapper()->paragraphs[p]->top + view->getWrapper()->paragraphs[p]->height * 0.5);
        std::string error = send(view, "mouse-press", at);
        if (error.empty()) error = send(view, "mouse-release", at);
        return error;
    }
};

TEST_F(DocumentTextViews, EveryShownViewOfTheEditorAndItsWindowsDrawsAndFits) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    input = Input::kNoiseAndBursts;
    advance(1000);
    ASSERT_EQ(frame(), "");
    {
        SCOPED_TRACE("main window");
        const std::vector<std::string> bad = faultyViews(view("main-window"));
        EXPECT_TRUE(bad.empty()) << bad.size() << " views draw nothing or clip their text:" << joined(bad);
    }

    // Each window opened as the user opens it and closed again.
    CView* top = view("main-window.top");
    ASSERT_NE(top, nullptr);
    struct Window {
        const char* what;
        std::function<std::string()> open;
        std::size_t windows;  // open while the step is; the newest is walked
        std::function<std::string()> close;
    };
    const auto toggle = [this](const char* path) { return send(view(path), "popup-toggle"); };
    const Window windows[] = {
        {"preset manager", [&] { return click("main-window.top.presets"); }, 1,
         [&] { return click("main-window.top.presets"); }},
        {"preset manager asking before a delete",
         [&] {
             std::string error = click("main-window.top.presets");
             advance(300);
             const std::vector<CView*> open = openWindows();
             if (error.empty()) {
                 error = open.empty() ? std::string("no manager")
                                      : send(open.back()->findObject(".manager.banks.buttons.delete"), "mouse-release");
             }
             return error;
         },
         1, [&] { return click("main-window.top.presets"); }},
        {"settings", [&] { return click("main-window.top.settings"); }, 1,
         [&] { return click("main-window.top.settings"); }},
        {"scale list", [&] { return click("main-window.top.scale-button"); }, 1,
         [&] { return toggle("main-window.top.scale-button"); }},
        {"quick preset menu", [&] { return click("main-window.top.preset.quick"); }, 1,
         [&] { return toggle("main-window.top.preset.quick"); }},
        {"a bank's presets beside the quick menu",
         [&] {
             std::string error = click("main-window.top.preset.quick");
             return error.empty() ? clickItem(".banks", 1) : error;
         },
         2, [&] { return toggle("main-window.top.preset.quick"); }},
        {"confirm",
         [&] {
             CAttrMap ask;
             ask.setString("popup-tag", CString("confirm-window"));
             ask.setString("title-message", CString("Really?"));
             ask.setString("confirm-event", CString("on-reset"));
             ask.setString("confirm-target", CString("ui.plugin-control"));
             return send(top, "popup-toggle", ask);
         },
         1,
         [&] {
             const std::vector<CView*> open = openWindows();
             return open.empty() ? std::string("gone") : send(open.back()->findObject(".no"), "mouse-release");
         }},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.what);
        ASSERT_EQ(w.open(), "");
        advance(300);
        const std::vector<CView*> open = openWindows();
        ASSERT_EQ(open.size(), w.windows) << faults();
        ASSERT_EQ(frameNewestWindow(), "");
        const std::vector<std::string> bad = faultyViews(open.back());
        EXPECT_TRUE(bad.empty()) << bad.size() << " views draw nothing or clip their text:" << joined(bad);
        ASSERT_EQ(w.close(), "");
        advance(300);
        ASSERT_TRUE(openWindows().empty());
    }
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
