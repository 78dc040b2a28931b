#pragma once
// The scroll bar of a scrollable view and, when resizeable, its zoom-range
// bar: shows the visible range (offset, ratio) of the view its parent names
// by "scrolled-view", changes it by thumb and edge drags, track paging, the
// wheel and snapshots, and mirrors it into ".ui-param-offset" and
// ".ui-param-ratio". UI thread, except render, which only reads what
// prepare and layoutParts left. The view tree owns it.
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CDragInfo.h"
#include "UI/CLayerBlitList.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CViewRect.h"

namespace qor {

class CUIParam;

class CScrollerBar : public CView, public CUIParamUpdateHandler {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CView::operator new;
    using CView::operator delete;

    // Part codes of hoverPart and dragPart.
    enum Part : std::int32_t { kNone = -1, kBody = 0, kEndEdge = 1, kStartEdge = 2 };
    // The thumb is never drawn shorter than this many window units.
    static constexpr double kMinThumbUnits = 40.0;

    CScrollerBar() = default;
    ~CScrollerBar() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePressR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void render(CRenderJob* job) override;
    bool prepare() override;

    [[nodiscard]] virtual CError* attrScrollStepSize(CAttrValue& value);
    [[nodiscard]] virtual CError* onChangeRatioBy(CAttrMap& args);
    [[nodiscard]] virtual CError* onScrollStart(CAttrMap& args);
    [[nodiscard]] virtual CError* onScrollStop();
    [[nodiscard]] virtual CError* onScrollTimer();
    [[nodiscard]] virtual CError* onScrolledViewChanged();
    [[nodiscard]] virtual CError* onSwitchSnapshot();
    [[nodiscard]] virtual CError* onUpdateScroller();
    // A value of the ui-params from elsewhere (a preset, a stored setting).
    [[nodiscard]] CError* onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) override;

    // ---- the range; every gesture goes through these ----

    // Moves the visible range's start; `adjustThumb` moves the thumb along
    // (at half speed while it is held at its minimum length).
    [[nodiscard]] CError* setOffset(bool notify, bool adjustThumb, double requested);
    // Mode 0 grows about the centre, 1 moves the start edge, -1 the end edge.
    [[nodiscard]] CError* setRatio(std::int32_t mode, bool notify, double requested);
    // Takes the scrolled view's range without writing anything back.
    [[nodiscard]] CError* syncFromView();
    // Alternates between the current range and the one remembered last.
    [[nodiscard]] CError* switchSnapshot();
    // Hit test and drag start; a track press with `allowPaging` pages.
    [[nodiscard]] CError* beginPress(bool isRight, bool isPan, bool allowPaging, double x, double y);
    // `direction` +1 or -1; `target` the pointer as a fraction of the bar,
    // -1 for continuous scrolling.
    [[nodiscard]] CError* startAutoScroll(bool paging, double direction, double target);
    // Sub-areas, pointer zones and image positions from the thumb.
    void layoutParts();

    // ---- queries ----
    double getOffset() const { return mOffset; }
    double getRatio() const { return mRatio; }
    double getThumbPos() const { return mThumbPos; }
    double getThumbSize() const { return mThumbSize; }
    std::int32_t getHoverPart() const { return mHoverPart; }
    std::int32_t getDragPart() const { return mDragPart; }
    bool isAutoScrolling() const { return mIsAutoScrolling; }
    double getAutoStep() const { return mAutoStep; }
    // Bar pixels: 0 thumb body, 1 end edge, 2 start edge.
    const CViewRect& getHitZone(std::int32_t part) const { return mHitZones[part]; }
    // Sub-area of image 0..4, or 5 for the real-range mark (-1 without one).
    std::int32_t getPartArea(std::int32_t index) const { return mPartAreas[index]; }

private:
    double length() const;
    double thickness() const;
    // m: the thumb's minimum length as a fraction of the bar.
    double minThumbFraction() const;
    double minRatioOf(CView* view) const;
    // The view's offset and ratio along the bar's axis (0 and 1 when it
    // does not scroll).
    void readViewRange(CView* view, double& offset, double& ratio) const;
    [[nodiscard]] CError* writeViewAttr(CView* view, bool ratio, double value);
    // The ui-param of `index` while the handler is active, else null.
    CUIParam* activeParam(std::int32_t index);
    void writeParam(std::int32_t index, double value);
    bool bothParamsActive();
    // Along-axis start of the thumb body's zone, in bar pixels.
    double bodyZoneStart() const;
    double along(double x, double y) const { return mIsVertical ? y : x; }
    CViewRect axisRect(double start, double length, double acrossStart, double acrossLength) const;
    void endPopupDrag();
    double now();

    bool mIsVertical = false;
    bool mIsResizeable = false;
    bool mIsShowRealRange = false;
    bool mIsSnapshotsEnabled = false;
    double mScrollFastFps = 0.0;
    double mScrollFrameSize = 0.0;
    double mScrollHoldTime = 0.0;
    double mScrollScreensPerSecond = 0.0;
    double mScrollStepSize = 0.0;
    double mOffset = 0.0;
    double mRatio = 1.0;
    double mThumbPos = 0.0;
    double mThumbSize = 1.0;
    std::int32_t mHoverPart = kNone;
    std::int32_t mDragPart = kNone;
    bool mIsPressed = false;
    bool mIsPopupDrag = false;
    bool mIsHidingDrag = false;
    std::int32_t mPanMoveCount = 0;
    bool mIsAutoScrolling = false;
    double mAutoRate = 0.0;
    double mAutoStep = 0.0;
    double mAutoTarget = 0.0;
    double mAutoNextTime = 0.0;
    struct CRange {
        double offset = 0.0;
        double ratio = 1.0;
    };
    CRange mSnapshots[2];
    std::int32_t mSnapshotIndex = 0;
    double mInitTime = 0.0;
    std::int32_t mOffsetParamIndex = -1;
    std::int32_t mRatioParamIndex = -1;
    CDragInfo mDragInfo;
    CViewRect mHitZones[3];
    std::int32_t mPartAreas[6] = {-1, -1, -1, -1, -1, -1};
    CLayerBlitList mPartLayers[5];
    std::int32_t mPartPositions[5][2] = {};
    CTarget<CView*> mScrolledView;
    CTarget<CUpdateTimer*> mScrollTimer;
};

}  // namespace qor
