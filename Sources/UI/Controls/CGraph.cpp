/*
 * Turns the responses of up to three calculators into pixel curves and draws them as fills and
 * strokes. Handlers mark what is stale, and prepare brings it up to date in a fixed order: grid,
 * curves, zero level, draw records; render then only walks the records. A new grid marks the
 * curves stale, so the grid has to come first. setCurrentGraph decides which bands are highlighted
 * and starts a fade that onFadeTimer advances, without rebuilding curves. The records point into
 * the curves and colour states, so they are valid only until those are rebuilt or resized.
 */
#include "UI/Controls/CGraph.h"

#include <algorithm>
#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Other/CBrush.h"
#include "Other/ColorConversion.h"
#include "UI/CDynamicPalette.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

// Below this a width or height counts as empty.
constexpr double kEmptySize = 1e-5;

bool contains(const CPoolList<std::int32_t>& list, std::int32_t value) { return list.indexOf(value) >= 0; }

// Source and target must be different lists, since the target is emptied first.
void copyList(CPoolList<std::int32_t>& to, const CPoolList<std::int32_t>& from) {
    to.clear();
    for (const std::int32_t v : from) to.append(v);
}

}  // namespace

// The draw records point into the curves and colour states, so they are dropped before either is
// freed.
CGraph::~CGraph() {
    mDrawRecords.clear();
    mControlSurface.unbind();
    mFilterResponse.unbind();
    mAltCurrent.unbind();
    mAltSummary.unbind();
    mZeroLevelRuler.unbind();
    mFadeTimer.unbind();
    mRangeFreq.unbind();
    mRangeGain.unbind();
    deleteCurves();
    destroyColorStates();
}

CObject* CGraph::create() { return new CGraph(); }

// The event names here must equal the second name given to listen in init and initChilds: the
// timer's "tick", for example, arrives as "fade-timer".
void CGraph::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "current-alt-filter", CGraph, attrCurrentAltFilter);
    QOR_ATTR_HANDLER(table, "current-alt-group", CGraph, attrCurrentAltGroup);
    QOR_ATTR_HANDLER(table, "current-graph", CGraph, attrCurrentGraph);
    QOR_ATTR_HANDLER(table, "is-glued-mode", CGraph, attrIsGluedMode);
    QOR_ATTR_HANDLER(table, "is-show-all-graphs", CGraph, attrIsShowAllGraphs);
    QOR_ATTR_HANDLER(table, "is-sum-ignores-current-graph", CGraph, attrIsSumIgnoresCurrentGraph);
    QOR_ATTR_HANDLER(table, "summary-alt-group", CGraph, attrSummaryAltGroup);
    QOR_ATTR_HANDLER(table, "is-sweep-mode", CGraph, attrIsSweepMode);
    QOR_EVENT_HANDLER_ARGS(table, "band-mode-changed", CGraph, onBandModeChanged);
    QOR_EVENT_HANDLER(table, "colorized-bands-enable-changed", CGraph, onColorizedBandsEnableChanged);
    QOR_EVENT_HANDLER(table, "fade-timer", CGraph, onFadeTimer);
    QOR_EVENT_HANDLER(table, "filter-response-change", CGraph, onFilterResponseChange);
    QOR_EVENT_HANDLER(table, "group-change", CGraph, onGroupChange);
    QOR_EVENT_HANDLER(table, "min-max-freq-update", CGraph, onMinMaxFreqUpdate);
    QOR_EVENT_HANDLER(table, "min-max-gain-update", CGraph, onMinMaxGainUpdate);
}

