// What the editor's windows show where no control draws: their palette
// colour, never the black of an unpainted surface.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProductEditorHeadlessSupport.h"
#include "UI/CView.h"

namespace qor {
namespace {

class EditorBackground : public test::CHeadlessEditorFixture {
protected:
    // Pixels of the last frame that are exactly black.
    std::int32_t blackPixels() const {
        const std::vector<std::uint8_t>& p = pixels();
        std::int32_t count = 0;
        for (std::size_t i = 0; i + 2 < p.size(); i += 4) {
            if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0) ++count;
        }
        return count;
    }
    std::vector<std::uint8_t> pixelAt(std::int32_t x, std::int32_t y) const {
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width()) + x) * 4;
        return {pixels()[at], pixels()[at + 1], pixels()[at + 2]};
    }
};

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
        EXPECT_EQ(blackPixels(), 0);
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
