/*
 * Turns one layer's attributes, child points and UI parameters into a record that the parent
 * surface holds. init finds the surface and obtains the layer index, and from then on record()
 * leads to the record. Handlers that alter the point template or the balance rebuild the whole
 * point list, while the others pass their setting on to the record or the surface. Parameters are
 * sorted into the record's slots by name as they register, and their later changes go on to the
 * surface, after a rebuild if the point count changed.
 */
#include "UI/Controls/CControlSurfaceLayer.h"

#include "Core/CAttrValue.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "UI/CColorSwatch.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurface.h"

namespace qor {

namespace {

constexpr const char* kPointTag = "ui:cs-point";

// "point-count" as a count: a double from a parameter rounds half away from zero.
std::int32_t readCount(CObject& object, const char* name) {
    // The stored type shows where the count came from: onUIParamChanged writes "point-count" as a
    // double, so 4.6 from a parameter becomes 5 points. A missing attribute gives 0, which makes
    // buildPointList count the child points instead.
    CAttrValue* value = object.attributes().find(name);
    if (!value) return 0;
    if (value->getType() == CAttrValue::kDouble) return CUIParam::roundedInt(value->getDouble(0.0));
    return value->getInt(0);
}

}  // namespace

// Clears the record's parameter slots. A layer whose init never reached its surface has no record
// and nothing to clear.
CControlSurfaceLayer::~CControlSurfaceLayer() {
    // The parameters went with this layer's children; the record outlives
    // them and must not keep their addresses.
    if (CLayerRecord* layer = record()) {
        // These are the same slots that onUIParamRegistered can fill. A role added to its table
        // needs its slot here too, or the record would keep the address of a destroyed parameter.
        CUIParam** slots[] = {&layer->uiParamCount, &layer->uiParamXY, &layer->uiParamX,
                              &layer->uiParamY, &layer->uiParamBW, &layer->uiParamDyn,
                              &layer->uiParamFilterMode, &layer->uiParamPrevFilterMode, &layer->uiParamSel,
                              &layer->uiParamHover, &layer->uiParamReset, &layer->uiParamFreeformDrawing,
                              &layer->uiParamHidePoints};
        for (CUIParam** slot : slots) *slot = nullptr;
    }
}

CObject* CControlSurfaceLayer::create() { return new CControlSurfaceLayer(); }

// Maps attribute names to handler methods, after the base class has entered its own. "point-count"
// and "filter-mode-value-list" get no handler here, because buildPointList and init read them when
// they need them.
void CControlSurfaceLayer::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "base-point-num", CControlSurfaceLayer, attrBasePointNum);
    QOR_ATTR_HANDLER(table, "color", CControlSurfaceLayer, attrColor);
    QOR_ATTR_HANDLER(table, "color-swatch", CControlSurfaceLayer, attrColorSwatch);
    QOR_ATTR_HANDLER(table, "freeform-drawing-distance-threshold", CControlSurfaceLayer,
                     attrFreeformDrawingDistanceThreshold);
    QOR_ATTR_HANDLER(table, "freeform-drawing-point-count", CControlSurfaceLayer, attrFreeformDrawingPointCount);
    QOR_ATTR_HANDLER(table, "is-balanced", CControlSurfaceLayer, attrIsBalanced);
    QOR_ATTR_HANDLER(table, "is-drag-segments", CControlSurfaceLayer, attrIsDragSegments);
    QOR_ATTR_HANDLER(table, "is-editable", CControlSurfaceLayer, attrIsEditable);
    QOR_ATTR_HANDLER(table, "is-fixed-x", CControlSurfaceLayer, attrIsFixedX);
    QOR_ATTR_HANDLER(table, "is-fixed-y", CControlSurfaceLayer, attrIsFixedY);
    QOR_ATTR_HANDLER(table, "is-sorted", CControlSurfaceLayer, attrIsSorted);
    QOR_ATTR_HANDLER(table, "is-vertical", CControlSurfaceLayer, attrIsVertical);
    QOR_ATTR_HANDLER(table, "is-hidden", CControlSurfaceLayer, attrIsHidden);
    QOR_ATTR_HANDLER(table, "linked-layer", CControlSurfaceLayer, attrLinkedLayer);
    QOR_ATTR_HANDLER(table, "kind", CControlSurfaceLayer, attrKind);
    QOR_ATTR_HANDLER(table, "min-distance", CControlSurfaceLayer, attrMinDistance);
    QOR_ATTR_HANDLER(table, "min-max-x", CControlSurfaceLayer, attrMinMaxX);
    QOR_ATTR_HANDLER(table, "min-max-y", CControlSurfaceLayer, attrMinMaxY);
    QOR_ATTR_HANDLER(table, "min-max-y-alt", CControlSurfaceLayer, attrMinMaxYAlt);
}