CError* CGraph::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mControlSurface.bind(this, CString::empty, CString::empty, nullptr, CString("control-surface"));
    mControlSurface.listen(CString("band-mode-changed"), CString("band-mode-changed"));
    mControlSurface.listen(CString("colorized-bands-enable-changed"), CString("colorized-bands-enable-changed"));
    mBrushSizeCurrent = getAttrDouble("brush-size-current");
    mBrushSizeSummary = getAttrDouble("brush-size-summary");
    mBrushSizeWeighted = getAttrDouble("brush-size-weighted");
    mBandsOpacity = getAttrDouble("colorized-bands-opacity");
    mBandsOpacityDamping = getAttrDouble("colorized-bands-opacity-damping");
    const double now = getCurrentTime();
    // Starting both times at now means that a band selected within kGroupChangeGrace of creation
    // appears at once instead of fading in.
    mFadeStart = now;
    mGroupChangeTime = now;
    mFadeTime = getAttrDouble("fade-time");
    mUseWeights = getAttrBool("is-use-weights");

    CParamGroupSelector* selector = nullptr;
    // An error from the lookup ends init here, before the calculators are bound.
    if (CError* error = findObjectByAttr("group-selector", selector, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    listenObject(selector->getFullName(), CString("group-change"), CString("group-change"));

    mFilterResponse.bind(this, CString::empty, CString::empty, nullptr, CString("filter-response"));
    mFilterResponse.setRequired(true);
    mAltCurrent.bind(this, CString::empty, CString::empty, nullptr, CString("filter-response-alt-current"));
    mAltSummary.bind(this, CString::empty, CString::empty, nullptr, CString("filter-response-alt-summary"));
    mZeroLevelRuler.bind(this, CString::empty, CString::empty, nullptr, CString("zero-level-ruler"));
    mEmptyResponseShown = getAttrBool("is-empty-filter-response-shown");

    if (CViewColorSet* colors = getColorSet()) {
        // Slot i colours the curves of kind i.
        static const char* const kSlotNames[] = {"current-color", "current-alt-color", "summary-color",
                                                 "summary-alt-color", "weighted-color", "line-color"};
        // The count must match the name list, and the list's order the numbering of the curve
        // kinds, because prepare passes curve->kind straight to getColor.
        for (std::int32_t slot = 0; slot < 6; ++slot) colors->setSlotName(slot, getAttrString(kSlotNames[slot]));
    }
    return nullptr;
}

CError* CGraph::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mFadeTimer.bind(this, CString::empty, CString::empty, nullptr, CString("fade-timer"));
    mFadeTimer.setRequired(true);
    mFadeTimer.listen(CString("tick"), CString("fade-timer"));
    mRangeFreq.bind(this, CString::empty, CString::empty, nullptr, CString("min-max-freq"));
    mRangeFreq.setRequired(true);
    // Both ranges send "min-max-update"; the second name keeps them apart, because a frequency
    // change needs a new grid while a gain change only moves the points vertically.
    mRangeFreq.listen(CString("min-max-update"), CString("min-max-freq-update"));
    mRangeGain.bind(this, CString::empty, CString::empty, nullptr, CString("min-max-gain"));
    mRangeGain.setRequired(true);
    mRangeGain.listen(CString("min-max-update"), CString("min-max-gain-update"));
    // The three calculators share one handler, since any change rebuilds the whole curve list.
    mFilterResponse.listen(CString("update"), CString("filter-response-change"));
    mAltCurrent.listen(CString("update"), CString("filter-response-change"));
    mAltSummary.listen(CString("update"), CString("filter-response-change"));
    // A missing timer or range is logged now, not only when first used.
    mFadeTimer.find();
    mRangeFreq.find();
    mRangeGain.find();
    // The palette is reachable once the tree is loaded; without one, or
    // without a name, there is no modifier.
    mModifier = nullptr;
    const CString& modifier = getAttrString("colorized-bands-color-modifier");
    if (CViewColorSet* colors = getColorSet(); colors && !modifier.isEmpty()) {
        colors->resolve();
        if (colors->palette) mModifier = colors->palette->findColor(modifier, 0.0);
    }
    return nullptr;
}

CError* CGraph::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Curve points hold absolute pixel positions, so a mere move of the view makes them stale as
    // well as a new size.
    mGridDirty = true;
    return nullptr;
}

// ---- handlers ----

void CGraph::setDirty(bool sums) {
    // sums asks for the calculators' sums to be recomputed too. The flag is only ever raised here,
    // so a later setDirty(false) cannot cancel a request that rebuildCurves has not served yet.
    mCurvesDirty = true;
    if (sums) mSumsDirty = true;
    invalidate();
}

// Setting the same value again costs no rebuild.
CError* CGraph::attrCurrentAltFilter(CAttrValue& value) {
    const std::int32_t v = value.getInt(0);
    if (v != mCurrentAltFilter) {
        mCurrentAltFilter = v;
        setDirty(false);
    }
    return nullptr;
}

