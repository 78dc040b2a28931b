/*
 * Turns one or more stored spectra into the points of a drawn curve. build runs the chain:
 * combineInputs merges the enabled inputs into mLinear (linear) and mCombined (dB),
 * updateSlopeTable prepares a tilt per point, smooth optionally resamples the bins onto a
 * logarithmic grid, and mapAndAlign turns the dB values into coordinates. The slope and smoothing
 * tables are cached under keys made of their settings, so a rebuild with new levels alone reuses
 * them. The steps pass data through member lists and must run in that order.
 */
#include "UI/CSpectrumCurve.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioVizData.h"
#include "Core/QorMath.h"

namespace qor {

namespace {

constexpr double kLog2E = 1.4426950408889634;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSilentDb = -300.0;
constexpr double kFloor = 1e-15;
// Starts the weight sums so that an empty window divides by no zero.
constexpr double kWeightFloor = 1e-300;

// Bandwidth in octaves and upper-side factor of each smoothing row (1..15).
struct SmoothingRow {
    double octaves;
    double upperFactor;
};
// Rows 1 to 11 rise from 1/6 to 2.5 octaves, while 12 to 15 hold the narrower 1/9 to 1/48, so a
// larger index is not always a wider window. Row 0 means no smoothing.
constexpr SmoothingRow kSmoothing[CSpectrumCurve::kMaxSmoothing + 1] = {
    {0.0, 0.0},         {1.0 / 6, 1.0},  {1.0 / 5, 1.0},  {1.0 / 4, 1.0},   {1.0 / 3, 1.01},  {1.0 / 2, 1.04},
    {2.0 / 3, 1.06},    {3.0 / 4, 1.09}, {1.0, 1.13},     {1.5, 1.19},      {2.0, 1.22},      {2.5, 1.27},
    {1.0 / 9, 1.0},     {1.0 / 12, 1.0}, {1.0 / 24, 1.0}, {1.0 / 48, 1.0},
};

// 1 - cos(k pi / 6): a Hann window over twelve steps.
constexpr double kNarrowWeights[12] = {
    0.0, 0.1339745962155614, 0.5, 1.0, 1.5, 1.8660254037844386,
    2.0, 1.8660254037844386, 1.5, 1.0, 0.5, 0.1339745962155614,
};

// New entries are not filled here, so callers write each one before it is read.
template <class T>
void setCount(CPoolList<T>& list, std::int32_t n) {
    list.array.ensure(list.count, n);
    list.count = n;
}

double sgn(double z) { return z < 0.0 ? -1.0 : 1.0; }

}  // namespace

CSpectrumCurve::~CSpectrumCurve() { delete mCombined; }

void CSpectrumCurve::emptyCombined() {
    if (mCombined->getValueCount() != 0) mCombined->setValueCount(0);
    mLinear.clear();
}

// The first enabled, non-null input sets the header and the format. Later inputs with another bin
// count or sample rate are left out without an error; mode and window type are not compared.
void CSpectrumCurve::combineInputs() {
    if (!mCombined) mCombined = new CAudioVizDataSpectrum;
    // Zeroed first, so that build stops at its range check when no input is usable.
    mSampleRate = 0.0;
    mBinCount = 0;
    const std::int32_t n = std::min(inputEnabled.count, inputs.count);
    auto usable = [this](std::int32_t i) { return inputEnabled[i] != 0 && inputs[i] != nullptr; };
    std::int32_t first = 0;
    while (first < n && !usable(first)) ++first;
    if (first == n) {
        emptyCombined();
        return;
    }
    const CAudioVizDataSpectrum& head = *inputs[first];
    mCombined->sampleRate = head.sampleRate;
    mCombined->fftSize = head.fftSize;
    mCombined->mode = head.mode;
    mCombined->windowType = head.windowType;
    mCombined->timeSpan = head.timeSpan;
    mSampleRate = head.sampleRate;
    mBinCount = head.getValueCount();
    if (mBinCount <= 1) {
        emptyCombined();
        return;
    }
    // Clearing bit 1 maps modes 1 and 3 to 1, so both combine by maximum; 0, 2 and 4 are summed.
    const bool byMaximum = (head.mode & ~2) == 1;
    if (mCombined->getValueCount() != mBinCount) mCombined->setValueCount(mBinCount);
    setCount(mLinear, mBinCount);
    double* sum = mLinear.begin();
    std::int32_t used = 0;
    for (std::int32_t i = first; i < n; ++i) {
        if (!usable(i)) continue;
        const CAudioVizDataSpectrum& input = *inputs[i];
        if (input.getValueCount() != mBinCount || input.sampleRate != mSampleRate) continue;
        const double* v = input.getValues();
        if (used == 0) {
            std::copy(v, v + mBinCount, sum);
        } else if (byMaximum) {
            for (std::int32_t k = 0; k < mBinCount; ++k) sum[k] = std::max(sum[k], v[k]);
        } else {
            for (std::int32_t k = 0; k < mBinCount; ++k) sum[k] += v[k];
        }
        ++used;
    }
        double* db = mCombined->getValues();
    // A maximum is divided by the count as well: displays have always shown it so.
    for (std::int32_t k = 0; k < mBinCount; ++k) {
        // Inputs of 0.5 and 0.25 give 0.75 / 2 = 0.375 when summed and 0.5 / 2 = 0.25 by maximum.
        // mLinear keeps this value for wideEstimate; the dB copy serves the other paths.
        if (used > 1) sum[k] /= used;
        db[k] = kDbPerNeperUlpAbove * std::log(std::fabs(sum[k]) + kFloor);
    }
}

// The ends are held flat.
CSpectrumCurve::Knot CSpectrumCurve::knotAt(const double* y, std::int32_t count, std::int32_t k) {
    const double y0 = y[k];
    const double ym = k > 0 ? y[k - 1] : y0;
    double y1 = 0.0;
    double y2 = 0.0;
    if (k + 2 < count) {
        y1 = y[k + 1];
        y2 = y[k + 2];
    } else {
        y1 = y2 = k + 1 < count ? y[k + 1] : y0;
    }
    const double dm = y0 - ym;
    const double d0 = y1 - y0;
    const double dp = y2 - y1;
    // Each slope is 0 where the differences on its two sides change sign. The return line blends
    // it with the raw differences, the segment's own at 0.5 and the neighbour's at 0.3. A steady
    // rise of 1 gives 2 * 0.5 = 1, then (1 + 0.3 + 0.5) / 2 = 0.9.
    const double slope0 = (sgn(dm) + sgn(d0)) * std::min({std::fabs(dm), std::fabs(d0), std::fabs(y1 - ym) / 4});
    const double slope1 = (sgn(d0) + sgn(dp)) * std::min({std::fabs(d0), std::fabs(dp), std::fabs(y2 - y0) / 4});
    return {y0, y1, (slope0 + 0.3 * dm + 0.5 * d0) / 2, (slope1 + 0.5 * d0 + 0.3 * dp) / 2};
}

// Cubic Hermite weights for the left value, left slope, right value and right slope, in that
// order; x = 0.5 gives 0.5, 0.125, 0.5 and -0.125.
CSpectrumCurve::Basis CSpectrumCurve::basisAt(double x) {
    const double x2 = x * x;
    const double x3 = x2 * x;
    return {2 * x3 - 3 * x2 + 1, x3 - 2 * x2 + x, 3 * x2 - 2 * x3, x3 - x2};
}

double CSpectrumCurve::interpolate(const double* y, std::int32_t count, double p) {
    std::int32_t k = static_cast<std::int32_t>(std::floor(p));
    k = std::clamp(k, 0, count - 1);
    return knotAt(y, count, k).at(basisAt(p - k));
}

void CSpectrumCurve::updateSlopeTable(double ratio) {
    const SlopeKey key{pointCount, slopeDbPerOctave, lowestHz, highestHz, mCombined->fftSize, alignZeroDb};
    // ratio is not in the key because it follows from the point count and the two frequency
    // limits, which are.
    if (key == mSlopeKey && mSlopeTable.count == pointCount) return;
    mSlopeKey = key;
    setCount(mSlopeTable, pointCount);
    // 10 log10(L / 2048); a spectrum without a transform length gets no term
    // rather than an infinite one.
    double term = 3.01;
    if (!alignZeroDb)
        term = key.fftSize > 0 ? kDbPerNeperUlpAbove * std::log(1.0 / std::sqrt(2048.0 / key.fftSize)) : 0.0;
    // The tilt pivots at 1000 Hz: with 3 dB per octave, 2000 Hz gets +3 and 500 Hz gets -3. A
    // transform length of 4096 adds 10 log10(2) = 3.01 dB, the same as the fixed term.
    for (std::int32_t j = 0; j < pointCount; ++j) {
        const double f = lowestHz * std::pow(ratio, j);
        mSlopeTable[j] = slopeDbPerOctave * kLog2E * std::log(f / 1000.0) + term;
    }
}

// Appends Hann weights for the whole bins from low to high: 10.3 to 20.3 covers bins 11 to 20, ten
// weights. The range may run past the last bin, which wideEstimate handles.
void CSpectrumCurve::addWideWeights(SmoothPoint& point, double low, double high) {
    const double width = high - low;
    const auto k0 = static_cast<std::int64_t>(std::ceil(low));
    const auto k1 = static_cast<std::int64_t>(std::floor(high));
    const auto n = static_cast<std::int32_t>(std::max<std::int64_t>(0, k1 - k0 + 1));
    point.wide = true;
    point.wideFirstBin = k0;
    point.wideFirst = mWideWeights.count;
    point.wideCount = n;
    setCount(mWideWeights, mWideWeights.count + n);
    // Taken after setCount, which may move the storage. Points hold indices, which stay valid
    // through later growth.
    double* out = mWideWeights.begin() + point.wideFirst;
    const double delta = kTwoPi / width;
    // Four interleaved rotations: independent chains the processor overlaps,
    // and an error linear in the window length, where the three-term
    // recurrence grows with its square over thousands of bins.
    constexpr int kLanes = 4;
    const double cd = std::cos(kLanes * delta);
    const double sd = std::sin(kLanes * delta);
    double c[kLanes];
    double s[kLanes];
    double weights[kLanes] = {};
    for (int l = 0; l < kLanes; ++l) {
        c[l] = std::cos(delta * (static_cast<double>(k0 + l) - low));
        s[l] = std::sin(delta * (static_cast<double>(k0 + l) - low));
    }
    std::int32_t j = 0;
    for (; j + kLanes <= n; j += kLanes) {
        for (int l = 0; l < kLanes; ++l) {
            const double w = 0.5 - 0.5 * c[l];
            weights[l] += w;
            out[j + l] = w;
            const double cn = c[l] * cd - s[l] * sd;
            s[l] = s[l] * cd + c[l] * sd;
            c[l] = cn;
        }
    }
    // At most three bins are left. All lanes have already advanced to them, so starting again at
    // lane 0 keeps the order.
    for (int l = 0; j < n; ++j, ++l) {
        const double w = 0.5 - 0.5 * c[l];
        weights[l] += w;
        out[j] = w;
    }
    point.wideWeight = kWeightFloor + ((weights[0] + weights[1]) + (weights[2] + weights[3]));
}

// Places twelve taps a twelfth of the window apart: from 10 to 16 they sit at 10, 10.5 and so on
// up to 15.5. The basis depends on position alone, so it is stored here and the levels are looked
// up later.
void CSpectrumCurve::addNarrowTaps(SmoothPoint& point, double low, double high) {
    point.narrow = true;
    point.narrowFirst = mNarrowTaps.count;
    point.narrowWeight = kWeightFloor;
    if (low < high) {
        const double step = (high - low) / 12;
        for (std::int32_t k = 0; k < 12; ++k) {
            const double p = low + k * step;
            // Taps past the last bin are dropped together with their weight, so the estimate is a
            // mean over the rest.
            if (std::floor(p) >= mBinCount) break;
            point.narrowWeight += kNarrowWeights[k];
            const std::int32_t bin = std::clamp(static_cast<std::int32_t>(std::floor(p)), 0, mBinCount - 1);
            mNarrowTaps.append({bin, kNarrowWeights[k], basisAt(p - bin)});
            mKnotCount = std::max(mKnotCount, bin + 1);
        }
    }
    point.narrowCount = mNarrowTaps.count - point.narrowFirst;
}

// Averages linear levels and converts the mean to dB, whereas narrowEstimate averages values
// already in dB.
double CSpectrumCurve::wideEstimate(const SmoothPoint& point) const {
    const std::int32_t last = mBinCount - 1;
    const double* x = mLinear.begin();
    // Past the last bin the window reads a level extrapolated from the top bins.
    double beyond = x[last];
    if (mBinCount >= 8) {
        // Twice the mean of the top four bins less the mean of the four below them: means of 0.2
        // and 0.3 give 0.1.
        beyond = (2 * (x[last - 3] + x[last - 2] + x[last - 1] + x[last]) -
                  (x[last - 7] + x[last - 6] + x[last - 5] + x[last - 4])) / 4;
    }
    const double* w = mWideWeights.begin() + point.wideFirst;
    const std::int64_t k0 = point.wideFirstBin;
    const std::int64_t n = point.wideCount;
    // With last = 2048, k0 = 2040 and n = 20, nine bins are inside. The fast loop takes eight; the
    // tail loop takes the ninth and then eleven at the extrapolated level.
    const std::int64_t inside = std::clamp<std::int64_t>(last - k0 + 1, 0, n);
    const double* v = x + k0;
    // Bin k0 + j adds to lane j mod 4, in order, as the weights were summed.
    double sums[4] = {};
    std::int64_t j = 0;
    for (; j + 4 <= inside; j += 4) {
        for (int l = 0; l < 4; ++l) sums[l] += w[j + l] * v[j + l];
    }
    for (; j < n; ++j) sums[j & 3] += w[j] * (k0 + j <= last ? v[j] : beyond);
    const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    return kDbPerNeperUlpAbove * std::log(std::fabs(sum / point.wideWeight) + kFloor);
}

double CSpectrumCurve::narrowEstimate(const SmoothPoint& point) const {
    const NarrowTap* tap = mNarrowTaps.begin() + point.narrowFirst;
    double sum = 0.0;
    for (std::int32_t t = 0; t < point.narrowCount; ++t, ++tap) {
        sum += tap->weight * mKnots[tap->bin].at(tap->basis);
    }
    return sum / point.narrowWeight;
}

void CSpectrumCurve::updateSmoothTable(double binsPerHz, std::int32_t row, std::int32_t count, double ratio) {
    const SmoothKey key{binsPerHz, ratio, lowestHz, row, count, mBinCount};
    // The table depends on geometry and not on levels, so a new spectrum of the same shape keeps
    // it.
    if (key == mSmoothKey) return;
    mSmoothKey = key;
    const double bandwidth = kSmoothing[row].octaves;
    const double upper = kSmoothing[row].upperFactor;
    // The window reaches 1.5 bandwidths below its centre. For 1/3 octave this is 2^-0.5 = 0.707,
    // so a centre at bin 100 spans 70.7 to 100 + 1.01 * 29.3 = 129.6.
    const double lowSide = std::exp2(-1.5 * bandwidth);
    setCount(mSmoothPoints, count);
    mWideWeights.clear();
    mNarrowTaps.clear();
    mKnotCount = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        SmoothPoint& point = mSmoothPoints[i];
        point = SmoothPoint{};
        const double centre = lowestHz * binsPerHz * std::pow(ratio, i);
        const double low = centre * lowSide;
        const double high = centre + upper * (centre - low);
        const double width = high - low;
        // The window starts above the last bin and has nothing to average; smooth gives such a
        // point kSilentDb.
        if (!(std::ceil(low) < mBinCount)) {
            point.silent = true;
            continue;
        }
        // Widths between 5 and 10 bins get both estimates and cross-fade: 7.5 takes half of each.
        // Outside that span smooth uses one estimate and ignores the shares.
        if (width < 10) addNarrowTaps(point, low, high);
        if (width > 5) addWideWeights(point, low, high);
        point.wideShare = width / 5 - 1;
        point.narrowShare = 2 - width / 5;
    }
}

