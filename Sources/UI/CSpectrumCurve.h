#pragma once
// One curve of a spectrum display: combines the latest spectra of its input
// channels and turns them into screen points (slope, smoothing, resampling
// onto a logarithmic axis, alignment). Owned and driven by its display on
// the UI thread; a rebuild with unchanged sizes allocates nothing.
#include <cstdint>

#include "Core/CPoolArray.h"

namespace qor {

class CAudioVizDataSpectrum;

class CSpectrumCurve {
public:
    struct Point {
        double x;
        double y;
    };

    // Rows of the smoothing table; larger indices are clamped.
    static constexpr std::int32_t kMaxSmoothing = 15;

    CSpectrumCurve() = default;
    CSpectrumCurve(const CSpectrumCurve&) = delete;
    CSpectrumCurve& operator=(const CSpectrumCurve&) = delete;
    ~CSpectrumCurve();

    // The combined spectrum (dB), the linear values, sample rate and bin count.
    void combineInputs();
    // combineInputs, then the points.
    void build();

    // Combined levels in dB with the header of the first usable input; null
    // before the first combination.
    const CAudioVizDataSpectrum* getCombined() const { return mCombined; }
    const CPoolList<double>& getLinearValues() const { return mLinear; }
    double getSampleRate() const { return mSampleRate; }
    std::int32_t getBinCount() const { return mBinCount; }
    // May hold fewer points than asked for (the axis ends at Nyquist).
    const CPoolList<Point>& getPoints() const { return mPoints; }
    // Smoothed levels (dB) on the logarithmic sample grid of the last build.
    const CPoolList<double>& getSmoothedSamples() const { return mSmoothed; }

    // Monotone cubic through `samples` at position `p` (0 <= p < count).
    static double interpolate(const double* samples, std::int32_t count, double p);

    // settings (written by the display)
    CPoolList<std::uint8_t> inputEnabled;
    CPoolList<const CAudioVizDataSpectrum*> inputs;  // not owned
    double slopeDbPerOctave = 0.0;                   // tilt about 1 kHz
    std::int32_t smoothingIndex = 0;                 // 0 none, 1..15 table row
    std::int32_t offsetMode = 0;                     // 1 peak to top, 2 mean to middle
    bool alignZeroDb = false;
    double gainShiftDb = 0.0;
    double lowestHz = 20.0;
    double highestHz = 20000.0;
    std::int32_t pointCount = 0;
    double lowestDb = -120.0;
    double highestDb = 0.0;
    double xOffset = 0.0;  // pixels
    double topY = 0.0;     // pixels, y of highestDb
    double bottomY = 0.0;  // pixels, y of lowestDb

private:
    struct SlopeKey {
        std::int32_t pointCount = -1;
        double slope = 0.0;
        double lowestHz = 0.0;
        double highestHz = 0.0;
        std::int32_t fftSize = 0;
        bool alignZeroDb = false;
        bool operator==(const SlopeKey&) const = default;
    };

    struct SmoothKey {
        double binsPerHz = 0.0;
        double ratio = 0.0;
        double lowestHz = 0.0;
        std::int32_t row = -1;
        std::int32_t count = 0;
        std::int32_t binCount = 0;
        bool operator==(const SmoothKey&) const = default;
    };
    // One smoothed sample: which estimates it takes and where their fixed
    // weights lie; everything but the levels is known once the grid is.
    struct SmoothPoint {
        double wideShare = 0.0;    // factor of the wide estimate
        double narrowShare = 0.0;  // factor of the narrow one
        double wideWeight = 0.0;
        double narrowWeight = 0.0;
        std::int64_t wideFirstBin = 0;
        std::int32_t wideFirst = 0;  // into mWideWeights
        std::int32_t wideCount = 0;
        std::int32_t narrowFirst = 0;  // into mNarrowTaps
        std::int32_t narrowCount = 0;
        bool silent = false;
        bool wide = false;
        bool narrow = false;
    };
    // The cubic's four basis values at an offset from its knot.
    struct Basis {
        double h00;
        double h10;
        double h01;
        double h11;
    };
    // A bin's level, its right neighbour and both tangents of the cubic.
    struct Knot {
        double y0;
        double y1;
        double m0;
        double m1;
        double at(const Basis& h) const { return h.h00 * y0 + h.h10 * m0 + h.h01 * y1 + h.h11 * m1; }
    };
    // One tap of the narrow window: the basis at the tap's offset from its bin.
    struct NarrowTap {
        std::int32_t bin;
        double weight;
        Basis basis;
    };
    static Knot knotAt(const double* y, std::int32_t count, std::int32_t k);
    static Basis basisAt(double x);

    void emptyCombined();
    void updateSlopeTable(double ratio);
    void updateSmoothTable(double binsPerHz, std::int32_t row, std::int32_t count, double ratio);
    void smooth(double binsPerHz, std::int32_t row, std::int32_t count, double ratio);
    void addWideWeights(SmoothPoint& point, double low, double high);
    void addNarrowTaps(SmoothPoint& point, double low, double high);
    double wideEstimate(const SmoothPoint& point) const;
    double narrowEstimate(const SmoothPoint& point) const;
    void mapAndAlign();

    CAudioVizDataSpectrum* mCombined = nullptr;
    CPoolList<double> mLinear;
    double mSampleRate = 0.0;
    std::int32_t mBinCount = 0;
    CPoolList<double> mSlopeTable;
    SlopeKey mSlopeKey;
    CPoolList<double> mSmoothed;
    SmoothKey mSmoothKey;
    CPoolList<SmoothPoint> mSmoothPoints;
    CPoolList<double> mWideWeights;
    CPoolList<NarrowTap> mNarrowTaps;
    std::int32_t mKnotCount = 0;  // bins the narrow taps read, with their neighbours
    CPoolList<Knot> mKnots;
    CPoolList<double> mValues;  // level of each point before mapping
    CPoolList<Point> mPoints;
};

}  // namespace qor
