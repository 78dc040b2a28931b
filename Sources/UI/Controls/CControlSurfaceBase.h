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



    // Points from parameters
    [[nodiscard]] CError* applyParamChange(std::int32_t layer, CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount);
    [[nodiscard]] CError* setPointCount(std::int32_t layer, std::int32_t count);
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



    // TMPSTUB begin (w49e; replaced by the merges of w49b and w49f)
    enum { kAxisX = 0, kAxisY = 1 };
    double paramToView(int, std::int32_t, double v) { return v; }
    double viewToParam(int, std::int32_t, double v) { return v; }
    CPointRecord* ensurePointRecord(CLayerRecord& layer, std::int32_t index) {
        while (layer.points.count <= index) layer.points.append(new CPointRecord(layer.pointTemplate));
        return layer.points[index];
    }
    std::int32_t getLayerGroup(std::int32_t) { return 0; }
    [[nodiscard]] CError* getPointCount(std::int32_t l, std::int32_t& c, std::int32_t& m, std::int32_t g);
    [[nodiscard]] CError* addPoint(std::int32_t, bool, std::int32_t, double, double) { return nullptr; }
    [[nodiscard]] CError* removePoint(CPointPair, bool, std::int32_t, bool, const CPoolList<std::int32_t>* = nullptr) { return nullptr; }
    // TMPSTUB end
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



    // Drawing support



};

}  // namespace qor