void CSpectrumCurve::smooth(double binsPerHz, std::int32_t row, std::int32_t count, double ratio) {
    // Must come first, since it sets mKnotCount and the points read below.
    updateSmoothTable(binsPerHz, row, count, ratio);
    setCount(mKnots, mKnotCount);
    const double* db = mCombined->getValues();
    for (std::int32_t k = 0; k < mKnotCount; ++k) {
        mKnots[k] = knotAt(db, mBinCount, k);
    }
    setCount(mSmoothed, count);
    for (std::int32_t i = 0; i < count; ++i) {
        const SmoothPoint& point = mSmoothPoints[i];
        if (point.silent) {
            mSmoothed[i] = kSilentDb;
        } else if (!point.wide) {
            mSmoothed[i] = narrowEstimate(point);
        } else if (!point.narrow) {
            mSmoothed[i] = wideEstimate(point);
        } else {
            mSmoothed[i] = wideEstimate(point) * point.wideShare + narrowEstimate(point) * point.narrowShare;
        }
    }
}

void CSpectrumCurve::build() {
    combineInputs();
    // Cleared before the checks, so an unusable input or range leaves an empty curve.
    mPoints.clear();
    mValues.clear();
    const double b = lowestHz;
    const double e = highestHz;
    const std::int32_t n = pointCount;
    const double rate = mSampleRate;
    if (!(b > 0 && 2 * b <= rate && b < e && n >= 2 && mBinCount >= 2)) return;
    const double range = std::log(e / b);
    const double ratio = std::exp(range / (n - 1));
    updateSlopeTable(ratio);
    const double binsPerHz = 2.0 * mBinCount / rate;

    const std::int32_t row = std::clamp(smoothingIndex, 0, kMaxSmoothing);
    const double* samples = mCombined->getValues();
    std::int32_t count = mBinCount;
    // Spacing of the points on the sample grid and where the grid ends.
    double spacing = 0.0;
    double end = mBinCount;
    double perOctave = 0.0;
    if (row >= 1) {
        // Comes to about 16 / sqrt(octaves) points per octave: 16 for a one-octave window, 32 for
        // a quarter. Rounding up alters the density, so perOctave is worked out again from count.
        count = static_cast<std::int32_t>(std::ceil(range * 23.083120654223414 / std::sqrt(kSmoothing[row].octaves) + 1));
        perOctave = (count - 1) / (kLog2E * range);
        smooth(binsPerHz, row, count, std::exp(std::log(2.0) / perOctave));
        samples = mSmoothed.begin();
        spacing = static_cast<double>(count - 1) / (n - 1);
        end = kLog2E * std::log(rate / (2 * b)) * perOctave;
    }
    const double halfRatio = std::sqrt(ratio);
    bool banded = false;
    for (std::int32_t j = 0; j < n; ++j) {
        double p = 0.0;
        double low = 0.0;
        double high = 0.0;
        if (row >= 1) {
            p = j * spacing;
            low = p - spacing / 2;
            high = low + spacing;
        } else {
            p = b * binsPerHz * std::pow(ratio, j);
            low = p / halfRatio;
            high = p * halfRatio;
        }
        // Points at or above half the sample rate are left off, so mValues can be shorter than
        // pointCount.
        if (p >= end) break;
        double value = 0.0;
        // A point spanning less than one sample is interpolated. Once a span reaches a full
        // sample, this and later points take the maximum, so a narrow peak is not lost between two
        // points.
        if (!banded && high - low < 1) {
            value = interpolate(samples, count, p);
        } else {
            banded = true;
            // Rounding lets neighbouring spans meet without overlap: 10.2 to 12.7 covers samples
            // 10 to 12, and the next span starts at 13.
            const std::int32_t first = std::clamp(static_cast<std::int32_t>(low + 0.5), 0, count - 1);
            const std::int32_t last = std::min(static_cast<std::int32_t>(high + 0.5) - 1, count - 1);
            value = samples[first];
            for (std::int32_t i = first + 1; i <= last; ++i) value = std::max(value, samples[i]);
        }
        mValues.append(value);
    }
    mapAndAlign();
}

void CSpectrumCurve::mapAndAlign() {
    const std::int32_t n = mValues.count;
    setCount(mPoints, n);
    const double scale = highestDb == lowestDb ? 1.0 : 1.0 / (highestDb - lowestDb);
    const double height = bottomY - topY;
    double smallest = 0.0;
    double total = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
        // highestDb lands on topY and lowestDb on bottomY. With -100 to 0 dB over a height of 200
        // and topY = 0, a level of -25 dB gives 200 * (1 - 0.75) = 50.
        const double y = height * (1 - (mValues[j] + mSlopeTable[j] - lowestDb) * scale) + topY;
        mPoints[j] = {j + xOffset, y};
        smallest = j == 0 ? y : std::min(smallest, y);
        total += y;
    }
    double shift = -height * scale * gainShiftDb;
    // Mode 1 moves the smallest y to topY and mode 2 moves the mean y to mid-height; the gain
    // shift is added on top in both.
    if (n > 0 && offsetMode == 1) shift += topY - smallest;
    if (n > 0 && offsetMode == 2) shift += height / 2 + topY - total / n;
    if (shift != 0.0) {
        for (Point& point : mPoints) point.y += shift;
    }
}

}  // namespace qor
