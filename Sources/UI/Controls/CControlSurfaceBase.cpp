/*
 * Keeps the points of a curve editor in step with the parameters behind them and works out what
 * lies under the mouse and what the readouts say. Parameter changes enter through
 * applyParamChange, which maps values to view positions in the point records. Edits go back
 * through markPointDirty or pendingMoves, and commitPendingEdits writes them together. Hit tests
 * read drawnPoints, segments and sliders, not the parameters. selection points to the record of
 * selectionMap that belongs to the current key. init binds the links and reads the attributes
 * before initChilds announces the surface, and undoGroup gathers the parameters that one undo step
 * covers.
 */
#include "UI/Controls/CControlSurfaceBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <iterator>
#include <utility>
#include <vector>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CInterpTable.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CFileWriter.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/CStringList.h"
#include "Core/QorMath.h"
#include "Other/CCSVTable.h"
#include "Other/ColorConversion.h"
#include "UI/CHIDInfo.h"
#include "UI/CMinMax.h"
#include "UI/CSpectrumCurve.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/CGraph.h"

namespace qor {

CControlSurfaceBase::CControlSurfaceBase() = default;

CControlSurfaceBase::~CControlSurfaceBase() {
    // The links are cut while the layers and selection records still exist; those are deleted
    // further down.
    updateTimer.unbind();
    globalSettings.unbind();
    graph.unbind();
    interfaceClient.unbind();
    colorSwatch.unbind();
    palette.unbind();
    scrollerViewX.unbind();
    scrollerViewY.unbind();
    scrollerViewYAlt.unbind();
    spectrumContainer.unbind();
    zoomLabel.unbind();
    // The list owns the link objects that init allocated, not the rulers they refer to.
    for (CTarget<CRuler*>* ruler : rulers) {
        ruler->unbind();
        delete ruler;
    }
    rulers.clear();
    // Just a pointer into selectionMap, whose values are deleted next. It must not be deleted on
    // its own and must not outlive them.
    selection = nullptr;
    for (auto& node : selectionMap) delete node.value;
    selectionMap.destroy();
    for (CLayerRecord* layer : layers) delete layer;
    layers.clear();
}

CError* CControlSurfaceBase::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Creates the record for the initial key. Later calls find it in the map and may switch to
    // another one.
    switchSelectionRecord();

    globalSettings.bind(this, "ui.global-settings");
    globalSettings.setRequired(true);
    graph.bind(this, CString::empty, CString::empty, nullptr, "graph");
    interfaceClient.bind(this, CString::empty, CString::empty, nullptr, "interface-client");
    colorSwatch.bind(this, CString::empty, CString::empty, nullptr, "color-swatch");
    colorSwatch.setRequired(true);
    palette.bind(this, "ui.palette");
    palette.listen("dynamic-palette-updated", "dynamic-palette-updated");
    // Without an interface client the undo group is not started.
    if (CAudioInterfaceClient* client = interfaceClient.find()) undoGroup.start(client);

    CStringList paths;
    // The attribute may name several rulers, separated by spaces. Each path gets a link object of
    // its own on the heap, freed in the destructor.
    getAttrString("ruler").split(paths, ' ', true, true);
    for (const CString* path : paths) {
        auto* ruler = new CTarget<CRuler*>();
        rulers.append(ruler);
        ruler->bind(this, *path);
    }

    brushSizeHorizonSegment = getAttrDouble("brush-size-horizon-segment");
    brushSizeHoveredSegment = getAttrDouble("brush-size-hovered-segment");
    brushSizeSegment = getAttrDouble("brush-size-segment");
    freehandRightButtonDelta = getAttrDouble("freehand-right-button-delta");
    isCopyFreqToClipboard = getAttrBool("copy-freq-to-clipboard");
    isDblclickAddPoint = getAttrBool("is-dblclick-add-point");
    isDrawSegments = getAttrBool("is-draw-segments");
    isExportX = getAttrBool("is-export-x");
    isExportY = getAttrBool("is-export-y");
    isExportBW = getAttrBool("is-export-bw");
    isExportDyn = getAttrBool("is-export-dyn");
    isFreehandModeAllowed = getAttrBool("is-freehand-mode-allowed");
    isGainShown = getAttrBool("is-gain-shown");
    isReadoutPositionFixed = getAttrBool("is-readout-position-fixed");
    isScaleMultiplePoints = getAttrBool("is-scale-multiple-points");
    isSelectionAreaEnabled = getAttrBool("is-selection-area-enabled");
    isSimpleXYIgnoreMinMax = getAttrBool("is-simple-xy-ignore-minmax");
    isSimpleXYParamMode = getAttrBool("is-simple-xy-param-mode");
    isSnapAddBand = getAttrBool("is-snap-add-band");
    isSnapAddBandToCurrent = getAttrBool("is-snap-add-band-to-current");
    isSweepingEnabled = getAttrBool("is-sweeping-enabled");
    isZoomingEnabled = getAttrBool("is-zooming-enabled");
    maxDistToSegment = getAttrDouble("max-dist-to-segment");
    maxPointNumberShown = getAttrInt("max-point-number-shown");
    maxPointNumberShownGroups = getAttrInt("max-point-number-shown-groups");
    minDistToSegmentVertex = getAttrDouble("min-dist-to-segment-vertex");
    // Points of a two-component parameter can only be drawn freehand.
    if (isSimpleXYParamMode) isFreehandModeAllowed = true;
    isCurrentGraphPointDirty = true;

    if (CError* error = publishCursorDefaults()) return CError::add(error, QOR_ERR_LOC, getFullName());

    // A tiny extent instead of 0, because addPoint divides by width and height and could otherwise
    // divide by zero before the first layout.
    plotRect.w = 0.001;
    plotRect.h = 0.001;
    // The indices are kept so that the areas can be moved later; updateExportedReadouts places the
    // two crosshair lines through them.
    selectionSubArea = addSubArea();
    crosshairHSubArea = addSubArea();
    crosshairVSubArea = addSubArea();
    isCrosshairShown = false;

    segmentUnderlayColor = getAttrString("segment-underlay-color");
    colorizedBandsColorModifier = getAttrString("colorized-bands-color-modifier");
    // Slots 3 and 6 take their names from the two attributes read just above, so that reading has
    // to come first.
    if (CViewColorSet* colors = getColorSet()) {
        colors->setSlotName(0, "/CSSelectBG");
        colors->setSlotName(1, "/CSSelectLine");
        colors->setSlotName(2, "/CSSegment");
        colors->setSlotName(3, segmentUnderlayColor);
        colors->setSlotName(4, "/CrosshairLine");
        colors->setSlotName(5, "/GraphCurrentLines");
        colors->setSlotName(6, colorizedBandsColorModifier);
    }

    buildAutoTypes(getAttrString("add-band-auto-types"), autoTypes);

    scrollerViewX.bind(this, CString::empty, CString::empty, nullptr, "scroller-base-view-x");
    scrollerViewY.bind(this, CString::empty, CString::empty, nullptr, "scroller-base-view-y");
    scrollerViewYAlt.bind(this, CString::empty, CString::empty, nullptr, "scroller-base-view-y-alt");
    spectrumContainer.bind(this, CString::empty, CString::empty, nullptr, "spectrum-container");

    // The surface listens to its own name here, so a CSV command is an event addressed to this
    // view and not to the other surfaces.
    listenObject(getFullName(), "on-csv-load", "perform-csv-load");
    listenObject(getFullName(), "on-csv-save", "perform-csv-save");
    return nullptr;
}

// Gives the readout attributes a defined start: no band, labels, spectrum and values hidden, text
// at the bottom. Errors come back without a location because init adds it.
CError* CControlSurfaceBase::publishCursorDefaults() {
    if (CError* error = setAttribute("curpos-active-color", "Default", false)) return error;
    if (CError* error = setAttribute("curpos-alignment", "bottom", false)) return error;
    if (CError* error = setAttrInt("curpos-band-sel", -1, false)) return error;
    if (CError* error = setAttrInt("curpos-hide-labels", 1, false)) return error;
    if (CError* error = setAttrInt("curpos-hide-spectrum", 1, false)) return error;
    if (CError* error = setAttrInt("curpos-hide-values", 1, false)) return error;
    return setAttrInt("curpos-hide-td-values", 1, false);
}

// The text is a flat list of triples: lower end, upper end, filter type. "20,200,3,200,5000,1"
// gives two rows. The order is kept, which matters because getAutoFilterType takes the first row
// that fits.
void CControlSurfaceBase::buildAutoTypes(const CString& text, CPoolList<CAutoTypeRecord>& out) {
    out.clear();
    CStringList pieces;
    text.split(pieces, ',', true, true);
    if (pieces.count() < 3) return;
    // Steps over whole triples; with seven pieces the last one is ignored. A piece that is not a
    // number becomes 0.
    for (std::int32_t i = 0; i + 2 < pieces.count(); i += 3) {
        CAutoTypeRecord record;
        record.from = pieces[i]->trim().toInt(0);
        record.to = pieces[i + 1]->trim().toInt(0);
        record.type = pieces[i + 2]->trim().toInt(0);
        out.append(record);
    }
}

