/*
 * Converts two sample rates into the x positions of two marks. A new rate, a new frequency range
 * and a new layout all just raise one dirty flag; the next prepare reads both linked objects and
 * places both marks together. init must have run before that, since it adds the sub-areas the
 * marks use.
 */
#include "UI/Controls/CGraphSampleRate.h"

#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "UI/CMinMax.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/LayoutMath.h"

namespace qor {

CGraphSampleRate::~CGraphSampleRate() {
    mMonitor.unbind();
    mRange.unbind();
}

CObject* CGraphSampleRate::create() { return new CGraphSampleRate(); }

void CGraphSampleRate::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "min-max-freq-update", CGraphSampleRate, onMinMaxFreqUpdate);
    QOR_EVENT_HANDLER(table, "sample-rate-update", CGraphSampleRate, onSampleRateUpdate);
}

CError* CGraphSampleRate::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mDirty = true;
    mMonitor.bind(this, CString::empty, CString::empty, nullptr, CString("sample-rate-monitor"));
    mMonitor.setRequired(true);
    mMonitor.listen(CString("update"), CString("sample-rate-update"));
    if (CViewColorSet* colors = getColorSet()) colors->setSlotName(0, getAttrString("sample-rate-color"));
    mMarkAreas[kProcessingMark] = addSubArea();
    mMarkAreas[kHostMark] = addSubArea();
    return nullptr;
}

CError* CGraphSampleRate::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mRange.bind(this, CString::empty, CString::empty, nullptr, CString("min-max-freq"));
    mRange.setRequired(true);
    mRange.listen(CString("min-max-update"), CString("min-max-freq-update"));
    return nullptr;
}

CError* CGraphSampleRate::onMinMaxFreqUpdate() {
    mDirty = true;
    invalidate();
    return nullptr;
}

CError* CGraphSampleRate::onSampleRateUpdate() {
    mDirty = true;
    invalidate();
    return nullptr;
}

CError* CGraphSampleRate::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    mDirty = true;
    return nullptr;
}

bool CGraphSampleRate::prepare() {
    if (mDirty) {
        // Cleared even when a link does not resolve, so placing is tried again only after the next
        // event or layout, not on each prepare.
        mDirty = false;
        // Both links log when they do not resolve; the marks then stay put.
        CSampleRateMonitor* monitor = mMonitor.find();
        CMinMax* range = mRange.find();
        if (monitor && range) {
            const double processing = monitor->getProcessingRate(), host = monitor->getHostRate();
            // A rate of 48000 gives a mark at 24000 Hz. A negative rate is passed as -1, which
            // placeSampleRateMark ignores.
            placeSampleRateMark(mMarkAreas[kProcessingMark], processing < 0.0 ? -1.0 : processing * 0.5, *range);
            placeSampleRateMark(mMarkAreas[kHostMark], host < 0.0 ? -1.0 : host * 0.5, *range);
        }
    }
    CViewColorSet* colors = getColorSet();
    mColor = colors ? colors->getColor(0) : nullptr;
    return true;
}

void CGraphSampleRate::placeSampleRateMark(std::int32_t subArea, double frequency, const CMinMax& range) {
    // NaN fails the comparison too.
    if (!(frequency > 0.0)) return;
    // A range with equal ends has no width to map a frequency onto, so the mark keeps its place.
    if (CMinMax::nearlyEqual(range.min, range.max)) return;
    // Both ends belong to the range. With 10 to 30000, a mark at 24000 shows and one at 48000 is
    // cleared.
    if (frequency < range.min || frequency > range.max) {
        clearSubArea(subArea);
        return;
    }
    const CViewArea* area = getArea();
    if (!area) return;
    const double w = area->totalRect.w, h = area->totalRect.h;
    const double g = range.toNormalized(frequency);
    // Rounds to 1/128 pixel first and to a whole pixel second, which lifts values just under a
    // half: 499.497 becomes 499.5 and then 500, where a single rounding would give 499.
    const double x = layout::roundHalfAway(layout::roundHalfAway(128.0 * (w - 1.0) * g) / 128.0);
    setSubArea(subArea, CViewRect{x, 0.0, 1.0, h});
}

void CGraphSampleRate::render(CRenderJob* job) {
    // Without a ramp fillSubArea draws nothing (unless the view is disabled).
    for (const std::int32_t subArea : mMarkAreas) fillSubArea(job, subArea, mColor, 255);
}

}  // namespace qor
