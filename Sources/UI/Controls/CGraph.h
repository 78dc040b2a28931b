#pragma once
// "ui:graph": the frequency responses of the filter bands. Curves come from
// filter-response calculators on the graph's own grid (one point per pixel
// column of the visible part): a curve per filter of the main calculator,
// their sum, level-weighted curves of the current band and, from two more
// calculators, another group's current filter and sum. The current bands
// show at full opacity (filled with their hue when the curve editor over
// the graph colours bands), the bands that left fade out. The curve editor
// asks back for curve values and the curve point nearest the mouse.
// UI thread; render on the render threads only reads the draw records that
// prepare built. The view tree owns it.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "Other/CColorizeState.h"
#include "UI/CCurveDrawInfo.h"
#include "UI/CFilterResponse.h"
#include "UI/CMinMax.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/Controls/CControlSurfaceExtern.h"
#include "UI/Controls/CGraphCurve.h"
#include "UI/Controls/CRuler.h"

namespace qor {

class CBrush;
class CColor;

// A band's tinted colour with the inputs it was made from.
using CBandColorState = CColorizeState;

class CGraph : public CView {
public:
    // Within this many seconds of a group change a band change shows at once.
    static constexpr double kGroupChangeGrace = 0.1;

    CGraph() = default;
    ~CGraph() override;
    CGraph(const CGraph&) = delete;
    CGraph& operator=(const CGraph&) = delete;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void render(CRenderJob* job) override;
    // False when no curve has two points.
    bool prepare() override;

    [[nodiscard]] virtual CError* attrCurrentAltFilter(CAttrValue& value);
    [[nodiscard]] virtual CError* attrCurrentAltGroup(CAttrValue& value);
    [[nodiscard]] virtual CError* attrCurrentGraph(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsGluedMode(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsShowAllGraphs(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsSumIgnoresCurrentGraph(CAttrValue& value);
    [[nodiscard]] virtual CError* attrSummaryAltGroup(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsSweepMode(CAttrValue& value);
    [[nodiscard]] virtual CError* onBandModeChanged(CAttrMap& args);
    [[nodiscard]] virtual CError* onColorizedBandsEnableChanged();
    [[nodiscard]] virtual CError* onFadeTimer();
    [[nodiscard]] virtual CError* onFilterResponseChange();
    [[nodiscard]] virtual CError* onGroupChange();
    [[nodiscard]] virtual CError* onMinMaxFreqUpdate();
    [[nodiscard]] virtual CError* onMinMaxGainUpdate();

    // ---- for the curve editor ----
    // The gain of the curve of band `key` (-1: the first sum) at x, a
    // fraction of the total width, normalised to the gain range; `fallback`
    // and found false where there is no such value.
    double getCurveValueAt(std::int32_t key, bool* found, double x, double fallback);
    // The point of a sum curve (with `currentOnly`, of the current filter
    // curve) nearest to p, both relative to the total rectangle's corner;
    // returns its distance, or the maximum (times the window scale) and
    // (0, 0) when none is nearer.
    double findNearestCurvePoint(double px, double py, double& nearestX, double& nearestY, bool currentOnly,
                                 double maximum);

    // Exactly `count` colour states; new ones match no input yet. The
    // curve editor keeps a list of its own for its points.
    void resizeColorStates(std::int32_t count) { resizeColorStates(mColorStates, count); }
    void destroyColorStates() { destroyColorStates(mColorStates); }
    static void resizeColorStates(CPoolList<CBandColorState*>& states, std::int32_t count);
    static void destroyColorStates(CPoolList<CBandColorState*>& states);

    void setCurrentGraph(std::int32_t index);
    void updateFrequencyRange();
    [[nodiscard]] CError* rebuildCurves();
    // Filter `number` - 1 of `calculator`, or its sum for 0.
    void addCurve(CFilterResponse* calculator, std::int32_t number, bool weighted, std::int32_t key);
    CGraphCurve* newCurve();

    // ---- state, for the editor and tests ----
    const CPoolList<CGraphCurve*>& curves() const { return mCurves; }
    const CPoolList<CCurveDrawInfo>& drawRecords() const { return mDrawRecords; }
    const CPoolList<std::int32_t>& currentBands() const { return mCurrentBands; }
    const CPoolList<std::int32_t>& previousBands() const { return mPreviousBands; }
    std::int32_t currentGraph() const { return mCurrentGraph; }
    std::int32_t previousGraph() const { return mPreviousGraph; }
    double fadeFraction() const { return mFadeFraction; }
    bool isFading() const { return mFading; }
    double zeroLevel() const { return mZeroLevel; }
    const CPoolList<CBandColorState*>& colorStates() const { return mColorStates; }
    bool isCurvesDirty() const { return mCurvesDirty; }

private:
    // Width and height of the total rectangle are not empty.
    bool hasSize() const;
    void deleteCurves();
    void setDirty(bool sums);

    CTarget<CControlSurfaceExtern*> mControlSurface;
    CTarget<CFilterResponse*> mFilterResponse;
    CTarget<CFilterResponse*> mAltCurrent;
    CTarget<CFilterResponse*> mAltSummary;
    CTarget<CRuler*> mZeroLevelRuler;
    CTarget<CUpdateTimer*> mFadeTimer;
    CTarget<CMinMax*> mRangeFreq;
    CTarget<CMinMax*> mRangeGain;

    std::int32_t mCurrentAltFilter = -1;
    std::int32_t mCurrentAltGroup = -1;
    std::int32_t mSummaryAltGroup = -1;
    bool mGluedMode = false;
    bool mShowAllGraphs = false;
    bool mSumIgnoresCurrentGraph = false;
    bool mSweepMode = false;
    bool mUseWeights = false;
    bool mEmptyResponseShown = false;
    double mBrushSizeCurrent = 0.0;
    double mBrushSizeSummary = 0.0;
    double mBrushSizeWeighted = 0.0;
    double mBandsOpacity = 0.0;
    double mBandsOpacityDamping = 0.0;
    const CColor* mModifier = nullptr;
    double mFadeTime = 0.0;

    std::int32_t mCurrentGraph = -1;
    std::int32_t mPreviousGraph = -1;
    CPoolList<std::int32_t> mCurrentBands;
    CPoolList<std::int32_t> mPreviousBands;
    CPoolList<CGraphCurve*> mCurves;  // owned
    CFilterResponse* mMain = nullptr;  // during a rebuild
    double mGridX = 0.0;
    double mGridY = 0.0;
    double mGroupChangeTime = 0.0;
    double mFadeStart = 0.0;
    double mFadeFraction = 0.0;
    bool mFading = false;
    bool mGridDirty = true;
    bool mCurvesDirty = true;
    bool mSumsDirty = true;
    double mZeroLevel = 0.5;

    CPoolList<CBandColorState*> mColorStates;  // owned
    CPoolList<const CBrush*> mBrushes;
    CPoolList<const CColor*> mColors;
    CPoolList<double> mFillOpacities;
    CPoolList<CCurveDrawInfo> mDrawRecords;
};

}  // namespace qor