// Adds this layer's full name to an error on its way up, so that the report tells which layer
// failed.
CError* CControlSurfaceLayer::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

// Looks the record up by index on each call instead of keeping its address. Callers must expect
// null, since attributes and parameters can arrive while there is no surface.
CControlSurfaceLayer::CLayerRecord* CControlSurfaceLayer::record() const {
    return surface ? surface->getLayer(layerIndex) : nullptr;
}

// Links the layer to its parent surface. The surface pointer and the index must both be set before
// record() is used, so the filter mode path, resolved from this layer to a full name, is stored
// last.
CError* CControlSurfaceLayer::init() {
    if (CError* error = CObject::init()) return located(error);
    CControlSurface* parent = nullptr;
    if (CError* error = findObjectChecked("^", parent)) return located(error);
    surface = parent;
    layerIndex = surface->addLayerRecord(getShortName());
    record()->filterModeListPath = makeFullName(getAttrString("filter-mode-value-list"));
    return nullptr;
}

// Builds the first point list only after the base class has set up the children, because the
// "ui:cs-point" children may be what defines the points.
CError* CControlSurfaceLayer::initChilds() {
    if (CError* error = CObject::initChilds()) return located(error);
    if (CError* error = rebuildPoints()) return located(error);
    return nullptr;
}

// ---- points ----

