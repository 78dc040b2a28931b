#pragma once
// Layers of a curve editor made straight from point records, for the tests
// that only check drawing (no layer object, no parameters behind them).
#include <cstdint>
#include <vector>

#include "Core/CString.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qor::test {

struct SurfacePoint {
    double x = 0.0;  // view-normalised
    double y = 0.0;
    std::int32_t kind = 0;   // 3: anchor
    std::int32_t color = 1;  // swatch index
};

// Appends a layer record with these points in this order; returns its index.
inline std::int32_t addDrawnLayer(CControlSurfaceBase& surface, const std::vector<SurfacePoint>& points,
                                  bool vertical = false, bool editable = true) {
    const std::int32_t index = surface.addLayerRecord(CString("layer"));
    CControlSurfaceStructs::CLayerRecord* layer = surface.getLayer(index);
    layer->isEditable = editable;
    layer->isVertical = vertical;
    layer->pointCount = static_cast<std::int32_t>(points.size());
    for (const SurfacePoint& given : points) {
        auto* p = new CControlSurfaceStructs::CPointRecord(layer->pointTemplate);
        p->x = p->lookupX = given.x;
        p->y = p->lookupY = given.y;
        p->kind = given.kind;
        p->color = given.color;
        layer->sortOrder.append(layer->points.count);
        layer->points.append(p);
    }
    return index;
}

}  // namespace qor::test
