#pragma once
// "ui:control-surface-layer": one set of control points of a control
// surface. Registers itself with its parent surface, builds its points from
// "point-count" or its "ui:cs-point" children, copies its settings into the
// surface's layer record and hands its UI parameters' changes on. A child
// of the surface; UI thread only.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/Controls/CControlSurfaceStructs.h"

namespace qor {

class CControlSurface;
class CUIParam;

class CControlSurfaceLayer : public CObject, public CUIParamUpdateHandler {
public:
    using CPointRecord = CControlSurfaceStructs::CPointRecord;
    using CLayerRecord = CControlSurfaceStructs::CLayerRecord;

    CControlSurfaceLayer() = default;
    ~CControlSurfaceLayer() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

    [[nodiscard]] virtual CError* attrBasePointNum(CAttrValue& value);
    [[nodiscard]] virtual CError* attrColor(CAttrValue& value);
    [[nodiscard]] virtual CError* attrColorSwatch(CAttrValue& value);
    [[nodiscard]] virtual CError* attrFreeformDrawingDistanceThreshold(CAttrValue& value);
    [[nodiscard]] virtual CError* attrFreeformDrawingPointCount(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsBalanced(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsDragSegments(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsEditable(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsFixedX(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsFixedY(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsSorted(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsVertical(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsHidden(CAttrValue& value);
    [[nodiscard]] virtual CError* attrLinkedLayer(CAttrValue& value);
    [[nodiscard]] virtual CError* attrKind(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMinDistance(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMinMaxX(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMinMaxY(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMinMaxYAlt(CAttrValue& value);

    // The points "point-count" or the "ui:cs-point" children describe,
    // appended to `out` (owned by the caller from then on).
    void buildPointList(CPoolList<CPointRecord*>& out);
    // Builds the points and hands them to the surface.
    [[nodiscard]] CError* rebuildPoints();

    CPointRecord pointTemplate;
    CControlSurface* surface = nullptr;
    std::int32_t layerIndex = -1;
    bool isBalanced = false;
    bool isVertical = false;
    CUIParam* countParam = nullptr;

private:
    // The surface's record of this layer; null before a successful init.
    CLayerRecord* record() const;
    [[nodiscard]] CError* located(CError* error);
    [[nodiscard]] CError* bindMinMax(const char* attrName, CTarget<CMinMax*>& link, bool listen, bool required);
};

}  // namespace qor
