// Every view the editor shows, in the main window and in each of its other
// windows, must be ready to draw once a frame has been painted. A view whose
// prepare step fails (a caption without a font, a frame without a face) is
// skipped by the renderer and silently never appears; a text view without a
// font prepares but shows nothing; text wider than its view is cut off. The
// instance hears a signal first, so meters and spectra have something to
// draw.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProductEditorHeadlessSupport.h"
#include "UI/CTextWrapper.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CTextView.h"
#include "UI/Resources/CFontObject.h"
#include "UI/TextGlyphs.h"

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

    // Each window opened as the user (or, for the progress bar, a long
    // operation) opens it and closed again.
    for (const WindowStep& w : windowSteps()) {
        if (w.windows == 0) continue;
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

// The progress window's tracks and fills are views of their own; each must
// paint, or the window shows a title and a caption and no progress at all.
TEST_F(DocumentTextViews, TheProgressWindowShowsBothBarsPartFilled) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    const std::vector<WindowStep> steps = windowSteps();
    const auto step = std::find_if(steps.begin(), steps.end(),
                                   [](const WindowStep& w) { return std::string(w.what) == "progress bar"; });
    ASSERT_NE(step, steps.end());
    ASSERT_EQ(step->open(), "");  // current 50 %, overall 25 %
    advance(300);
    ASSERT_EQ(frameNewestWindow(), "");
    CView* window = openWindows().back();
    auto pixelAt = [&](double x, double y) {
        const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width()) +
                               static_cast<std::size_t>(x)) * 4;
        return std::array<std::uint8_t, 3>{pixels()[i], pixels()[i + 1], pixels()[i + 2]};
    };
    const CViewRect& box = window->getArea()->totalRect;
    for (const char* track : {".current-track", ".overall-track"}) {
        SCOPED_TRACE(track);
        auto* t = dynamic_cast<CView*>(window->findObject(CString(track)));
        ASSERT_TRUE(t && t->getArea());
        const CViewRect& r = t->getArea()->totalRect;
        const double y = r.y - box.y + r.h / 2;
        const auto filled = pixelAt(r.x - box.x + 2, y);
        const auto empty = pixelAt(r.x - box.x + r.w - 2, y);
        const auto outside = pixelAt(r.x - box.x - 4, y);
        EXPECT_NE(filled, empty);
        EXPECT_NE(empty, outside);
    }
    ASSERT_EQ(step->close(), "");
    advance(300);
    EXPECT_EQ(faults(), "");
}

// Text the fonts hold beyond Latin (a tick in a preset name, Cyrillic, €)
// draws as itself, and what they lack as the face's box, never as "¤".
TEST_F(DocumentTextViews, TheEditorsFontsDrawTicksAndCyrillicAndABoxForWhatTheyLack) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    std::vector<CFont*> fonts;
    const std::function<void(CObject*)> collect = [&](CObject* o) {
        const CFontObject* object = nullptr;
        if (auto* caption = dynamic_cast<CCaption*>(o)) object = caption->textLayout().fontObject;
        if (auto* text = dynamic_cast<CTextView*>(o); text && text->getWrapper()) {
            for (CFont* font : text->getWrapper()->fonts) {
                if (font && std::find(fonts.begin(), fonts.end(), font) == fonts.end()) fonts.push_back(font);
            }
        }
        for (std::int32_t s = 0; object && s < object->fontStyles.count; ++s) {
            CFont* font = object->getStyle(s);
            if (font && std::find(fonts.begin(), fonts.end(), font) == fonts.end()) fonts.push_back(font);
        }
        for (std::int32_t i = 0; i < o->getChildCount(); ++i) collect(o->getChild(i));
    };
    collect(ui("main-window"));
    ASSERT_GE(fonts.size(), 2u);
    for (const CFont* font : fonts) {
        EXPECT_NE(font->getGlyph(0x2713), nullptr) << "a tick";
        EXPECT_NE(font->getGlyph(0x0416), nullptr) << "a Cyrillic capital";
        EXPECT_NE(font->getGlyph(0x20AC), nullptr) << "the euro sign";
        EXPECT_NE(font->getGlyph(kFallbackGlyph), nullptr) << "the currency sign itself";
        ASSERT_NE(missingGlyph(font), nullptr);
        EXPECT_EQ(missingGlyph(font), font->getGlyph(kReplacementGlyph)) << "the face's box";
        EXPECT_GT(missingGlyph(font)->layerCount(), 0);
    }
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
