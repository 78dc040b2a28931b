#include "UI/Controls/CSpotlightBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/CError.h"
#include "Other/CColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderJob.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/Controls/SpotlightRows.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

// A rational approximation of s * exp(-0.07 i).
double weightAt(std::int32_t i, double s) {
    const double e = 0.07 * i;
    return (11.768513091756 - e) * s / (0.7445819484211781 * i + 11.768513091756 + e * e * (e * e + 5.82967906616499));
}

// The weights of n pixels from local column 0 at window column x0. Columns
// the same distance either side of a centre on the half-pixel grid (axis =
// twice its column) have bit-identical weights: those are copied.
void spanWeights(const spotlight::CRowKernels& kernels, std::int16_t* out, std::int32_t n, std::int32_t x0,
                 bool mirrored, std::int32_t axis, const double* terms, double vy, const double* table,
                 const double* slope) {
    if (!mirrored) {
        kernels.weights(out, n, terms, vy, table, slope);
        return;
    }
    // Columns from `right` on lie at or past the centre; left column i
    // mirrors column axis - 2 x0 - i, inside the span from `copied` on.
    const std::int32_t right = std::clamp(((axis + 1) >> 1) - x0, 0, n);
    const std::int32_t copied = std::clamp(axis - 2 * x0 - n + 1, 0, right);
    kernels.weights(out + right, n - right, terms + right, vy, table, slope);
    kernels.weights(out, copied, terms, vy, table, slope);
    kernels.mirror(out + copied, out + axis - 2 * x0 - copied, right - copied);
}

// The weights of n pixels of one row from window column x0, a span of
// column terms at a time.
void rowWeights(const spotlight::CRowKernels& kernels, std::int16_t* out, std::int32_t n, std::int32_t x0,
                bool mirrored, std::int32_t axis, double cx, double vy, double f, const double* table,
                const double* slope) {
    constexpr std::int32_t kSpan = 2048;
    double terms[kSpan];
    for (std::int32_t at = 0; at < n; at += kSpan) {
        const std::int32_t m = std::min(kSpan, n - at);
        spotlight::columnTerms(terms, m, x0 + at, cx, f);
        spanWeights(kernels, out + at, m, x0 + at, mirrored, axis, terms, vy, table, slope);
    }
}

// Entry n plus its slope in the padded layout of the row kernels: the last
// one is flat, so v past the table clamps to the tail weight without a
// branch. Whether every entry lies within 0..32768, which the 16-bit row
// kernels need.
bool paddedTables(const double* weights, double* padTable, double* padSlope) {
    using namespace spotlight;
    double* table = padTable + kBefore;
    double* slope = padSlope + kBefore;
    double low = weights[0];
    double high = weights[0];
    for (std::int32_t i = 0; i < kPadded - kBefore; ++i) {
        table[i] = weights[std::min(i, kEntries - 1)];
        slope[i] = i + 1 < kEntries ? weights[i + 1] - weights[i] : 0.0;
        low = std::min(low, table[i]);
        high = std::max(high, table[i]);
    }
    return low >= 0.0 && high < 32768.5;
}

// A centre on the half-pixel grid: rows (and columns) the same distance
// either side of it have bit-identical weights.
bool onGrid(double c) { return std::fabs(c) < 1e8 && 2.0 * c == std::floor(2.0 * c); }

}  // namespace

CObject* CSpotlightBase::create() { return new CSpotlightBase(); }

CError* CSpotlightBase::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mCenter[0] = mCenter[1] = 0.5;
    mGeometryDirty = true;
    mRadius = 0.0;
    mStrength = -1.0;
    mBrightness = getAttrDouble("brightness");
    mColor = nullptr;
    const CString& name = getAttrString("color");
    if (CViewColorSet* colors = getColorSet(); colors && !name.isEmpty()) {
        colors->resolve();
        if (colors->palette) mColor = colors->palette->findColor(name, 0.0);
    }
    mWindowSizeCenter = getAttrBool("use-window-size-center");
    return nullptr;
}

CError* CSpotlightBase::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    mGeometryDirty = true;
    return nullptr;
}

double CSpotlightBase::length(const char* name, double reference) {
    const CString& text = getAttrString(name);
    if (!text.isEmpty() && text[text.length() - 1] == '%') return parsePercent(text) * reference;
    bool ok = false;
    const double v = text.toDouble(0.0, &ok);
    return ok ? v * getArea()->windowScaleValue() : 0.0;
}