void CControlSurfaceLayer::buildPointList(CPoolList<CPointRecord*>& out) {
    // A count other than 0 wins and the child points are ignored. With 0 the number of tagged
    // children is used, and a negative count yields no points at all.
    const std::int32_t pointCount = readCount(*this, "point-count");
    std::int32_t n = pointCount;
    if (pointCount == 0) {
        n = 0;
        for (std::int32_t i = 0; i < getChildCount(); ++i) {
            if (getChild(i)->getTag() == kPointTag) ++n;
        }
    }
    if (n <= 0) return;
    // Spreads the points evenly over 0..1 with both ends included: 5 points get a step of 0.25 and
    // lie at 0, 0.25, 0.5, 0.75 and 1. A single point sits in the middle at 0.5, and the test for
    // n >= 2 avoids a division by zero.
    const double step = n >= 2 ? 1.0 / (n - 1) : 0.0;
    double position = n < 2 ? 0.5 : 0.0;

    // Each point starts as a copy of the layer's template, so attributes set on the layer act as
    // defaults for its points.
    auto make = [this]() {
        auto* point = new CPointRecord();
        point->labelBase = pointTemplate.labelBase;
        point->color = pointTemplate.color;
        point->kind = pointTemplate.kind;
        point->isFixedX = pointTemplate.isFixedX;
        point->isFixedY = pointTemplate.isFixedY;
        return point;
    };

    if (pointCount != 0) {
        for (std::int32_t i = 0; i < n; ++i, position += step) {
            CPointRecord* point = make();
            // Only a balanced layer spreads its points, along x when vertical and along y
            // otherwise. The other coordinate is 0, and without balance both are.
            const double spread = isBalanced ? position : 0.0;
            point->x = isVertical ? spread : 0.0;
            point->y = isVertical ? 0.0 : spread;
            point->lookupX = point->x;
            point->lookupY = point->y;
            out.append(point);
        }
        return;
    }
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        if (child->getTag() != kPointTag) continue;
        CPointRecord* point = make();
        // Child points get this fixed label base, not the one that "base-point-num" put into the
        // template.
        point->labelBase = 49;
        const std::int32_t color = child->getAttrInt("color");
        // A colour of -1 counts as no colour of its own, so the point takes the layer's.
        point->color = color == -1 ? pointTemplate.color : color;
        // The attribute text is tested first so that an explicit false on the child can override a
        // true in the template. Reading the bool alone could not tell false from not given.
        if (!child->getAttrString("is-fixed-x").isEmpty()) point->isFixedX = child->getAttrBool("is-fixed-x");
        if (!child->getAttrString("is-fixed-y").isEmpty()) point->isFixedY = child->getAttrBool("is-fixed-y");
        const CString& kind = child->getAttrString("kind");
        if (kind == "anchor") {
            point->kind = CControlSurfaceStructs::kAnchorKind;
        } else if (kind == "point") {
            point->kind = CControlSurfaceStructs::kPointKind;
        }
        const bool spreadX = isVertical && isBalanced;
        const bool spreadY = !isVertical && isBalanced;
        // A coordinate given on the child wins over the spread position.
        point->x = !child->getAttrString("x").isEmpty() ? child->getAttrDouble("x") : (spreadX ? position : 0.0);
        point->y = !child->getAttrString("y").isEmpty() ? child->getAttrDouble("y") : (spreadY ? position : 0.0);
        point->lookupX = point->x;
        point->lookupY = point->y;
        out.append(point);
        // The position advances for children with their own coordinates as well. With three
        // balanced children, the third therefore lands at 1.0 even if the second one places
        // itself.
        position += step;
    }
}

// Builds the points anew from the template and the attributes, then replaces the surface's records
// for this layer. Without a record it does nothing and reports success; initChilds builds the list
// once the layer is linked.
CError* CControlSurfaceLayer::rebuildPoints() {
    CLayerRecord* layer = record();
    if (!layer) return nullptr;
    CPoolList<CPointRecord*> points;
    buildPointList(points);
    layer->pointTemplate = pointTemplate;
    // The surface is brought to the new count before the records are replaced, so that both have
    // the same length. On failure the old records are not replaced, and the new points must be
    // freed here.
    if (CError* error = surface->setPointCount(layerIndex, points.count)) {
        for (CPointRecord* point : points) delete point;
        return located(error);
    }
    surface->replacePointRecords(layerIndex, points);
    // The list owns its points up to the end of this function and frees them here, so the surface
    // must not hold on to their addresses after replacePointRecords.
    for (CPointRecord* point : points) delete point;
    return nullptr;
}

// ---- parameters ----

void CControlSurfaceLayer::onUIParamRegistered(CUIParam* param) {
    CLayerRecord* layer = record();
    if (!layer || !param) return;
    struct CRole {
        const char* name;
        CUIParam* CLayerRecord::*slot;
    };
    // Pairs each parameter name with the record member that keeps it. The names are compared in
    // full with the parameter's short name, and a parameter that matches none is ignored.
    static constexpr CRole kRoles[] = {
        {"ui-param-xy", &CLayerRecord::uiParamXY},
        {"ui-param-x", &CLayerRecord::uiParamX},
        {"ui-param-y", &CLayerRecord::uiParamY},
        {"ui-param-bw", &CLayerRecord::uiParamBW},
        {"ui-param-dyn", &CLayerRecord::uiParamDyn},
        {"ui-param-filter-mode", &CLayerRecord::uiParamFilterMode},
        {"ui-param-prev-filter-mode", &CLayerRecord::uiParamPrevFilterMode},
        {"ui-param-count", &CLayerRecord::uiParamCount},
        {"ui-param-sel", &CLayerRecord::uiParamSel},
        {"ui-param-hover", &CLayerRecord::uiParamHover},
        {"ui-param-reset", &CLayerRecord::uiParamReset},
        {"ui-param-freeform-drawing", &CLayerRecord::uiParamFreeformDrawing},
        {"ui-param-hide-points", &CLayerRecord::uiParamHidePoints},
    };
    const CString name = param->getShortName();
    for (const CRole& role : kRoles) {
        if (name != role.name) continue;
        layer->*role.slot = param;
        // The count parameter is also kept in the layer itself, since onUIParamChanged must
        // recognise it to rebuild the points.
        if (role.slot == &CLayerRecord::uiParamCount) countParam = param;
        return;
    }
}

