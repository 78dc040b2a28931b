#pragma once
// State and operations of the curve editor: configuration, layer and point
// records, the selection records per key, links, and the editing
// operations the input and drawing classes build on. The state is public:
// the selection and sweep records and the layers work on it directly.
// UI thread only; the view tree owns the surface.
#include <cstdint>

#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CColorSwatch.h"
#include "UI/CDragInfo.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParamUndoGroup.h"
#include "UI/CViewRect.h"
#include "UI/Controls/CControlSurfaceStructs.h"
#include "UI/Controls/CControlSurfaceSweep.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "UI/Controls/CTextView.h"

namespace qor {

class CAudioInterfaceClient;
class CControlSurfaceSelection;
class CUIParam;

// Note name ("A4", "A#3") of `frequency` and its detune in cents,
// -50..50; empty and 0 for a frequency that is not positive and finite.
CString frequencyToNoteName(double frequency, std::int32_t& cents);

class CControlSurfaceBase : public CControlSurfaceStructs {
public:
    CControlSurfaceBase();
    ~CControlSurfaceBase() override;
    CControlSurfaceBase(const CControlSurfaceBase&) = delete;
    CControlSurfaceBase& operator=(const CControlSurfaceBase&) = delete;

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    // ---- the outward interface ----
    bool isElementSelected(CUIParam* param, std::int32_t element) override;
    bool isColorizedBandsEnabled() override;
    double getPointPositionX(std::int32_t point) override;
    bool updateActiveBandList(std::int32_t band, CPoolList<std::int32_t>& current,
                              CPoolList<std::int32_t>& previous) override;
    [[nodiscard]] CError* refreshFromGraph() override;

    virtual void updateScrollOffsets();
    [[nodiscard]] virtual CError* updateVisuals();

    // ---- records and selection keys ----
    // Appends a layer record; returns its index.
    std::int32_t addLayerRecord(const CString& name);
    void updateLayerActive(std::int32_t layer);
    void markLayerInactive(std::int32_t layer);
    // Posts one "update-exported-readouts" to itself however often asked
    // before it arrives.
    void requestExportedReadoutsUpdate();
    void switchSelectionRecord();
    // The record of a valid layer index, else null.
    CLayerRecord* getLayer(std::int32_t layer) const;
    std::int32_t layerCount() const { return layers.count; }
    // A layout and paint pass of the view.
    void queueLayoutAndPaint();
    // Republishes "current-graph-point"; `force` even for a band that is off.
    [[nodiscard]] CError* updateCurrentGraphPoint(bool force);
    // "from,to,type" triples of "add-band-auto-types"; a trailing part
    // group is ignored.
    static void buildAutoTypes(const CString& text, CPoolList<CAutoTypeRecord>& out);

    // ---- configuration, read once by init ----
    double brushSizeHorizonSegment = 0.0;
    double brushSizeHoveredSegment = 0.0;
    double brushSizeSegment = 0.0;
    double freehandRightButtonDelta = 0.0;  // pixels
    bool isCopyFreqToClipboard = false;
    bool isDblclickAddPoint = false;
    bool isDrawSegments = false;
    bool isExportX = false;
    bool isExportY = false;
    bool isExportBW = false;
    bool isExportDyn = false;
    bool isFreehandModeAllowed = false;
    bool isGainShown = false;
    bool isReadoutPositionFixed = false;
    bool isScaleMultiplePoints = false;
    bool isSelectionAreaEnabled = false;
    bool isSimpleXYIgnoreMinMax = false;
    bool isSimpleXYParamMode = false;
    bool isSnapAddBand = false;
    bool isSnapAddBandToCurrent = false;
    bool isSweepingEnabled = false;
    bool isZoomingEnabled = false;
    double maxDistToSegment = 0.0;  // pixels at UI scale 1
    std::int32_t maxPointNumberShown = 0;
    std::int32_t maxPointNumberShownGroups = 0;
    double minDistToSegmentVertex = 0.0;  // pixels at UI scale 1
    CString segmentUnderlayColor;
    CString colorizedBandsColorModifier;

    // ---- switches of the attribute handlers ----
    bool isColorizedBands = false;
    bool isBandHidingEnabled = false;
    bool isCrosshairShown = false;
    bool isGluedMode = false;
    bool isSliderMode = false;
    bool isShadowHidden = true;
    CTarget<CObject*> updateTimer;

    // ---- links ----
    CTarget<CGlobalSettings*> globalSettings;
    CTarget<CObject*> graph;
    CTarget<CAudioInterfaceClient*> interfaceClient;
    CTarget<CColorSwatch*> colorSwatch;
    CTarget<CDynamicPalette*> palette;
    CTarget<CView*> scrollerViewX;
    CTarget<CView*> scrollerViewY;
    CTarget<CView*> scrollerViewYAlt;
    CTarget<CSpectrumContainer*> spectrumContainer;
    CTarget<CTextView*> zoomLabel;
    CPoolList<CTarget<CRuler*>*> rulers;  // owned