CError* CControlSurfaceBase::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    listenWindowRender("auto-scroll-timer");
    sweep.readTempPointSettings(this);
    requestExportedReadoutsUpdate();
    if (isZoomingEnabled) {
        zoomLabel.bind(this, CString::empty, CString::empty, nullptr, "zoom-in-label");
        zoomLabel.setRequired(true);
        zoomLabel.find();
    }
    // Sent at the end, when the base class has set up the children and the links above are bound,
    // so a listener can query the surface at once.
    if (CError* error = emitEvent("control-surface-ready", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = emitEvent("colorized-bands-enable-changed", false)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// Nothing to do at this level. applyParamChange calls it last, when the points have their new
// positions.
void CControlSurfaceBase::updateScrollOffsets() {}

// Succeeds without work here. glueToCurve and addPoint call it after positions have changed.
CError* CControlSurfaceBase::updateVisuals() { return nullptr; }

// The gate for layer indices: an index out of range, such as that of an empty point pair, gives
// null. Code in this class relies on that and tests the result instead of the index.
CControlSurfaceStructs::CLayerRecord* CControlSurfaceBase::getLayer(std::int32_t layer) const {
    return layer >= 0 && layer < layers.count ? layers[layer] : nullptr;
}

void CControlSurfaceBase::queueLayoutAndPaint() {
    if (CViewArea* area = getArea()) area->queueForcedUpdate();
    invalidate();
}

void CControlSurfaceBase::requestExportedReadoutsUpdate() {
    // Many changes in a row share one posted event. Until the flag is cleared further requests are
    // dropped, since the waiting event will show the latest state anyway.
    if (isExportedReadoutsUpdatePending) return;
    isExportedReadoutsUpdatePending = true;
    CAttrMap args;
    postEvent(getFullName(), "update-exported-readouts", args);
}

// Makes the record for requestedSelectionKey the current one. A record stays in the map after a
// switch, so returning to a group brings its former selection back.
void CControlSurfaceBase::switchSelectionRecord() {
    if (selection && selectionKey == requestedSelectionKey) return;
    auto* node = selectionMap.findOrInsert(requestedSelectionKey);
    if (!node->value) {
        node->value = new CControlSurfaceSelection();
        node->value->attach(this);
    }
    CControlSurfaceSelection* previous = selection;
    selectionKey = requestedSelectionKey;
    selection = node->value;
    // Layers whose selection is held by an active parameter are treated apart: their entries are
    // taken over from the record just left, while the other layers keep what was stored under the
    // new key.
    if (previous && previous != selection) {
        for (std::int32_t l = 0; l < layers.count; ++l) {
            CUIParam* sel = layers[l]->uiParamSel;
            if (!sel || !sel->checkActive()) continue;
            CParamBridge* bridge = sel->getBridge();
            if (!bridge || !bridge->hasInfo() || bridge->getInfo()->fullName.isEmpty()) continue;
            // This layer's selection lives in its parameter, not under the key.
            for (std::int32_t i = selection->selected.count - 1; i >= 0; --i) {
                // Runs backwards so that a removal does not shift entries still to be visited.
                if (selection->selected[i].layer == l) selection->selected.removeAt(i);
            }
            for (std::int32_t i = selection->explicitlySelected.count - 1; i >= 0; --i) {
                if (selection->explicitlySelected[i].layer == l) selection->explicitlySelected.removeAt(i);
            }
            for (const CPointPair& pair : previous->explicitlySelected) {
                if (pair.layer == l) selection->add(pair, true);
            }
        }
    }
    // A stored record may be old: points it names can have gone since it was last current.
    selection->dropInvalid();
}

// Layers: registration, activity and point builds

std::int32_t CControlSurfaceBase::addLayerRecord(const CString& name) {
    // The returned index is the layer's identity in point pairs and in the methods below. Adding
    // at the end leaves the existing indices valid.
    auto* record = new CLayerRecord();
    record->name = name;
    layers.append(record);
    return layers.count - 1;
}

void CControlSurfaceBase::updateLayerActive(std::int32_t layer) {
    CLayerRecord* record = getLayer(layer);
    if (!record) return;
    // Begins as active and is switched off by a single bound parameter that is not active. An
    // unbound parameter does not count against the layer.
    record->isInactive = false;
    // Just the parameters that carry point values. Count, selection, hover and the drawing
    // switches are left out, so they cannot make a layer inactive.
    CUIParam* const valueParams[] = {record->uiParamXY, record->uiParamX, record->uiParamY,
                                     record->uiParamBW, record->uiParamDyn, record->uiParamFilterMode,
                                     record->uiParamPrevFilterMode};
    for (CUIParam* param : valueParams) {
        if (param && !param->checkActive()) record->isInactive = true;
    }
    queueLayoutAndPaint();
}

void CControlSurfaceBase::markLayerInactive(std::int32_t layer) {
    CLayerRecord* record = getLayer(layer);
    if (!record) return;
    record->isInactive = true;
    queueLayoutAndPaint();
}



// Geometry and the outward interface

bool CControlSurfaceBase::findAxisMapping(EAxis axis, std::int32_t layer, CMinMax*& range, double& c, double& d) {
    // Finds the axis range shown on screen and, in c and d, the display values at the parameter's
    // own ends 0 and 1. Both may differ: an axis can show a part of what the parameter covers.
    // False means there is no mapping, and the callers then pass the value through unchanged.
    CLayerRecord* record = getLayer(layer);
    if (!record) return false;
    const bool isY = axis == kAxisY;
    range = isY ? record->minMaxY.find() : record->minMaxX.find();
    CUIParam* param = record->uiParamXY ? record->uiParamXY : (isY ? record->uiParamY : record->uiParamX);
    if (!range || !param) return false;
    // A combined parameter holds x in component 0 and y in component 1; separate parameters use
    // component 0 for either axis.
    const std::int32_t component = record->uiParamXY && isY ? 1 : 0;
    c = param->normalizedToDisplay(component, 0.0);
    d = param->normalizedToDisplay(component, 1.0);
    return true;
}

// Goes from parameter value to display value to position. On linear scales, a parameter of -30 to
// 30 at 0.75 displays 15, which on an axis of -20 to 20 lies at 0.875. The result can leave 0 to
// 1: display value 25 would lie at 1.125, and the callers clamp where they need to.
double CControlSurfaceBase::paramToView(EAxis axis, std::int32_t layer, double value) {
    if (isSimpleXYParamMode && isSimpleXYIgnoreMinMax) return value;
    CMinMax* range = nullptr;
    double c = 0.0;
    double d = 0.0;
    if (!findAxisMapping(axis, layer, range, c, d)) return value;
    // A log scale needs positive ends; degenerate ones give 0, not NaN.
    if (range->isLog && !(c > 0.0 && d > 0.0)) return 0.0;
    // On a log scale the interpolation runs over logarithms: halfway between 10 and 1000 is 100,
    // not 505.
    const double display =
        range->isLog ? std::exp(std::log(d / c) * value + std::log(c)) : c + (d - c) * value;
    return range->toNormalized(display);
}

// The inverse of paramToView: position 0.875 on a linear axis of -20 to 20 is display value 15,
// which a parameter of -30 to 30 holds as 45 / 60 = 0.75. The round trip can lose the last bits,
// which collectPointValues takes into account.
double CControlSurfaceBase::viewToParam(EAxis axis, std::int32_t layer, double position) {
    if (isSimpleXYParamMode && isSimpleXYIgnoreMinMax) return position;
    CMinMax* range = nullptr;
    double c = 0.0;
    double d = 0.0;
    if (!findAxisMapping(axis, layer, range, c, d)) return position;
    const double lo = range->min;
    const double hi = range->max;
    // The ends of the axis must be positive too here, because their logarithms are taken as well
    // as those of the parameter.
    if (range->isLog && !(lo > 0.0 && hi > 0.0 && c > 0.0 && d > 0.0)) return 0.0;
    // Not CMinMax::fromNormalized: glued positions may lie outside 0..1,
    // and a curved scale has no root below 0.
    double w = position;
    // Undoes the curve of the scale: with a power of 2 the position 0.25 becomes 0.5 before the
    // ends are applied.
    if (!CMinMax::nearlyEqual(range->scalePower, 1.0))
        w = position < 0.0 ? 0.0 : std::pow(position, 1.0 / range->scalePower);
    // The position first gives a display value on the axis, then its place between c and d. On an
    // axis of 10 to 1000 position 0.5 is 100, which a parameter of 1 to 10000 holds as 0.5.
    if (range->isLog) return std::log(std::exp(std::log(hi / lo) * w + std::log(lo)) / c) / std::log(d / c);
    // A parameter whose two ends display the same value has no slope to divide by; 0 is returned.
    return CMinMax::nearlyEqual(c, d) ? 0.0 : (lo + (hi - lo) * w - c) / (d - c);
}

// Glued points sit on the curve, which may run outside the view, so their positions are not forced
// into 0 to 1.
double CControlSurfaceBase::limitPosition(double position) const { return isGlued ? position : clamp01(position); }

bool CControlSurfaceBase::positionsDiffer(double x0, double y0, double x1, double y1) {
    return !CMinMax::nearlyEqual(x0, x1) || !CMinMax::nearlyEqual(y0, y1);
}

// Record list and point count are separate: the list grows on demand with copies of the layer's
// template and may be longer than pointCount after points were removed. Null comes back just for a
// negative index, so a loop from 0 may use the result directly.
CControlSurfaceStructs::CPointRecord* CControlSurfaceBase::ensurePointRecord(CLayerRecord& layer, std::int32_t index) {
    if (index < 0) return nullptr;
    while (layer.points.count <= index) layer.points.append(new CPointRecord(layer.pointTemplate));
    return layer.points[index];
}

// Unlike ensurePointRecord this checks against pointCount, so a leftover record behind the last
// point is not handed out. A valid point whose record does not exist yet gets one.
CControlSurfaceStructs::CPointRecord* CControlSurfaceBase::getPointRecord(CPointPair pair) {
    CLayerRecord* layer = getLayer(pair.layer);
    if (!layer || pair.point < 0 || pair.point >= layer->pointCount) return nullptr;
    return ensurePointRecord(*layer, pair.point);
}

std::int32_t CControlSurfaceBase::getPointFilterMode(CPointPair pair) {
    CLayerRecord* layer = getLayer(pair.layer);
    if (!layer || !layer->uiParamFilterMode) return -1;
    // Read from the parameter and not from the record's filterMode, which is filled when
    // applyParamChange handles that parameter.
    return CUIParam::roundedInt(layer->uiParamFilterMode->getValues(pair.point)[0]);
}

bool CControlSurfaceBase::isElementSelected(CUIParam* param, std::int32_t element) {
    // Without a selection record an element counts as selected.
    return !selection || selection->containsParamElement(param, element);
}

bool CControlSurfaceBase::isColorizedBandsEnabled() { return isColorizedBands; }

double CControlSurfaceBase::getPointPositionX(std::int32_t point) {
    const CLayerRecord* layer = getLayer(currentLayer);
    // Checked against the records that exist, not against pointCount, because this method does not
    // create any.
    if (!layer || point < 0 || point >= layer->points.count) return 0.0;
    return clamp01(layer->points[point]->x);
}

// Collects the selected bands of the current layer that are not off, then adds the given band,
// which is not tested for being off. Returns true when the list differs from the old one, and then
// hands the old one over in previous.
bool CControlSurfaceBase::updateActiveBandList(std::int32_t band, CPoolList<std::int32_t>& current,
                                               CPoolList<std::int32_t>& previous) {
    if (!selection) return false;
    const CLayerRecord* layer = getLayer(currentLayer);
    CUIParam* filterMode = layer ? layer->uiParamFilterMode : nullptr;
    CPoolList<std::int32_t> bands;
    for (const CPointPair& pair : selection->selected) {
        if (pair.layer != currentLayer) continue;
        // A band that is off has no curve to emphasise.
        if (filterMode && CMinMax::nearlyEqual(filterMode->getValues(pair.point)[0], 0.0)) continue;
        bands.append(pair.point);
    }
    if (band >= 0 && bands.indexOf(band) < 0) bands.append(band);
    // Compared by position: the same bands in a different order count as a change.
    bool differ = bands.count != current.count;
    for (std::int32_t i = 0; !differ && i < bands.count; ++i) differ = bands[i] != current[i];
    if (!differ) return false;
    // previous is touched just after a real change, so it goes on naming the bands that were
    // active before the last one.
    previous.clear();
    for (const std::int32_t b : current) previous.append(b);
    current.clear();
    for (const std::int32_t b : bands) current.append(b);
    return true;
}

CError* CControlSurfaceBase::refreshFromGraph() {
    if (CError* error = glueToCurve()) return CError::add(error, QOR_ERR_LOC, getFullName());
    updateSnapMarker();
    return nullptr;
}

// Gives the points of the current layer a height on the graph's curve and a factor for dragging
// along it. Does nothing outside glued mode, in simple XY mode or while the graph link does not
// lead to a CGraph.
CError* CControlSurfaceBase::glueToCurve() {
    CLayerRecord* layer = getLayer(currentLayer);
    if (!isGluedMode || isSimpleXYParamMode || !layer) return nullptr;
    auto* curves = dynamic_cast<CGraph*>(graph.find());
    if (!curves) return nullptr;
    const CViewArea* area = getArea();
    const double width = area ? area->totalRect.w : 0.0;
    const double height = area ? area->totalRect.h : 0.0;
    // One pixel in normalized units. The band's curve is read one step to the left and right of
    // the point for the slope.
    const double step = width > 0.0 ? 1.0 / width : 0.0;
    for (std::int32_t i = 0; i < layer->pointCount; ++i) {
        CPointRecord* point = ensurePointRecord(*layer, i);
        bool found = false;
        point->gluedY = curves->getCurveValueAt(-1, &found, point->lookupX, point->lookupY);
        bool foundLeft = false;
        bool foundRight = false;
        const double left = curves->getCurveValueAt(i, &foundLeft, point->lookupX - step, 0.0);
        const double right = curves->getCurveValueAt(i, &foundRight, point->lookupX + step, 0.0);
        // Full speed unless both neighbours were found, since one value alone gives no slope.
        point->glueFactor = 1.0;
        if (foundLeft && foundRight) {
            // Slows a drag where the band's own curve is steep.
            const double slope = std::min(std::fabs((right * height - left * height) * 0.5), 3.0);
            point->glueFactor = std::sqrt(1.0 / std::sqrt(slope * slope + 1.0));
        }
    }
    // Set after the loop: code that sees isGlued reads gluedY, so the heights must be in place
    // first.
    isGlued = true;
    if (CError* error = updateVisuals()) return error;
    queueLayoutAndPaint();
    return nullptr;
}

// Finds the spot on the curve where a drag would add a point and stores it in 0 to 1 of the view.
// The pair 0, 0 stands for no marker; updateExportedReadouts reads it that way too.
void CControlSurfaceBase::updateSnapMarker() {
    const CViewArea* area = getArea();
    const double width = area ? area->totalRect.w : 0.0;
    const double height = area ? area->totalRect.h : 0.0;
    const CGlobalSettings* settings = globalSettings.find();
    const CLayerRecord* layer = getLayer(currentLayer);
    CGraph* curves = nullptr;
    // The graph is looked up inside the condition after the cheaper tests, so curves is set
    // whenever armed is true. The size tests also protect the divisions by width and height below.
    const bool armed = settings && settings->isCurveDragAddsPoints && isSnapAddBand && width >= 1.0 &&
                       height >= 1.0 && draggedPoints.count == 0 && grabbedPoint.isNone() &&
                       (curves = dynamic_cast<CGraph*>(graph.find())) != nullptr && !isMouseOutside &&
                       !isPanActive && !(layer && layer->isPointsHidden);
    if (!armed) {
        snapMarker[0] = snapMarker[1] = 0.0;
        return;
    }
    const double oldX = snapMarker[0];
    const double oldY = snapMarker[1];
    double px = 0.0;
    double py = 0.0;
    getMousePosition(px, py, false, true);
    double nearX = 0.0;
    double nearY = 0.0;
    curves->findNearestCurvePoint(px, py, nearX, nearY, isSnapAddBandToCurrent, 12.0);
    snapMarker[0] = snapMarker[1] = 0.0;
    // A result of 0, 0 means nothing was near enough. A place within 12 units of an editable drawn
    // point gets no marker either, so the existing point stays the target there.
    if ((nearX != 0.0 || nearY != 0.0) && hitTestPoints(true, false, true, nearX, nearY, 12.0) < 0) {
        snapMarker[0] = nearX / width;
        // Pixels count down from the top, the marker up from the bottom: pixel 50 in a height of
        // 200 gives 0.75.
        snapMarker[1] = 1.0 - nearY / height;
    }
    // Repaints just when the marker moved, as this runs with the hover.
    if (positionsDiffer(snapMarker[0], snapMarker[1], oldX, oldY)) invalidate();
}

void CControlSurfaceBase::updateSliderHighlights() {
    if (isSliderMode) {
        const auto selectedHas = [this](const CPointPair& pair) {
            return selection && selection->selected.indexOf(pair) >= 0;
        };
        const std::int32_t drawn = static_cast<std::int32_t>(drawnPoints.size());
        // Equal numbers are taken to mean the cache still describes the drawn points, and entries
        // are compared one by one. With another number the cache is filled afresh below.
        if (sliderCache.count == drawn) {
            const CViewArea* area = getArea();
            const double viewWidth = area ? area->totalRect.w : 0.0;
            const double viewHeight = area ? area->totalRect.h : 0.0;
            for (CSliderCacheRecord& cached : sliderCache) {
                const CPointPair pair{cached.layer, cached.point};
                const CPointRecord* point = getPointRecord(pair);
                if (!point) continue;
                const bool active = draggedPoints.indexOf(pair) >= 0;
                const bool selected = selectedHas(pair);
                // An unchanged strip is skipped: neither its highlight nor its value differs from
                // what the cache remembers.
                if (active == cached.isActive && selected == cached.isSelected &&
                    !positionsDiffer(point->x, point->y, cached.x, cached.y)) {
                    continue;
                }
                cached.isActive = active;
                cached.isSelected = selected;
                cached.x = point->x;
                cached.y = point->y;
                // Tested after the cache was updated, so a point without a strip does not show up
                // as changed again next time.
                if (pair.point >= sliderCount) continue;
                isVisualsDirty = true;
                const CSliderRecord& strip = sliders[pair.point];
                // A vertical layer's strip is repainted over the full view height, a horizontal
                // one's over the full width. The layer exists here because its point record was
                // found through it.
                if (getLayer(pair.layer)->isVertical) {
                    invalidateRect(strip.trackX, 0.0, strip.trackWidth, viewHeight);
                } else {
                    invalidateRect(0.0, strip.trackY, viewWidth, strip.trackHeight);
                }
            }
        } else {
            sliderCache.clear();
            for (const CDrawnPointRecord& drawnPoint : drawnPoints) {
                CSliderCacheRecord cached;
                cached.layer = drawnPoint.layer;
                cached.point = drawnPoint.point;
                const CPointPair pair{cached.layer, cached.point};
                cached.isActive = draggedPoints.indexOf(pair) >= 0;
                cached.isSelected = selectedHas(pair);
                if (const CPointRecord* point = getPointRecord(pair)) {
                    cached.x = point->x;
                    cached.y = point->y;
                }
                sliderCache.append(cached);
            }
        }
    }
    queueLayoutAndPaint();
}




// Points from parameters

CError* CControlSurfaceBase::applyParamChange(std::int32_t layer, CUIParam* param, std::int32_t firstElement,
                                              std::int32_t elementCount) {
    // Takes a parameter's change to the points. The role the layer gives the parameter decides:
    // the drawing switches, the count and the selection have their own branches, and value
    // parameters update a range of points. An elementCount of 0 or less means the whole parameter.
    // setPointCount, refreshLayer and this method itself also call it directly.
    CLayerRecord* record = getLayer(layer);
    // The hover parameter is written by updateExportedReadouts. It is output of the surface, so
    // its changes must not come back as input.
    if (!record || !param || param == record->uiParamHover) return nullptr;
    if (param == record->uiParamFreeformDrawing) {
        record->isFreeformDrawing = param->getValues(0)[0] > 0.5;
        queueLayoutAndPaint();
        return nullptr;
    }
    if (param == record->uiParamHidePoints) {
        const bool wasHidden = record->isPointsHidden;
        record->isPointsHidden = param->getValues(0)[0] > 0.5;
        // Cleared on the step from shown to hidden, not each time the parameter reports that it is
        // still on.
        if (record->isPointsHidden && !wasHidden && selection) selection->clear(true);
        queueLayoutAndPaint();
        return nullptr;
    }

    CUIParam* position = isSimpleXYParamMode ? record->uiParamXY : record->uiParamX;
    // Group and bridge name form the key, for example "Group=1,Bridge=" and the name, so each
    // combination keeps its own selection. Just the editable current layer may switch it.
    if (record->isEditable && layer == currentLayer && position && position->getBridge()) {
        CString key("Group=");
        key += CString::fromInt(position->getCurrentGroup());
        key += ",Bridge=";
        key += position->getBridge()->getFullName().narrowCopy();
        requestedSelectionKey = key;
        switchSelectionRecord();
    }

    if (param == record->uiParamCount) {
        const std::int32_t count = CUIParam::roundedInt(param->getValues(0)[0]);
        if (CError* error = setPointCount(layer, count)) return CError::add(error, QOR_ERR_LOC, getFullName());
        // A selection parameter may name a band that exists only with the new count, so it is
        // applied again once the count is in place.
        if (record->uiParamSel) {
            if (CError* error = applyParamChange(layer, record->uiParamSel, 0, 0)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
        return nullptr;
    }
    if (isSimpleXYParamMode) {
        // In this mode the number of points can follow from the elements of the position
        // parameter, so it is read again at each change.
        std::int32_t count = 0;
        std::int32_t maximum = 0;
        if (CError* error = getPointCount(layer, count, maximum, -1)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        // This may call back into applyParamChange for new points. The recursion ends because
        // setPointCount stores the count first and returns at once when it is unchanged.
        if (CError* error = setPointCount(layer, count)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (param == record->uiParamSel) {
        // The parameter counts from 1 and uses 0 for no band: a value of 3 makes point 2 the
        // current one.
        const std::int32_t band = CUIParam::roundedInt(param->getValues(0)[0]);
        if (!selection) return nullptr;
        if (band != 0) {
            selection->setCurrentBandPair(CPointPair{layer, band - 1});
        } else if (currentPoint.layer == layer) {
            // Band 0 clears the current point when that point is on this layer; the choice made on
            // another layer stays.
            if (CError* error = selection->setCurrentBand(CPointPair{}, true)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
        return nullptr;
    }
    CUIParam* const bound[] = {record->uiParamXY, record->uiParamX, record->uiParamY, record->uiParamBW,
                               record->uiParamDyn, record->uiParamFilterMode, record->uiParamPrevFilterMode,
                               record->uiParamReset};
    // A parameter that does not carry point values needs no update here.
    if (std::find(std::begin(bound), std::end(bound), param) == std::end(bound)) return nullptr;

    // Works out the points to update as first up to, not including, end. A range that does not fit
    // is widened to the whole layer: with 4 points, a change of elements 3 and 4 updates points 0
    // to 3.
    std::int32_t first = 0;
    std::int32_t end = 0;
    if (elementCount <= 0) {
        end = std::max(record->pointCount, param->getElementCount(-1));
    } else if (firstElement < 0 || firstElement + elementCount > record->pointCount) {
        end = record->pointCount;
    } else {
        first = firstElement;
        end = firstElement + elementCount;
    }

    if (param == record->uiParamFilterMode) {
        // Which band the graph emphasises depends on its mode, so the attribute is brought up to
        // date before the records are.
        if (CError* error = updateCurrentGraphPoint(false)) return CError::add(error, QOR_ERR_LOC, getFullName());
        for (std::int32_t i = first; i < end; ++i) {
            ensurePointRecord(*record, i)->filterMode = CUIParam::roundedInt(param->getValues(i)[0]);
        }
    }

    // The parameter has no elements at present. The points held in the bridge's cache are shown
    // instead of an empty layer.
    if (isSimpleXYParamMode && first == 0 && end == 0) {
        showBridgeCache(layer);
        return nullptr;
    }

    bool changed = false;
    for (std::int32_t i = first; i < end; ++i) {
        // Real elements have arrived, so the points on screen stand for the parameter again and
        // may be written one by one.
        isBridgeCacheShown = false;
        updatePointFromParams(CPointPair{layer, i}, param, changed);
    }
    requestExportedReadoutsUpdate();
    updateSliderHighlights();
    rebuildDrawOrder(layer);
    // changed is set for x alone. The height on the curve depends on where the point is looked up,
    // so a move in y needs no new glue.
    if (changed) {
        if (CError* error = glueToCurve()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    for (std::int32_t i = first; i < end; ++i) {
        CPointRecord* point = getPointRecord(CPointPair{layer, i});
        // A one-time request, cleared before it is served: the mouse is moved to where the value
        // put the point, and that point becomes the selection.
        if (!point || !point->followCursor) continue;
        point->followCursor = false;
        const double y = isGlued ? point->gluedY : point->y;
        moveMouseCursorBy((plotRect.w - 1.0) * point->x + plotRect.x, (1.0 - y) * plotRect.h + plotRect.y);
        if (selection) selection->selectOnly(CPointPair{layer, i});
    }
    queueLayoutAndPaint();
    updateScrollOffsets();
    return nullptr;
}

// Shows the points of the first group in the bridge's cache that has some, for a parameter without
// elements. Plain values are turned into 0 to 1 and used as positions directly. While the flag is
// set markPointDirty queues whole layers, because these points are not elements of the parameter
// yet.
void CControlSurfaceBase::showBridgeCache(std::int32_t layer) {
    CLayerRecord* record = getLayer(layer);
    CUIParam* xy = record ? record->uiParamXY : nullptr;
    if (!xy || !xy->checkActive() || !xy->getBridge()) return;
    isBridgeCacheShown = true;
    CParamBridge* bridge = xy->getBridge();
    const CAudioParamStorage& cache = bridge->getCache();
    for (std::int32_t group = 0; group < cache.getGroupCount(); ++group) {
        const std::int32_t count = cache.getElementCount(group);
        if (count <= 0) continue;
        record->pointCount = count;
        for (std::int32_t i = 0; i < count; ++i) {
            CPointRecord* point = ensurePointRecord(*record, i);
            point->x = point->lookupX = bridge->plainToNormalized(0, cache.getValue(group, i, 0));
            point->y = point->lookupY = bridge->plainToNormalized(1, cache.getValue(group, i, 1));
        }
        rebuildDrawOrder(layer);
        queueLayoutAndPaint();
        return;
    }
}

// Points that remain are not read again; after a growth from 3 to 5 the value parameters are
// applied to elements 3 and 4. When the count falls the records stay in the list beyond
// pointCount.
CError* CControlSurfaceBase::setPointCount(std::int32_t layer, std::int32_t count) {
    CLayerRecord* record = getLayer(layer);
    // A count read from a parameter may be negative: no points then.
    if (count < 0) count = 0;
    if (!record || record->pointCount == count) return nullptr;
    const std::int32_t old = record->pointCount;
    // Stored before the parameters are applied: the calls below check their range against it, and
    // a nested call for the same count then returns at once.
    record->pointCount = count;
    if (count > old) {
        for (CUIParam* param : {record->uiParamXY, record->uiParamX, record->uiParamY, record->uiParamBW,
                                record->uiParamDyn}) {
            if (!param) continue;
            if (CError* error = applyParamChange(layer, param, old, count - old)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
    }
    rebuildDrawOrder(layer);
    queueLayoutAndPaint();
    return nullptr;
}

void CControlSurfaceBase::refreshLayer(std::int32_t layer) {
    CLayerRecord* record = getLayer(layer);
    if (!record) return;
    rebuildDrawOrder(layer);
    // The count comes first so that the values after it meet the right number of points. The
    // method has no result, so errors are printed and freed here and the next parameter still gets
    // its turn.
    for (CUIParam* param : {record->uiParamCount, record->uiParamXY, record->uiParamX, record->uiParamY,
                            record->uiParamBW, record->uiParamDyn, record->uiParamFilterMode,
                            record->uiParamPrevFilterMode}) {
        if (!param) continue;
        if (CError* error = applyParamChange(layer, param, 0, 0)) {
            CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
        }
    }
    queueLayoutAndPaint();
}

void CControlSurfaceBase::updatePointFromParams(CPointPair pair, CUIParam* param, bool& changed) {
    CLayerRecord* record = getLayer(pair.layer);
    CPointRecord* point = getPointRecord(pair);
    if (!point) return;
    // A null parameter stands for all bound ones; otherwise one matching branch does the work.
    const auto runs = [param](CUIParam* bound) { return bound && (!param || param == bound); };
    if (runs(record->uiParamXY)) {
        // lookupX and lookupY keep the position as mapped, which may lie outside the view, for
        // curve lookups and for writing back. x and y are clamped for display: a mapped 1.125
        // leaves lookupX at 1.125 and x at 1.
        const CUIParamValues values = record->uiParamXY->getNormalizedValues(pair.point);
        point->lookupX = paramToView(kAxisX, pair.layer, values[0]);
        point->x = clamp01(point->lookupX);
        point->lookupY = paramToView(kAxisY, pair.layer, values[1]);
        point->y = clamp01(point->lookupY);
        changed = true;
    }
    if (runs(record->uiParamX)) {
        point->lookupX = paramToView(kAxisX, pair.layer, record->uiParamX->getNormalizedValues(pair.point)[0]);
        point->x = clamp01(point->lookupX);
        // Reported for a new x but not for y, because the caller uses it to decide whether the
        // points must be glued again.
        changed = true;
    }
    if (runs(record->uiParamY)) {
        point->lookupY = paramToView(kAxisY, pair.layer, record->uiParamY->getNormalizedValues(pair.point)[0]);
        point->y = clamp01(point->lookupY);
    }
    if (runs(record->uiParamBW)) point->bandwidth = record->uiParamBW->getNormalizedValues(pair.point)[0];
    if (runs(record->uiParamDyn)) point->dynamics = record->uiParamDyn->getNormalizedValues(pair.point)[0];
}

std::int32_t CControlSurfaceBase::getLayerGroup(std::int32_t layer) {
    const CLayerRecord* record = getLayer(layer);
    if (!record) return -1;
    // The first position parameter found speaks for the layer; -1 means it has none.
    for (CUIParam* param : {record->uiParamX, record->uiParamY, record->uiParamXY}) {
        if (param) return param->getCurrentGroup();
    }
    return -1;
}

// Takes over the records in the list and leaves the list empty whatever happens; without a layer
// they are deleted at once. A coordinate that is not fixed in the new record is carried over from
// the old record at the same index, so the points do not jump.
void CControlSurfaceBase::replacePointRecords(std::int32_t layer, CPoolList<CPointRecord*>& points) {
    CLayerRecord* record = getLayer(layer);
    if (!record) {
        for (CPointRecord* point : points) delete point;
        points.clear();
        return;
    }
    CPoolList<CPointRecord*> old;
    for (CPointRecord* point : record->points) old.append(point);
    record->points.clear();
    for (std::int32_t i = 0; i < points.count; ++i) {
        CPointRecord* point = points[i];
        if (i < old.count) {
            const CPointRecord& before = *old[i];
            if (!point->isFixedX) {
                point->x = before.x;
                point->lookupX = before.lookupX;
            }
            if (!point->isFixedY) {
                point->y = before.y;
                point->lookupY = before.lookupY;
            }
            point->filterMode = before.filterMode;
            point->dragItem = before.dragItem;
        }
        record->points.append(point);
    }
    points.clear();
    // Drag list and hover name points by index and may no longer fit the new set. The current
    // point stays selected below if it still exists.
    draggedPoints.clear();
    hoveredPoint = CPointPair{};
    isCurrentGraphPointDirty = true;
    queueLayoutAndPaint();
    if (selection && getPointRecord(currentPoint)) selection->add(currentPoint, false);
    refreshLayer(layer);
    // Deleted last, after the layer has been refreshed with the new records.
    for (CPointRecord* point : old) delete point;
}

// Writes the order in which points follow each other: by index, or by position along the layer's
// direction if the layer is sorted.
void CControlSurfaceBase::rebuildDrawOrder(std::int32_t layer) {
    CLayerRecord* record = getLayer(layer);
    if (!record) return;
    record->sortOrder.clear();
    for (std::int32_t i = 0; i < record->pointCount; ++i) record->sortOrder.append(i);
    if (!record->isSorted) return;
    // The comparison below indexes the records without a check, so they have to exist first.
    for (std::int32_t i = 0; i < record->pointCount; ++i) ensurePointRecord(*record, i);
    const bool byY = record->isVertical;
    // A stable sort keeps points at the same position in index order, so their order does not flip
    // between rebuilds.
    std::stable_sort(record->sortOrder.begin(), record->sortOrder.end(), [record, byY](std::int32_t a, std::int32_t b) {
        const CPointRecord& pa = *record->points[a];
        const CPointRecord& pb = *record->points[b];
        return byY ? pa.y < pb.y : pa.x < pb.x;
    });
}

CError* CControlSurfaceBase::setLayerColorSwatch(std::int32_t layer, CColorSwatch* swatch) {
    CLayerRecord* record = getLayer(layer);
    if (!record || swatch == record->colorSwatch.find()) return nullptr;
    // A null swatch binds an empty name instead of that of an object.
    record->colorSwatch.bind(this, swatch ? swatch->getFullName() : CString::empty);
    record->colorSwatch.setRequired(true);
    queueLayoutAndPaint();
    return nullptr;
}

// Used on leaving freeform drawing: setFreeformDrawing drops a point that lies closer than this to
// the line between its neighbours.
void CControlSurfaceBase::setFreeformDistanceThreshold(std::int32_t layer, double value) {
    if (CLayerRecord* record = getLayer(layer)) record->freeformDistanceThreshold = value;
}

// The number of evenly spaced points a layer gets on entering freeform drawing; setFreeformDrawing
// raises a value below 2 to 2.
void CControlSurfaceBase::setFreeformPointCount(std::int32_t layer, std::int32_t value) {
    if (CLayerRecord* record = getLayer(layer)) record->freeformPointCount = value;
}

void CControlSurfaceBase::setLayerDragSegments(std::int32_t layer, bool on) {
    CLayerRecord* record = getLayer(layer);
    if (!record || record->isDragSegments == on) return;
    record->isDragSegments = on;
    queueLayoutAndPaint();
}

void CControlSurfaceBase::setLayerEditable(std::int32_t layer, bool on) {
    CLayerRecord* record = getLayer(layer);
    if (!record || record->isEditable == on) return;
    record->isEditable = on;
    queueLayoutAndPaint();
}

void CControlSurfaceBase::setLayerSorted(std::int32_t layer, bool on) {
    CLayerRecord* record = getLayer(layer);
    if (!record || record->isSorted == on) return;
    record->isSorted = on;
    // Switching sorting off leaves the present order in place until the next rebuild.
    if (on) rebuildDrawOrder(layer);
}

void CControlSurfaceBase::setLayerVertical(std::int32_t layer, bool on) {
    CLayerRecord* record = getLayer(layer);
    if (!record || record->isVertical == on) return;
    record->isVertical = on;
    // The direction decides whether x or y is compared, so a sorted layer needs a new order.
    if (record->isSorted) rebuildDrawOrder(layer);
}

void CControlSurfaceBase::setLayerVisible(std::int32_t layer, bool visible) {
    CLayerRecord* record = getLayer(layer);
    if (!record || record->isVisible == visible) return;
    record->isVisible = visible;
    queueLayoutAndPaint();
}



// Hit testing and point queries

double CControlSurfaceBase::uiScale() const {
    const CViewArea* area = getArea();
    return area ? area->windowScaleValue() : 1.0;
}

bool CControlSurfaceBase::isPickableLayer(std::int32_t layer) const {
    // The common rule for what the mouse may take hold of. Hit tests for points and for segments
    // both use it, so the two agree on which layers are open to editing.
    const CLayerRecord* record = getLayer(layer);
    return record && record->isEditable && !record->isInactive && !record->isPointsHidden;
}

std::int32_t CControlSurfaceBase::hitTestPoints(bool onlyEditable, bool xOnly, bool ignoreRects, double px,
                                                double py, double radius) const {
    // Returns an index into drawnPoints, not a point number, or -1. px and py are relative to the
    // view and the radius is in unscaled units. Callers that pass 1e10 let the hit rectangles
    // decide instead of the distance.
    if (drawnPoints.empty()) return -1;
    double best = radius * uiScale();
    std::int32_t hit = -1;
    // Runs from the last entry to the first and replaces a hit just for a smaller distance, so of
    // two points at the same place the later one in the list wins.
    for (std::int32_t i = static_cast<std::int32_t>(drawnPoints.size()) - 1; i >= 0; --i) {
        const CDrawnPointRecord& drawn = drawnPoints[static_cast<std::size_t>(i)];
        if (onlyEditable && !isPickableLayer(drawn.layer)) continue;
        double distance;
        if (xOnly) {
            distance = std::fabs(drawn.x - px);
        } else {
            // Left and top edges belong to the rectangle, right and bottom edges do not, so two
            // rectangles that touch do not both claim the pixel between them.
            if (!ignoreRects && !(px >= drawn.hitX && py >= drawn.hitY && px < drawn.hitX + drawn.hitWidth &&
                                  py < drawn.hitY + drawn.hitHeight)) {
                continue;
            }
            distance = std::hypot(drawn.x - px, drawn.y - py);
        }
        if (distance < best) {
            best = distance;
            hit = i;
        }
    }
    return hit;
}

// Decides what the mouse is over. A point comes before a segment; the slider strip is looked up
// independently of both; the snap marker is left for the case that nothing was found.
CError* CControlSurfaceBase::updateHover(double px, double py) {
    hoveredSegment = -1;
    const std::int32_t hit = hitTestPoints(true, false, false, px, py, 1e10);
    // The list holds the hovered point or nothing after this. It must be empty for
    // updateSnapMarker to show a marker.
    draggedPoints.clear();
    if (hit >= 0) {
        const CDrawnPointRecord& drawn = drawnPoints[static_cast<std::size_t>(hit)];
        hoveredPoint = CPointPair{drawn.layer, drawn.point};
        draggedPoints.append(hoveredPoint);
    } else {
        hoveredPoint = CPointPair{};
    }
    isCurrentGraphPointDirty = true;
    invalidate();
    if (hit < 0) hoveredSegment = findNearestSegment(true, px, py);
    hoveredSlider = CPointPair{};
    // sliderCount is the number in use, and the list may have another length, so both limit the
    // loop.
    for (std::int32_t i = 0; i < sliderCount && i < sliders.count; ++i) {
        const CSliderRecord& slider = sliders[i];
        if (px >= slider.trackX && px < slider.trackX + slider.trackWidth && py >= slider.trackY &&
            py < slider.trackY + slider.trackHeight) {
            hoveredSlider = slider.owner;
            break;
        }
    }
    if (hit >= 0 || hoveredSegment >= 0 || !hoveredSlider.isNone()) {
        snapMarker[0] = 0.0;
        snapMarker[1] = 0.0;
    } else {
        updateSnapMarker();
    }
    return nullptr;
}

std::int32_t CControlSurfaceBase::findNearestSegment(bool pickableOnly, double px, double py) const {
    // Segment ends are stored in window coordinates, so the view's corner is added to the mouse
    // position first. The result is the nearest segment within maxDistToSegment, or -1.
    const CViewArea* area = getArea();
    const double x = px + (area ? area->totalRect.x : 0.0);
    const double y = py + (area ? area->totalRect.y : 0.0);
    const double scale = uiScale();
    double best = maxDistToSegment * scale;
    const double vertex = minDistToSegmentVertex * scale;
    const double vertexSquared = vertex * vertex;
    std::int32_t result = -1;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(segments.size()); ++i) {
        const CSegmentRecord& segment = segments[static_cast<std::size_t>(i)];
        if (pickableOnly && !isPickableLayer(segment.start.layer)) continue;
        const double ax = segment.points[0], ay = segment.points[1];
        const double bx = segment.points[2], by = segment.points[3];
        const double pax = x - ax, pay = y - ay, pbx = x - bx, pby = y - by;
        // Near an end the segment is left alone so that the point there can be grasped. Comparing
        // squares saves the roots.
        if (pax * pax + pay * pay < vertexSquared || pbx * pbx + pby * pby < vertexSquared) continue;
        const double abx = bx - ax, aby = by - ay;
        // t is the projection times the segment's length, so it is compared with 0 and the squared
        // length. For 0,0 to 10,0 and the mouse at 4,3 it is 40 of 100: the foot is 4,0 and the
        // distance 3.
        const double t = pax * abx + pay * aby;
        const double lengthSquared = abx * abx + aby * aby;
        double distance;
        // A segment without length has t = 0 and ends here, so the division below cannot meet a
        // zero.
        if (t <= 0.0) {
            distance = std::hypot(pax, pay);
        } else if (t >= lengthSquared) {
            distance = std::hypot(pbx, pby);
        } else {
            const double f = t / lengthSquared;
            distance = std::hypot(x - (ax + f * abx), y - (ay + f * aby));
        }
        if (distance < best) {
            best = distance;
            result = i;
        }
    }
    return result;
}

// Gives the nearest place on the segment in view coordinates, its position from 0 at the start to
// 1 at the end, and the segment's length. With an invalid index the point itself comes back, with
// 0 for position and length.
void CControlSurfaceBase::projectOnSegment(std::int32_t segment, double px, double py, double& outX, double& outY,
                                           double& position, double& length) const {
    outX = px;
    outY = py;
    position = 0.0;
    length = 0.0;
    if (segment < 0 || segment >= static_cast<std::int32_t>(segments.size())) return;
    const CSegmentRecord& record = segments[static_cast<std::size_t>(segment)];
    const CViewArea* area = getArea();
    const double left = area ? area->totalRect.x : 0.0;
    const double top = area ? area->totalRect.y : 0.0;
    // The stored window coordinates are brought into the view, the reverse of what
    // findNearestSegment does with the mouse.
    const double ax = record.points[0] - left, ay = record.points[1] - top;
    const double bx = record.points[2] - left, by = record.points[3] - top;
    const double abx = bx - ax, aby = by - ay;
    const double t = (px - ax) * abx + (py - ay) * aby;
    const double lengthSquared = abx * abx + aby * aby;
    if (t <= 0.0) {
        outX = ax;
        outY = ay;
    } else if (t >= lengthSquared) {
        outX = bx;
        outY = by;
    } else {
        outX = ax + t / lengthSquared * abx;
        outY = ay + t / lengthSquared * aby;
    }
    length = std::sqrt(lengthSquared);
    // Too short a segment gives position 0 instead of a quotient of two tiny numbers.
    position = length < 0.001 ? 0.0 : std::hypot(outX - ax, outY - ay) / length;
}

// Finds where the readout belongs during a grab: on the grabbed segment if its two ends are known,
// otherwise on the grabbed point. False means there is no such place, and x and y are then 0.
bool CControlSurfaceBase::getReadoutPointPosition(double& x, double& y) {
    x = 0.0;
    y = 0.0;
    double nx = 0.0;
    double ny = 0.0;
    const bool segmentGrabbed = grabbedSegment != -1 && selection && selection->segmentEnds.count == 2;
    if (!segmentGrabbed) {
        const CPointRecord* point = getPointRecord(grabbedPoint);
        if (!point) return false;
        nx = std::clamp(point->x, 0.0, 1.0);
        // A glued point is drawn on the curve, so its height is taken from there.
        ny = isGlued ? point->gluedY : point->y;
    } else {
        const CPointPair first = selection->segmentEnds[0];
        const CPointPair second = selection->segmentEnds[1];
        const CPointRecord* a = getPointRecord(first);
        const CPointRecord* b = getPointRecord(second);
        if (!a || !b) return false;
        double t = grabbedSegmentPosition;
        if (grabbedSegment >= 0 && grabbedSegment < static_cast<std::int32_t>(segments.size())) {
            const CSegmentRecord& segment = segments[static_cast<std::size_t>(grabbedSegment)];
            // The pick may have stored the ends in the other order.
            if (!(segment.start == first) && !(segment.end == second)) t = 1.0 - t;
        }
        // The place moves with the two points: with ends at 0.2 and 0.6 and t = 0.25, x is 0.3.
        nx = std::clamp(a->x + (b->x - a->x) * t, 0.0, 1.0);
        ny = a->y + (b->y - a->y) * t;
    }
    ny = std::clamp(ny, 0.0, 1.0);
    // From 0 to 1 into the plot's pixels; y is flipped because heights count from the bottom and
    // pixels from the top.
    x = nx * plotRect.w + plotRect.x;
    y = (1.0 - ny) * plotRect.h + plotRect.y;
    return true;
}

bool CControlSurfaceBase::isInSelectionArea(double px, double py) const {
    CViewRect r = selectionRect;
    // A band with no extent yet is tested as it is, without the grip margin.
    if (r.w >= 0.00001 && r.h >= 0.00001) {
        // Seven pixels are added on each side so that the edges are easy to catch: a band from 10
        // to 20 answers from 3 up to 27.
        r.x -= 7.0;
        r.y -= 7.0;
        r.w += 14.0;
        r.h += 14.0;
    }
    return px >= r.x && py >= r.y && px < r.x + r.w && py < r.y + r.h;
}

std::int32_t CControlSurfaceBase::findLayerByName(const CString& name) const {
    // The first layer with the name wins. The -1 for no match may go straight to getLayer, which
    // gives null for it.
    for (std::int32_t i = 0; i < layers.count; ++i) {
        if (layers[i]->name == name) return i;
    }
    return -1;
}

CString CControlSurfaceBase::getPointNumberLabel(CPointPair pair) {
    // A temporary band of the sweep carries no number.
    for (const auto& node : sweep.tempPoints) {
        if (node.value == pair) return CString();
    }
    const CPointRecord* point = getPointRecord(pair);
    if (!point) return CString();
    const std::int32_t group = getLayerGroup(pair.layer);
    // Past either limit there is no label. The label is a single character, so it could not show
    // longer numbers.
    if (group < 0 || group >= maxPointNumberShownGroups || pair.point >= maxPointNumberShown) return CString();
    CString label;
    // labelBase is the character of point 0: with '1' as the base, point 2 is labelled '3'.
    label.appendChar(static_cast<char>(pair.point + point->labelBase));
    return label;
}



// Sweep support



// Committing point edits

// The writes one commit gathers: per parameter, values by element, in the
// order the parameters were first touched; and the layers whose x changed.
struct CControlSurfaceBase::CCommitWork {
    // The values for one parameter, ordered by element, so that the commit can join neighbours
    // into one write.
    struct CParamWrites {
        CUIParam* param = nullptr;
        COrderedMap<std::int32_t, CUIParamValues> elements;
        bool isForced = false;  // written even when it holds the values already
    };
    std::deque<CParamWrites> params;
    COrderedSet<std::int32_t> xWritten;

    void put(CUIParam* param, std::int32_t element, const CUIParamValues& values, bool isForced = false) {
        // Adds to the entry of this parameter or opens a new one at the end. A second value for an
        // element replaces the first, and a forced write stays forced.
        CParamWrites* writes = nullptr;
        for (CParamWrites& p : params) {
            if (p.param == param) writes = &p;
        }
        if (!writes) {
            writes = &params.emplace_back();
            writes->param = param;
        }
        writes->elements.findOrInsert(element)->value = values;
        writes->isForced = writes->isForced || isForced;
    }
};

namespace {

CUIParamValues pairOf(double x, double y) {
    CUIParamValues values;
    values[0] = x;
    values[1] = y;
    return values;
}

// True if the write would change nothing. The comparison is exact, which works because
// collectPointValues hands back the parameter's own number for a position that did not move.
bool holdsAlready(CUIParam& param, const COrderedMap<std::int32_t, CUIParamValues>& elements) {
    const std::int32_t count = param.getElementCount();
    for (const auto& element : elements) {
        // An element the parameter does not have yet cannot hold the value, so it has to be
        // written.
        if (element.key >= count) return false;
        const CUIParamValues current = param.getNormalizedValues(element.key);
        for (std::int32_t c = 0; c < CUIParamValues::kComponents; ++c) {
            if (current[c] != element.value[c]) return false;
        }
    }
    return true;
}

}  // namespace

// Notes a point for the next commit. Marking a point twice has no further effect.
void CControlSurfaceBase::markPointDirty(CPointPair pair) {
    // Points shown from the bridge's cache are not elements of the parameter, so one of them
    // cannot be written alone; the whole layer goes.
    if (isSimpleXYParamMode && isBridgeCacheShown) {
        markLayerForRewrite(pair.layer);
        return;
    }
    if (layersToRewrite.contains(pair.layer)) return;
    pointsToRewrite.findOrInsert(pair.layer)->value.findOrInsert(pair.point);
}

void CControlSurfaceBase::markLayerForRewrite(std::int32_t layer) {
    layersToRewrite.findOrInsert(layer);
    // The whole layer includes these points, so the single entries are dropped and no point is
    // collected twice.
    pointsToRewrite.erase(layer);
}

void CControlSurfaceBase::collectPointValues(CPointPair pair, CCommitWork& work) {
    // Turns one record into the values its parameters should hold and adds them to the work.
    // Invalid pairs add nothing, so a point that vanished after it was marked does no harm.
    CLayerRecord* layer = getLayer(pair.layer);
    if (!layer || pair.point < 0 || pair.point >= layer->pointCount) return;
    const CPointRecord* point = ensurePointRecord(*layer, pair.point);
    // The view round trip is not exact: a position still where the
    // parameter's value puts it gives that value back, so a component the
    // edit did not move is rewritten unchanged.
    const auto toParam = [&](EAxis axis, double position) {
        const bool isY = axis == kAxisY;
        if (CUIParam* param = layer->uiParamXY ? layer->uiParamXY : (isY ? layer->uiParamY : layer->uiParamX)) {
            const double value = param->getNormalizedValues(pair.point)[layer->uiParamXY && isY ? 1 : 0];
            if (paramToView(axis, pair.layer, value) == position) return value;
        }
        return viewToParam(axis, pair.layer, position);
    };
    // The unclamped positions are used, so a point beyond the edge of the view is not pulled to
    // the edge by a write.
    const double x = toParam(kAxisX, point->lookupX);
    const double y = toParam(kAxisY, point->lookupY);
    const double bandwidth = point->bandwidth;
    const double dynamics = point->dynamics;
    // A point waiting for its update from the parameters gets it from the
    // echo of this write.
    const bool isForced = point->followCursor;
    if (layer->uiParamXY) {
        work.put(layer->uiParamXY, pair.point, pairOf(x, y), isForced);
        // Remembers that x may have changed; in simple XY mode the commit then checks the order of
        // this layer's points.
        work.xWritten.findOrInsert(pair.layer);
    }
    if (layer->uiParamX) {
        work.put(layer->uiParamX, pair.point, CUIParamValues::single(x), isForced);
        work.xWritten.findOrInsert(pair.layer);
    }
    if (layer->uiParamY) work.put(layer->uiParamY, pair.point, CUIParamValues::single(y), isForced);
    if (layer->uiParamBW) work.put(layer->uiParamBW, pair.point, CUIParamValues::single(bandwidth), isForced);
    if (layer->uiParamDyn) work.put(layer->uiParamDyn, pair.point, CUIParamValues::single(dynamics), isForced);

    // The rest concerns the sweep's temporary band, which has a twin in other groups.
    if (!(pair == sweep.currentTempPoint)) return;
    // The other groups' temporary bands follow at once; the current group's
    // goes with the commit.
    const std::int32_t current = getLayerGroup(pair.layer);
    for (const auto& node : sweep.tempPoints) {
        const std::int32_t group = node.key;
        const std::int32_t element = node.value.point;
        // These writes go straight to the parameter and do not enter undoGroup; the current group
        // is left out because its values are already in the work.
        if (group == current) continue;
        if (layer->uiParamXY) {
            layer->uiParamXY->setNormalizedValue(element, group, pairOf(x, y));
            work.xWritten.findOrInsert(pair.layer);
        }
        if (layer->uiParamX) {
            layer->uiParamX->setNormalizedValue(element, group, CUIParamValues::single(x));
            work.xWritten.findOrInsert(pair.layer);
        }
        if (layer->uiParamY) layer->uiParamY->setNormalizedValue(element, group, CUIParamValues::single(y));
        if (layer->uiParamBW) layer->uiParamBW->setNormalizedValue(element, group, CUIParamValues::single(bandwidth));
        if (layer->uiParamDyn) layer->uiParamDyn->setNormalizedValue(element, group, CUIParamValues::single(dynamics));
    }
}

CError* CControlSurfaceBase::commitPendingEdits() {
    // Gathers first and writes afterwards, so a parameter touched by several edits is written
    // together. Relative moves come first, then whole layers, then single points; for the same
    // element the later value wins. The undo step is not submitted here, that is left to the
    // caller.
    CCommitWork work;
    for (const CPendingMove& move : pendingMoves) {
        CLayerRecord* layer = getLayer(move.layer);
        if (!layer || move.point < 0 || move.point >= layer->pointCount || !(move.moveX || move.moveY)) continue;
        if (layer->uiParamXY) {
            // A relative move starts from the parameter's present value and not from the point's
            // position. The clamp keeps the sum in range: 0.9 moved by 0.3 ends at 1.
            CUIParamValues values = layer->uiParamXY->getNormalizedValues(move.point);
            values[0] = clamp01(values[0] + move.dx);
            values[1] = clamp01(values[1] + move.dy);
            work.put(layer->uiParamXY, move.point, values);
        }
        if (move.moveX && layer->uiParamX)
            work.put(layer->uiParamX, move.point,
                     CUIParamValues::single(clamp01(layer->uiParamX->getNormalizedValues(move.point)[0] + move.dx)));
        if (move.moveY && layer->uiParamY)
            work.put(layer->uiParamY, move.point,
                     CUIParamValues::single(clamp01(layer->uiParamY->getNormalizedValues(move.point)[0] + move.dy)));
    }
    pendingMoves.clear();

    // Taken out first: the queues are empty afterwards even when a write fails.
    COrderedSet<std::int32_t> wholeLayers;
    wholeLayers.swap(layersToRewrite);
    COrderedMap<std::int32_t, COrderedSet<std::int32_t>> points;
    points.swap(pointsToRewrite);
    // A layer that no longer exists or has no points leaves the inner loop at once.
    for (const auto& node : wholeLayers) {
        const CLayerRecord* layer = getLayer(node.key);
        for (std::int32_t p = 0; layer && p < layer->pointCount; ++p) collectPointValues({node.key, p}, work);
    }
    for (const auto& node : points) {
        for (const auto& point : node.value) collectPointValues({node.key, point.key}, work);
    }

    CPoolList<CUIParamValues> run;
    for (const CCommitWork::CParamWrites& writes : work.params) {
        // Any write counts as a change in the undo step and its title: a
        // parameter the edit left as it was is not written at all.
        if (!writes.isForced && holdsAlready(*writes.param, writes.elements)) continue;
        // Writes neighbouring elements in one call: changes to 2, 3, 4 and 7 become a run of three
        // from 2 and a run of one from 7.
        std::int32_t first = 0;
        run.clear();
        for (const auto& element : writes.elements) {
            if (run.count > 0 && element.key != first + run.count) {
                // The parameter joins the undo group before its value changes.
                undoGroup.addParam(writes.param);
                writes.param->setNormalizedValues(first, run.count, run.begin(), false, -1);
                run.clear();
            }
            if (run.count == 0) first = element.key;
            run.append(element.value);
        }
        // The last run has no following element to close it, so it is written after the loop.
        if (run.count > 0) {
            undoGroup.addParam(writes.param);
            writes.param->setNormalizedValues(first, run.count, run.begin(), false, -1);
        }
    }

    // Just simple XY points have to stay in ascending x. This comes after the writes, because
    // outside a drag the sort reads the parameter.
    if (!isSimpleXYParamMode) return nullptr;
    for (const auto& node : work.xWritten) {
        if (CError* error = sortSimpleXYPoints(node.key, -1)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// Brings the points into ascending x, with a new one if asked, and rewrites the list when an index
// changed. Point pairs held elsewhere name points by index, so drag, hover and selection are moved
// along to the new indices.
CError* CControlSurfaceBase::sortSimpleXYPoints(std::int32_t layerIndex, std::int32_t group, bool withNewPoint,
                                                double newX, double newY) {
    CLayerRecord* layer = getLayer(layerIndex);
    if (!isSimpleXYParamMode || !layer || !layer->uiParamXY) return nullptr;
    std::int32_t count = 0;
    std::int32_t maximum = 0;
    if (CError* error = getPointCount(layerIndex, count, maximum, group))
        return CError::add(error, QOR_ERR_LOC, getFullName());

    struct CEntry {
        double x = 0.0;
        double y = 0.0;
        std::int32_t previous = -1;  // -1: the new point
    };
    // Keyed by x in steps of 1e-4; a taken key moves up, so points with the
    // same x keep their order.
    COrderedMap<std::int64_t, CEntry> order;
    auto insert = [&order](double x, double y, std::int32_t previous) {
        // An x of 0.25 gets key 2500; a second point at 0.25 finds it taken and gets 2501. The
        // position itself is stored unrounded in the entry.
        std::int64_t key = std::llround(x * 10000.0);
        bool inserted = false;
        auto* node = order.findOrInsert(key, &inserted);
        while (!inserted) node = order.findOrInsert(++key, &inserted);
        node->value = {x, y, previous};
    };
    for (std::int32_t i = 0; i < count; ++i) {
        if (isDragMoved) {
            // While dragging the records are ahead of the parameter.
            const CPointRecord* point = ensurePointRecord(*layer, i);
            insert(viewToParam(kAxisX, layerIndex, point->lookupX), viewToParam(kAxisY, layerIndex, point->lookupY),
                   i);
        } else {
            const CUIParamValues values = layer->uiParamXY->getNormalizedValues(i, group);
            insert(values[0], values[1], i);
        }
    }
    // Inserted last, so at the same x the new point lands behind the existing ones.
    if (withNewPoint) insert(newX, newY, -1);

    bool changed = false;
    std::vector<std::pair<CPointPair, CPointPair>> moves;  // from, to
    CPoolList<CUIParamValues> values;
    std::int32_t j = 0;
    for (const auto& node : order) {
        const CEntry& entry = node.value;
        // Record j now describes the point that sorts to place j, so it is filled from that entry.
        CPointRecord* point = ensurePointRecord(*layer, j);
        point->x = point->lookupX = paramToView(kAxisX, layerIndex, entry.x);
        point->y = point->lookupY = paramToView(kAxisY, layerIndex, entry.y);
        values.append(pairOf(entry.x, entry.y));
        // The new point has no previous index, so adding one counts as a change. It has no move
        // either, since nothing can refer to it yet.
        if (entry.previous != j) {
            changed = true;
            if (entry.previous != -1) moves.push_back({{layerIndex, entry.previous}, {layerIndex, j}});
        }
        ++j;
    }
    // With the order intact the parameter is left alone, and no further change is reported for it.
    if (!changed) return nullptr;

    // When points 1 and 2 have swapped, a reference to 1 becomes 2 and the other way round. A pair
    // that did not move comes back as it is.
    auto follow = [&moves](CPointPair pair) {
        for (const auto& move : moves) {
            if (move.first == pair) return move.second;
        }
        return pair;
    };
    // Positions are found before any entry changes, so two points that swap
    // do not take each other's entry.
    auto followFirst = [&moves](CPoolList<CPointPair>& list) {
        std::vector<std::int32_t> at;
        for (const auto& move : moves) at.push_back(list.indexOf(move.first));
        for (std::size_t m = 0; m < moves.size(); ++m) {
            if (at[m] >= 0) list[at[m]] = moves[m].second;
        }
    };
    // Grab and hover refer to the point under the hand while dragging and must follow it to its
    // new index.
    if (dragInfo.isDragging) {
        grabbedPoint = follow(grabbedPoint);
        hoveredPoint = follow(hoveredPoint);
    }
    followFirst(draggedPoints);
    followFirst(selection->selected);
    CPoolList<CPointPair>& ends = selection->segmentEnds;
    if (ends.count == 2) {
        ends[0] = follow(ends[0]);
        ends[1] = follow(ends[1]);
        if (grabbedSegment >= 0 && grabbedSegment < static_cast<std::int32_t>(segments.size())) {
            const CSegmentRecord& segment = segments[static_cast<std::size_t>(grabbedSegment)];
            // Tells later code that the stored segment no longer runs between the grabbed ends in
            // the same direction.
            isPointOrderChanged = !(segment.start == ends[0] && segment.end == ends[1]);
        }
    }
    layer->uiParamXY->setNormalizedValues(0, values.count, values.begin(), true, group);
    return nullptr;
}



// Adding and removing points

namespace {

// One parameter group a removal works on.
struct CRemovalItem {
    std::int32_t group = -1;
    std::int32_t count = 0;
    // False leaves this group untouched while the others are processed.
    bool kept = true;
};

}  // namespace

// Takes the count from the count parameter if there is one, otherwise in simple XY mode from the
// elements of the position parameter. Both results are 0 for an unknown layer, which is not an
// error; a layer without a source for its count is one.
CError* CControlSurfaceBase::getPointCount(std::int32_t layer, std::int32_t& count, std::int32_t& maximum,
                                           std::int32_t group) {
    count = 0;
    maximum = 0;
    const CLayerRecord* record = getLayer(layer);
    if (!record) return nullptr;
    if (record->uiParamCount) {
        count = CUIParam::roundedInt(record->uiParamCount->getValues(0, group)[0]);
        maximum = CUIParam::roundedInt(record->uiParamCount->getMaxValue(0));
        return nullptr;
    }
    if (isSimpleXYParamMode) {
        CUIParam* position = record->uiParamXY ? record->uiParamXY
                             : record->uiParamX ? record->uiParamX
                                                : record->uiParamY;
        if (position) {
            count = position->getElementCount(group);
            // Elements alone give no upper limit, so a fixed one is reported.
            maximum = 999;
        }
        return nullptr;
    }
    return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                       "@qorstr_CControlSurfaceBase_getPointCount_NoUIParamCount UIParamCount not defined.");
}

// Chooses the type for a new band by its frequency: x is turned into the parameter's plain value
// and rounded, and the first row that contains it decides. With the row 20, 200, 3 a value of
// 150.4 gives type 3. Both ends belong to the row; without a match the type is 0.
std::int32_t CControlSurfaceBase::getAutoFilterType(std::int32_t layer, double x) {
    const CLayerRecord* record = getLayer(layer);
    if (!record || autoTypes.count == 0) return 0;
    CUIParam* position = isSimpleXYParamMode ? record->uiParamXY : record->uiParamX;
    CParamBridge* bridge = position ? position->getBridge() : nullptr;
    if (!bridge) return 0;
    const std::int32_t f = CUIParam::roundedInt(bridge->normalizedToPlain(0, x));
    for (const CAutoTypeRecord& row : autoTypes) {
        if (row.from <= f && f <= row.to) return row.type;
    }
    return 0;
}

// Makes a new band as wide as its distance to the nearest band that is on, in octaves: 1000 beside
// 2000 gives 1.0. The result stays within 0.25 and 2.5, and 2.5 is also the answer when there is
// no neighbour.
double CControlSurfaceBase::snapBandwidth(std::int32_t layer, std::int32_t group, double u, double x) {
    constexpr double kNoNeighbour = 2.5;
    CLayerRecord* record = getLayer(layer);
    CParamBridge* bridge = record && record->uiParamX ? record->uiParamX->getBridge() : nullptr;
    if (!bridge) return kNoNeighbour;
    const double fNew = bridge->normalizedToPlain(0, x);
    // Below 1 the ratio of the two frequencies is not used; this also keeps 0 and negative values
    // away from the logarithm.
    if (fNew < 1.0) return kNoNeighbour;
    std::int32_t nearest = -1;
    double best = 1e10;
    for (std::int32_t i = 0; i < record->pointCount; ++i) {
        const CPointRecord* point = ensurePointRecord(*record, i);
        if (point->filterMode == 0) continue;
        // The nearest is chosen by distance on screen; the frequencies come in afterwards, for the
        // width.
        const double distance = std::fabs(point->x - u);
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    if (nearest < 0) return kNoNeighbour;
    const double fNear = record->uiParamX->getValues(nearest, group)[0];
    if (fNear < 1.0) return kNoNeighbour;
    return std::clamp(std::fabs(std::log(fNear / fNew)) / std::log(2.0), 0.25, 2.5);
}

// Hover and drag list name points by index. They are emptied around an edit that adds, removes or
// resets points, so they cannot point at a wrong one afterwards.
void CControlSurfaceBase::clearHoverForEdit() {
    draggedPoints.clear();
    hoveredPoint = CPointPair();
    isCurrentGraphPointDirty = true;
    queueLayoutAndPaint();
}

CError* CControlSurfaceBase::addPoint(std::int32_t layer, bool temporary, std::int32_t group, double px,
                                      double py) {
    // Stays empty unless the method reaches its end, so a caller can tell from it whether a point
    // was added.
    lastAddedPoint = CPointPair();
    CLayerRecord* record = getLayer(layer);
    if (!record || (!record->uiParamCount && !isSimpleXYParamMode)) return nullptr;

    clearHoverForEdit();
    if (selection) selection->clear(true);

    // Points shown from the cache are first written to the parameter, so the new one joins real
    // elements and the old ones are not lost.
    if (isSimpleXYParamMode && isBridgeCacheShown) {
        markLayerForRewrite(layer);
        if (CError* error = commitPendingEdits()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }

    // Pixels become a position in the plot, with y turned upwards, and then parameter values. The
    // position u is kept as well, because the limits below and snapBandwidth compare positions on
    // screen.
    const double u = (px - plotRect.x) / plotRect.w;
    const double up = 1.0 - (py - plotRect.y) / plotRect.h;
    const double x = viewToParam(kAxisX, layer, u);
    const double y = viewToParam(kAxisY, layer, up);
    const bool sortedInsert = isSimpleXYParamMode && !temporary;
    std::int32_t index = 0;

    if (sortedInsert) {
        // A new point goes between the end anchors; a layer without them
        // takes none.
        if (record->pointCount < 1) return nullptr;
        const double first = ensurePointRecord(*record, 0)->x;
        const double last = ensurePointRecord(*record, record->pointCount - 1)->x;
        // The small margin keeps the new point from landing on an end anchor.
        if (u < first + 0.001 || u > last - 0.001) return nullptr;
        std::int32_t count = 0;
        std::int32_t maximum = 0;
        if (CError* error = getPointCount(layer, count, maximum, group)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        if (record->uiParamXY) undoGroup.addParam(record->uiParamXY);
        // The undo step is the caller's next submit.
        if (CError* error = sortSimpleXYPoints(layer, group, true, x, y)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    } else {
        if (!record->uiParamCount) return nullptr;
        // The old count is the index of the new element: with 4 bands, numbered 0 to 3, the new
        // one becomes 4.
        index = CUIParam::roundedInt(record->uiParamCount->getValues(0, group)[0]);
        bool snapped = false;
        // The count goes last so that the new point is whole when it shows.
        CUIParam* const params[] = {record->uiParamX,          record->uiParamY,
                                    record->uiParamBW,         record->uiParamDyn,
                                    record->uiParamFilterMode, record->uiParamPrevFilterMode,
                                    record->uiParamCount};
        for (CUIParam* param : params) {
            if (!param) continue;
            // Temporary points of the sweep leave no trace in the undo list.
            if (!temporary) undoGroup.addParam(param);
            CUIParamValues values;
            if (param == record->uiParamCount) {
                values = param->getValues(0, group);
                values[0] += 1.0;
                param->setValue(0, group, values);
            } else if (param == record->uiParamX || param == record->uiParamY) {
                values[0] = param == record->uiParamX ? x : y;
                param->setNormalizedValue(index, group, values);
            } else if (param == record->uiParamFilterMode && record->uiParamX) {
                // The sweep may prescribe a type for its temporary band; otherwise the frequency
                // chooses it.
                values[0] = temporary && sweep.tempFilterMode != -1 ? sweep.tempFilterMode
                                                                    : getAutoFilterType(layer, x);
                param->setValue(index, group, values);
            } else if (param == record->uiParamBW && (temporary || isSnapAddBand)) {
                snapped = !temporary;
                // A temporary band has the sweep's width, a snapped one the distance to its
                // neighbour.
                values[0] = temporary ? sweep.tempBandwidth : snapBandwidth(layer, group, u, x);
                param->setValue(index, group, values);
            } else {
                values[0] = param->getDefaultNormalized(index, 0);
                param->setNormalizedValue(index, group, values);
            }
        }
        if (!temporary) undoGroup.submit("Control point add");
        if (record->uiParamBW && !snapped && !temporary) record->uiParamBW->resetValue(index, false, true, group, -1);
        if (record->uiParamDyn) record->uiParamDyn->resetValue(index, false, true, group, -1);
    }

    // The records are refreshed before the search below, which reads them.
    refreshLayer(layer);

    // Sorting may have put the point at any index between the anchors. It is found again as the
    // record nearest to the place where it was added.
    if (sortedInsert) {
        const double vx = clamp01(paramToView(kAxisX, layer, x));
        const double vy = clamp01(paramToView(kAxisY, layer, y));
        double best = 1e10;
        index = -1;
        for (std::int32_t i = 0; i < record->pointCount; ++i) {
            const CPointRecord* point = ensurePointRecord(*record, i);
            const double distance = std::hypot(point->x - vx, point->y - vy);
            if (distance < best) {
                best = distance;
                index = i;
            }
        }
    }
    if (!isSimpleXYParamMode && selection) selection->publishSelected({layer, index});
    if (CError* error = updateVisuals()) return CError::add(error, QOR_ERR_LOC, getFullName());
    lastAddedPoint = {layer, index};
    return nullptr;
}

// Removes one point from one or more groups. In a rewritten list the rest closes up and keeps its
// order; otherwise the last element is copied into the gap and the count goes down by one, which
// changes the index of that last band.
CError* CControlSurfaceBase::removePoint(CPointPair pair, bool temporary, std::int32_t group, bool submitUndo,
                                         const CPoolList<std::int32_t>* groups) {
    CLayerRecord* record = getLayer(pair.layer);
    if (!record) return nullptr;
    std::vector<CRemovalItem> items;
    if (groups) {
        for (std::int32_t g : *groups) items.push_back({g});
    } else {
        items.push_back({group});
    }

    // Done before the removal, because afterwards these references would name other points.
    clearHoverForEdit();
    if (selection) selection->clear(true);

    if (isSimpleXYParamMode && isBridgeCacheShown) {
        markLayerForRewrite(pair.layer);
        if (CError* error = commitPendingEdits()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }

    // Temporary points live in a counted layer; a layer without a count
    // cannot be the sweep's, whatever `tempLayer` defaults to.
    const bool rewriteList = isSimpleXYParamMode && (pair.layer != sweep.tempLayer || !record->uiParamCount);
    if (rewriteList) {
        // The end anchors stay; removing one puts it back to its default.
        if (pair.point == 0 || pair.point == record->pointCount - 1) {
            if (CError* error = resetAnchorPoint(pair)) return CError::add(error, QOR_ERR_LOC, getFullName());
            return nullptr;
        }
        // The count is taken per group, since groups can hold different numbers of points.
        for (CRemovalItem& item : items) {
            std::int32_t maximum = 0;
            if (CError* error = getPointCount(pair.layer, item.count, maximum, item.group)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
    } else {
        if (!record->uiParamCount) return nullptr;
        for (CRemovalItem& item : items) {
            item.count = CUIParam::roundedInt(record->uiParamCount->getValues(0, item.group)[0]);
        }
    }
    // A group that does not hold the point has no element to take its place.
    for (CRemovalItem& item : items) {
        if (pair.point < 0 || pair.point >= item.count) item.kept = false;
    }
    // A band whose type is no longer the one the sweep gave it is not removed as a temporary one.
    if (temporary && sweep.tempFilterMode != -1 && record->uiParamFilterMode && pair.point < record->pointCount) {
        for (CRemovalItem& item : items) {
            const double mode = record->uiParamFilterMode->getValues(pair.point, item.group)[0];
            if (CUIParam::roundedInt(mode) != sweep.tempFilterMode) item.kept = false;
        }
    }

    CUIParam* const params[] = {record->uiParamXY,         record->uiParamX,
                                record->uiParamY,          record->uiParamBW,
                                record->uiParamDyn,        record->uiParamFilterMode,
                                record->uiParamPrevFilterMode, record->uiParamCount};
    std::vector<CUIParamValues> rest;
    // The count comes last in the list, so the gap is filled before the last element drops out.
    for (CUIParam* param : params) {
        if (!param) continue;
        if (!temporary) undoGroup.addParam(param);
        for (const CRemovalItem& item : items) {
            if (!item.kept) continue;
            if (rewriteList) {
                rest.clear();
                for (std::int32_t i = 0; i < item.count; ++i) {
                    // With five points and point 2 removed, elements 0, 1, 3 and 4 are written
                    // back as 0 to 3.
                    if (i != pair.point) rest.push_back(param->getNormalizedValues(i, item.group));
                }
                param->setNormalizedValues(0, item.count - 1, rest.data(), true, item.group);
            } else if (param == record->uiParamCount) {
                CUIParamValues values = param->getValues(0, item.group);
                // The count cannot fall below zero.
                values[0] = std::max(0.0, values[0] - 1.0);
                param->setValue(0, item.group, values);
            } else {
                // The last point moves into the gap.
                param->setNormalizedValue(pair.point, item.group,
                                          param->getNormalizedValues(item.count - 1, item.group));
            }
        }
    }
    // A caller that removes several points passes false and submits one step for them together.
    if (submitUndo && !temporary) undoGroup.submit("Control point remove");
    refreshLayer(pair.layer);
    return nullptr;
}

CError* CControlSurfaceBase::resetAnchorPoint(CPointPair pair) {
    if (!isSimpleXYParamMode) return nullptr;
    CPointRecord* point = getPointRecord(pair);
    CUIParam* xy = point ? layers[pair.layer]->uiParamXY : nullptr;
    if (!xy) return nullptr;
    // Just y returns to its default; the anchor keeps its x and with it its place at the end of
    // the list.
    const double y = clamp01(paramToView(kAxisY, pair.layer, xy->getDefaultNormalized(pair.point, 1)));
    point->y = y;
    // Set along with y because the commit reads lookupY.
    point->lookupY = y;
    markPointDirty(pair);
    if (CError* error = commitPendingEdits()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (selection) selection->clear(true);
    clearHoverForEdit();
    return nullptr;
}

// Resets one point's values, or those of the whole layer with -1. In that case the freeform switch
// goes before the values and the count after them.
void CControlSurfaceBase::resetLayerPoint(CLayerRecord& layer, std::int32_t point, std::int32_t undoId) {
    const auto reset = [undoId](CUIParam* param, std::int32_t element) {
        if (param) param->resetValue(element, true, false, -1, undoId);
    };
    if (point == -1) reset(layer.uiParamFreeformDrawing, 0);
    for (CUIParam* param : {layer.uiParamXY, layer.uiParamX, layer.uiParamY, layer.uiParamBW, layer.uiParamDyn,
                            layer.uiParamFilterMode, layer.uiParamPrevFilterMode}) {
        reset(param, point);
    }
    if (point == -1) reset(layer.uiParamCount, -1);
}

// In slider mode, puts the point under the mouse back to its defaults, and on request the point
// with the same index in the linked layer. An unknown layer name or a shorter layer just skips
// that second part.
void CControlSurfaceBase::resetPointAt(bool linked, double px, double py) {
    if (!isSliderMode) return;
    const std::int32_t hit = hitTestPoints(true, false, false, px, py, 1e10);
    if (hit >= 0) {
        const CDrawnPointRecord& drawn = drawnPoints[static_cast<std::size_t>(hit)];
        if (CLayerRecord* record = getLayer(drawn.layer)) {
            resetLayerPoint(*record, drawn.point, -1);
            CLayerRecord* other = linked ? getLayer(findLayerByName(record->linkedLayerName)) : nullptr;
            if (other && drawn.point < other->pointCount) resetLayerPoint(*other, drawn.point, -1);
        }
    }
    hoveredSlider = CPointPair();
    clearHoverForEdit();
}



// Drawing support



// Freehand drawing and CSV points

namespace {

constexpr const char* kFreeformUndoTitle = "Freeform drawing mode toggle";

CUIParamValues xyValues(double x, double y) {
    CUIParamValues values;
    values[0] = x;
    values[1] = y;
    return values;
}

// The thinning measure: NaN when p and r coincide, which keeps q.
double distanceFromLine(const CUIParamValues& p, const CUIParamValues& q, const CUIParamValues& r) {
    // The distance of q from the line through p and r: for p at 0,0, r at 1,0 and q at 0.5,0.1 it
    // is 0.1.
    return std::fabs((p[1] - q[1]) * (r[0] - p[0]) - (p[0] - q[0]) * (r[1] - p[1])) /
           std::hypot(r[0] - p[0], r[1] - p[1]);
}

bool parseCell(const CStringList& row, std::int32_t index, double& value) {
    // A short row is no failure of the file; the cell counts as absent and value keeps what it
    // had. Infinity and NaN are refused like text that is not a number.
    if (index >= row.count()) return false;
    bool ok = false;
    value = parseDouble(row[index]->narrowCopy().c_str(), &ok);
    return ok && std::isfinite(value);
}

// Written cells must reload to the same numbers whatever the locale, so
// no value texts with units or multipliers.
CString plainNumber(double value) { return CString::fromDouble(value, 3); }

// One row of the file. Value and filter type stay text until the parameter's bridge converts them,
// so names and units are left to it.
struct CLoadedPoint {
    double frequency = 0.0;
    CString valueText;
    double gain = 0.0;
    double bandwidth = 0.0;
    double dynamics = 0.0;
    CString filterModeText;
};

}  // namespace

// Switches freehand drawing and converts the points to suit: switching on replaces them with
// evenly spaced samples of the same curve, switching off thins them out. Switch and points form
// one undo step. Setting the present state again does nothing.
CError* CControlSurfaceBase::setFreeformDrawing(std::int32_t layer, bool on) {
    CLayerRecord* record = getLayer(layer);
    if (!record || record->isFreeformDrawing == on) return nullptr;
    record->isFreeformDrawing = on;
    queueLayoutAndPaint();
    if (selection) selection->clear(true);
    CUIParam* xy = record->uiParamXY;
    if (xy) undoGroup.addParam(xy);
    if (record->uiParamFreeformDrawing) {
        undoGroup.addParam(record->uiParamFreeformDrawing);
        record->uiParamFreeformDrawing->setValue(0, -1, xyValues(on ? 1.0 : 0.0, 0.0));
    }
    std::int32_t count = 0;
    std::int32_t maximum = 0;
    if (CError* error = getPointCount(layer, count, maximum, -1)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (xy) {
        // The reported count may exceed the elements the parameter has, so the read is limited to
        // those.
        count = std::clamp(count, 0, xy->getElementCount(-1));
        std::vector<CUIParamValues> points(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) points[static_cast<std::size_t>(i)] = xy->getNormalizedValues(i, -1);
        if (on) {
            // j / (N - 1) needs two points at least.
            const std::int32_t n = std::max(record->freeformPointCount, 2);
            std::vector<double> xs(points.size()), ys(points.size()), out(static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < points.size(); ++i) {
                xs[i] = points[i][0];
                ys[i] = points[i][1];
            }
            CInterpTable table;
            table.init(n, false, 0.5);
            table.interpolate(xs.data(), ys.data(), count, out.data(), n, 0.0, 1);
            points.resize(static_cast<std::size_t>(n));
            // The samples cover the whole width: with n = 5 the x values are 0, 0.25, 0.5, 0.75
            // and 1.
            for (std::int32_t j = 0; j < n; ++j) {
                points[static_cast<std::size_t>(j)] =
                    xyValues(static_cast<double>(j) / (n - 1), out[static_cast<std::size_t>(j)]);
            }
        } else {
            std::size_t i = 0;
            // The middle of three neighbours goes if it is nearly on the line between the others.
            // After a removal i stays, so the same start is tested with its next neighbour. The
            // first and last points are never in the middle and survive.
            while (i + 2 < points.size()) {
                if (record->freeformDistanceThreshold > distanceFromLine(points[i], points[i + 1], points[i + 2])) {
                    points.erase(points.begin() + static_cast<std::ptrdiff_t>(i + 1));
                } else {
                    ++i;
                }
            }
        }
        xy->setNormalizedValues(0, static_cast<std::int32_t>(points.size()), points.data(), true, -1);
    }
    undoGroup.submit(kFreeformUndoTitle);
    return nullptr;
}

// Adds a slash just where one is needed: "/a" and "b" give "/a/b", as do "/a/" and "b". An empty
// path gives the file name alone.
CString CControlSurfaceBase::joinDialogPath(const CString& path, const CString& fileName) {
    CString joined(path);
    if (!path.isEmpty() && path[path.length() - 1] != '/') joined += "/";
    joined += fileName;
    return joined;
}

// Replaces the current layer's points with rows of a CSV file. Format 1 has frequency and value,
// format 2 has frequency, gain and bandwidth with optional dynamics and filter type. Rows are
// filtered into points first; then the parameters are written and submitted as one undo step.
CError* CControlSurfaceBase::loadCsvPoints(const CString& fileName, std::int32_t format) {
    if (format != 1 && format != 2) return nullptr;
    CLayerRecord* record = getLayer(currentLayer);
    if (!record) return nullptr;
    CCSVTable table;
    if (CError* error = table.load(fileName)) {
        // A file that cannot be read is reported through a command, and the method itself
        // succeeds; the present points stay.
        CError::destroy(error);
        if (CError* failure = runCommand("error-csv-load", nullptr)) return CError::add(failure, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    // The ends of the frequency axis are the layer's; the fixed ones only
    // stand in for a layer without a range.
    double low = 20.0;
    double high = format == 1 ? 20000.0 : 96000.0;
    if (CMinMax* range = record->minMaxX.find()) {
        // The range may be stored upside down, so its ends are ordered before rows are compared
        // with them.
        low = std::min(range->min, range->max);
        high = std::max(range->min, range->max);
    }
    // A format 1 curve needs a point at both ends of the axis. An end that no row comes within
    // 0.01 of gets a row with value 0.
    if (format == 1) {
        bool hasLow = false;
        bool hasHigh = false;
        for (std::int32_t r = 0; r < table.rowCount(); ++r) {
            double v = 0.0;
            if (!parseCell(*table.row(r), 0, v) || v <= low - 0.01 || v >= high + 0.01) continue;
            hasLow = hasLow || std::fabs(v - low) < 0.01;
            hasHigh = hasHigh || std::fabs(v - high) < 0.01;
        }
        for (const double end : {low, high}) {
            if (end == low ? hasLow : hasHigh) continue;
            CStringList* row = table.addRow();
            row->append(CString::fromDouble(end, 6));
            row->append("0.0");
        }
    }
    // Sorted after the end rows were added, so the points come out in ascending frequency.
    table.sortRows(0, true);

    std::vector<CLoadedPoint> points;
    for (std::int32_t r = 0; r < table.rowCount(); ++r) {
        const CStringList& row = *table.row(r);
        double f = 0.0;
        if (row.count() < 2 || !parseCell(row, 0, f)) continue;
        if (format == 1) {
            // A frequency close to an end is moved onto it: 20.05 becomes 20 on an axis that
            // starts there.
            if (std::fabs(f - low) < 0.1) {
                f = low;
            } else if (std::fabs(f - high) < 0.1) {
                f = high;
            }
            if (f < low || f > high) continue;
            // Of rows within 0.1 of each other the last one counts, so a frequency does not occur
            // twice.
            std::erase_if(points, [f](const CLoadedPoint& p) { return std::fabs(p.frequency - f) < 0.1; });
            CLoadedPoint& point = points.emplace_back();
            point.frequency = f;
            point.valueText = *row[1];
            continue;
        }
        CLoadedPoint point;
        point.frequency = f;
        // A row outside the axis or without a readable gain and bandwidth is left out; the rest of
        // the file is still used.
        if (f < low || f > high || row.count() < 3 || !parseCell(row, 1, point.gain) ||
            !parseCell(row, 2, point.bandwidth)) {
            continue;
        }
        if (row.count() >= 4) {
            parseCell(row, 3, point.dynamics);
        } else if (record->uiParamDyn) {
            // Without a dynamics column the parameter's own default is taken from its text, and 0
            // if that is not a plain number.
            bool ok = false;
            point.dynamics = parseDouble(record->uiParamDyn->getDefaultText(0, 0, -1).narrowCopy().c_str(), &ok);
            if (!ok || !std::isfinite(point.dynamics)) point.dynamics = 0.0;
        }
        point.filterModeText = row.count() >= 5 ? *row[4] : CString("Peaking");
        points.push_back(point);
    }

    // Loaded points are ordinary ones, so freehand drawing is ended first, before the new values
    // are written. The layer is looked up again after that call.
    if (CError* error = setFreeformDrawing(currentLayer, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    record = getLayer(currentLayer);
    if (!record) return nullptr;
    std::int32_t count = 0;
    std::int32_t maximum = 0;
    if (CError* error = getPointCount(currentLayer, count, maximum, -1)) {
        // A layer that cannot report a count sets no limit for the file.
        CError::destroy(error);
    } else if (record->uiParamCount && maximum >= 0 && static_cast<std::int32_t>(points.size()) > maximum) {
        // The points are sorted, so the ones beyond the maximum that are cut are those with the
        // highest frequencies.
        points.resize(static_cast<std::size_t>(maximum));
    }
    const auto n = static_cast<std::int32_t>(points.size());

    // The position in this list selects the conversion in the switch below, so the two must stay
    // in the same order. Columns the format does not have are null and are skipped.
    CUIParam* const params[] = {format == 1 ? record->uiParamXY : nullptr,
                                format == 2 ? record->uiParamX : nullptr,
                                format == 2 ? record->uiParamY : nullptr,
                                format == 2 ? record->uiParamBW : nullptr,
                                format == 2 ? record->uiParamDyn : nullptr,
                                format == 2 ? record->uiParamFilterMode : nullptr};
    for (CUIParam* param : params) {
        if (param) undoGroup.addParam(param);
    }
    // The count belongs to the step too, or an undo would leave the old
    // number of bands over the restored values.
    if (record->uiParamCount) {
        undoGroup.addParam(record->uiParamCount);
        record->uiParamCount->setValue(0, -1, xyValues(n, 0.0));
    }
    std::vector<CUIParamValues> values(points.size());
    for (std::size_t slot = 0; slot < std::size(params); ++slot) {
        CUIParam* param = params[slot];
        const CParamBridge* bridge = param ? param->getBridge() : nullptr;
        // Without a bridge there is nothing to convert the values with, so the parameter is passed
        // over.
        if (!bridge) continue;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const CLoadedPoint& p = points[k];
            CUIParamValues& v = values[k];
            switch (slot) {
                case 0:
                    // The frequency is a display value, while the text of the value is first read
                    // as a plain value and then normalized.
                    v = xyValues(bridge->displayToNormalized(0, p.frequency),
                                 bridge->plainToNormalized(1, bridge->textToValue(p.valueText, 1)));
                    break;
                case 1: v = xyValues(bridge->displayToNormalized(0, p.frequency), 0.0); break;
                case 2: v = xyValues(bridge->displayToNormalized(0, p.gain), 0.0); break;
                case 3: v = xyValues(bridge->displayToNormalized(0, p.bandwidth), 0.0); break;
                case 4: v = xyValues(bridge->displayToNormalized(0, p.dynamics), 0.0); break;
                default: v = xyValues(bridge->plainToNormalized(0, bridge->textToValue(p.filterModeText, 0)), 0.0);
            }
        }
        param->setNormalizedValues(0, n, values.data(), true, -1);
    }
    undoGroup.submit("CSV file load");
    return nullptr;
}

// Writes the current layer's points in the column order that loadCsvPoints reads. A failure is
// reported through a command and not as an error of the method.
CError* CControlSurfaceBase::saveCsvPoints(const CString& fileName, std::int32_t format) {
    if (format != 1 && format != 2) return nullptr;
    CLayerRecord* record = getLayer(currentLayer);
    if (!record) return nullptr;
    auto fail = [this]() -> CError* {
        if (CError* failure = runCommand("error-csv-save", nullptr)) return CError::add(failure, QOR_ERR_LOC, getFullName());
        return nullptr;
    };
    // Without its ranges the layer has no frequencies to write.
    if (!record->minMaxX.find() || !record->minMaxY.find()) return fail();
    std::int32_t count = 0;
    std::int32_t maximum = 0;
    if (CError* error = getPointCount(currentLayer, count, maximum, -1)) {
        CError::destroy(error);
        return fail();
    }
    // In format 1 the combined parameter fills both columns, one component each; in format 2 each
    // column has its own parameter.
    CUIParam* const columns[] = {format == 1 ? record->uiParamXY : record->uiParamX,
                                 format == 1 ? record->uiParamXY : record->uiParamY,
                                 format == 2 ? record->uiParamBW : nullptr,
                                 format == 2 ? record->uiParamDyn : nullptr,
                                 format == 2 ? record->uiParamFilterMode : nullptr};
    const std::int32_t columnCount = format == 1 ? 2 : 5;
    CCSVTable table;
    for (std::int32_t i = 0; i < count; ++i) {
        CStringList* row = table.addRow();
        std::int32_t written = 0;
        for (std::int32_t c = 0; c < columnCount; ++c) {
            CUIParam* param = columns[c];
            if (!param) continue;
            // Empty cells stand in for columns without a parameter: if there is no bandwidth, the
            // dynamics still land in the fourth column.
            while (written < c) {
                row->appendNew();
                ++written;
            }
            const std::int32_t component = format == 1 ? c : 0;
            if (c == 4) {
                CString text;
                param->getValueText(i, text, 3, -1, 0);
                row->append(text);
            } else if (format == 1 && c == 1) {
                // The plain value is written, since loading turns this column's text back into a
                // plain value.
                row->append(plainNumber(param->getValues(i, -1)[1]));
            } else {
                row->append(plainNumber(param->normalizedToDisplay(component, param->getNormalizedValues(i, -1)[component])));
            }
            ++written;
        }
    }
    table.sortRows(0, true);
    CWriteSeqBuffer buffer;
    if (CError* error = table.write(buffer)) {
        CError::destroy(error);
        return fail();
    }
    CFileWriter file;
    CError* error = file.open(fileName, false);
    if (!error) error = buffer.writeTo(file);
    // Closed even after a failed write. An error from either step makes the save count as failed.
    CError* closing = file.close();
    if (!error && !closing) return nullptr;
    CError::destroy(error);
    CError::destroy(closing);
    return fail();
}



// Band popups, filter types and hold

namespace {

// The layer's bound parameters whose notifications a gesture holds back, in
// the order they are delivered again.
template <class F>
void forEachHeldParam(CControlSurfaceStructs::CLayerRecord& layer, F&& f) {
    for (CUIParam* param : {layer.uiParamXY, layer.uiParamX, layer.uiParamY, layer.uiParamBW, layer.uiParamDyn,
                            layer.uiParamFilterMode, layer.uiParamPrevFilterMode}) {
        if (param) f(param);
    }
}

}  // namespace

// Opens the list of filter types for the band under the mouse. Slider and simple XY surfaces have
// none, and a layer without a list path gives no popup.
CError* CControlSurfaceBase::openBandPopup(double px, double py) {
    if (isSliderMode || isSimpleXYParamMode) return nullptr;
    const std::int32_t hit = hitTestPoints(true, false, false, px, py, 1e10);
    if (hit < 0) return nullptr;
    const CDrawnPointRecord& drawn = drawnPoints[static_cast<std::size_t>(hit)];
    CLayerRecord* record = getLayer(drawn.layer);
    if (!record || record->filterModeListPath.isEmpty() || !selection) return nullptr;
    const CString listPath = record->filterModeListPath;
    // The band under the mouse is picked before the popup opens, so the choice made there applies
    // to it.
    selection->clear(false);
    selection->pickAt(false, true, true, px, py);
    isPopupOpened = true;

    const CViewArea* area = getArea();
    const double scale = uiScale();
    CAttrMap args;
    args.findOrInsert("popup-tag").setString(getAttrString("popup-list-tag"));
    args.findOrInsert("is-manual-coords").setInt(1);
    args.findOrInsert("is-popup-toggle-always-create").setInt(1);
    // From view pixels to unscaled window units: a view at 100 with the mouse at 50 and a scale of
    // 2 gives 75.
    args.findOrInsert("shift-x").setDouble(((area ? area->totalRect.x : 0.0) + px) / scale);
    args.findOrInsert("shift-y").setDouble(((area ? area->totalRect.y : 0.0) + py) / scale);
    args.findOrInsert("popup-inner-border").setString("LR6");
    args.findOrInsert("popup-text-source").setString(listPath);
    // An entry is preselected for a single band; with several there is no one type to show.
    if (selection->selected.count == 1) {
        const CPointPair only = selection->selected[0];
        const CLayerRecord* owner = getLayer(only.layer);
        auto* list = dynamic_cast<CValueList*>(findObject(listPath));
        if (owner && owner->uiParamFilterMode && list) {
            const std::int32_t mode = CUIParam::roundedInt(owner->uiParamFilterMode->getValues(only.point)[0]);
            // The list starts with fixedCount entries that are not types: with two of them, type 3
            // is entry 5.
            args.findOrInsert("selected-item").setInt(list->fixedCount + mode);
        }
    }
    if (CError* error = runEvent("popup-toggle", args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Switches a band off by moving its type to the previous-type parameter and writing 0, and on by
// bringing that type back: 3 becomes 0 with 3 remembered, and the next call restores 3.
CError* CControlSurfaceBase::toggleFilterType(CPointPair pair, bool switchOnOnly, bool submitUndo,
                                              bool& cursorFollow) {
    cursorFollow = false;
    CLayerRecord* record = getLayer(pair.layer);
    if (!record || !record->uiParamFilterMode || !record->uiParamPrevFilterMode || pair.point < 0) return nullptr;
    CUIParam* mode = record->uiParamFilterMode;
    CUIParam* previous = record->uiParamPrevFilterMode;
    const CUIParamValues modeValues = mode->getValues(pair.point);
    const std::int32_t m = CUIParam::roundedInt(modeValues[0]);
    const CUIParamValues previousValues = previous->getValues(pair.point);
    const std::int32_t p = CUIParam::roundedInt(previousValues[0]);

    undoGroup.addParam(mode);
    if (m != 0) {
        // The caller wants bands switched on, and this one already is.
        if (switchOnOnly) return nullptr;
        undoGroup.addParam(previous);
        previous->setValue(pair.point, -1, modeValues);
        mode->setValue(pair.point, -1, CUIParamValues{});
    } else {
        CUIParamValues on = previousValues;
        // Off with nothing remembered: the type is chosen from the frequency at the band's place,
        // as for a new band.
        if (p == 0) {
            const CPointRecord* point = getPointRecord(pair);
            const double x = point ? viewToParam(kAxisX, pair.layer, point->x) : 0.0;
            on = CUIParamValues{};
            on[0] = getAutoFilterType(pair.layer, x);
        }
        mode->setValue(pair.point, -1, on);
        if (CError* error = updateCurrentGraphPoint(true)) return CError::add(error, QOR_ERR_LOC, getFullName());
        // The restored band changes the curve the point is glued to, so the caller is told that
        // the mouse should follow it.
        if (p != 0 && isGlued) cursorFollow = true;
    }
    if (submitUndo) undoGroup.submit("Filter type change");
    CAttrMap args;
    args.findOrInsert("index").setInt(pair.point);
    if (CError* error = emitEvent("band-mode-changed", args, false)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CControlSurfaceBase::updateCurrentGraphPoint(bool force) {
    // The hovered band comes before the current one. A band that is off is published as -1 unless
    // force is set.
    const CPointPair band = hoveredPoint.isNone() ? currentPoint : hoveredPoint;
    std::int32_t value = -1;
    const CLayerRecord* record = getLayer(band.layer);
    if (record && record->uiParamFilterMode && band.point >= 0 && band.point < record->pointCount) {
        const std::int32_t mode = CUIParam::roundedInt(record->uiParamFilterMode->getValues(band.point)[0]);
        if (mode > 0 || force) value = band.point;
    }
    if (CError* error = setAttrInt("current-graph-point", value, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

void CControlSurfaceBase::holdUpdates() {
    // The counterpart of unholdUpdates, which flushes the same parameters of the editable layers.
    // A hold without it would keep the points from learning about new values.
    for (CLayerRecord* record : layers) {
        if (record->isEditable) forEachHeldParam(*record, [](CUIParam* param) { param->deferUpdates(); });
    }
}

CError* CControlSurfaceBase::startUnholdTimer() {
    // A timer that is still running is finished first, which releases its hold, so there is one
    // timer at a time.
    if (unholdTimer.find()) {
        if (CError* error = unholdUpdates()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    const CString tag = getAttrString("interval-timer-tag");
    CAttrMap args;
    args.findOrInsert("interval").setDouble(getAttrDouble("unhold-time"));
    CObject* timer = nullptr;
    // An empty tag creates no timer and leads to the release just below.
    CError* error = tag.isEmpty() ? nullptr : createChild(timer, tag, "unhold-timer", true, nullptr, &args);
    if (error || !timer) {
        // Without a timer nothing would ever release the hold.
        if (timer) timer->release();
        CError* flushed = unholdUpdates();
        if (error) return CError::add(error, QOR_ERR_LOC, getFullName());
        if (flushed) return CError::add(flushed, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    // The method ends here and the hold goes on until the timer's tick.
    unholdTimer.bind(this, timer->getFullName());
    unholdTimer.setRequired(true);
    unholdTimer.listen("tick", "unhold-timer");
    return nullptr;
}

CError* CControlSurfaceBase::unholdUpdates() {
    if (CObject* timer = unholdTimer.find()) {
        // The link is taken off before the timer is released, so it does not refer to an object
        // that is going away.
        unholdTimer.unbind();
        timer->release();
    } else {
        unholdTimer.unbind();
    }
    for (CLayerRecord* record : layers) {
        // The same condition as in holdUpdates, so layers that were not held are not flushed.
        if (!record->isEditable) continue;
        CError* first = nullptr;
        forEachHeldParam(*record, [&first](CUIParam* param) {
            if (!first) first = param->flushUpdates();
        });
        if (first) return CError::add(first, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}




// Cursor-position readouts

namespace {

constexpr double kReadoutEpsilon = 2.2204460492503131e-16;

CString oneDecimal(double value) { return CString::fromDouble(std::round(value * 10.0) / 10.0, 1); }

// Bound and yet unable to deliver values.
bool isUnusable(CUIParam* param) { return param && !param->checkActive(); }

// A range can take its ends from parameters of its own; if one of them is bound but inactive, the
// range cannot be trusted for a readout.
bool isUnusableRange(CMinMax* range) { return range && (isUnusable(range->minParam) || isUnusable(range->maxParam)); }

}  // namespace

// Names the nearest tempered note, counted from A4 at 440, and the distance to it in cents. 450 is
// 0.39 semitones above 440, so it gives "A4" and 39. A frequency that is not positive or not
// finite gives an empty name and 0.
CString frequencyToNoteName(double frequency, std::int32_t& cents) {
    cents = 0;
    if (!std::isfinite(frequency) || frequency <= 0.0) return CString();
    const double semitones = std::log(frequency / 440.0) * 17.312340490667562;
    const auto n = static_cast<std::int32_t>(std::round(semitones));
    // Division rounds toward zero, so negative n needs its own formula: -1 gives index 11, G
    // sharp, and -12 gives index 0, A.
    const std::int32_t index = n >= 0 ? n % 12 : (n + 1) % 12 + 11;
    // The octave number changes at C, not at A: n = 2 is B4 and n = 3 is C5; downwards -9 is C4
    // and -10 is B3.
    const std::int32_t octave = (n >= 0 ? (n + 9) / 12 : (n - 2) / 12) + 4;
    static constexpr char kLetters[] = "AABCCDDEFFGG";
    static constexpr char kSharps[] = " #  # #  # #";
    char text[4] = {kLetters[index], 0, 0, 0};
    if (kSharps[index] == '#') text[1] = '#';
    cents = static_cast<std::int32_t>(std::round((semitones - n) * 100.0));
    CString name(text);
    name += CString::fromInt(octave);
    return name;
}

CControlSurfaceBase::CPointPair CControlSurfaceBase::findReadoutPoint() const {
    // The sweep's point comes first, then the one under the mouse, then the current one during a
    // drag that is not drawing a selection rectangle. An empty pair means that the readouts follow
    // the mouse position.
    if (sweep.isSweeping()) return sweep.currentTempPoint;
    if (!hoveredPoint.isNone()) return hoveredPoint;
    if (dragInfo.isDragging && !isRectDragActive) return currentPoint;
    return CPointPair();
}

// Looks just at what is exported, so an inactive bandwidth parameter does not block a surface that
// shows no bandwidth. Bandwidth also needs a point to belong to.
bool CControlSurfaceBase::hasUnusableReadoutParams(CLayerRecord& layer, bool withPoint) {
    if (isExportX) {
        CUIParam* x = layer.uiParamXY ? layer.uiParamXY : layer.uiParamX;
        if (x && x->getBridge() && isUnusable(x)) return true;
        if (isUnusableRange(layer.minMaxX.find())) return true;
    }
    if (isExportY) {
        if (layer.uiParamXY && layer.uiParamXY->getBridge() && isUnusable(layer.uiParamXY)) return true;
        if (layer.uiParamY && !layer.uiParamY->getBridge() && isUnusable(layer.uiParamY)) return true;
        if (isUnusableRange(layer.minMaxY.find()) || isUnusableRange(layer.minMaxYAlt.find())) return true;
    }
    return isExportBW && withPoint && isUnusable(layer.uiParamBW);
}

// Fills the curpos attributes and places the crosshair. The source is chosen in steps: a grabbed
// or hovered segment replaces the mouse position, and a readout point or the snap marker replaces
// that. While the mouse is outside or the view is panned the texts stay and the labels are hidden.
CError* CControlSurfaceBase::updateExportedReadouts() {
    // The lower limit of 1.1 leaves at least 0.1 after the pixel is taken off, so the divisions
    // below cannot meet zero before the first layout.
    const double width = std::max(1.1, plotRect.w);
    double height = std::max(1.1, plotRect.h) - 1.0;
    const CViewArea* area = getArea();
    const CViewRect view = area ? area->totalRect : CViewRect();
    // The lines start without length and outside the view, so a path that does not place them
    // leaves them invisible.
    CViewRect lineH{0.0, -1.0, 0.0, 1.0};
    CViewRect lineV{-1.0, 0.0, 1.0, 0.0};
    if ((!isExportX && !isExportY && !isExportBW && !isExportDyn) || layers.count == 0) {
        setSubArea(crosshairHSubArea, lineH);
        setSubArea(crosshairVSubArea, lineV);
        return nullptr;
    }
    const bool hidden = isMouseOutside || isPanActive;

    double px = 0.0;
    double py = 0.0;
    getMousePosition(px, py, false, true);
    double itemX = 0.0;
    double itemY = 0.0;
    if (grabbedSegment != -1) {
        if (getReadoutPointPosition(itemX, itemY)) {
            px = itemX;
            py = itemY;
            // getReadoutPointPosition used the full plot height, so the same height is needed to
            // turn its y back into a position.
            height += 1.0;
        }
    } else if (hoveredSegment >= 0 && hoveredSegment < static_cast<std::int32_t>(segments.size())) {
        double position = 0.0;
        double length = 0.0;
        // The readout slides along the segment: the mouse position is replaced by its foot on it.
        projectOnSegment(hoveredSegment, px, py, itemX, itemY, position, length);
        px = itemX;
        py = itemY;
    }

    const CPointPair readout = findReadoutPoint();
    const CPointRecord* readoutRecord = readout.isNone() ? nullptr : getPointRecord(readout);
    const std::int32_t readoutLayer = readout.isNone() ? currentLayer : readout.layer;
    CLayerRecord* layer = getLayer(readoutLayer);
    const bool hasSnap = snapMarker[0] != 0.0 || snapMarker[1] != 0.0;

    // A value that cannot be delivered must not be shown as if it were current, so the readouts
    // are hidden and the lines taken away.
    if (!hidden && layer && hasUnusableReadoutParams(*layer, readoutRecord != nullptr)) {
        for (const char* name : {"curpos-hide-labels", "curpos-hide-spectrum", "curpos-hide-values",
                                 "curpos-hide-td-values"}) {
            if (CError* error = setAttrInt(name, 1, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        setSubArea(crosshairHSubArea, lineH);
        setSubArea(crosshairVSubArea, lineV);
        return nullptr;
    }

    if (isExportX && !hidden && layer) {
        double nx = 0.0;
        // A point's own x comes first, then the snap marker, then the mouse, which is clamped to
        // the plot.
        if (readoutRecord) {
            nx = readoutRecord->x;
        } else if (hasSnap) {
            nx = snapMarker[0];
        } else {
            nx = std::clamp((px - plotRect.x) / (width - 1.0), 0.0, 1.0);
        }
        lineV = CViewRect{plotRect.x + nx * (width - 1.0), 0.0, 1.0, view.h};
        double value = 1.0;
        CString text;
        if (CMinMax* range = layer->minMaxX.find()) {
            value = range->fromNormalized(nx);
            CUIParam* param = layer->uiParamXY ? layer->uiParamXY : layer->uiParamX;
            CParamBridge* bridge = param ? param->getBridge() : nullptr;
            if (bridge) {
                // With a bridge the text has the parameter's own format; without one it is shown
                // as a frequency.
                bridge->valueToText(text, 0, -1, value);
            } else {
                text = CAudioParamConverterFreq::formatFreq(0, value);
            }
        }
        std::int32_t cents = 0;
        const CString note = frequencyToNoteName(value, cents);
        if (CError* error = setAttribute("curpos-x", text, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
        if (CError* error = setAttribute("curpos-note", note, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        // No note means no detune text either, rather than a 0 that would look like a measured
        // one.
        if (CError* error = setAttribute("curpos-detune", note.isEmpty() ? CString() : CString::fromInt(cents), true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }

    // The current point's own record: another layer's record at its index
    // would describe a different point.
    if (const CPointRecord* current = getPointRecord(currentPoint)) {
        if (CError* error = setAttrDouble("curpos-x-norm", std::clamp(current->x, 0.0, 1.0), true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }

    bool hasNy = false;
    double ny = 0.0;
    if (isExportY && !hidden && layer) {
        if (readoutRecord) {
            ny = isGlued ? readoutRecord->gluedY : readoutRecord->y;
        } else if (hasSnap) {
            ny = snapMarker[1];
        } else {
            ny = std::clamp(1.0 - (py - plotRect.y) / height, 0.0, 1.0);
        }
        hasNy = true;
        const bool anchor = readoutRecord && readoutRecord->kind == kAnchorKind;
        // For an anchor the horizontal line is kept at a fixed height near the bottom of the plot
        // instead of following its value.
        const double lineY = anchor ? plotRect.y + height - 15.0 * uiScale() : plotRect.y + (1.0 - ny) * height;
        lineH = CViewRect{0.0, lineY, view.w, 1.0};

        CString text;
        CParamBridge* bridgeXY = layer->uiParamXY ? layer->uiParamXY->getBridge() : nullptr;
        CParamBridge* bridgeY = layer->uiParamY ? layer->uiParamY->getBridge() : nullptr;
        if (bridgeXY || bridgeY) {
            // The axis position is turned back into a parameter value, so the text matches what
            // the parameter itself would show. Without a bridge the axis range gives a number with
            // one decimal.
            const double p = viewToParam(kAxisY, readoutLayer, ny);
            if (bridgeXY) {
                bridgeXY->normalizedToText(text, 1, -1, p);
            } else {
                bridgeY->normalizedToText(text, 0, -1, p);
            }
        } else if (CMinMax* range = layer->minMaxY.find()) {
            text = oneDecimal(range->fromNormalized(ny));
        }

        CString altText;
        CMinMax* altRange = layer->minMaxYAlt.find();
        CView* altView = scrollerViewYAlt.find();
        const CViewArea* altArea = altView ? altView->getArea() : nullptr;
        if (altRange && altArea) {
            double ay = 0.0;
            if (!readoutRecord) {
                double ax = 0.0;
                altView->getMousePosition(ax, ay, false, true);
            } else {
                const double plotY = plotRect.y + (1.0 - readoutRecord->y) * height;
                // The second scale lives in another view, so the height is moved from this view's
                // coordinates to that one's.
                ay = plotY + view.y - altArea->totalRect.y;
            }
            const double span = altArea->totalRect.h - 1.0;
            // The test is true just for a span of exactly 0, where the division would fail; the
            // position is then 0.
            const double a = std::fabs(span) <= kReadoutEpsilon * std::fabs(span) ? 0.0 : 1.0 - ay / span;
            altText = oneDecimal(altRange->fromNormalized(std::clamp(a, 0.0, 1.0)));
        }

        CHIDInfo* input = getSharedMouseState();
        // Unless the gain is shown permanently, holding Ctrl brings it up. The hidden text is
        // emptied, which also sets its opacity to 0 below.
        const bool shown = isGainShown || (input && input->isCtrl);
        if (!shown) text = CString();
        if (CError* error = setAttribute("curpos-y", text, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
        if (CError* error = setAttrDouble("curpos-y-opacity", text.isEmpty() ? 0.0 : 1.0, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        if (CError* error = setAttribute("curpos-y-alt", altText, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }

    struct {
        bool on;
        CUIParam* param;
        double value;
        const char* text;
        const char* opacity;
    } const extras[] = {
        {isExportBW, layer ? layer->uiParamBW : nullptr, readoutRecord ? readoutRecord->bandwidth : 0.0, "curpos-bw",
         "curpos-bw-opacity"},
        {isExportDyn, layer ? layer->uiParamDyn : nullptr, readoutRecord ? readoutRecord->dynamics : 0.0,
         "curpos-dyn", "curpos-dyn-opacity"},
    };
    // Both extras follow one rule: text from the point's normalized value, opacity 0 when there is
    // none. Without a readout point the text is empty.
    for (const auto& extra : extras) {
        if (!extra.on || hidden) continue;
        CString text;
        CParamBridge* bridge = extra.param ? extra.param->getBridge() : nullptr;
        if (readoutRecord && bridge) bridge->normalizedToText(text, 0, -1, extra.value);
        if (CError* error = setAttribute(extra.text, text, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
        if (CError* error = setAttrDouble(extra.opacity, text.isEmpty() ? 0.0 : 1.0, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }

    if (CError* error = updateReadoutAlignment(hasNy, ny)) return CError::add(error, QOR_ERR_LOC, getFullName());
    const std::int32_t hide = hidden ? 1 : 0;
    if (CError* error = setAttrInt("curpos-hide-labels", hide, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = setAttrInt("curpos-hide-spectrum", hide, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = updateCurrentPointReadouts()) return CError::add(error, QOR_ERR_LOC, getFullName());

    if (layer && layer->uiParamHover) {
        CUIParamValues number;
        // Counted from 1 so that 0 can stand for no point: hovering point 2 writes 3.
        number[0] = readout.isNone() ? 0.0 : readout.point + 1.0;
        layer->uiParamHover->setValue(0, -1, number);
    }

    setSubArea(crosshairHSubArea, lineH);
    setSubArea(crosshairVSubArea, lineV);
    return nullptr;
}

// Moves the text out of the way near the edges of the visible area. It flips to the top within 30
// pixels of the lower edge and back within 30 of the upper one; in between it keeps its side, so
// it does not flicker.
CError* CControlSurfaceBase::updateReadoutAlignment(bool hasNy, double ny) {
    const CString& alignment = getAttrString("curpos-alignment");
    const bool bottom = alignment == CString("bottom");
    // A fixed readout is put at the top and stays there.
    if (isReadoutPositionFixed) return bottom ? setAttribute("curpos-alignment", "top", true) : nullptr;
    const CViewArea* area = getArea();
    if (!hasNy || !area) return nullptr;
    const double py = area->totalRect.y + (1.0 - ny) * area->totalRect.h;
    const double top = area->clipRect.y;
    const double bottomEdge = area->clipRect.y + area->clipRect.h;
    if (bottom && py > bottomEdge - 30.0) return setAttribute("curpos-alignment", "top", true);
    if (alignment == CString("top") && py < top + 30.0) return setAttribute("curpos-alignment", "bottom", true);
    return nullptr;
}

CError* CControlSurfaceBase::updateCurrentPointReadouts() {
    bool exists = false;
    if (!currentPoint.isNone() && getLayer(currentPoint.layer)) {
        std::int32_t count = 0;
        std::int32_t maximum = 0;
        if (CError* error = getPointCount(currentPoint.layer, count, maximum, -1)) return error;
        // The current point can outlive its band, so its index is checked against the present
        // count.
        exists = currentPoint.point < count;
    }
    // A current point on the current layer shows the one set of values, a point on another layer
    // the other; without a point both are hidden.
    const bool own = exists && currentPoint.layer == currentLayer;
    if (CError* error = setAttrInt("curpos-hide-values", own ? 0 : 1, true)) return error;
    if (CError* error = setAttrInt("curpos-hide-td-values", exists && !own ? 0 : 1, true)) return error;
    if (!exists) return nullptr;
    for (const CDrawnPointRecord& drawn : drawnPoints) {
        if (drawn.layer != currentPoint.layer || drawn.point != currentPoint.point) continue;
        const CViewArea* area = getArea();
        const double viewWidth = area ? area->totalRect.w : 0.0;
        // Without colorized bands, or for a band that is off, the colour it was drawn with is
        // reported.
        if (!isColorizedBands || viewWidth <= 0.0 || drawn.isOff) {
            return setAttribute("curpos-active-color", drawn.colorName, true);
        }
        double rgb[3] = {0.0, 0.0, 0.0};
        // The hue follows the place across the view: a band at a quarter of the width has hue
        // 0.25.
        hueToRgb((drawn.pixelX - area->totalRect.x) / viewWidth, rgb);
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x",
                      static_cast<unsigned>(std::round(std::clamp(rgb[0], 0.0, 1.0) * 255.0)),
                      static_cast<unsigned>(std::round(std::clamp(rgb[1], 0.0, 1.0) * 255.0)),
                      static_cast<unsigned>(std::round(std::clamp(rgb[2], 0.0, 1.0) * 255.0)));
        return setAttribute("curpos-active-color", text, true);
    }
    // A current point that is not among the drawn ones leaves the colour as it was.
    return nullptr;
}

namespace {

// Level (dB) the spectrum draws at window column `column`; -300 off its
// points.
double spectrumLevelAt(const CSpectrum& spectrum, double column) {
    // Finds the two curve points around the column, interpolates their height and turns that into
    // decibels. Columns before the first or after the last point have no level.
    const CSpectrumCurve* curve = spectrum.getCurve();
    if (!curve) return -300.0;
    const CPoolList<CSpectrumCurve::Point>& points = curve->getPoints();
    if (points.count == 0 || column < points[0].x || column > points[points.count - 1].x) return -300.0;
    double y = points[0].y;
    for (std::int32_t i = 1; i < points.count; ++i) {
        const CSpectrumCurve::Point& a = points[i - 1];
        const CSpectrumCurve::Point& b = points[i];
        // Goes on to the first point at or beyond the column. Where two points share a column the
        // later one's height is taken, which avoids a division by zero.
        if (column > b.x) continue;
        y = b.x > a.x ? a.y + (b.y - a.y) * (column - a.x) / (b.x - a.x) : b.y;
        break;
    }
    const double span = curve->bottomY - curve->topY;
    if (std::fabs(span) <= kReadoutEpsilon * std::fabs(span)) return curve->highestDb;
    // The top is the highest level and the bottom the lowest: with 0 to -80 between heights 10 and
    // 110, height 35 is -20.
    return curve->highestDb + (y - curve->topY) * (curve->lowestDb - curve->highestDb) / span;
}

}  // namespace

bool CControlSurfaceBase::spectrumDelta(const CSpectrum* first, const CSpectrum* second,
                                        const CSpectrum* alternative, double column, double& delta) {
    // The alternative takes the second spectrum's place as soon as it has data. The result is
    // second minus first, so it is positive where the second is louder; false means there was
    // nothing to compare.
    if (alternative && alternative->hasData()) second = alternative;
    if (!first || !second || !first->hasData() || !second->hasData()) return false;
    delta = spectrumLevelAt(*second, column) - spectrumLevelAt(*first, column);
    return true;
}

CError* CControlSurfaceBase::updateSpectrumDelta() {
    CSpectrumContainer* container = spectrumContainer.find();
    if (!container) return nullptr;
    bool computed = false;
    if (!isMouseOutside && !isPanActive) {
        double px = 0.0;
        double py = 0.0;
        getMousePosition(px, py, false, true);
        const CViewArea* area = getArea();
        // Curve points are stored in window columns, so the view's left edge is added to the mouse
        // position.
        const double column = std::round(px + (area ? area->totalRect.x : 0.0));
        double delta = 0.0;
        computed = spectrumDelta(container->getMainSlot().primary, container->getMainSlot().secondary,
                                 container->getUnderlaySlot().primary, column, delta);
        if (computed) {
            if (CError* error = setAttribute("curpos-db-delta", oneDecimal(delta), true)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
    }
    // Without a result the old text stays in its attribute and is made invisible here.
    if (CError* error = setAttrDouble("curpos-db-delta-opacity", computed ? 1.0 : 0.0, true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

}  // namespace qor
