#pragma once
// "ui:graph-sample-rate": one-pixel vertical marks at the Nyquist
// frequencies of the running instance (half the processing rate, then half
// the host rate) over a frequency-response graph, placed through the graph's
// frequency range and following the sample-rate monitor. UI thread; render
// on the render threads fills the two mark rectangles prepare placed. The
// view tree owns it.
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CMinMax.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CView.h"

namespace qor {

class CColor;

class CGraphSampleRate : public CView {
public:
    // Mark 0 shows half the processing rate, mark 1 half the host rate.
    static constexpr std::int32_t kProcessingMark = 0;
    static constexpr std::int32_t kHostMark = 1;

    CGraphSampleRate() = default;
    ~CGraphSampleRate() override;
    CGraphSampleRate(const CGraphSampleRate&) = delete;
    CGraphSampleRate& operator=(const CGraphSampleRate&) = delete;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void render(CRenderJob* job) override;
    bool prepare() override;

    [[nodiscard]] virtual CError* onMinMaxFreqUpdate();
    [[nodiscard]] virtual CError* onSampleRateUpdate();

    // Sub-area index of mark 0 or 1.
    std::int32_t markSubArea(std::int32_t mark) const { return mMarkAreas[mark]; }

private:
    // `frequency` in Hz; not above 0 (unknown rate) leaves the mark where it
    // was, outside the range hides it.
    void placeSampleRateMark(std::int32_t subArea, double frequency, const CMinMax& range);

    CColor* mColor = nullptr;
    CTarget<CMinMax*> mRange;
    bool mDirty = false;
    std::int32_t mMarkAreas[2] = {-1, -1};
    CTarget<CSampleRateMonitor*> mMonitor;
};

}  // namespace qor
