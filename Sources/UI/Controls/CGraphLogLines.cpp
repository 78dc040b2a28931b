/*
 * Turns grid positions into one-pixel rectangles in two stages, each with its own dirty flag.
 * Events and layout changes only raise flags. The next prepare runs computeLinePositions, which
 * fills two lists in window coordinates, and then buildLineAreas, which makes view-relative
 * sub-areas and the draw list from them. render walks that list with the colour prepare stored, so
 * prepare has to come first.
 */
#include "UI/Controls/CGraphLogLines.h"

#include <cmath>

#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/LayoutMath.h"

namespace qor {

CGraphLogLines::~CGraphLogLines() {
    mRangeFreq.unbind();
    mRangeGain.unbind();
    mRulerFreq.unbind();
    mRulerGain.unbind();
}

CObject* CGraphLogLines::create() { return new CGraphLogLines(); }

void CGraphLogLines::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "lines-update", CGraphLogLines, onLinesUpdate);
}

CError* CGraphLogLines::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mGainStep = getAttrDouble("gain-step");
    mHideBorderLines = getAttrBool("is-hide-borderlines");
    mPositionsDirty = true;
    mAreasDirty = true;
    if (CViewColorSet* colors = getColorSet()) colors->setSlotName(0, getAttrString("line-color"));
    return nullptr;
}

CError* CGraphLogLines::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mRangeFreq.bind(this, CString::empty, CString::empty, nullptr, CString("min-max-freq"));
    mRangeFreq.listen(CString("min-max-update"), CString("lines-update"));
    mRangeGain.bind(this, CString::empty, CString::empty, nullptr, CString("min-max-gain"));
    mRangeGain.listen(CString("min-max-update"), CString("lines-update"));
    mRulerFreq.bind(this, CString::empty, CString::empty, nullptr, CString("ruler-freq"));
    mRulerFreq.listen(CString("hairlines-update"), CString("lines-update"));
    mRulerGain.bind(this, CString::empty, CString::empty, nullptr, CString("ruler-gain"));
    mRulerGain.listen(CString("hairlines-update"), CString("lines-update"));
    return nullptr;
}

// Raises only the positions flag; computeLinePositions raises the areas flag itself once it has
// new positions.
CError* CGraphLogLines::onLinesUpdate() {
    mPositionsDirty = true;
    invalidate();
    return nullptr;
}

CError* CGraphLogLines::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Range lines depend on the view's place and size, not only on the range.
    mPositionsDirty = true;
    mAreasDirty = true;
    return nullptr;
}

bool CGraphLogLines::prepare() {
    // Positions go first: recomputing them sets mAreasDirty, so the check below rebuilds the
    // rectangles in the same pass. In the other order a frame would draw the old lines.
    if (mPositionsDirty) {
        mPositionsDirty = false;
        computeLinePositions();
    }
    if (mAreasDirty) {
        mAreasDirty = false;
        buildLineAreas();
    }
    CViewColorSet* colors = getColorSet();
    mColor = colors ? colors->getColor(0) : nullptr;
    return mDrawList.count > 0;
}

