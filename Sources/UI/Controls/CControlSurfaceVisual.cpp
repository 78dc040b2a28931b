/*
 * Turns the layers' points into pixels and draws the surface. A change of view area or a dirty
 * flag rebuilds the drawn points, segments and sliders, all placed through the shared plot
 * rectangle, so that rectangle has to be current first. The prepare step then does pending work
 * and turns these lists into a pooled list of images, fills and curves; render only replays that
 * list in order. Hairline and label child views follow the slider and drawn-point lists by index.
 * Colours are chosen by a group name set on the surface's colour set, which prepare puts back when
 * it is done.
 */
#include "UI/Controls/CControlSurfaceVisual.h"

#include <algorithm>
#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Other/CBrush.h"
#include "Other/ColorConversion.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/CGraph.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

// Slots of the surface's colour set.
constexpr std::int32_t kSlotSelectBG = 0;
constexpr std::int32_t kSlotSegment = 2;
constexpr std::int32_t kSlotSegmentUnderlay = 3;
constexpr std::int32_t kSlotCrosshair = 4;
constexpr std::int32_t kSlotAnchorLine = 5;
constexpr std::int32_t kSlotBandsModifier = 6;

// Base image numbers of a slider. The base itself is the thumb; the code adds 1 for the selected
// thumb, 2 for the start cap, 3 for the track body, 4 for the end cap and 5 for the shadow, so a
// vertical slider's end cap is image 104.
constexpr std::int32_t kVerticalSlider = 100;
constexpr std::int32_t kHorizontalSlider = 200;

// Positions snap to 1/128 pixel before they become integers, so that a
// point drawn at the same place twice lands on the same pixel.
double snap128(double v) { return layout::roundHalfAway(v * 128.0) / 128.0; }

// The small margin lets a value that rounding pushed just past 0 or 1 still count as inside:
// 1.000005 passes, 1.0001 does not.
bool insidePlot(double v) { return v > -0.00001 && v < 1.00001; }


}  // namespace

// Draw items and links were allocated one by one with new, so the entries are deleted before each
// list is cleared. The colour states go back through CGraph, which also sizes them.
CControlSurfaceVisual::~CControlSurfaceVisual() {
    for (CDrawItem* item : mDrawItems) delete item;
    mDrawItems.clear();
    CGraph::destroyColorStates(colorStates);
    for (CTarget<CView*>* link : mHairlineViews) delete link;
    mHairlineViews.clear();
    for (CTarget<CView*>* link : mLabelViews) delete link;
    mLabelViews.clear();
}

double CControlSurfaceVisual::windowScale() const {
    const CViewArea* area = getArea();
    return area ? area->windowScaleValue() : 1.0;
}

// Adds the view's window origin and does no rounding. With the view at 100, 50 the point 20, 30
// becomes 120, 80; without an area it is passed through unchanged.
void CControlSurfaceVisual::toWindow(double vx, double vy, double& wx, double& wy) const {
    const CViewArea* area = getArea();
    wx = vx + (area ? area->totalRect.x : 0.0);
    wy = vy + (area ? area->totalRect.y : 0.0);
}

// ---------------------------------------------------------------- geometry

