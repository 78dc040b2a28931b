#pragma once
// The records of the curve editor: a point pair names one point, a layer
// record holds one layer's bindings and point records, drawn-point and
// segment records are what the geometry pass leaves for drawing and hit
// tests. Plain data of the surface; UI thread only.
#include <cstdint>
#include <vector>

#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CColorSwatch.h"
#include "UI/CMinMax.h"
#include "UI/Controls/CControlSurfaceExtern.h"

namespace qor {

class CColor;
class CUIParam;

class CControlSurfaceStructs : public CControlSurfaceExtern {
public:
    // (layer index, point index); -1 in either means none.
    struct CPointPair {
        std::int32_t layer = -1;
        std::int32_t point = -1;

        bool operator==(const CPointPair&) const = default;
        bool isNone() const { return layer == -1 || point == -1; }
    };

    // One point of a layer; new records copy the layer's template.
    struct CPointRecord {
        double bandwidth = 0.0;           // normalised
        std::int32_t labelBase = 49;      // character code of the first label, '1'
        std::int32_t color = 0;           // colour index
        std::int32_t dragItem = 0;        // item in the surface's point tracker
        std::int32_t filterMode = -1;     // 0: the band is off
        double dynamics = 0.0;            // normalised
        double glueFactor = 1.0;
        double gluedY = 0.0;
        std::int32_t kind = 0;            // kPointKind or kAnchorKind
        bool isFixedX = false;
        bool isFixedY = false;
        bool followCursor = false;
        double x = 0.0;                   // view-normalised, 0..1
        double y = 0.0;
        double lookupX = 0.0;             // the same without the 0..1 limit
        double lookupY = 0.0;
    };
    static constexpr std::int32_t kPointKind = 0;
    static constexpr std::int32_t kAnchorKind = 3;

    // The surface's side of one registered layer; lives as long as the
    // surface. Owns its point records.
    struct CLayerRecord {
        CLayerRecord() = default;
        CLayerRecord(const CLayerRecord&) = delete;
        CLayerRecord& operator=(const CLayerRecord&) = delete;
        ~CLayerRecord();

        CTarget<CColorSwatch*> colorSwatch;
        CPointRecord pointTemplate;
        CString filterModeListPath;
        double freeformDistanceThreshold = 0.05;
        std::int32_t freeformPointCount = 60;
        bool isInactive = false;
        bool isDragSegments = false;
        bool isEditable = false;
        bool isFreeformDrawing = false;
        bool isPointsHidden = false;
        bool isSorted = false;
        bool isVertical = false;
        bool isVisible = true;
        CString linkedLayerName;
        double minDistance = -1.0;
        CTarget<CMinMax*> minMaxX;
        CTarget<CMinMax*> minMaxY;
        CTarget<CMinMax*> minMaxYAlt;
        CString name;
        std::int32_t pointCount = 0;
        CPoolList<std::int32_t> sortOrder;
        CUIParam* uiParamCount = nullptr;
        CUIParam* uiParamXY = nullptr;
        CUIParam* uiParamX = nullptr;
        CUIParam* uiParamY = nullptr;
        CUIParam* uiParamBW = nullptr;
        CUIParam* uiParamDyn = nullptr;
        CUIParam* uiParamFilterMode = nullptr;
        CUIParam* uiParamPrevFilterMode = nullptr;
        CUIParam* uiParamSel = nullptr;
        CUIParam* uiParamHover = nullptr;
        CUIParam* uiParamReset = nullptr;
        CUIParam* uiParamFreeformDrawing = nullptr;
        CUIParam* uiParamHidePoints = nullptr;
        CPoolList<CPointRecord*> points;  // owned; grown on demand, never shrunk
    };

    // One shown point, as the geometry pass placed it.
    struct CDrawnPointRecord {
        double x = 0.0;  // centre in view pixels, unrounded
        double y = 0.0;
        CString colorName;
        std::int32_t pixelX = 0;  // centre in window pixels, rounded
        std::int32_t pixelY = 0;
        bool isAnchor = false;
        std::uint32_t image = 0;
        bool isEndPoint = false;
        bool isOff = false;
        bool isInRange = false;
        std::int32_t layer = -1;
        std::int32_t point = -1;
        double hitX = 0.0;  // hit rectangle, view pixels
        double hitY = 0.0;
        double hitWidth = 0.0;
        double hitHeight = 0.0;
    };

    // A line between two consecutive points of a layer.
    struct CSegmentRecord {
        const CColor* color = nullptr;
        CPointPair start;
        CPointPair end;
        double points[4] = {0.0, 0.0, 0.0, 0.0};  // x0, y0, x1, y1 in window pixels
    };

    // A new band whose rounded x value lies in from..to gets `type`.
    struct CAutoTypeRecord {
        std::int32_t type = 0;
        std::int32_t from = 0;
        std::int32_t to = 0;
    };

    // A relative point move waiting for the next commit.
    struct CPendingMove {
        double dx = 0.0;  // parameter-normalised
        double dy = 0.0;
        bool moveX = false;
        bool moveY = false;
        std::int32_t layer = -1;
        std::int32_t point = -1;
    };

    using CDrawnPointList = std::vector<CDrawnPointRecord>;
    using CSegmentList = std::vector<CSegmentRecord>;
};

}  // namespace qor
