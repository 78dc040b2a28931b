/*
 * Draws each loadable editor image set as a contact sheet and compares it with a golden image at
 * three scales. drawSheet works in two passes: the first measures the images of every range to
 * size a row and the whole sheet, the second blits all layers of the same images at the same
 * spacing. A change to the gaps in one pass therefore has to be made in the other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/CLayerBlit.h"
#include "UI/CLinearBitmap.h"
#include "UI/Headless/EditorImageSetsSupport.h"
#include "UI/Headless/GoldenTestSupport.h"

namespace qor {
namespace {

// Tints of colour slots 0-4 on the sheets: panel grey, amber, green, text, orange.
constexpr std::array<std::array<std::int32_t, 3>, 5> kSlotColours = {{
    {0xC8, 0xCD, 0xD4}, {0xF0, 0xA0, 0x30}, {0x4C, 0xC3, 0x8A}, {0xD9, 0xDE, 0xE4}, {0xF0, 0x8A, 0x24}}};
// Longer frame ranges show this many frames, first and last included.
constexpr std::int32_t kMaxFramesShown = 12;
constexpr std::int32_t kGap = 4;  // device pixels around every cell

// Image ids of a range as the sheet shows them.
std::vector<std::int32_t> shownIds(const CImageSet::Range& range) {
    std::vector<std::int32_t> ids;
    const std::int32_t n = std::min(range.imageCount, kMaxFramesShown);
    for (std::int32_t i = 0; i < n; ++i) {
        // Spreads the shown ids evenly: for 128 images i = 1 gives lround(127 / 11) = 12 and i =
        // 11 gives 127. Up to 12 images, step equals i. The test for n > 1 avoids dividing by zero
        // for a single image.
        const std::int32_t step = n > 1 ? static_cast<std::int32_t>(std::lround(double(i) * (range.imageCount - 1) / (n - 1))) : 0;
        ids.push_back(range.firstImage + step);
    }
    return ids;
}

// Rounds up so that a cell holds the whole image: 5 logical pixels at scale 1.5 take 8.
std::int32_t deviceSize(std::int32_t logical, double scale) { return static_cast<std::int32_t>(std::ceil(logical * scale)); }

// One row per range (in range order), each image in a cell of the row's
// largest image, drawn through the layer blitter at `scale`.
void drawSheet(const CImageSet& set, double scale, CLinearBitmap& sheet, const std::array<CColor, 5>& colours) {
    struct Row {
        std::vector<const CImage*> images;
        std::int32_t cellW = 0, cellH = 0;
    };
    std::vector<Row> rows;
    std::int32_t width = kGap, height = kGap;
    for (const auto& node : set.ranges) {
        Row row;
        for (std::int32_t id : shownIds(node.value)) {
            const CImage* image = set.getImage(id);
            // A sparse range has ids without an image. They are left out and the row closes up.
            if (!image || image->layerCount() == 0) continue;
            const CImageLayer* l = image->layer(0);
            // Layer 0 alone sets the size. Stored pixels times invScale are logical pixels: 28 at
            // an invScale of 0.5 are 14, which take 21 device pixels at scale 1.5.
            row.cellW = std::max(row.cellW, deviceSize(static_cast<std::int32_t>(std::lround((l->width + l->extraWidth) * l->invScale)), scale));
            row.cellH = std::max(row.cellH, deviceSize(static_cast<std::int32_t>(std::lround((l->height + l->extraHeight) * l->invScale)), scale));
            row.images.push_back(image);
        }
        // Three cells 14 wide need 4 + 3 * (14 + 8) = 70; the widest row decides.
        width = std::max(width, kGap + static_cast<std::int32_t>(row.images.size()) * (row.cellW + 2 * kGap));
        height += row.cellH + 2 * kGap;
        rows.push_back(row);
    }
    ASSERT_EQ(sheet.resize(width, height, true), nullptr);
    CColor background;
    background.buildLinearRamp(0x1C, 0x1F, 0x23);
    sheet.fillRect(CRect{0, 0, width, height}, background, 255, 1.0);
    const CRect clip{0, 0, width, height};
    std::int32_t y = kGap;
    for (const Row& row : rows) {
        // x starts with the sheet's border gap plus the cell's own. y carries only the border gap,
        // so the blit adds the cell's gap there.
        std::int32_t x = 2 * kGap;
        for (const CImage* image : row.images) {
            for (CImageLayer* layer : image->layers) {
                CImageLayerData* copy = layer->getScaled(scale);
                ASSERT_NE(copy, nullptr);
                CLayerBlit blit;
                // Slots outside 0 to 4 take the nearest colour, which keeps the index inside the
                // array.
                blit.prepare(*copy, colours[static_cast<std::size_t>(std::clamp(layer->colorSlot, 0, 4))], false, 1.0);
                sheet.blitLayer(blit, x, y + kGap, clip);
            }
            x += row.cellW + 2 * kGap;
        }
        y += row.cellH + 2 * kGap;
    }
}

TEST(EditorImageSetGolden, ContactSheetsAtScalesOneOneAndAHalfAndTwo) {
    std::array<CColor, 5> colours;
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i].buildLinearRamp(kSlotColours[i][0], kSlotColours[i][1], kSlotColours[i][2]);
    for (const std::string& name : test::editorImageSetNames()) {
        CImageSet set;
        // The loader has already recorded the failure, so the remaining sets still get their
        // sheets.
        if (!test::loadEditorImageSet(name, set)) continue;
        for (const double scale : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(name + " at " + std::to_string(scale));
            CLinearBitmap sheet;
            drawSheet(set, scale, sheet, colours);
            // Scale 2 draws the layers as stored; other scales resample them.
            test::expectPixelsMatchGolden(sheet.pixels, sheet.width, sheet.height, sheet.stride,
                                          "imageset-" + name + "-" + std::to_string(static_cast<int>(scale * 100)),
                                          scale == 2.0 ? 0 : 1);
        }
    }
}

}  // namespace
}  // namespace qor