void CGraphLogLines::computeLinePositions() {
    mFreqPositions.clear();
    mGainPositions.clear();
    const CViewArea* area = getArea();
    const CViewRect rect = area ? area->totalRect : CViewRect{};
    // Range lines are made window coordinates here, as a ruler's are, so
    // that the view need not sit at the window's origin.
    if (CRuler* ruler = mRulerFreq.find()) {
        // A ruler that resolves wins even if it adds no hairlines; the range is asked only when
        // there is no ruler.
        ruler->collectHairlines(mFreqPositions);
    } else if (CMinMax* range = mRangeFreq.find()) {
        mFreqPositions.append(rect.x);
        // The last pixel column lies inside the view: with x 100 and width 500 the borders are 100
        // and 599.
        mFreqPositions.append(rect.x + rect.w - 1.0);
        for (double c = 1.0; c <= 10000.0; c *= 10.0) {
            for (std::int32_t d = 1; d <= 9; ++d) {
                // Candidates run 1, 2 .. 9, 10, 20 .. up to 90000. With x 100 and width 501, a
                // candidate normalised to 0.5 lands at 100 + 0.5 * 500 = 350.
                const double g = range->toNormalized(c * d);
                // The borders are in the list already; candidates outside the
                // range stay and are clipped away.
                if (g == 0.0 || std::fabs(g - 1.0) <= layout::kEpsilon * std::fabs(g) + layout::kEpsilon) continue;
                mFreqPositions.append(rect.x + g * (rect.w - 1.0));
            }
        }
    }
    if (CRuler* ruler = mRulerGain.find()) {
        ruler->collectHairlines(mGainPositions);
    } else if (CMinMax* range = mRangeGain.find(); range && mGainStep != 0.0) {
        // The step count is rounded and the lines are then spread evenly from top to bottom. A
        // range of 24 with step 3 gives 8 steps and nine lines, 50 pixels apart at height 401. A
        // range of 30 with step 4 gives 7.5, rounded to 8, so the spacing is then not exactly one
        // step.
        double n = layout::roundHalfAway((range->max - range->min) / mGainStep);
        // NaN and a reversed range give no lines; more lines than pixel rows
        // would only repeat rows (and a tiny step would never end).
        if (n >= 0.0) {
            n = std::fmin(n, std::floor(std::fmax(rect.h, 0.0)));
            // Handled apart because 1.0 / n below would divide by zero; a single line at the top
            // remains.
            if (n == 0.0) {
                mGainPositions.append(rect.y);
            } else {
                const auto count = static_cast<std::int32_t>(n);
                for (std::int32_t j = 0; j <= count; ++j) mGainPositions.append(rect.y + j * (rect.h - 1.0) * (1.0 / n));
            }
        }
    }
    mAreasDirty = true;
}

void CGraphLogLines::buildLineAreas() {
    mDrawList.clear();
    // Sub-areas are added but not given back here. When fewer lines are needed, the spare ones are
    // simply missing from the draw list and so are not filled.
    const std::int32_t needed = mFreqPositions.count + mGainPositions.count;
    while (mLineAreas.count < needed) mLineAreas.append(addSubArea());
    const CViewArea* area = getArea();
    const CViewRect rect = area ? area->totalRect : CViewRect{};
    // Takes a view-relative position. At width 500, positions 0, 1, 498 and 499 count as border
    // lines, while 2 and 497 are kept.
    auto nearBorder = [this](double p, double size) {
        return mHideBorderLines && (std::fabs(p) < 1.1 || std::fabs(p - (size - 1.0)) < 1.1);
    };
    for (std::int32_t j = 0; j < mFreqPositions.count; ++j) {
        // Snapped while still a window coordinate, then made relative to the view, which is what
        // the sub-area rectangle uses.
        const double p = layout::snapToPixel(mFreqPositions[j]) - rect.x;
        if (nearBorder(p, rect.w)) continue;
        setSubArea(mLineAreas[j], CViewRect{p, 0.0, 1.0, rect.h});
        mDrawList.append(mLineAreas[j]);
    }
    for (std::int32_t k = 0; k < mGainPositions.count; ++k) {
        // Gain lines use the sub-areas after those of all frequency positions, including skipped
        // ones, so the two loops cannot write to the same sub-area.
        const std::int32_t subArea = mLineAreas[mFreqPositions.count + k];
        const double p = layout::snapToPixel(mGainPositions[k]) - rect.y;
        if (nearBorder(p, rect.h)) continue;
        setSubArea(subArea, CViewRect{0.0, p, rect.w, 1.0});
        mDrawList.append(subArea);
    }
}

void CGraphLogLines::render(CRenderJob* job) {
    for (const std::int32_t subArea : mDrawList) fillSubArea(job, subArea, mColor, 255);
}

}  // namespace qor
