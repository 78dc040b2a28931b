#pragma once
// "ui:graph-log-lines": the grid of a frequency-response graph, one-pixel
// vertical lines at frequencies and horizontal lines at gain levels in one
// colour. Each axis copies the hairlines of a linked ruler or, without one,
// follows a linked range (decades of 1..9 and the borders; one line per
// gain step). Positions are recomputed after "lines-update" and a new
// layout, rectangles after new positions.
// UI thread; render on the render threads fills the listed rectangles. The
// view tree owns it.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "UI/CMinMax.h"
#include "UI/Controls/CRuler.h"
#include "UI/CView.h"

namespace qor {

class CColor;

class CGraphLogLines : public CView {
public:
    CGraphLogLines() = default;
    ~CGraphLogLines() override;
    CGraphLogLines(const CGraphLogLines&) = delete;
    CGraphLogLines& operator=(const CGraphLogLines&) = delete;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void render(CRenderJob* job) override;
    // False when there is no line to draw.
    bool prepare() override;

    [[nodiscard]] virtual CError* onLinesUpdate();

    // Window coordinates along each axis (x of vertical lines, y of
    // horizontal ones) as of the last prepare that recomputed them.
    const CPoolList<double>& frequencyPositions() const { return mFreqPositions; }
    const CPoolList<double>& gainPositions() const { return mGainPositions; }
    // Sub-areas render fills, frequency lines first.
    const CPoolList<std::int32_t>& drawList() const { return mDrawList; }

private:
    void computeLinePositions();
    void buildLineAreas();

    CPoolList<std::int32_t> mLineAreas;
    CColor* mColor = nullptr;
    double mGainStep = 0.0;
    bool mHideBorderLines = false;
    CPoolList<std::int32_t> mDrawList;
    CPoolList<double> mFreqPositions;
    CPoolList<double> mGainPositions;
    CTarget<CMinMax*> mRangeFreq;
    CTarget<CMinMax*> mRangeGain;
    CTarget<CRuler*> mRulerFreq;
    CTarget<CRuler*> mRulerGain;
    bool mAreasDirty = false;
    bool mPositionsDirty = false;
};

}  // namespace qor