void CSpotlightBase::updateGeometry() {
    const CViewArea* area = getArea();
    if (!area) return;
    const CViewRect& own = area->totalRect;
    const CView* root = getRootCView();
    const CViewRect& ref = mWindowSizeCenter && root && root->getArea() ? root->getArea()->totalRect : own;
    mCenter[0] = length("center-x", ref.w) + length("offset-x", own.w);
    mCenter[1] = length("center-y", ref.h) + length("offset-y", own.h);
    mRadius = length("radius", std::max(own.w, own.h));
}

bool CSpotlightBase::prepare() {
    if (mGeometryDirty) {
        mGeometryDirty = false;
        updateGeometry();
        mMapDirty = true;
    }
    // Without a colour or a radius the weights have nothing to stand on.
    if (!mColor || !(mRadius > 0.0)) return false;
    const double s = mColor->opacity * 32768.0 * mBrightness;
    if (std::fabs(s - mStrength) > (std::fabs(s) + std::fabs(mStrength)) * 2.2204461e-16) {
        mStrength = s;
        for (std::int32_t i = 0; i < kWeights; ++i) mWeights[i] = weightAt(i, s);
        mMapDirty = true;
    }
    if (mMapDirty) {
        mMapDirty = false;
        updateMap();
    }
    return true;
}

void CSpotlightBase::updateMap() {
    using namespace spotlight;
    // Beyond this (8 MB) the weights are computed at every drawing instead.
    constexpr double kMapPixels = 1 << 22;
    mMapRect[2] = mMapRect[3] = 0;
    const CViewArea* area = getArea();
    double padTable[kPadded] = {};
    double padSlope[kPadded] = {};
    if (!area || rowKernelCount() < 2 || !paddedTables(mWeights, padTable, padSlope)) return;
    const CViewRect& r = area->totalRect;
    const double x0 = std::floor(r.x);
    const double y0 = std::floor(r.y);
    const double w = std::ceil(r.x + r.w) - x0;
    const double h = std::ceil(r.y + r.h) - y0;
    if (!(w >= 1.0 && h >= 1.0 && w * h <= kMapPixels && std::fabs(x0) < 1e8 && std::fabs(y0) < 1e8)) return;
    const auto mw = static_cast<std::int32_t>(w);
    const auto mh = static_cast<std::int32_t>(h);
    if (mMap.capacity < mw * mh) {
        mMap.release();
        mMap.reserve(mw * mh);
        // Without the memory the weights are computed at every drawing.
        if (!mMap.data) {
            mMap.release();
            return;
        }
    }
    const double cx = r.x + mCenter[0];
    const double cy = r.y + mCenter[1];
    const double f = (1.5 / mRadius) * (1.5 / mRadius) * 14.285714285714285;
    const bool mirrorX = onGrid(cx);
    const bool mirrorY = onGrid(cy);
    const std::int32_t axisX = mirrorX ? static_cast<std::int32_t>(2.0 * cx) : 0;
    const std::int32_t axisY = mirrorY ? static_cast<std::int32_t>(2.0 * cy) : 0;
    const auto left = static_cast<std::int32_t>(x0);
    const auto top = static_cast<std::int32_t>(y0);
    const CRowKernels& kernels = rowKernels();
    for (std::int32_t j = 0; j < mh; ++j) {
        std::int16_t* out = mMap.data + static_cast<std::ptrdiff_t>(j) * mw;
        const std::int32_t y = top + j;
        if (mirrorY && axisY - y < y && axisY - y >= top) {
            std::memcpy(out, mMap.data + static_cast<std::ptrdiff_t>(axisY - y - top) * mw, sizeof(std::int16_t) * mw);
            continue;
        }
        const double dy = y - cy;
        rowWeights(kernels, out, mw, left, mirrorX, axisX, cx, dy * dy * f, f, padTable + kBefore, padSlope + kBefore);
    }
    mMapRect[0] = left;
    mMapRect[1] = top;
    mMapRect[2] = mw;
    mMapRect[3] = mh;
}