CError* CControlSurfaceVisual::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    // The order matters: the base class goes first, then the plot rectangle is worked out from the
    // area, updateVisuals places points in that rectangle, and the hairlines are fitted to the
    // sliders that updateVisuals has just counted.
    if (CError* error = CControlSurfaceEvents::handleViewAreaUpdate(total, clip)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    updatePlotRect();
    if (CError* error = updateVisuals()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = updateHairlineViews()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

void CControlSurfaceVisual::updatePlotRect() {
    const CViewArea* area = getArea();
    if (!area) return;
    double left = 0.0, top = 0.0;
    // In slider mode the plot is inset by half a thumb, so that a thumb at either end of its
    // travel stays inside the view. A vertical layer with one point and a 20 by 30 thumb needs
    // only the top and bottom margin of 15. With two or more points the sliders also spread across
    // the width, so the left and right margin of 10 is used too.
    if (isSliderMode) {
        double mx = 0.0, my = 0.0;
        bool useX = false, useY = false;
        for (const CLayerRecord* layer : layers) {
            const bool vertical = layer->isVertical;
            if (layer->pointCount >= 2) {
                if (vertical) useX = true;
                else useY = true;
            }
            // Every point has the same thumb: one look is all its points' looks.
            if (layer->pointCount <= 0) continue;
            double w = 0.0, h = 0.0;
            getImageSize(vertical ? kVerticalSlider : kHorizontalSlider, true, w, h, true);
            if (vertical && h / 2 > my) useY = true;
            if (!vertical && w / 2 > mx) useX = true;
            mx = std::max(mx, w / 2);
            my = std::max(my, h / 2);
        }
        left = useX ? mx : 0.0;
        top = useY ? my : 0.0;
    }
    // The lower limit keeps the size above zero in a very small view: 20 wide with a margin of 15
    // would give -10 and is stored as 0.001.
    CViewRect plot{left, top, std::max(area->totalRect.w - 2 * left, 0.001),
                   std::max(area->totalRect.h - 2 * top, 0.001)};
    if (plot.sameAs(plotRect)) return;
    plotRect = plot;
    alignRulers();
}

void CControlSurfaceVisual::alignRulers() {
    for (CTarget<CRuler*>* link : rulers) {
        CRuler* ruler = link->find();
        if (!ruler) continue;
        // A ruler's scale starts at its maximum: the top, or the right end.
        if (ruler->isVertical()) ruler->setFixedExtent(plotRect.y, plotRect.y + plotRect.h - 1);
        else ruler->setFixedExtent(plotRect.x + plotRect.w - 1, plotRect.x);
    }
}

// Matches hairline views to sliders by index. Views are added and removed at the end of the list,
// so those that stay keep their slider. Each view brings two rulers, which join the shared ruler
// list and must leave it with the view.
CError* CControlSurfaceVisual::updateHairlineViews() {
    if (!isSliderMode) return nullptr;
    bool changed = false;
    const double scale = windowScale();
    // A document that names no hairline tag wants no hairline views.
    const CString tag = getAttrString("hairlines-tag");
    while (!tag.isEmpty() && mHairlineViews.count < sliderCount) {
        CAttrMap attrs;
        attrs.setString("min-max", getAttrString("min-max"));
        attrs.setString("ruler-stepping", getAttrString("ruler-stepping"));
        attrs.setDouble("width", sliders[mHairlineViews.count].trackWidth / scale);
        CView* view = nullptr;
        if (CError* error = createChild(view, tag, CString("hairlines"), false, nullptr, &attrs)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        auto* link = new CTarget<CView*>();
        link->bind(this, view->getFullName());
        link->setRequired(true);
        mHairlineViews.append(link);
        for (const char* suffix : {".ruler1", ".ruler2"}) {
            CString path = view->getFullName();
            path += suffix;
            auto* ruler = new CTarget<CRuler*>();
            ruler->bind(this, path);
            rulers.append(ruler);
        }
        changed = true;
    }
    while (mHairlineViews.count > sliderCount) {
        CTarget<CView*>* link = mHairlineViews[mHairlineViews.count - 1];
        const CString name = link->getDefaultPath();
        for (const char* suffix : {".ruler1", ".ruler2"}) {
            CString path = name;
            path += suffix;
            for (std::int32_t i = 0; i < rulers.count; ++i) {
                if (rulers[i]->getOwner() == this && rulers[i]->getDefaultPath() == path) {
                    delete rulers[i];
                    rulers.removeAt(i);
                    break;
                }
            }
        }
        if (CView* view = link->find()) view->postReleaseChild();
        delete link;
        mHairlineViews.removeAt(mHairlineViews.count - 1);
        changed = true;
    }
    // New rulers have no extent yet: updatePlotRect ran before they joined the list, and it aligns
    // only when the rectangle has changed.
    if (changed) alignRulers();
    const CViewArea* area = getArea();
    const double viewX = area ? area->totalRect.x : 0.0;
    for (std::int32_t i = 0; i < mHairlineViews.count && i < sliderCount; ++i) {
        CView* view = mHairlineViews[i]->find();
        if (!view || !view->getArea()) continue;
        // From window to view pixels, then left by half a track: thumb 300, view 100 and track 20
        // give a border of 190.
        view->getArea()->setOuterBorderLeft(sliders[i].thumbX - viewX - sliders[i].trackWidth / 2);
    }
    return nullptr;
}

void CControlSurfaceVisual::addSlider(std::int32_t layer, std::int32_t point, bool vertical, double vx, double vy,
                                      const CDrawnPointRecord& drawn) {
    // Records past sliderCount stay in the list and are reused, so the sub-area made for a slider
    // is kept when the count drops and grows again.
    if (sliderCount == sliders.count) sliders.append(CSliderRecord{});
    CSliderRecord& s = sliders[sliderCount++];
    const std::int32_t base = vertical ? kVerticalSlider : kHorizontalSlider;
    s.baseImage = base;
    s.owner = CPointPair{layer, point};
    s.thumbX = drawn.pixelX;
    s.thumbY = drawn.pixelY;
    double tw = 0.0, th = 0.0, bw = 0.0, bh = 0.0;
    getImageSize(base + 2, true, tw, th, true);
    getImageSize(base + 4, true, bw, bh, true);
    const CViewArea* area = getArea();
    const double viewW = area ? area->totalRect.w : 0.0, viewH = area ? area->totalRect.h : 0.0;
    double wx = 0.0, wy = 0.0;
    CViewRect body;
    if (vertical) {
        s.trackX = snap128(vx) - tw / 2;
        s.trackY = plotRect.y;
        // Rounded by halves, which gives an even width around the thumb: a cap 20.6 wide gives
        // twice 10, so 20.
        s.trackWidth = 2 * layout::roundHalfAway(tw / 2);
        s.trackHeight = plotRect.h;
        toWindow(0.0, plotRect.y, wx, wy);
        s.startX = s.thumbX;
        s.startY = layout::roundToInt(wy);
        toWindow(0.0, plotRect.y + plotRect.h, wx, wy);
        s.endX = s.thumbX;
        s.endY = layout::roundToInt(wy);
        // The body fills the gap between the caps, which are centred on the track ends and so
        // reach half their height inside. For a track from 0 to 200 with caps 10 and 6 high it
        // starts at 5 and is 192 long, ending at 197.
        body = CViewRect{0.0, plotRect.y + th / 2, viewW, plotRect.h - (th + bh) / 2};
    } else {
        s.trackX = plotRect.x;
        s.trackY = snap128(vy) - th / 2;
        s.trackWidth = plotRect.w;
        s.trackHeight = 2 * layout::roundHalfAway(th / 2);
        toWindow(plotRect.x, 0.0, wx, wy);
        s.startX = layout::roundToInt(wx);
        s.startY = s.thumbY;
        toWindow(plotRect.x + plotRect.w, 0.0, wx, wy);
        s.endX = layout::roundToInt(wx);
        s.endY = s.thumbY;
        body = CViewRect{plotRect.x + tw / 2, 0.0, plotRect.w - (tw + bw) / 2, viewH};
    }
    if (s.bodySubArea == 0) s.bodySubArea = addSubArea();
    setSubArea(s.bodySubArea, body);
}

// Rebuilds the points, segments and sliders from nothing, so an index into one of these lists from
// before the call may no longer name the same entry. It needs a current plotRect, and the label
// views and prepare rely on the order it leaves.
CError* CControlSurfaceVisual::updateVisuals() {
    const std::int32_t oldSliderCount = sliderCount;
    sliderCount = 0;
    drawnPoints.clear();
    segments.clear();
    const CViewArea* area = getArea();
    const double scale = windowScale();
    const double viewX = area ? area->totalRect.x : 0.0, viewY = area ? area->totalRect.y : 0.0;
    CViewColorSet* colors = getColorSet();
    // From the last layer to the first: points are drawn in list order, so those of layer 0 end up
    // on top.
    for (std::int32_t li = layers.count - 1; li >= 0; --li) {
        CLayerRecord& layer = *layers[li];
        CColorSwatch* swatch = layer.colorSwatch.find();
        if (!swatch) swatch = colorSwatch.find();
        if (!swatch) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               CString("@qorstr_CControlSurfaceVisual_updateVisuals_NoSwatch "
                                       "Unable to locate color swatch"));
        }
        if (!layer.isVisible) continue;
        const std::int32_t order = layer.sortOrder.count;
        // Points are visited in sort order, not by index, so neighbours in this loop are
        // neighbours on the curve; segments and end points rely on it.
        for (std::int32_t k = 0; k < order; ++k) {
            const std::int32_t index = layer.sortOrder[k];
            CPointRecord* point = ensurePointRecord(layer, index);
            if (!point) continue;
            dragAxisVertical = layer.isVertical;
            CDrawnPointRecord drawn;
            drawn.layer = li;
            drawn.point = index;
            double w = 0.0, h = 0.0;
            if (isSliderMode) {
                drawn.image = layer.isVertical ? kVerticalSlider : kHorizontalSlider;
                getImageSize(static_cast<std::int32_t>(drawn.image), true, w, h, true);
                if (layer.isVertical) w *= 0.65;
                else h *= 0.65;
            } else {
                drawn.image = static_cast<std::uint32_t>(10 * point->kind);
                getImageSize(static_cast<std::int32_t>(drawn.image), true, w, h, true);
                // These factors change only the hit rectangle, not the image. A 20 pixel point
                // gives 17, an anchor 11.9 after its own factor, and an ordinary end point grows
                // from 17 to 22.1.
                w *= 0.85;
                h *= 0.85;
            }
            const bool anchor = point->kind == kAnchorKind;
            if (anchor) {
                w *= 0.7;
                h *= 0.7;
            }
            // Tested on the values without the 0..1 limit, since limited ones would pass at the
            // border. A point with lookupX 1.2 counts as out of range even though it is drawn at
            // the edge, and outside slider mode prepare dims it.
            drawn.isInRange = insidePlot(point->lookupX) && insidePlot(isGlued ? point->gluedY : point->lookupY);
            if (isSimpleXYParamMode && (k == 0 || k == order - 1)) {
                drawn.isEndPoint = true;
                w *= 1.3;
                h *= 1.3;
            }
            const double nx = std::clamp(point->x, 0.0, 1.0);
            const double ny = std::clamp(isGlued ? point->gluedY : point->y, 0.0, 1.0);
            // The width less 1 puts x = 1 on the last pixel column: with the plot at 0 and 401
            // wide, 0.5 lands on 200. The y axis is turned over, as 0 is the bottom: 0.25 in a
            // height of 200 gives 150.
            drawn.x = plotRect.x + nx * (plotRect.w - 1);
            drawn.y = plotRect.y + (1 - ny) * plotRect.h;
            if (anchor) {
                drawn.isAnchor = true;
                if (point->isFixedY) drawn.y = plotRect.y + plotRect.h - 15 * scale;
            }
            drawn.colorName = swatch->getColor(point->color);
            // A band in filter mode 0 takes colour 0 of the swatch, and isOff later keeps prepare
            // from tinting it by its position.
            if (layer.uiParamFilterMode && layout::roundToInt(layer.uiParamFilterMode->getValues(index, -1)[0]) == 0) {
                drawn.colorName = swatch->getColor(0);
                drawn.isOff = true;
            }
            drawn.pixelX = layout::roundToInt(snap128(drawn.x) + viewX);
            drawn.pixelY = layout::roundToInt(snap128(drawn.y) + viewY);
            if (isSliderMode && layer.isEditable) addSlider(li, index, layer.isVertical, drawn.x, drawn.y, drawn);
            drawn.hitX = snap128(drawn.x) - w / 2;
            drawn.hitY = snap128(drawn.y) - h / 2;
            drawn.hitWidth = w;
            drawn.hitHeight = h;
            drawnPoints.push_back(drawn);
            if (layer.isDragSegments && k + 1 < order) {
                const std::int32_t nextIndex = layer.sortOrder[k + 1];
                const CPointRecord* next = ensurePointRecord(layer, nextIndex);
                if (!next) continue;
                CSegmentRecord segment;
                const std::int32_t slot = layer.isEditable ? kSlotSegment : kSlotSegmentUnderlay;
                segment.color = colors ? colors->getColor(slot) : nullptr;
                segment.start = CPointPair{li, index};
                segment.end = CPointPair{li, nextIndex};
                const CPointRecord* ends[2] = {point, next};
                for (std::int32_t e = 0; e < 2; ++e) {
                    toWindow(plotRect.x + ends[e]->x * (plotRect.w - 1), plotRect.y + (1 - ends[e]->y) * plotRect.h,
                             segment.points[2 * e], segment.points[2 * e + 1]);
                }
                segments.push_back(segment);
            }
        }
    }
    if (CError* error = updateLabelViews()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (sliderCount != oldSliderCount) {
        if (CError* error = emitEvent(CString("slider-count-changed"), false)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    requestExportedReadoutsUpdate();
    return nullptr;
}

// Label views are created on demand and not removed here. If 5 exist and 3 points are drawn,
// labels 0 to 2 follow their points, while 3 and 4 get an empty text and are hidden.
CError* CControlSurfaceVisual::updateLabelViews() {
    if (maxPointNumberShown <= 0) return nullptr;
    const auto drawnCount = static_cast<std::int32_t>(drawnPoints.size());
    // As with hairlines: no tag, no label views.
    const CString tag = getAttrString("point-num-tag");
    while (!tag.isEmpty() && mLabelViews.count < drawnCount) {
        CView* view = nullptr;
        if (CError* error = createChild(view, tag, CString("point-num"))) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        auto* link = new CTarget<CView*>();
        link->bind(this, view->getFullName());
        link->setRequired(true);
        mLabelViews.append(link);
    }
    const CViewArea* area = getArea();
    const double viewX = area ? area->totalRect.x : 0.0, viewY = area ? area->totalRect.y : 0.0;
    for (std::int32_t i = 0; i < mLabelViews.count; ++i) {
        CView* view = mLabelViews[i]->find();
        if (!view) continue;
        const CString text =
            i < drawnCount ? getPointNumberLabel(CPointPair{drawnPoints[i].layer, drawnPoints[i].point}) : CString();
        if (text.isEmpty()) {
            if (CError* error = view->setAttrInt(CString("is-hidden"), 1, true)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
            continue;
        }
        if (CError* error = view->setAttribute(CString("title"), text, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        if (CError* error = view->setAttrInt(CString("is-hidden"), 0, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        if (CViewArea* labelArea = view->getArea()) {
            labelArea->setOuterBorderLeft(drawnPoints[i].pixelX - viewX);
            labelArea->setOuterBorderTop(drawnPoints[i].pixelY - viewY);
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- preparation

bool CControlSurfaceVisual::isSelected(std::int32_t layer, std::int32_t point) const {
    return selection && selection->selected.indexOf(CPointPair{layer, point}) >= 0;
}

// Decides whether a point is shown as chosen; the current point is in any case. Inside an open
// selection rectangle an editable layer shows its points as chosen before they are selected, other
// layers show only those already selected, and hidden or inactive layers show none. Outside the
// rectangle, or during a zoom drag, the selection alone decides.
bool CControlSurfaceVisual::isMarked(const CDrawnPointRecord& drawn) const {
    if (currentPoint == CPointPair{drawn.layer, drawn.point}) return true;
    if (isRectDragActive && !isZoomDragActive && isInSelectionArea(drawn.x, drawn.y)) {
        const CLayerRecord* layer = getLayer(drawn.layer);
        return layer && !layer->isInactive && !layer->isPointsHidden &&
               (layer->isEditable || isSelected(drawn.layer, drawn.point));
    }
    return isSelected(drawn.layer, drawn.point);
}

void CControlSurfaceVisual::runPendingWork() {
    if (isVisualsDirty) {
        // The flags here are cleared before their work, so a request raised during that work
        // survives to the next frame.
        isVisualsDirty = false;
        // The frame draws what there is; the log keeps the reason.
        if (CError* error = updateVisuals()) CError::printAndDestroy(error);
    }
    if (isPopupOpened) {
        isPopupOpened = false;
        isCurrentGraphPointDirty = false;
    }
    if (isCurrentGraphPointDirty) {
        isCurrentGraphPointDirty = false;
        if (CError* error = updateCurrentGraphPoint(false)) CError::printAndDestroy(error);
    }
    switchSelectionRecord();
    if (selection && !pendingPoint.isNone()) selection->commitPendingBand();
    if (CError* error = updateSpectrumDelta()) CError::printAndDestroy(error);
}

// Hands out the next pooled item with its common fields reset. Positions, colour group and curve
// keep their old values, and the caller fills those it uses. Items are held by pointer, so an
// address inside one stays good when the list grows.
CControlSurfaceVisual::CDrawItem& CControlSurfaceVisual::nextItem(std::int32_t kind) {
    if (mDrawCount == mDrawItems.count) mDrawItems.append(new CDrawItem());
    CDrawItem& item = *mDrawItems[mDrawCount++];
    item.kind = kind;
    item.image = -1;
    item.opacity = 1.0;
    item.subArea = 1;
    item.tileH = false;
    item.tileV = false;
    item.color = nullptr;
    item.layers.layers.clear();
    return item;
}

// The name is kept for the items and also set on the surface's colour set, where it outlasts the
// call. Call this before addImage, which gathers the image's layers at once.
void CControlSurfaceVisual::setColorGroup(const CString& name) {
    mColorGroup = name;
    if (CViewColorSet* colors = getColorSet()) colors->setColorName(name);
}

void CControlSurfaceVisual::addImage(std::int32_t image, std::int32_t x, std::int32_t y, std::int32_t subArea,
                                     bool tileH, bool tileV, bool centred, const CColor* firstLayerColor,
                                     double opacity) {
    CDrawItem& item = nextItem(CDrawItem::kImage);
    item.image = image;
    item.colorGroup = mColorGroup;
    item.opacity = opacity;
    item.x = x;
    item.y = y;
    item.subArea = subArea;
    item.tileH = tileH;
    item.tileV = tileV;
    item.color = firstLayerColor;
    getImageLayers(item.layers, image, true, false, firstLayerColor, opacity);
    // The generated sets put an image's corner at its origin: centre it on
    // the position, except along the direction it repeats in.
    item.cornerX = centred && !tileH ? x - layout::roundToInt(item.layers.width / 2.0) : x;
    // A centred 20 pixel image at 100 starts at 90; if it repeats in that direction it keeps 100
    // as its origin.
    item.cornerY = centred && !tileV ? y - layout::roundToInt(item.layers.height / 2.0) : y;
}

void CControlSurfaceVisual::addFill(std::int32_t subArea, const CColor* color) {
    CDrawItem& item = nextItem(CDrawItem::kFill);
    item.subArea = subArea;
    item.color = color;
}

void CControlSurfaceVisual::addCurve(const double points[4], const CColor* color, double brushSize) {
    CDrawItem& item = nextItem(CDrawItem::kCurve);
    std::copy(points, points + 4, item.points);
    item.color = color;
    item.curve = CCurveDrawInfo{};
    // Refers to the item's own copy, not to the caller's array: the horizon line in prepare passes
    // a local one that is gone before render runs.
    item.curve.points = item.points;
    item.curve.pointCount = 2;
    item.curve.color = color;
    item.curve.rampEntry = 255;
    item.curve.opacity = 1.0;
    item.curve.brush = CBrush::getCached(brushSize);
    selectCurveRenderer(item.curve, false, false, false, false, 0.0, 0.0, 0.0);
}

// Builds the frame's draw list, back to front, and answers whether there is anything to draw.
// Pending work runs first because it may rebuild the lists tested and read below.
bool CControlSurfaceVisual::prepare() {
    runPendingWork();
    const bool sweeping = sweep.tempPoints.count() > 0;
    if (isSimpleXYParamMode && sweeping) return false;
    if (!isSliderMode && !isRectDragActive && segments.empty() && !isSimpleXYParamMode && drawnPoints.empty() &&
        !isCrosshairShown) {
        return false;
    }
    mDrawCount = 0;
    CViewColorSet* colors = getColorSet();
    const CString startGroup = colors ? colors->colorName : CString();
    const CViewArea* area = getArea();
    const double scale = windowScale();
    const double viewX = area ? area->totalRect.x : 0.0, viewWidth = area ? area->totalRect.w : 0.0;
    // While points are dragged with band hiding on, only marked points are drawn, and the later
    // pass that adds the marks is skipped.
    const bool hiddenDrag = isBandHidingEnabled && dragInfo.isDragging && !isRectDragActive;
    const CColor* modifier = colors ? colors->getColor(kSlotBandsModifier) : nullptr;
    const bool colorized = isColorizedBands && viewWidth > 0.0;

    if (isSliderMode) {
        setColorGroup(CString("CSSliderBarPit"));
        for (std::int32_t i = 0; i < sliderCount; ++i) {
            const CSliderRecord& s = sliders[i];
            const bool vertical = s.baseImage == kVerticalSlider;
            addImage(s.baseImage + 2, s.startX, s.startY, 1, false, false, true, nullptr, 1.0);
            // The body is one short piece in the generated sets: repeated along the track.
            addImage(s.baseImage + 3, s.startX, s.startY, s.bodySubArea, !vertical, vertical, true, nullptr, 1.0);
            addImage(s.baseImage + 4, s.endX, s.endY, 1, false, false, true, nullptr, 1.0);
        }
    } else {
        if (isCrosshairShown && !isPanActive) {
            const CColor* line = colors ? colors->getColor(kSlotCrosshair) : nullptr;
            addFill(crosshairHSubArea, line);
            addFill(crosshairVSubArea, line);
        }
        if (isDrawSegments) {
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(segments.size()); ++i) {
                const bool hovered = i == hoveredSegment && !isPointOrderChanged;
                addCurve(segments[i].points, segments[i].color,
                         (hovered ? brushSizeHoveredSegment : brushSizeSegment) * scale);
            }
            const CLayerRecord* current = getLayer(currentLayer);
            // With no segments to show, a simple-xy surface whose parameter has a bridge gets a
            // flat line at half height: y 100 in a plot that starts at 0 and is 200 high.
            if (isSimpleXYParamMode && segments.empty() && current && current->uiParamXY &&
                current->uiParamXY->getBridge()) {
                double horizon[4];
                toWindow(plotRect.x, plotRect.y + plotRect.h / 2, horizon[0], horizon[1]);
                toWindow(plotRect.x + plotRect.w, plotRect.y + plotRect.h / 2, horizon[2], horizon[3]);
                addCurve(horizon, colors ? colors->getColor(kSlotSegment) : nullptr, brushSizeHorizonSegment * scale);
            }
        }
    }

    for (std::int32_t i = 0; i < static_cast<std::int32_t>(drawnPoints.size()); ++i) {
        const CDrawnPointRecord& drawn = drawnPoints[i];
        const CPointPair pair{drawn.layer, drawn.point};
        const CLayerRecord* layer = getLayer(drawn.layer);
        if (!layer || pair == sweep.currentTempPoint || layer->isFreeformDrawing || layer->isPointsHidden) continue;
        const bool marked = isMarked(drawn);
        if (hiddenDrag && !marked) continue;
        // Line areas are indexed like drawnPoints and moved on each use, so new ones are made only
        // when a higher index is reached. The line is 1 pixel wide and as high as the view.
        if (drawn.isAnchor) {
            while (mAnchorLineAreas.count <= i) mAnchorLineAreas.append(addSubArea());
            setSubArea(mAnchorLineAreas[i], CViewRect{drawn.x, 0.0, 1.0, area ? area->totalRect.h : 0.0});
            addFill(mAnchorLineAreas[i], colors ? colors->getColor(kSlotAnchorLine) : nullptr);
        }
        const bool hovered = (isFreehandActive && layer->isEditable && !layer->isInactive && !layer->isPointsHidden) ||
                             draggedPoints.indexOf(pair) >= 0;
        CString group = drawn.colorName;
        if (hovered) group += "_Hover";
        setColorGroup(group);
        auto image = static_cast<std::int32_t>(drawn.image);
        if (isSliderMode) {
            if (isSelected(drawn.layer, drawn.point)) {
                image += 1;
            } else if (!isShadowHidden) {
                setColorGroup(CString("Shadow"));
                addImage(image + 5, drawn.pixelX, drawn.pixelY, 1, false, false, true, nullptr, 1.0);
                setColorGroup(group);
            }
        } else if (isBandHidingEnabled && marked) {
            // An ordinary point has image 0, so it becomes 300 when marked under band hiding and
            // 400 as an end point without it. An anchor has image 30 and is left alone.
            if (image < 10) image += 300;
        } else if (drawn.isEndPoint && image < 10) {
            image += 400;
        }
        double opacity = layer->isInactive ? 0.25 : 1.0;
        if (!isSliderMode && !drawn.isInRange) opacity *= 0.5;
        const CColor* tint = nullptr;
        if (isColorizedBands && viewWidth > 0.0 && !drawn.isOff) {
            const auto count = static_cast<std::int32_t>(drawnPoints.size());
            // The count is the same for the whole loop, so a resize can only happen at the first
            // tinted point, before a pointer into these states is handed to an item. Each point
            // needs its own state because its item keeps that pointer.
            if (colorStates.count != count) CGraph::resizeColorStates(colorStates, count);
            double rgb[3];
            hueToRgb((drawn.pixelX - viewX) / viewWidth, rgb);
            colorizeColor(*colorStates[i], rgb, modifier, true);
            tint = &colorStates[i]->color;
        }
        addImage(image, drawn.pixelX, drawn.pixelY, 1, false, false, true, tint, opacity);
    }

    // A marker at 0, 0 stands for none. While the left button is held it shows only if adding on
    // drag is armed. It is placed with the same mapping as the drawn points.
    if (isSnapAddBand && (snapMarker[0] != 0.0 || snapMarker[1] != 0.0) && (!isLeftButtonDown || isAddOnDragArmed)) {
        setColorGroup(CString("CSPoint"));
        double wx = 0.0, wy = 0.0;
        toWindow(plotRect.x + snapMarker[0] * (plotRect.w - 1), plotRect.y + (1 - snapMarker[1]) * plotRect.h, wx, wy);
        const CColor* tint = nullptr;
        if (colorized) {
            double rgb[3];
            hueToRgb(snapMarker[0], rgb);
            colorizeColor(snapMarkerColorState, rgb, modifier, true);
            tint = &snapMarkerColorState.color;
        }
        addImage(0, layout::roundToInt(wx), layout::roundToInt(wy), 1, false, false, true, tint, 0.5);
    }

    if (!isSliderMode) {
        setColorGroup(CString("CSSelectLine"));
        // A second pass, so that marks lie over all point images and not just over their own.
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(drawnPoints.size()) && !hiddenDrag; ++i) {
            const CDrawnPointRecord& drawn = drawnPoints[i];
            const CPointPair pair{drawn.layer, drawn.point};
            const CLayerRecord* layer = getLayer(drawn.layer);
            if (!layer || pair == sweep.currentTempPoint || layer->isFreeformDrawing || !isMarked(drawn)) continue;
            const auto image = static_cast<std::int32_t>(drawn.image);
            // A marked point with image 0 gets mark 10 at half opacity, the current one 20 at
            // full. An anchor with image 30 gets 40, or 70 when current. Band hiding turns 10 and
            // 20 into 310 and 320, and without it end points get 410 and 420; anchor marks lie
            // outside 10 to 29 and stay.
            std::int32_t mark = image + 10;
            double opacity = 0.5;
            if (pair == currentPoint) {
                mark = image < 10 ? image + 20 : image + 10;
                if (mark >= 40 && mark <= 49) mark += 30;
                opacity = 1.0;
            }
            if (isBandHidingEnabled) {
                if (mark >= 10 && mark <= 29) mark += 300;
            } else if (drawn.isEndPoint && mark >= 10 && mark <= 29) {
                mark += 400;
            }
            addImage(mark, drawn.pixelX, drawn.pixelY, 1, false, false, true, nullptr, opacity);
        }
        if (isRectDragActive) {
            addFill(selectionSubArea, colors ? colors->getColor(kSlotSelectBG) : nullptr);
            addImage(50, bandEdgeTop[0], bandEdgeTop[1], selectionSubArea, true, false, false, nullptr, 1.0);
            addImage(50, bandEdgeBottom[0], bandEdgeBottom[1], selectionSubArea, true, false, false, nullptr, 1.0);
            addImage(60, bandEdgeLeft[0], bandEdgeLeft[1], selectionSubArea, false, true, false, nullptr, 1.0);
            addImage(60, bandEdgeRight[0], bandEdgeRight[1], selectionSubArea, false, true, false, nullptr, 1.0);
        }
    }
    setColorGroup(startGroup);
    return true;
}

// ---------------------------------------------------------------- rendering

void CControlSurfaceVisual::render(CRenderJob* job) {
    // Only the first mDrawCount items belong to the list built last; the pool may hold more from a
    // busier frame. Positions, layers and colours were settled in prepare, so that has to run
    // first.
    for (std::int32_t i = 0; i < mDrawCount; ++i) {
        const CDrawItem& item = *mDrawItems[i];
        switch (item.kind) {
            case CDrawItem::kImage:
                drawImageLayers(job, item.layers, item.cornerX, item.cornerY, item.subArea, item.tileH, item.tileV);
                break;
            case CDrawItem::kFill:
                fillSubArea(job, item.subArea, item.color, 255);
                break;
            case CDrawItem::kCurve:
                drawCurve(job, item.curve);
                break;
            default:
                break;
        }
    }
}

}  // namespace qor