    // ---- layers and working state ----
    CPoolList<CLayerRecord*> layers;  // owned, in registration order
    std::int32_t currentLayer = 0;
    CPointPair currentPoint;
    CPointPair previousPoint;
    CPointPair pendingPoint;
    CPointPair grabbedPoint;
    std::int32_t grabbedSegment = -1;
    double grabbedSegmentPosition = 0.0;
    CPointPair hoveredPoint;
    CPoolList<CPointPair> draggedPoints;
    std::int32_t hoveredSegment = -1;
    CPointPair hoveredSlider;
    CPointPair lastAddedPoint;
    CViewRect plotRect;  // view pixels
    double scrollOffsets[2] = {0.0, 0.0};
    CDrawnPointList drawnPoints;
    CSegmentList segments;
    CControlSurfaceSelection* selection = nullptr;  // owned by selectionMap
    CString selectionKey;
    CString requestedSelectionKey;
    COrderedMap<CString, CControlSurfaceSelection*> selectionMap;  // owns the records
    double snapMarker[2] = {0.0, 0.0};  // view-normalised; 0, 0 when none
    CPoolList<CAutoTypeRecord> autoTypes;
    CPoolList<CPendingMove> pendingMoves;
    COrderedSet<std::int32_t> layersToRewrite;
    COrderedMap<std::int32_t, COrderedSet<std::int32_t>> pointsToRewrite;
    bool isBridgeCacheShown = false;
    bool isCurrentGraphPointDirty = false;
    bool isExportedReadoutsUpdatePending = false;
    bool isGlued = false;
    bool isMouseOutside = true;
    bool isPointOrderChanged = false;
    bool isPopupOpened = false;
    bool isVisualsDirty = false;
    CUIParamUndoGroup undoGroup;
    CDragInfo dragInfo;
    CControlSurfaceSweep sweep;
    // Sub-areas of the view made by init.
    std::int32_t selectionSubArea = -1;
    std::int32_t crosshairHSubArea = -1;
    std::int32_t crosshairVSubArea = -1;

private:
    [[nodiscard]] CError* publishCursorDefaults();

public:

    // Layers: registration, activity and point builds



    // Geometry and the outward interface
    enum EAxis : std::int32_t { kAxisX = 0, kAxisY = 1 };
    // Parameter-normalised value <-> view-normalised position through the
    // layer's min-max of the axis; the value itself without one.
    double paramToView(EAxis axis, std::int32_t layer, double value);
    double viewToParam(EAxis axis, std::int32_t layer, double position);
    // Glued points may leave the plot; others stay within 0..1.
    double limitPosition(double position) const;
    // Record `index` of the layer, made from the template up to it.
    CPointRecord* ensurePointRecord(CLayerRecord& layer, std::int32_t index);
    // Null outside the layers or the layer's point count.
    CPointRecord* getPointRecord(CPointPair pair);
    std::int32_t getPointFilterMode(CPointPair pair);
    static bool positionsDiffer(double x0, double y0, double x1, double y1);
    void updateSnapMarker();
    [[nodiscard]] CError* glueToCurve();
    void updateSliderHighlights();

    struct CSliderCacheRecord {
        double x = 0.0;
        double y = 0.0;
        std::int32_t layer = -1;
        std::int32_t point = -1;
        bool isActive = false;  // among draggedPoints
        bool isSelected = false;
    };
    CPoolList<CSliderCacheRecord> sliderCache;

protected:
    // The min-max of a layer's axis and the display values of its
    // parameter's ends; false when the range or the parameter is missing.
    bool findAxisMapping(EAxis axis, std::int32_t layer, CMinMax*& range, double& c, double& d);

public:

    // Points from parameters
    [[nodiscard]] CError* applyParamChange(std::int32_t layer, CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount);
    [[nodiscard]] CError* setPointCount(std::int32_t layer, std::int32_t count);
    // Draw order, then every bound parameter in full; errors go to the log.
    void refreshLayer(std::int32_t layer);
    // From `param` only, or from every bound one when null; `changed` is set
    // when a position was read.
    void updatePointFromParams(CPointPair pair, CUIParam* param, bool& changed);
    // Current group of the layer's position parameter; -1 without one.
    std::int32_t getLayerGroup(std::int32_t layer);

protected:
    // While a simple-xy layer's parameter has no elements: its points from
    // the first group of the bridge's cache that has any.
    void showBridgeCache(std::int32_t layer);

public:
    // Takes the records of `points` (the list is left empty).
    void replacePointRecords(std::int32_t layer, CPoolList<CPointRecord*>& points);
    void rebuildDrawOrder(std::int32_t layer);
    [[nodiscard]] CError* setLayerColorSwatch(std::int32_t layer, CColorSwatch* swatch);
    void setFreeformDistanceThreshold(std::int32_t layer, double value);
    void setFreeformPointCount(std::int32_t layer, std::int32_t value);
    void setLayerDragSegments(std::int32_t layer, bool on);
    void setLayerEditable(std::int32_t layer, bool on);
    void setLayerSorted(std::int32_t layer, bool on);
    void setLayerVertical(std::int32_t layer, bool on);
    void setLayerVisible(std::int32_t layer, bool visible);



