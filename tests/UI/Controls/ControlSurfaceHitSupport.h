#pragma once
// Hand-placed drawn points and segments for the curve editor's hit and
// selection tests, so a case shows exactly the geometry it is about
// without going through a layout pass.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurfaceBase.h"

namespace qor {

inline void PrintTo(const CControlSurfaceStructs::CPointPair& pair, std::ostream* os) {
    *os << "(" << pair.layer << ", " << pair.point << ")";
}

namespace test {

using Pairs = std::vector<CControlSurfaceStructs::CPointPair>;

inline Pairs pairsOf(const CPoolList<CControlSurfaceStructs::CPointPair>& list) {
    return Pairs(list.begin(), list.end());
}

// A drawn point centred on (x, y) in view pixels with a square hit box.
inline void drawPoint(CControlSurfaceBase& surface, std::int32_t layer, std::int32_t point, double x, double y,
                      double box = 10.0) {
    CControlSurfaceStructs::CDrawnPointRecord drawn;
    drawn.x = x;
    drawn.y = y;
    drawn.pixelX = static_cast<std::int32_t>(std::lround(x));
    drawn.pixelY = static_cast<std::int32_t>(std::lround(y));
    drawn.layer = layer;
    drawn.point = point;
    drawn.hitX = x - box / 2;
    drawn.hitY = y - box / 2;
    drawn.hitWidth = box;
    drawn.hitHeight = box;
    surface.drawnPoints.push_back(drawn);
}

// A segment between two points; its ends are given in view pixels and
// stored, as the geometry pass stores them, in window pixels.
inline void drawSegment(CControlSurfaceBase& surface, CControlSurfaceStructs::CPointPair start,
                        CControlSurfaceStructs::CPointPair end, double x0, double y0, double x1, double y1) {
    const CViewArea* area = surface.getArea();
    const double left = area ? area->totalRect.x : 0.0;
    const double top = area ? area->totalRect.y : 0.0;
    CControlSurfaceStructs::CSegmentRecord segment;
    segment.start = start;
    segment.end = end;
    segment.points[0] = x0 + left;
    segment.points[1] = y0 + top;
    segment.points[2] = x1 + left;
    segment.points[3] = y1 + top;
    surface.segments.push_back(segment);
}

inline void clearDrawn(CControlSurfaceBase& surface) {
    surface.drawnPoints.clear();
    surface.segments.clear();
    surface.sliderCount = 0;
}

}  // namespace test
}  // namespace qor