// Has the surface work out the layer's active state again, whichever parameter was activated.
// Deactivation, in contrast, marks the layer inactive directly.
void CControlSurfaceLayer::onUIParamActivated(CUIParam* /*param*/) {
    if (record()) surface->updateLayerActive(layerIndex);
}

void CControlSurfaceLayer::onUIParamDeactivated(CUIParam* /*param*/) {
    if (record()) surface->markLayerInactive(layerIndex);
}

// Hands a parameter change on to the surface. For the count parameter the points are rebuilt
// first, so that the surface applies the change to a list that already has the new length.
CError* CControlSurfaceLayer::onUIParamChanged(CUIParam* param, std::int32_t firstElement, std::int32_t elementCount) {
    if (!record()) return nullptr;
    if (param && param == countParam) {
        const double count = param->getValues(0)[0];
        if (CError* error = setAttrDouble("point-count", count, true)) return located(error);
        if (CError* error = rebuildPoints()) return located(error);
    }
    if (CError* error = surface->applyParamChange(layerIndex, param, firstElement, elementCount)) {
        return located(error);
    }
    return nullptr;
}

// ---- attributes ----

CError* CControlSurfaceLayer::attrBasePointNum(CAttrValue& value) {
    // Only the first character counts, so "12" has the same effect as "1". An empty text keeps the
    // present label base, and an unchanged one saves the rebuild.
    const CString& text = value.getString();
    if (text.isEmpty() || text[0] == pointTemplate.labelBase) return nullptr;
    pointTemplate.labelBase = text[0];
    return rebuildPoints();
}

CError* CControlSurfaceLayer::attrColor(CAttrValue& value) {
    const std::int32_t color = value.getInt(0);
    // Rebuilding replaces all point records of the layer, so setting the same colour again is
    // stopped here.
    if (color == pointTemplate.color) return nullptr;
    pointTemplate.color = color;
    return rebuildPoints();
}

CError* CControlSurfaceLayer::attrColorSwatch(CAttrValue& /*value*/) {
    CColorSwatch* swatch = nullptr;
    // The attribute is read again by name to find the swatch object, which is why the passed value
    // is unused. A failed lookup is reported even when there is no record yet.
    if (CError* error = findObjectByAttr("color-swatch", swatch, false)) return located(error);
    if (!record()) return nullptr;
    if (CError* error = surface->setLayerColorSwatch(layerIndex, swatch)) return located(error);
    return nullptr;
}

CError* CControlSurfaceLayer::attrFreeformDrawingDistanceThreshold(CAttrValue& value) {
    if (record()) surface->setFreeformDistanceThreshold(layerIndex, value.getDouble(0.0));
    return nullptr;
}

CError* CControlSurfaceLayer::attrFreeformDrawingPointCount(CAttrValue& value) {
    if (record()) surface->setFreeformPointCount(layerIndex, value.getInt(0));
    return nullptr;
}

// Balance decides whether points are spread out or start at 0, so a change has to lay them out
// again.
CError* CControlSurfaceLayer::attrIsBalanced(CAttrValue& value) {
    const bool on = value.getBool(false);
    if (on == isBalanced) return nullptr;
    isBalanced = on;
    return rebuildPoints();
}

