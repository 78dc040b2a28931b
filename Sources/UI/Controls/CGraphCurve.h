#pragma once
// One curve of the response graph: its polyline in window pixels (and, in
// glued mode, the sum polyline under it), its role, which is also its colour
// slot, and its opacities at the two ends of a band cross-fade. Built by
// the graph on the UI thread; render threads read the point lists through
// the graph's draw records.
#include <cstdint>

#include "Core/CPoolArray.h"

namespace qor {

struct CGraphCurve {
    // Roles; the value is the colour slot of the graph's colour set.
    static constexpr std::int32_t kFilter = 0;
    static constexpr std::int32_t kAltFilter = 1;
    static constexpr std::int32_t kSum = 2;
    static constexpr std::int32_t kAltSum = 3;
    static constexpr std::int32_t kWeighted = 4;
    static constexpr std::int32_t kLine = 5;

    std::int32_t pointCount() const { return points.count / 2; }
    std::int32_t gluedCount() const { return gluedPoints.count / 2; }
    double x(std::int32_t i) const { return points[2 * i]; }
    double y(std::int32_t i) const { return points[2 * i + 1]; }

    double opacityFrom = 1.0;
    double opacityTo = 1.0;
    double brushSize = 1.5;
    std::int32_t kind = kLine;
    bool hidden = false;   // of another calculator: never a nearest point
    bool current = false;  // the current graph's filter curve
    bool flat = false;     // all values zero, or nothing to show
    bool fill = false;     // filled when the bands are colorized
    bool hasData = true;   // false for the mid-height placeholder
    bool summary = false;
    std::int32_t bandKey = -1;   // filter index of the main calculator's filter curves
    CPoolList<double> points;    // x, y pairs; 4 points fit inside
    CPoolList<double> gluedPoints;
};

}  // namespace qor
