#pragma once
// Drawing of the curve editor: the geometry pass places the points, the
// prepare pass builds a draw list on the UI thread, and render only
// replays that list, on any render thread, without allocating. Everything
// here but render runs on the UI thread.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "Other/CColorizeState.h"
#include "UI/CCurveDrawInfo.h"
#include "UI/CLayerBlitList.h"
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qor {

class CColor;

class CControlSurfaceVisual : public CControlSurfaceEvents {
public:
    // One drawing step of a frame; the items are kept from frame to frame
    // so that preparing reuses their storage.
    struct CDrawItem {
        static constexpr std::int32_t kImage = 0;
        static constexpr std::int32_t kFill = 1;
        static constexpr std::int32_t kCurve = 2;

        std::int32_t kind = kImage;
        // Images: the image id, the colour group it was prepared under, the
        // position it is drawn at (window pixels) and the corner its
        // layers start at (centred on the position, or the position itself
        // for the repeated pieces).
        std::int32_t image = -1;
        CString colorGroup;
        double opacity = 1.0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t cornerX = 0;
        std::int32_t cornerY = 0;
        bool tileH = false;
        bool tileV = false;
        CLayerBlitList layers;
        // Images and fills: the clipping sub-area (1 = the whole view).
        std::int32_t subArea = 1;
        // Fills and curves: the ramp (an image's first-layer override).
        const CColor* color = nullptr;
        // Curves: their own copy of the two ends and the renderer's record.
        double points[4] = {0.0, 0.0, 0.0, 0.0};
        CCurveDrawInfo curve;
    };

    CControlSurfaceVisual() = default;
    ~CControlSurfaceVisual() override;
    CControlSurfaceVisual(const CControlSurfaceVisual&) = delete;
    CControlSurfaceVisual& operator=(const CControlSurfaceVisual&) = delete;

    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void render(CRenderJob* job) override;
    bool prepare() override;
    [[nodiscard]] CError* updateVisuals() override;

    // ---- for tests and the readouts ----
    std::int32_t drawItemCount() const { return mDrawCount; }
    const CDrawItem& drawItem(std::int32_t i) const { return *mDrawItems[i]; }
    std::int32_t hairlineViewCount() const { return mHairlineViews.count; }
    CView* hairlineView(std::int32_t i) { return mHairlineViews[i]->find(); }
    std::int32_t labelViewCount() const { return mLabelViews.count; }
    CView* labelView(std::int32_t i) { return mLabelViews[i]->find(); }

    // One per drawn point, for colorized bands; owned.
    CPoolList<CColorizeState*> colorStates;
    CColorizeState snapMarkerColorState;

private:
    void updatePlotRect();
    void alignRulers();
    [[nodiscard]] CError* updateHairlineViews();
    [[nodiscard]] CError* updateLabelViews();
    void addSlider(std::int32_t layer, std::int32_t point, bool vertical, double vx, double vy,
                   const CDrawnPointRecord& drawn);
    bool isMarked(const CDrawnPointRecord& drawn) const;
    bool isSelected(std::int32_t layer, std::int32_t point) const;
    // Pending work of other parts, each error logged and dropped.
    void runPendingWork();
    double windowScale() const;
    void toWindow(double vx, double vy, double& wx, double& wy) const;

    CDrawItem& nextItem(std::int32_t kind);
    // An image of the set under the colour group now set, centred on (x, y)
    // when `centred`, except along a direction it repeats in.
    void addImage(std::int32_t image, std::int32_t x, std::int32_t y, std::int32_t subArea, bool tileH, bool tileV,
                  bool centred, const CColor* firstLayerColor, double opacity);
    void addFill(std::int32_t subArea, const CColor* color);
    void addCurve(const double points[4], const CColor* color, double brushSize);
    void setColorGroup(const CString& name);

    CPoolList<CDrawItem*> mDrawItems;  // owned, reused
    std::int32_t mDrawCount = 0;
    CPoolList<std::int32_t> mAnchorLineAreas;
    CPoolList<CTarget<CView*>*> mHairlineViews;  // owned
    CPoolList<CTarget<CView*>*> mLabelViews;     // owned
    CString mColorGroup;
};

}  // namespace qor
