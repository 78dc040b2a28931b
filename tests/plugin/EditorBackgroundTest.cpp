// What the editor's windows show where no control draws: their palette
// colour, never the black of an unpainted surface.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProductEditorHeadlessSupport.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"

namespace qor {
namespace {

class EditorBackground : public test::CHeadlessEditorFixture {
protected:
    // Pixels of the last frame that are exactly black, but for those of
    // `shown` (window pixels), whose content reaches black itself.
    std::int32_t blackPixels(const CViewRect* shown = nullptr) const {
        const std::vector<std::uint8_t>& p = pixels();
        std::int32_t count = 0;
        for (std::size_t i = 0; i + 2 < p.size(); i += 4) {
            const auto x = static_cast<double>((i / 4) % static_cast<std::size_t>(width()));
            const auto y = static_cast<double>((i / 4) / static_cast<std::size_t>(width()));
            if (shown && x >= shown->x && x < shown->x + shown->w && y >= shown->y && y < shown->y + shown->h) continue;
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0) ++count;
        }
        return count;
    }
    std::vector<std::uint8_t> pixelAt(std::int32_t x, std::int32_t y) const {
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width()) + x) * 4;
        return {pixels()[at], pixels()[at + 1], pixels()[at + 2]};
    }
};

// The colour picker's saturation and brightness field under `o`, if any.
CView* fieldOf(CObject* o) {
    if (!o) return nullptr;
    if (auto* v = dynamic_cast<CView*>(o); v && v->getAttrString("image-set-range") == CString("Field")) return v;
    for (std::int32_t i = 0; i < o->getChildCount(); ++i) {
        if (CView* found = fieldOf(o->getChild(i))) return found;
    }
    return nullptr;
}

// The main window and each window of the top row, as first drawn.
TEST_F(EditorBackground, NoWindowLeavesPixelsUnpainted) {
    const struct {
        const char* name;
        std::vector<const char*> clicks;  // buttons below "main-window.top"
    } windows[] = {
        {"main", {}},
        {"quick presets", {"preset.quick"}},
        {"preset manager", {"presets"}},
        {"settings", {"settings"}},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        ASSERT_NO_FATAL_FAILURE(openHeadless());
        for (const char* button : w.clicks) {
            CView* b = view(std::string("main-window.top.") + button);
            ASSERT_NE(b, nullptr) << button;
            ASSERT_EQ(send(b, "mouse-press"), "");
            ASSERT_EQ(send(b, "mouse-release"), "");
            advance(300);
        }
        ASSERT_EQ(w.clicks.empty() ? frame() : frameNewestWindow(), "");
        // The colour picker's field fades to black at its bottom.
        CView* field = nullptr;
        if (!w.clicks.empty()) field = fieldOf(openWindows().back());
        CViewRect shown;
        if (field && field->getArea()) {
            shown = field->getArea()->totalRect;
            const CViewRect& root = openWindows().back()->getArea()->totalRect;
            shown.x -= root.x;
            shown.y -= root.y;
        }
        EXPECT_EQ(blackPixels(field ? &shown : nullptr), 0);
        EXPECT_EQ(faults(), "");
        TearDown();
        SetUp();
    }
}

// The window background is a colour the user edits in the settings: an
// edit recolours the main window where no row draws over it.
TEST_F(EditorBackground, EditingTheWindowColourRecoloursTheMainWindow) {
    ASSERT_NO_FATAL_FAILURE(openHeadless());
    ASSERT_EQ(frame(), "");
    // Right of the sidechain row's last control: only the background.
    const std::int32_t x = 900, y = 560;
    const std::vector<std::uint8_t> before = pixelAt(x, y);
    CObject* colour = ui("palette.Window");
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->setAttrDouble("brightness", 40, true), nullptr);
    advance(100);
    ASSERT_EQ(frame(), "");
    const std::vector<std::uint8_t> after = pixelAt(x, y);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_GT(after[c], before[c]) << "channel " << c;
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