// rebuildCurves looks only at the sign of the group: a negative one leaves out the current
// alternative curve.
CError* CGraph::attrCurrentAltGroup(CAttrValue& value) {
    const std::int32_t v = value.getInt(0);
    if (v != mCurrentAltGroup) {
        mCurrentAltGroup = v;
        setDirty(false);
    }
    return nullptr;
}

CError* CGraph::attrSummaryAltGroup(CAttrValue& value) {
    const std::int32_t v = value.getInt(0);
    if (v != mSummaryAltGroup) {
        mSummaryAltGroup = v;
        setDirty(false);
    }
    return nullptr;
}

CError* CGraph::attrIsGluedMode(CAttrValue& value) {
    const bool v = value.getBool(false);
    if (v != mGluedMode) {
        mGluedMode = v;
        setDirty(false);
    }
    return nullptr;
}

CError* CGraph::attrIsShowAllGraphs(CAttrValue& value) {
    const bool v = value.getBool(false);
    if (v != mShowAllGraphs) {
        mShowAllGraphs = v;
        setDirty(false);
    }
    return nullptr;
}

CError* CGraph::attrIsSumIgnoresCurrentGraph(CAttrValue& value) {
    const bool v = value.getBool(false);
    if (v != mSumIgnoresCurrentGraph) {
        mSumIgnoresCurrentGraph = v;
        // The flag is an argument of getSumResponse, so sums made with its old value are no longer
        // valid.
        setDirty(true);
    }
    return nullptr;
}

CError* CGraph::attrIsSweepMode(CAttrValue& value) {
    const bool v = value.getBool(false);
    if (v != mSweepMode) {
        mSweepMode = v;
        // Sweep mode replaces the index by the last filter, so on leaving it the attribute is read
        // again to get the real selection back.
        setCurrentGraph(getAttrInt("current-graph"));
        setDirty(false);
    }
    return nullptr;
}

CError* CGraph::attrCurrentGraph(CAttrValue& value) {
    setCurrentGraph(value.getInt(0));
    // In this mode the sum depends on the selection, so it is recomputed along with the curves.
    if (mSumIgnoresCurrentGraph) setDirty(true);
    return nullptr;
}

CError* CGraph::onColorizedBandsEnableChanged() {
    setCurrentGraph(getAttrInt("current-graph"));
    return nullptr;
}

// Forgets the old group's bands so that none of them fades out over the new group. The time is
// stamped before setCurrentGraph, which then sees a recent change and shows the new band at full
// opacity.
CError* CGraph::onGroupChange() {
    mCurrentGraph = -1;
    mPreviousGraph = -1;
    mCurrentBands.clear();
    mPreviousBands.clear();
    mGroupChangeTime = getCurrentTime();
    setCurrentGraph(getAttrInt("current-graph"));
    return nullptr;
}

CError* CGraph::onFilterResponseChange() {
    setDirty(false);
    return nullptr;
}

CError* CGraph::onMinMaxGainUpdate() {
    setDirty(false);
    return nullptr;
}

CError* CGraph::onMinMaxFreqUpdate() {
    // The frequency at each pixel has changed. Marking the grid is enough, because
    // updateFrequencyRange marks the curves once the calculators have the new grid.
    mGridDirty = true;
    invalidate();
    return nullptr;
}

CError* CGraph::onBandModeChanged(CAttrMap& args) {
    const std::int32_t index = args.getInt("index");
    CFilterResponse* main = mFilterResponse.find();
    // The index comes from the event's arguments, so it is checked against the filter count before
    // use.
    if (main && index >= 0 && index < main->getFilterCount()) main->resetFilterWeight(index);
    return nullptr;
}

CError* CGraph::onFadeTimer() {
    if (!mFading) return nullptr;
    const double elapsed = getCurrentTime() - mFadeStart;
    double fraction = 1.0;
    // An elapsed 50 of a fade time of 200 gives 0.25. A fade time of 0 skips the division and goes
    // straight to 1. Only a redraw is needed, since prepare applies the fraction to each curve's
    // two opacities.
    if (mFadeTime != 0.0) fraction = std::fmin(std::fmax(elapsed / mFadeTime, 0.0), 1.0);
    mFadeFraction = fraction;
    invalidate();
    // The comparison is strict: a tick at exactly the fade time already shows the end state, and
    // the next one ends the fade.
    if (mFadeTime < elapsed) {
        // The curves of the bands that left stay, at their end opacity,
        // until the next rebuild.
        mFadeFraction = 1.0;
        mFading = false;
        mPreviousGraph = -1;
        mPreviousBands.clear();
    }
    return nullptr;
}

