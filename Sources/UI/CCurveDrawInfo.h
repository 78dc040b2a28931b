#pragma once
// A curve handed to a renderer: its points, colour and pen or fill
// gradient. Filled by a control when it prepares its drawing; read by the
// render thread of each tile. The record points at the control's arrays.
#include <cstdint>

#include "UI/CRect.h"

namespace qor {

class CBrush;
class CColor;
class CLinearBitmap;
struct CCurveDrawInfo;

// A renderer of CLinearBitmap: the record, the x and y offsets from view to
// bitmap coordinates, and the clip.
using CCurveRenderer = void (CLinearBitmap::*)(const CCurveDrawInfo& info, std::int32_t xOffset,
                                               std::int32_t yOffset, const CRect& clip);

struct CCurveDrawInfo {
    CCurveRenderer renderer = nullptr;
    const double* points = nullptr;       // pointCount pairs x, y
    const double* lowerPoints = nullptr;  // the fill's lower edge, same x values
    std::int32_t pointCount = 0;
    const CColor* color = nullptr;
    double opacity = 1.0;
    double gradientHeight = 0;
    double gradientTop = 0;
    double edgeValue = 0;
    double peakValue = 0;
    double peakPosition = 0;
    bool alphaGradient = false;
    const CBrush* brush = nullptr;
    std::int32_t rampEntry = 255;  // outside 0..255: white
    bool fadeEdge = false;
    bool hasLowerCurve = false;
};

}  // namespace qor
