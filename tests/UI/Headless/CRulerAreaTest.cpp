// A ruler area in a headless window: a caption the ruler would fill, drawn
// in the area's label colour and nowhere outside its box.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "UI/CCaptionText.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

using Pixel = std::array<std::uint8_t, 3>;

// Draws one frame to get a layout, adds a caption by hand, draws again and checks each pixel of
// the window. The second scale shows that the box and the glyphs grow together.
TEST(CRulerArea, ACaptionDrawsInTheTextColourInsideItsBox) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        test::registerControlCreators();
        test::CViewScene scene(test::controlDocument(R"(<ui:ruler-area name="labels" placement="overlay"
                                   outer-border="L10 T10" width="60" height="20" text-color="/Red"/>)",
                                                     100, 40),
                               100, 40);
        ASSERT_EQ(scene.loadError, "");
        ASSERT_EQ(test::loadTextResources(), "");
        auto* area = dynamic_cast<CRulerArea*>(scene.view("win.labels"));
        ASSERT_NE(area, nullptr);
        ASSERT_EQ(scene.render(scale, 0), "") << "a first frame lays the window out";

        // As the ruler places a label: window pixels, box inside the area.
        CCaptionText* caption = area->appendCaption();
        caption->fontObject = test::textFont();
        caption->text = CString("##");
        caption->scale = scale;
        // The area covers 10 to 70 by 10 to 30 in units, so this box, 14 to 34 by 12 to 22, lies
        // well inside it. Captions are placed in window pixels, hence the factor on each number.
        caption->boxX = 14 * scale;
        caption->boxY = 12 * scale;
        caption->boxWidth = 20 * scale;
        caption->boxHeight = 10 * scale;
        // Measuring comes after the font, text and scale are set, since its results depend on
        // them.
        caption->measure(caption->textWidth, caption->textHeight, false);
        area->invalidate();
        ASSERT_EQ(scene.render(scale, 0), "");

        const Pixel red{255, 0, 0}, back{30, 60, 90};
        std::int32_t inked = 0;
        const auto w = static_cast<std::int32_t>(100 * scale), h = static_cast<std::int32_t>(40 * scale);
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                const Pixel p = scene.pixelAt(x, y);
                const bool inBox = x >= caption->boxX && x < caption->boxX + caption->boxWidth &&
                                   y >= caption->boxY && y < caption->boxY + caption->boxHeight;
                // A pixel inside the box may have any colour, such as a blended glyph edge.
                // Outside it must be exactly the background.
                if (p == red) {
                    ++inked;
                    EXPECT_TRUE(inBox) << "red at " << x << ", " << y;
                } else if (!inBox) {
                    ASSERT_EQ(p, back) << "at " << x << ", " << y;
                }
            }
        }
        // Two 4 × 8 glyph frames at least.
        EXPECT_GE(inked, static_cast<std::int32_t>(2 * 20 * scale)) << "the glyphs show in the label colour";
        EXPECT_EQ(scene.pixelAt(static_cast<std::int32_t>(14 * scale), static_cast<std::int32_t>(12 * scale)), red)
            << "the first glyph's frame starts at the box's corner";
    }
}

}  // namespace
}  // namespace qor