    // Hit testing and point queries
    // The window's UI scale; 1 before the view has an area.
    double uiScale() const;
    // Editable, active and with its points shown: the only layers the
    // pointer may pick.
    bool isPickableLayer(std::int32_t layer) const;
    // Index in drawnPoints of the nearest hit within `radius` (pixels at UI
    // scale 1), or -1; of equally near points the one drawn last wins.
    // Runs on every pointer move: allocates nothing.
    std::int32_t hitTestPoints(bool onlyEditable, bool xOnly, bool ignoreRects, double px, double py,
                               double radius) const;
    // The hovered point, else segment, and slider under (px, py); never fails.
    [[nodiscard]] CError* updateHover(double px, double py);
    // Index in segments of the nearest segment within "max-dist-to-segment",
    // or -1.
    std::int32_t findNearestSegment(bool pickableOnly, double px, double py) const;
    // (px, py) projected onto the segment (view pixels); `position` 0..1
    // along it from its start.
    void projectOnSegment(std::int32_t segment, double px, double py, double& outX, double& outY,
                          double& position, double& length) const;
    // Where the readouts label the grabbed point or the grabbed segment's
    // position, in view pixels; false when there is none.
    bool getReadoutPointPosition(double& x, double& y);
    bool isInSelectionArea(double px, double py) const;
    std::int32_t findLayerByName(const CString& name) const;
    // One character, or empty for a point that shows no number.
    CString getPointNumberLabel(CPointPair pair);



    // Sweep support



    // Committing point edits
    // Queues a point for the next commit; in simple-xy mode while the
    // bridge's cached points are shown, its whole layer.
    void markPointDirty(CPointPair pair);
    // Queues every point of the layer; its queued points are dropped.
    void markLayerForRewrite(std::int32_t layer);
    [[nodiscard]] CError* commitPendingEdits();
    // Simple-xy mode: rewrites "ui-param-xy" of `group` in ascending x, with
    // the new point (parameter-normalised) when given. Pairs held by the
    // selection, the drag and the hover follow their points.
    [[nodiscard]] CError* sortSimpleXYPoints(std::int32_t layer, std::int32_t group, bool withNewPoint = false,
                                             double newX = 0.0, double newY = 0.0);
    // The drag engine has processed the first move of the current point drag.
    bool isDragMoved = false;

protected:
    struct CCommitWork;
    void collectPointValues(CPointPair pair, CCommitWork& work);

public:



    // Adding and removing points
    // Points in use and the most the layer takes, in `group` (-1: current).
    [[nodiscard]] CError* getPointCount(std::int32_t layer, std::int32_t& count, std::int32_t& maximum,
                                        std::int32_t group);
    // (px, py) in view pixels; the new pair is left in `lastAddedPoint`.
    [[nodiscard]] CError* addPoint(std::int32_t layer, bool temporary, std::int32_t group, double px, double py);
    // With `groups`, from each of them; else from `group`.
    [[nodiscard]] CError* removePoint(CPointPair pair, bool temporary, std::int32_t group, bool submitUndo,
                                      const CPoolList<std::int32_t>* groups = nullptr);
    [[nodiscard]] CError* resetAnchorPoint(CPointPair pair);
    // `point` -1: the whole layer. `undoId` -1: one undo step per reset.
    void resetLayerPoint(CLayerRecord& layer, std::int32_t point, std::int32_t undoId);
    void resetPointAt(bool linked, double px, double py);
    // Filter type of a new band at parameter-normalised x; 0 when no row of
    // `autoTypes` holds its rounded plain value.
    std::int32_t getAutoFilterType(std::int32_t layer, double x);
    // Octaves to the nearest band that is on, 0.25..2.5; 2.5 without one.
    double snapBandwidth(std::int32_t layer, std::int32_t group, double u, double x);

private:
    void clearHoverForEdit();

public:



    // Drawing support
    // One slider strip of slider mode. Entries outlive a geometry pass so
    // that their body sub-areas are reused; the table grows with the points.
    struct CSliderRecord {
        std::int32_t baseImage = 200;  // 100 for a vertical layer's point
        CPointPair owner;
        std::int32_t thumbX = 0;  // window pixels
        std::int32_t thumbY = 0;
        double trackX = 0.0;  // view pixels
        double trackY = 0.0;
        double trackWidth = 0.0;
        double trackHeight = 0.0;
        std::int32_t startX = 0;  // window pixels of the track's caps
        std::int32_t startY = 0;
        std::int32_t endX = 0;
        std::int32_t endY = 0;
        std::int32_t bodySubArea = 0;  // 0: not made yet
    };
    CPoolList<CSliderRecord> sliders;  // the first sliderCount are this pass's
    std::int32_t sliderCount = 0;
    // The rubber band (view pixels) and where its four edges are drawn
    // (window pixels), kept by the rectangle drag.
    CViewRect selectionRect;
    std::int32_t bandEdgeTop[2] = {0, 0};
    std::int32_t bandEdgeBottom[2] = {0, 0};
    std::int32_t bandEdgeLeft[2] = {0, 0};
    std::int32_t bandEdgeRight[2] = {0, 0};
    // Gesture state the drawing reads; the pointer handling writes it.
    bool isRectDragActive = false;
    bool isZoomDragActive = false;
    bool isFreehandActive = false;
    bool isPanActive = false;
    bool isAddOnDragArmed = false;
    // The axis of the layer whose point the geometry pass placed last.
    bool dragAxisVertical = false;



    // Freehand drawing and CSV points
    // Resamples the layer's points to its freehand count when switched on,
    // thins them when switched off; one undo step. No change, no step.
    [[nodiscard]] CError* setFreeformDrawing(std::int32_t layer, bool on);
    // `format` 1: frequency and value of "ui-param-xy"; 2: one band per
    // row. Other formats do nothing. File problems run "error-csv-load" /
    // "error-csv-save" instead of failing.
    [[nodiscard]] CError* loadCsvPoints(const CString& fileName, std::int32_t format);
    [[nodiscard]] CError* saveCsvPoints(const CString& fileName, std::int32_t format);
    // The dialog's "path" and "filename" as one file name.
    static CString joinDialogPath(const CString& path, const CString& fileName);

public:
    // Band popups, filter types and hold
    // The filter-type list of the band at (px, py) (view pixels) as a popup.
    [[nodiscard]] CError* openBandPopup(double px, double py);
    // Off <-> the last type, or the auto type of a band that never had one.
    // `cursorFollow` is set when a band comes back on while glued.
    [[nodiscard]] CError* toggleFilterType(CPointPair pair, bool switchOnOnly, bool submitUndo, bool& cursorFollow);
    // Parameter notifications wait while a gesture runs.
    void holdUpdates();
    [[nodiscard]] CError* startUnholdTimer();
    [[nodiscard]] CError* unholdUpdates();
    CTarget<CObject*> unholdTimer;  // unbound while no timer runs



public:
    // Event handlers, timers and reset
    // The scroll targets are valid and the auto-scroll step still moves
    // the scrollers.
    bool isAutoScrollActive = false;
    double rectPressPosition[2] = {0.0, 0.0};    // view pixels
    double rectPointerPosition[2] = {0.0, 0.0};  // view pixels
    bool isBandwidthDragActive = false;
    bool isDynamicsDragActive = false;
    struct CGroupDragStart {
        double x = 0.0;
        double y = 0.0;
    };
    // Normalised start of each selected point, in selection order.
    CPoolList<CGroupDragStart> groupDragStarts;
    // Press position minus the grabbed point's or segment place's (view pixels).
    double grabOffset[2] = {0.0, 0.0};



public:
    // Cursor-position readouts
    // Recomputes the "curpos-" attributes, the crosshair lines and the
    // layer's "ui-param-hover" from the pointer and the point under it.
    [[nodiscard]] CError* updateExportedReadouts();
    // "curpos-db-delta" from the container's two spectra at the pointer.
    [[nodiscard]] CError* updateSpectrumDelta();
    // Level of `second` (of `alternative` when that has data) minus that of
    // `first` at window column `column`, in dB; false when either lacks data.
    static bool spectrumDelta(const CSpectrum* first, const CSpectrum* second, const CSpectrum* alternative,
                              double column, double& delta);

protected:
    // The pointer's readout point: swept, hovered, or dragged; none else.
    CPointPair findReadoutPoint() const;
    // True when a bound parameter or range of the readout layer cannot
    // deliver values now.
    bool hasUnusableReadoutParams(CLayerRecord& layer, bool withPoint);
    [[nodiscard]] CError* updateReadoutAlignment(bool hasNy, double ny);
    [[nodiscard]] CError* updateCurrentPointReadouts();
};

}  // namespace qor
