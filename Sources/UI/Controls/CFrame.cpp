/*
 * Draws a frame from corner, edge and centre images, or a single colour fill when it draws no
 * pieces. Area and caption changes only mark the layout dirty; the next prepare then cuts the view
 * into sub-areas, aligns the images in them and fetches the colours and layers. Render draws from
 * those stored results and computes no layout, so prepare has to run before it. The top edge is
 * split in two when a caption with a title sits in it.
 */
#include "UI/Controls/CFrame.h"

#include <algorithm>

#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Other/CColor.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

// Slot s is group s / 3 (column 0..2, then the top edge right of the
// caption gap) and row s % 3.
struct SlotInfo {
    // An image of -1 marks a spare slot. The alignments are -1 for left or top and 1 for right or
    // bottom, so each corner image sits against its outer corner.
    std::int32_t image;
    std::int32_t alignH;
    std::int32_t alignV;
};

constexpr SlotInfo kSlotInfo[CFrame::kSlots] = {
    {6, -1, -1}, {1, -1, -1}, {4, -1, 1},   // left column
    {3, -1, -1}, {8, -1, -1}, {0, -1, 1},   // middle column
    {7, 1, -1},  {2, 1, -1},  {5, 1, 1},    // right column
    {3, -1, -1}, {-1, 0, 0},  {-1, 0, 0},   // top edge right of the gap; two spares
};

constexpr std::int32_t kTopEdge = 3;
constexpr std::int32_t kCentre = 4;
constexpr std::int32_t kTopEdgeRight = 9;

// Slots run down the columns, so the corners are rows 0 and 2 of the left column (0, 2) and of the
// right column (6, 8).
bool isCorner(std::int32_t slot) { return slot == 0 || slot == 2 || slot == 6 || slot == 8; }

}  // namespace

CFrame::CFrame() = default;

CFrame::~CFrame() {
    for (std::int32_t i = kSlots - 1; i >= 0; --i) mLayers[i].layers.array.release();
    mCaption.unbind();
}

CObject* CFrame::create() { return new CFrame(); }

void CFrame::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "caption-changed", CFrame, onCaptionChanged);
}

CError* CFrame::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mCaption.bind(this, CString::empty, CString::empty, nullptr, "path-caption");
    // The title's change arrives as "caption-changed", the event that initHandlerTable ties to
    // onCaptionChanged.
    mCaption.listen("title-changed", "caption-changed");
    // An absent flag is off, whatever the constructor chose.
    mHasBorders = getAttrBool("has-borders");
    mHasCenter = getAttrBool("has-center");
    mCornersOnly = getAttrBool("has-corners-only");
    mFixedFrame = getAttrBool("is-fixed-frame");
    mIgnoreColorOpacity = getAttrBool("is-ignore-color-opacity");
    mTexturedBackground = getAttrBool("is-textured-background");
    mTextureOffsetX = getAttrInt("textured-background-offset-x");
    // Each slot gets its own sub-area once, here; later layouts only give these same sub-areas new
    // rectangles.
    if (drawsPieces()) {
        for (std::int32_t& index : mSubAreaOf) index = addSubArea();
    }
    const CString& second = getAttrString("second-layer-color");
    if (!second.isEmpty()) {
        if (CViewColorSet* colors = getColorSet()) {
            colors->setLayerSlotName(0, CString());
            colors->setLayerSlotName(1, CString("/", second));
        }
    }
    return nullptr;
}

// Answers from the last prepare: full cover only when the fill colour's opacity was above 0.99.
double CFrame::getCoverValue(CRenderJob*, const CViewRect&, double, double, double) { return mFillOpaque ? 1.0 : 0.0; }

CError* CFrame::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    mLayoutDirty = true;
    return nullptr;
}

// The gap in the top edge depends on the title and the caption's width, so a new title needs a new
// layout as well as a redraw.
CError* CFrame::onCaptionChanged() {
    mLayoutDirty = true;
    invalidate();
    return nullptr;
}