// ---- bands ----

void CGraph::setCurrentGraph(std::int32_t index) {
    // A sweep always highlights the last filter, whatever index was passed: with five filters this
    // is 4, with none -1.
    if (mSweepMode) {
        CFilterResponse* main = mFilterResponse.find();
        if (!main) return;
        index = main->getFilterCount() - 1;
    }
    // An unchanged index keeps mPreviousGraph, so a repeated call does not lose the band that is
    // fading out.
    if (index != mCurrentGraph) {
        mPreviousGraph = mCurrentGraph;
        mCurrentGraph = index;
    }
    CControlSurfaceExtern* surface = mControlSurface.find();
    if (surface && surface->isColorizedBandsEnabled()) {
        // The surface fills both band lists itself; when it returns false, the curves and any
        // running fade are left alone.
        if (!surface->updateActiveBandList(mCurrentGraph, mCurrentBands, mPreviousBands)) return;
    } else {
        // Without this test, setting the same band again would restart its fade. On a change from
        // band 2 to 5 the lists become {2} and {5}, so the copy must come before the clear.
        if (mCurrentBands.count == 1 && mCurrentBands[0] == mCurrentGraph) return;
        copyList(mPreviousBands, mCurrentBands);
        mCurrentBands.clear();
        mCurrentBands.append(mCurrentGraph);
    }
    setDirty(false);
    const double now = getCurrentTime();
    mFadeStart = now;
    // Shortly after a group change the new bands are shown fully at once, with no fade.
    if (now - mGroupChangeTime < kGroupChangeGrace) {
        mFadeFraction = 1.0;
        mFading = false;
    } else {
        mFadeFraction = 0.0;
        mFading = true;
    }
}

// ---- curves ----

bool CGraph::hasSize() const {
    // Callers rely on this before they divide by the width or height of totalRect.
    const CViewArea* area = getArea();
    return area && area->totalRect.w >= kEmptySize && area->totalRect.h >= kEmptySize;
}

void CGraph::updateFrequencyRange() {
    if (!hasSize()) return;
    const CViewRect& total = getArea()->totalRect;
    const CViewRect& clip = getArea()->clipRect;
    mGridX = clip.x;
    mGridY = clip.y;
    // One grid point per visible pixel column.
    const double n = layout::roundHalfAway(clip.w);
    // For a view 400 wide with columns 100 to 300 visible, left is 0.25 and right 0.75, so only
    // that part of the frequency range is computed.
    const double left = (clip.x - total.x) / total.w;
    const double right = left + clip.w / total.w;
    CMinMax* range = mRangeFreq.find();
    if (!range) return;
    const double lo = range->fromNormalized(left);
    const double hi = range->fromNormalized(right);
    // Written as negated conditions so that NaN is rejected too. The frequencies must be positive
    // and rising, and n must fit the cast to a 32-bit integer.
    if (!(lo > 0.0 && hi > lo) || !(n >= 0.0 && n < 2147483647.0)) return;
    const auto points = static_cast<std::int32_t>(n);
    // All calculators get the same grid, because addCurve places value i of any of them at column
    // mGridX + i.
    if (CFilterResponse* main = mFilterResponse.find()) main->setGrid(points, lo, hi);
    if (CFilterResponse* alt = mAltCurrent.find()) alt->setGrid(points, lo, hi);
    if (CFilterResponse* alt = mAltSummary.find()) alt->setGrid(points, lo, hi);
    // prepare tests this flag right after the call, so the curves follow in the same pass.
    mCurvesDirty = true;
}

void CGraph::deleteCurves() {
    for (CGraphCurve* curve : mCurves) delete curve;
    mCurves.clear();
}

// mCurves owns the curve, and the order of the calls is the drawing order. The pointer is valid
// until deleteCurves.
CGraphCurve* CGraph::newCurve() {
    auto* curve = new CGraphCurve();
    mCurves.append(curve);
    return curve;
}