void CSpotlightBase::render(CRenderJob* job) {
    using namespace spotlight;
    const CViewArea* area = getArea();
    const CRect clip = job->renderClip;
    if (!area || !mColor || !(mRadius > 0.0) || clip.isEmpty()) return;
    std::uint32_t spot = 0xFFFFFF;
    if (mColor->ramp) {
        const std::uint8_t* e = mColor->ramp + 255 * 4;
        spot = e[0] | (std::uint32_t{e[1]} << 8) | (std::uint32_t{e[2]} << 16);
    }
    const double cx = area->totalRect.x + mCenter[0];
    const double cy = area->totalRect.y + mCenter[1];
    const double f = (1.5 / mRadius) * (1.5 / mRadius) * 14.285714285714285;
    double padTable[kPadded] = {};
    double padSlope[kPadded] = {};
    const bool narrowWeights = paddedTables(mWeights, padTable, padSlope);
    const double* table = padTable + kBefore;
    const double* slope = padSlope + kBefore;
    // From step `zeroFrom` on every entry lies in [0, 1): those pixels keep
    // their value and are skipped.
    std::int32_t zeroFrom = kWeights;
    while (zeroFrom > 0 && mWeights[zeroFrom - 1] >= 0.0 && mWeights[zeroFrom - 1] < 1.0) --zeroFrom;
    const bool skips = zeroFrom < kWeights;
    // Weights 0..32768 take the 16-bit row kernels where the processor has
    // wide ones; anything else the general row.
    const bool fast = rowKernelCount() > 1 && narrowWeights;
    const bool narrow = mStrength <= 65536.0;
    const CRowKernels& kernels = rowKernels();
    // The kept weights, when they cover the clip.
    const std::int32_t mapX = clip.x + job->originX - mMapRect[0];
    const std::int32_t mapY = clip.y + job->originY - mMapRect[1];
    const bool mapped = fast && mapX >= 0 && mapY >= 0 && mapX + clip.w <= mMapRect[2] && mapY + clip.h <= mMapRect[3];
    const bool mirrorX = onGrid(cx);
    const bool mirrorY = onGrid(cy);
    const std::int32_t axisX = mirrorX ? static_cast<std::int32_t>(2.0 * cx) : 0;
    const std::int32_t axisY = mirrorY ? static_cast<std::int32_t>(2.0 * cy) - 2 * job->originY : 0;
    CLinearBitmap& target = *job->target;
    for (std::int32_t y = clip.y; y < clip.y + clip.h; ++y) {
        // Without kept weights a row shares its weights with its mirror
        // row, which the earlier of the two draws.
        std::int32_t mirror = -1;
        if (fast && !mapped && mirrorY) {
            const std::int32_t other = axisY - y;
            if (other != y && other >= clip.y && other < clip.y + clip.h) {
                if (other < y) continue;
                mirror = other;
            }
        }
        const double dy = y + job->originY - cy;
        const double vy = dy * dy * f;
        double from = clip.x;
        double to = clip.x + clip.w;
        if (skips) {
            if (vy >= zeroFrom) continue;
            // Two pixels of margin over the exact reach.
            const double reach = std::sqrt((zeroFrom - vy) / f) + 2.0;
            from = std::max(from, std::floor(cx - job->originX - reach));
            to = std::min(to, std::ceil(cx - job->originX + reach) + 1.0);
            if (from >= to) continue;
        }
        const auto x0 = static_cast<std::int32_t>(from);
        const auto n = static_cast<std::int32_t>(to) - x0;
        std::uint8_t* row = target.row(y) + static_cast<std::ptrdiff_t>(x0) * 4;
        if (!fast) {
            anyWeightsRow(row, n, x0 + job->originX, cx, vy, f, table, slope, spot, narrow);
            continue;
        }
        if (mapped) {
            const std::int16_t* kept =
                mMap.data + static_cast<std::ptrdiff_t>(mapY + y - clip.y) * mMapRect[2] + (mapX + x0 - clip.x);
            kernels.blend(row, nullptr, kept, n, spot);
            continue;
        }
        std::uint8_t* other = mirror < 0 ? nullptr : target.row(mirror) + static_cast<std::ptrdiff_t>(x0) * 4;
        constexpr std::int32_t kSpan = 2048;
        std::int16_t weights[kSpan];
        for (std::int32_t at = 0; at < n; at += kSpan) {
            const std::int32_t m = std::min(kSpan, n - at);
            rowWeights(kernels, weights, m, x0 + at + job->originX, mirrorX, axisX, cx, vy, f, table, slope);
            kernels.blend(row + static_cast<std::ptrdiff_t>(at) * 4,
                          other ? other + static_cast<std::ptrdiff_t>(at) * 4 : nullptr, weights, m, spot);
        }
    }
}

}  // namespace qor