CError* CControlSurfaceLayer::attrIsDragSegments(CAttrValue& value) {
    if (record()) surface->setLayerDragSegments(layerIndex, value.getBool(false));
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsEditable(CAttrValue& value) {
    if (record()) surface->setLayerEditable(layerIndex, value.getBool(false));
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsFixedX(CAttrValue& value) {
    const bool on = value.getBool(false);
    if (on == pointTemplate.isFixedX) return nullptr;
    pointTemplate.isFixedX = on;
    return rebuildPoints();
}

CError* CControlSurfaceLayer::attrIsFixedY(CAttrValue& value) {
    const bool on = value.getBool(false);
    if (on == pointTemplate.isFixedY) return nullptr;
    pointTemplate.isFixedY = on;
    return rebuildPoints();
}

CError* CControlSurfaceLayer::attrIsSorted(CAttrValue& value) {
    if (record()) surface->setLayerSorted(layerIndex, value.getBool(false));
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsVertical(CAttrValue& value) {
    // The flag is kept in the layer even without a record, because buildPointList reads it to
    // choose the axis along which points are spread.
    isVertical = value.getBool(false);
    if (record()) surface->setLayerVertical(layerIndex, isVertical);
    return nullptr;
}

CError* CControlSurfaceLayer::attrIsHidden(CAttrValue& value) {
    // A value that is no bool leaves the layer visible.
    if (record()) surface->setLayerVisible(layerIndex, !value.getBool(false));
    return nullptr;
}

CError* CControlSurfaceLayer::attrLinkedLayer(CAttrValue& value) {
    // Only the name is stored, and the other layer is not looked up here. It therefore need not
    // exist yet.
    if (CLayerRecord* layer = record()) layer->linkedLayerName = value.getString();
    return nullptr;
}

CError* CControlSurfaceLayer::attrKind(CAttrValue& value) {
    const CString& text = value.getString();
    // Starting from the present kind means that a text other than "anchor" or "point" changes
    // nothing and causes no rebuild.
    std::int32_t kind = pointTemplate.kind;
    if (text == "anchor") {
        kind = CControlSurfaceStructs::kAnchorKind;
    } else if (text == "point") {
        kind = CControlSurfaceStructs::kPointKind;
    }
    if (kind == pointTemplate.kind) return nullptr;
    pointTemplate.kind = kind;
    return rebuildPoints();
}

CError* CControlSurfaceLayer::attrMinDistance(CAttrValue& value) {
    if (CLayerRecord* layer = record()) layer->minDistance = value.getDouble(0.0);
    return nullptr;
}

// Points one of the record's links at the range object that the attribute names. If the lookup
// gives no object without an error, the link is bound to the empty path. The link's owner is the
// surface, not this layer.
CError* CControlSurfaceLayer::bindMinMax(const char* attrName, CTarget<CMinMax*>& link, bool listen, bool required) {
    CMinMax* range = nullptr;
    if (CError* error = findObjectByAttr(attrName, range, false)) return located(error);
    link.bind(surface, range ? range->getFullName() : CString::empty);
    if (required) link.setRequired(true);
    if (listen) link.listen("min-max-update", "min-max-update");
    return nullptr;
}

CError* CControlSurfaceLayer::attrMinMaxX(CAttrValue& /*value*/) {
    CLayerRecord* layer = record();
    return layer ? bindMinMax("min-max-x", layer->minMaxX, true, false) : nullptr;
}

CError* CControlSurfaceLayer::attrMinMaxY(CAttrValue& /*value*/) {
    CLayerRecord* layer = record();
    return layer ? bindMinMax("min-max-y", layer->minMaxY, true, false) : nullptr;
}

// Unlike the x and y ranges, the alternative one is marked as required and does not listen for
// range updates.
CError* CControlSurfaceLayer::attrMinMaxYAlt(CAttrValue& /*value*/) {
    CLayerRecord* layer = record();
    return layer ? bindMinMax("min-max-y-alt", layer->minMaxYAlt, false, true) : nullptr;
}

}  // namespace qor
