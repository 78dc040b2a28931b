#pragma once
// Input and events of the curve editor: the handler table of the surface,
// its attribute switches, timers and the state of pointer gestures. UI
// thread only.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "UI/CDragInfo.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qor {

class CControlSurfaceEvents : public CControlSurfaceBase {
public:
    CControlSurfaceEvents() = default;
    ~CControlSurfaceEvents() override;

    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] virtual CError* attrColorizedBandsEnable(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsBandHidingEnabled(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsCrosshairShown(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsGluedMode(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsSliderMode(CAttrValue& value);
    [[nodiscard]] virtual CError* attrUiStyleShadowHidden(CAttrValue& value);
    [[nodiscard]] virtual CError* attrUpdateFps(CAttrValue& value);
    [[nodiscard]] virtual CError* onAutoScrollTimer();
    [[nodiscard]] virtual CError* onCopyGroup(CAttrMap& args);
    [[nodiscard]] virtual CError* onCsvLoad();
    [[nodiscard]] virtual CError* onCsvSave();
    [[nodiscard]] virtual CError* onDisableFreeformDrawing();
    [[nodiscard]] virtual CError* onFreqNotifyTimer();
    [[nodiscard]] virtual CError* onMinMaxUpdate(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformCsvLoad(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformCsvSave(CAttrMap& args);
    [[nodiscard]] virtual CError* onReset(CAttrMap& args);
    [[nodiscard]] virtual CError* onSelNext();
    [[nodiscard]] virtual CError* onSelPrev();
    [[nodiscard]] virtual CError* onToggleFreeformDrawing(CAttrMap& args);
    [[nodiscard]] virtual CError* onUnholdTimer();
    [[nodiscard]] virtual CError* onUpdateExportedReadouts();
    [[nodiscard]] virtual CError* onUpdateTimer();
    [[nodiscard]] CError* onDynamicPaletteUpdated() override;
    [[nodiscard]] CError* onPopupResult(CAttrMap& args) override;

    void updateScrollOffsets() override;
    // Moves the scroll targets so that (x, y) (view-normalised, y upward)
    // stays 20 pixels inside the visible content; `first` starts from the
    // scrollers' own positions.
    void scrollToKeepVisible(bool first, double x, double y);
    // Eases the scrollers 15 % toward the targets; stops auto-scrolling once
    // neither moves.
    [[nodiscard]] CError* applyScrollTargets();
    // The rubber band from the press to (x, y), view pixels.
    [[nodiscard]] CError* updateSelectionRect(double x, double y);
    [[nodiscard]] CError* startBandwidthDrag();
    [[nodiscard]] CError* startDynamicsDrag();
    // Start positions and drag limits of the selected points.
    [[nodiscard]] CError* prepareGroupDrag(bool withGrabOffset);

    // ---- gesture state ----
    CDragInfo bandwidthDragInfo;
    CPoolList<double> bandwidthStarts;
    CDragInfo dynamicsDragInfo;
    CPoolList<double> dynamicsStarts;
    CPoolList<CUIParam*> touchedParams;
    CPointPair scalePivot;
    double scaleDirection = 1.0;
    bool isDoubleClickAtPress = false;
    bool isLeftButtonDown = false;
    bool isShiftAtPress = false;
    double pressPosition[2] = {0.0, 0.0};  // view pixels
    CObject* freqNotifyObject = nullptr;   // a child of its own parent
    CTarget<CObject*> freqNotifyTimerLink;

private:
    // The view's layout area reports anew.
    void requestAreaUpdate();

public:
    // Pointer drag engine
    // (x, y) is the pointer, (startX, startY) where the drag counts from;
    // view pixels. `pair` none: the point or segment under the pointer.
    [[nodiscard]] CError* startPointDrag(CPointPair pair, double x, double y, double startX, double startY);
    [[nodiscard]] CError* dragPoints(bool mirrorToLinked, bool fine);
    void endPointDrag();
    [[nodiscard]] CError* dragBandwidth(bool fine);
    [[nodiscard]] CError* dragDynamics(bool fine);
    void endBandwidthGesture();
    void endDynamicsGesture();
    // Normalised steps of the scroller views' offsets.
    [[nodiscard]] CError* scrollViewBy(double dx, double dy);
    // (ex, ey): the rectangle's end corner over the plot size; the anchor
    // is `zoomAnchor`.
    [[nodiscard]] CError* applyZoomRect(double ex, double ey);
    [[nodiscard]] CError* resetZoom();
    static void appendPair(CPoolList<CPointPair>& list, CPointPair pair);
    // One brush step from `brushPrevious` to (x, y), view pixels.
    [[nodiscard]] CError* brushPoints(bool toDefault, double x, double y);

    double zoomAnchor[2] = {0.0, 0.0};     // over the plot size
    double brushPrevious[2] = {0.0, 0.0};  // view pixels
    double brushPathLength = 0.0;          // pixels since the stroke began
    bool isDragPending = false;

public:
    // Pointer gestures
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePressR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    // Reports nothing: a band without a filter-type list just ignores it.
    [[nodiscard]] CError* onMouseXButtonRelease(CAttrMap& args) override;
    // `handled` tells the press whether the double click consumed it.
    [[nodiscard]] CError* onDoubleClick(bool ctrl, double x, double y, bool& handled);
    // The pick of a press that is not on a selected point.
    [[nodiscard]] CError* pickOnPress(bool shift, double x, double y);

    bool hadSelectionAtPress = false;
    bool isNextReleaseIgnored = false;

private:
    // Right button: the frequency under the pointer to the clipboard and a
    // fresh "freq-notify" child.
    [[nodiscard]] CError* copyFrequencyToClipboard();
    // Enter, exit and the left press: the update timer's ticks commit the
    // gesture's edits from a press to its release.
    void listenToUpdateTimer(bool on);
    // The state of a new brush stroke from (x, y); both buttons start one.
    void startBrushStroke(double x, double y);
    // Move and the left release: the armed add-on-drag adds its band at the
    // snap marker and drags it from the press.
    [[nodiscard]] CError* addPointOnDrag(double x, double y, bool mirror, bool fine);

    [[nodiscard]] CError* dragRelative(CDragInfo& tracker, const CPoolList<double>& starts, bool bandwidth, bool fine);
};

}  // namespace qor