CError* CGraph::rebuildCurves() {
    // Grid positions divide by the size: an empty graph waits for a layout.
    if (!hasSize()) {
        // prepare cleared the flag before calling, so it is raised again to retry on the next
        // pass.
        mCurvesDirty = true;
        return nullptr;
    }
    CControlSurfaceExtern* surface = mControlSurface.find();
    deleteCurves();
    CFilterResponse* altCurrent = mAltCurrent.find();
    CFilterResponse* altSummary = mAltSummary.find();
    // Set only while curves are being built; addCurve compares against it to tell the main
    // calculator from the alternative ones.
    mMain = mFilterResponse.find();
    // Must come before the first addCurve, which fetches the sums.
    if (mSumsDirty) {
        mSumsDirty = false;
        if (mMain) mMain->invalidateSum();
        if (altCurrent) altCurrent->invalidateSum();
        if (altSummary) altSummary->invalidateSum();
    }
    if (altCurrent && mCurrentAltGroup >= 0 && mCurrentAltFilter >= 0) {
        // The number is 0 for the sum and band + 1 for a filter, so alternative filter 2 is passed
        // as 3.
        addCurve(altCurrent, mCurrentAltFilter + 1, false, -1);
    }
    if (altSummary && mSummaryAltGroup >= 0) addCurve(altSummary, 0, false, -1);
    if (mMain) {
        if (mUseWeights) {
            addCurve(mMain, 0, false, -1);
            if (mCurrentGraph >= 0) addCurve(mMain, mCurrentGraph + 1, true, -1);
            // Skipped when both indices are equal, or the same weighted curve would be added
            // twice.
            if (mPreviousGraph >= 0 && mPreviousGraph != mCurrentGraph) addCurve(mMain, mPreviousGraph + 1, true, -1);
        }
        const std::int32_t filters = mMain->getFilterCount();
        // Only these curves carry their band as key; prepare uses it to pick the band's colour and
        // getCurveValueAt to find the curve.
        for (std::int32_t i = 0; i < filters; ++i) addCurve(mMain, i + 1, false, i);
        // Added last, so its stroke lies over those of the bands.
        addCurve(mMain, 0, false, -1);
    }
    mMain = nullptr;
    if (surface) {
        if (CError* error = surface->refreshFromGraph()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// No curve is added when the gain range is missing, the view is empty or the span is 0, since the
// mapping below divides by height and span.
void CGraph::addCurve(CFilterResponse* calculator, std::int32_t number, bool weighted, std::int32_t key) {
    CMinMax* gain = mRangeGain.find();
    if (!gain || !hasSize()) return;
    const double max = gain->max;
    const double span = gain->max - gain->min;
    if (span == 0.0) return;
    const CViewRect& total = getArea()->totalRect;
    const CViewRect& clip = getArea()->clipRect;
    // The share of the view's height hidden above the visible part.
    const double e = (clip.y - total.y) / total.h;
    const bool isMain = calculator == mMain;

    const CPoolList<double>* values = nullptr;
    const CPoolList<double>* glued = nullptr;
    CGraphCurve* curve = nullptr;
    if (number > 0) {
        const std::int32_t band = number - 1;
        const bool inCurrent = contains(mCurrentBands, band);
        const bool inPrevious = contains(mPreviousBands, band);
        // Unless all graphs are shown, a main band gets a curve only while it is highlighted or
        // has just left; its weighted curve goes as soon as the fade has ended.
        if (isMain && !mShowAllGraphs) {
            if (!inCurrent && !inPrevious) return;
            if (weighted && !inCurrent && !mFading) return;
        }
        if (!weighted) {
            // The sum first: the filter's array must stay valid while both are read.
            if (mGluedMode) glued = calculator->getSumResponse(false);
            values = calculator->getFilterResponse(band);
            curve = newCurve();
            curve->bandKey = key;
            curve->brushSize = mBrushSizeCurrent;
            if (isMain) {
                curve->kind = CGraphCurve::kFilter;
                curve->current = band == mCurrentGraph;
            } else {
                curve->kind = CGraphCurve::kAltFilter;
                // Hidden curves are still drawn; findNearestCurvePoint just passes over them.
                curve->hidden = true;
            }
        } else {
            values = calculator->getWeightedResponse(band);
            curve = newCurve();
            curve->bandKey = key;
            curve->kind = CGraphCurve::kWeighted;
            curve->brushSize = mBrushSizeWeighted;
        }
        if (isMain) {
            const bool entered = weighted ? band == mCurrentGraph : inCurrent;
            // The opacity a band has when not highlighted. With 0.0 a new band runs from 0 to 1
            // and a leaving one from 1 to 0; with all graphs shown the low end is 0.5. A band in
            // both lists stays at 1.
            const double rest = !weighted && mShowAllGraphs ? 0.5 : 0.0;
            curve->opacityFrom = inPrevious ? 1.0 : rest;
            curve->opacityTo = entered ? 1.0 : rest;
            curve->fill = key >= 0 && (entered || inPrevious);
        }
    } else {
        values = calculator->getSumResponse(mSumIgnoresCurrentGraph);
        curve = newCurve();
        curve->bandKey = key;
        curve->brushSize = mBrushSizeSummary;
        curve->summary = true;
        if (isMain) {
            curve->kind = CGraphCurve::kSum;
        } else {
            curve->kind = CGraphCurve::kAltSum;
            curve->hidden = true;
        }
    }

    const std::int32_t m = values ? values->count : 0;
    // A line needs two points.
    if (m >= 2) {
        const std::int32_t g = glued ? std::min(glued->count, m) : 0;
        curve->points.array.reserve(2 * m);
        curve->gluedPoints.array.reserve(2 * (g > 0 ? g : 1));
        curve->flat = true;
        for (std::int32_t i = 0; i < m; ++i) {
            double v = (*values)[i];
            // Tested before the sum is mixed in, so a band that is zero everywhere counts as flat
            // in glued mode too.
            if (v != 0.0) curve->flat = false;
            // In glued mode the curve is the sum without this band: a sum of 6 and a band value of
            // 2 give 4. The gap up to the sum curve is then the band's own share.
            if (i < g) v = (*glued)[i] - v;
            curve->points.append(mGridX + i);
            // With a height of 200 and a gain range of -12 to 12, a value of 6 lies at (12 - 6) /
            // 24 = 0.25, 50 pixels below the view's top. If the top 20 pixels are clipped, mGridY
            // is 20 lower and e is 0.1, which gives the same place.
            curve->points.append(mGridY + total.h * ((max - v) / span - e));
        }
        for (std::int32_t i = 0; i < g; ++i) {
            curve->gluedPoints.append(mGridX + i);
            curve->gluedPoints.append(mGridY + total.h * ((max - (*glued)[i]) / span - e));
        }
        curve->hasData = true;
        // A sum is never flat, so it stays visible and can be found even when it is zero
        // throughout.
        if (curve->summary) curve->flat = false;
    } else if (mEmptyResponseShown) {
        // Too few values: a straight line at half height stands in, marked as having no data but
        // not flat, so that it is still drawn.
        const double y = mGridY + (0.5 - e) * total.h;
        curve->points.append(mGridX);
        curve->points.append(y);
        curve->points.append(mGridX + total.w);
        curve->points.append(y);
        curve->hasData = false;
        curve->flat = false;
    } else {
        curve->flat = true;
    }
}

// ---- queries ----

double CGraph::getCurveValueAt(std::int32_t key, bool* found, double x, double fallback) {
    // Cleared first, so each early return reports that nothing was found along with the fallback.
    if (found) *found = false;
    const CViewArea* area = getArea();
    if (!area || area->clipRect.w < kEmptySize || area->clipRect.h < kEmptySize || mCurves.count == 0) return fallback;
    const CViewRect& total = area->totalRect;
    const CViewRect& clip = area->clipRect;
    const CGraphCurve* curve = nullptr;
    for (const CGraphCurve* c : mCurves) {
        if (key == -1 ? c->summary : c->bandKey == key) {
            curve = c;
            break;
        }
    }
    if (!curve || curve->pointCount() == 0) return fallback;
    const std::int32_t m = curve->pointCount();
    double t = (x * total.w + total.x - clip.x) * total.w / (clip.w * m);
    // A position past the right end gives the fallback, but a small tolerance lets rounding errors
    // at the edge through. Positions left of the visible part take the first point instead.
    if (t > 1.0 && std::fabs(t - 1.0) > std::fabs(t) * layout::kEpsilon + layout::kEpsilon) return fallback;
    t = std::fmax(t, 0.0);
    const double u = (m - 1) * t;
    const auto g = static_cast<std::int32_t>(std::floor(u));
    const double f = u - g;
    // Neighbours beyond either end repeat the end point, so the interpolation never reads outside
    // the curve.
    const double p0 = curve->y(std::max(g - 1, 0));
    const double p1 = curve->y(std::min(g, m - 1));
    const double p2 = curve->y(std::min(g + 1, m - 1));
    const double p3 = curve->y(g + 2 < m ? g + 2 : m - 1);
    // A Catmull-Rom cubic through the four points: f = 0 gives exactly p1 and f = 1 exactly p2, so
    // the result is continuous from one segment to the next.
    const double y = p1 + f * (0.5 * (p2 - p0) +
                               f * ((p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3) + f * (1.5 * (p1 - p2) + 0.5 * (p3 - p0))));
    if (found) *found = true;
    // Turns the pixel row back into a share of the height, 1 at the view's top and 0 at its
    // bottom.
    return (total.y - y) / total.h + 1.0;
}

double CGraph::findNearestCurvePoint(double px, double py, double& nearestX, double& nearestY, bool currentOnly,
                                     double maximum) {
    nearestX = 0.0;
    nearestY = 0.0;
    const CViewArea* area = getArea();
    if (!area || area->clipRect.w < kEmptySize || area->clipRect.h < kEmptySize || mCurves.count == 0) return maximum;
    const CViewRect& total = area->totalRect;
    // The limit is given in unscaled units, while the points are in window pixels. Both the query
    // and the nearest point are relative to the view's top left corner.
    double best = maximum * area->windowScaleValue();
    for (const CGraphCurve* curve : mCurves) {
        if (curve->hidden || curve->flat || curve->pointCount() < 2) continue;
        // Searches either only the current band's curves or only the sums, never both.
        if (currentOnly ? !curve->current : !curve->summary) continue;
        for (std::int32_t i = 0; i + 1 < curve->pointCount(); ++i) {
            const double ax = curve->x(i) - total.x;
            const double ay = curve->y(i) - total.y;
            const double bx = curve->x(i + 1) - total.x;
            const double by = curve->y(i + 1) - total.y;
            const double dx = bx - ax;
            const double dy = by - ay;
            // Projects the query onto the segment from a to b: a = (0, 0), b = (4, 0) and query
            // (1, 3) give h = 4 and d2 = 16, so the nearest point is (1, 0) at distance 3. If h is
            // not positive, a is nearest; if it reaches d2, b is. A segment of zero length has h =
            // 0 and so never reaches the division.
            const double h = (px - ax) * dx + (py - ay) * dy;
            double qx = ax;
            double qy = ay;
            if (h > 0.0) {
                const double d2 = dx * dx + dy * dy;
                if (d2 > h) {
                    qx = ax + h / d2 * dx;
                    qy = ay + h / d2 * dy;
                } else {
                    qx = bx;
                    qy = by;
                }
            }
            const double dist = std::hypot(px - qx, py - qy);
            // Strictly less, so a curve exactly at the limit does not count, and the first of
            // several equal points wins.
            if (dist < best) {
                best = dist;
                nearestX = qx;
                nearestY = qy;
            }
        }
    }
    return best;
}

// ---- drawing ----

void CGraph::resizeColorStates(CPoolList<CBandColorState*>& states, std::int32_t count) {
    // Shrinks and grows at the end only, so the states that remain keep their addresses and
    // contents.
    if (count < 0) count = 0;
    while (states.count > count) {
        delete states[states.count - 1];
        states.removeAt(states.count - 1);
    }
    while (states.count < count) states.append(new CBandColorState());
}

void CGraph::destroyColorStates(CPoolList<CBandColorState*>& states) {
    for (CBandColorState* state : states) delete state;
    states.clear();
    // Gives back the list's own storage as well, which clear alone is not relied on to do.
    states.array.release();
}

bool CGraph::prepare() {
    if (mGridDirty) {
        mGridDirty = false;
        updateFrequencyRange();
    }
    if (mCurvesDirty) {
        // Cleared before the rebuild, because rebuildCurves may raise it again.
        mCurvesDirty = false;
        if (CError* error = rebuildCurves()) CError::printAndDestroy(error);
    }
    if (CRuler* ruler = mZeroLevelRuler.find(); ruler && hasSize()) {
        // Kept as a share of the height; without a ruler or a size the last value stays in use for
        // the fills.
        mZeroLevel = ruler->valueToPixel(0.0, false, false) / getArea()->totalRect.h;
    }
    // Emptied before the early return, so that render draws nothing when no curve has a line.
    mDrawRecords.clear();
    bool any = false;
    for (const CGraphCurve* curve : mCurves) any = any || curve->pointCount() >= 2;
    if (!any) return false;

    // The three lists run parallel to mCurves: each curve adds one entry to each, drawn or not,
    // because the passes below index them by j.
    mBrushes.clear();
    mColors.clear();
    mFillOpacities.clear();
    CControlSurfaceExtern* surface = mControlSurface.find();
    const bool colorized = surface && surface->isColorizedBandsEnabled();
    CViewColorSet* colors = getColorSet();
    const double scale = getArea() ? getArea()->windowScaleValue() : 1.0;
    for (std::int32_t j = 0; j < mCurves.count; ++j) {
        const CGraphCurve* curve = mCurves[j];
        const CColor* color = nullptr;
        double fillOpacity = 0.0;
        if (colorized && curve->bandKey >= 0) {
            // Happens at the first coloured curve at the latest, before any pointer to a state's
            // colour is taken; after that the counts match.
            if (mColorStates.count != mCurves.count) resizeColorStates(mCurves.count);
            double rgb[3];
            // The point's horizontal position serves as the hue, so a band's colour follows it
            // along the frequency axis.
            hueToRgb(surface->getPointPositionX(curve->bandKey), rgb);
            colorizeColor(*mColorStates[j], rgb, mModifier, true);
            color = &mColorStates[j]->color;
            fillOpacity = curve->fill ? mBandsOpacity : 0.0;
        } else {
            color = colors ? colors->getColor(curve->kind) : nullptr;
        }
        mBrushes.append(CBrush::getCached(scale * curve->brushSize));
        mColors.append(color);
        mFillOpacities.append(fillOpacity);
    }

    // All fills come before all strokes, so no band's fill covers another band's line.
    for (const bool fillPass : {true, false}) {
        for (std::int32_t j = 0; j < mCurves.count; ++j) {
            const CGraphCurve* curve = mCurves[j];
            if ((mShowAllGraphs && curve->flat) || curve->pointCount() < 2) continue;
            // From 0.5 to 1.0 at a fraction of 0.25 this is 0.625. Curves that come out at exactly
            // 0 get no record.
            const double o = curve->opacityFrom + (curve->opacityTo - curve->opacityFrom) * mFadeFraction;
            if (o == 0.0) continue;
            if (fillPass && mFillOpacities[j] == 0.0) continue;
            mDrawRecords.append(CCurveDrawInfo{});
            // The reference holds only until the next append, which may move the list's storage.
            CCurveDrawInfo& record = mDrawRecords[mDrawRecords.count - 1];
            // The points are not copied, so the curve must live as long as the record.
            record.points = curve->points.begin();
            record.pointCount = curve->pointCount();
            record.color = mColors[j];
            record.rampEntry = 255;
            if (fillPass) {
                record.opacity = mFillOpacities[j] * o;
                if (mGluedMode && curve->gluedCount() > 0) {
                    record.lowerPoints = curve->gluedPoints.begin();
                    record.hasLowerCurve = true;
                    // The fill needs a lower edge under every point.
                    record.pointCount = std::min(record.pointCount, curve->gluedCount());
                }
                selectCurveRenderer(record, true, curve->hasData, true, true, 1.0, mBandsOpacityDamping, mZeroLevel);
            } else {
                record.opacity = o;
                record.brush = mBrushes[j];
                selectCurveRenderer(record, false, curve->hasData, false, false, 0.0, 0.0, 0.0);
            }
        }
    }
    return true;
}

// Runs over the records in the order prepare left them and changes nothing, so several tiles can
// be drawn from the same list.
void CGraph::render(CRenderJob* job) {
    for (const CCurveDrawInfo& record : mDrawRecords) drawCurve(job, record);
}

}  // namespace qor