void CFrame::updateSubAreas() {
    // Cleared first, so that each early return below leaves the frame undrawn instead of drawn
    // with old rectangles.
    mValid = false;
    CViewArea* area = getArea();
    if (!area || !drawsPieces()) return;
    const CViewRect& frameRect = mFixedFrame ? area->clipRect : area->totalRect;
    const double W = frameRect.w;
    const double H = frameRect.h;
    if (W < 0.1 || H < 0.1) return;

    double w6, h6, w5, h5, w7, h7, w4, h4;
    getImageSize(6, true, w6, h6, true);
    getImageSize(5, true, w5, h5, true);
    getImageSize(7, true, w7, h7, true);
    getImageSize(4, true, w4, h4, true);
    // A side is as wide as the wider of its two corner images, and the top and bottom as high as
    // the higher of theirs, so the cells line up in a grid.
    double left = std::max(w6, w4), right = std::max(w5, w7);
    double top = std::max(h6, h7), bottom = std::max(h5, h4);
    // A frame too small for its corners shares the shortage between both sides.
    if (W < left + right) {
        // With W = 30 and corners of 20 and 20, half is 5: both sides shrink to 15 and the middle
        // column gets no width.
        const double half = (left + right - W) / 2.0;
        left -= half;
        right -= half;
    }
    if (H < top + bottom) {
        const double half = (top + bottom - H) / 2.0;
        top -= half;
        bottom -= half;
    }

    const double colW[3] = {left, W - left - right, right};
    const double colX[3] = {0.0, left, W - right};
    const double rowH[3] = {top, H - top - bottom, bottom};
    const double rowY[3] = {0.0, top, H - bottom};
    // Cells are relative to the total rectangle. A fixed frame follows the clip rectangle instead,
    // so its cells move by the distance between the two: clip x 30 and total x 10 give a shift of
    // 20.
    const double shiftX = mFixedFrame ? area->clipRect.x - area->totalRect.x : 0.0;
    const double shiftY = mFixedFrame ? area->clipRect.y - area->totalRect.y : 0.0;
    CViewRect cells[kSlots];
    for (std::int32_t c = 0; c < 3; ++c) {
        for (std::int32_t r = 0; r < 3; ++r) {
            CViewRect cell{colX[c], rowY[r], colW[c], rowH[r]};
            if (cell.w > 0.1 && cell.h > 0.1) {
                cell.x += shiftX;
                cell.y += shiftY;
            } else {
                // Cells of 0.1 or less in either direction become empty rectangles, which also
                // covers middle cells left without room.
                cell = CViewRect{};
            }
            cells[c * 3 + r] = cell;
        }
    }
    // The top left cell stands for the whole frame: if it came out empty, nothing is drawn.
    mValid = !(cells[0].w == 0.0 && cells[0].h == 0.0);

    CView* caption = mCaption.find();
    if (caption && !caption->getAttrString("title").isEmpty() && caption->getArea()) {
        const double g = 5.0 * area->windowScaleValue();
        const double k = caption->getArea()->totalRect.w;
        CViewRect& leftPart = cells[kTopEdge];
        // Leaves the caption's width plus a margin g on both sides. For a top edge at x 10, 200
        // wide, with a caption of 60 at scale 1, w is 100 - 30 - 5 = 65: the left part covers 10
        // to 75 and the right part 145 to 210.
        const double w = leftPart.w / 2.0 - k / 2.0 - g;
        cells[kTopEdgeRight] = CViewRect{leftPart.x + w + 2.0 * g + k, leftPart.y, w, leftPart.h};
        leftPart.w = w;
    }
    // Slots without a cell are set too, so the right part of the top edge goes back to empty once
    // the caption has no title.
    for (std::int32_t slot = 0; slot < kSlots; ++slot) setSubArea(mSubAreaOf[slot], cells[slot]);
}

bool CFrame::isSlotDrawn(std::int32_t slot) const {
    if (slot > kTopEdgeRight) return false;
    if (slot == kCentre && !mTexturedBackground) return false;
    return !mCornersOnly || isCorner(slot);
}

// Aligns within the sub-areas, so updateSubAreas has to run first. The texture offset is scaled
// and then rounded to whole pixels: 3 at scale 1.25 is 3.75 and becomes 4.
void CFrame::updateAlignedCoords() {
    const double scale = getArea() ? getArea()->windowScaleValue() : 1.0;
    const auto offset = static_cast<std::int32_t>(layout::roundHalfAway(mTextureOffsetX * scale));
    for (std::int32_t slot = 0; slot < kSlots; ++slot) {
        if (!isSlotDrawn(slot)) continue;
        const SlotInfo& info = kSlotInfo[slot];
        getAlignedImageCoords(info.image, true, info.alignH, info.alignV, mSubAreaOf[slot], mPosition[slot][0],
                              mPosition[slot][1]);
        // The edges repeat, so the offset moves only their phase.
        if ((slot >= 3 && slot <= 5) || slot == kTopEdgeRight) mPosition[slot][0] += offset;
    }
}

bool CFrame::prepare() {
    // Reset up front, so a return without a colour or a valid layout reports no cover.
    mFillOpaque = false;
    CColor* color = nullptr;
    std::int32_t entry = 0;
    if (!drawsPieces()) {
        // A frame without pieces takes its colour from image 5's ramp; with no colour there,
        // prepare returns false.
        getImageColorRamp(5, true, color, entry);
        mFillColor = color;
        mFillEntry = static_cast<std::uint32_t>(entry);
        if (!color) return false;
        mFillOpaque = color->opacity > 0.99;
        return true;
    }
    if (mLayoutDirty) {
        mLayoutDirty = false;
        updateSubAreas();
        updateAlignedCoords();
    }
    if (!mValid) return true;
    // The centre is either this flat colour or, with a textured background, the image in slot 4.
    // Without a centre the colour stays null and render skips the fill.
    if (mHasCenter && !mTexturedBackground) getImageColorRamp(5, true, color, entry);
    mFillColor = color;
    mFillEntry = static_cast<std::uint32_t>(entry);
    mFillOpaque = color && color->opacity > 0.99;
    for (std::int32_t slot = 0; slot < kSlots; ++slot) {
        if (slot > kTopEdgeRight || (slot == kCentre && !mTexturedBackground)) continue;
        getImageLayers(mLayers[slot], kSlotInfo[slot].image, true, mIgnoreColorOpacity, mLayerColor, 1.0);
    }
    return true;
}

void CFrame::render(CRenderJob* job) {
    if (!drawsPieces()) {
        if (mFillColor) fillSubArea(job, 1, mFillColor, static_cast<std::int32_t>(mFillEntry));
        return;
    }
    if (!mValid) return;
    // The fill goes down before the images, so they are drawn over it.
    if (mFillColor) fillSubArea(job, mSubAreaOf[kCentre], mFillColor, static_cast<std::int32_t>(mFillEntry));
    for (std::int32_t slot = 0; slot < kSlots; ++slot) {
        if (!isSlotDrawn(slot)) continue;
        const std::int32_t group = slot / 3;
        const std::int32_t row = slot % 3;
        // Both top edge parts and the bottom edge repeat across, the side edges repeat down, and
        // the centre repeats both ways. Corners are drawn once.
        drawImageLayers(job, mLayers[slot], mPosition[slot][0], mPosition[slot][1], mSubAreaOf[slot],
                        group == 1 || group == 3, row == 1);
    }
}

}  // namespace qor
