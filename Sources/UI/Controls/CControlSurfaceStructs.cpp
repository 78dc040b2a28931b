/*
 * Releases a layer record: unbinds its four targets, then deletes the points it owns.
 */
#include "UI/Controls/CControlSurfaceStructs.h"

namespace qor {

CControlSurfaceStructs::CLayerRecord::~CLayerRecord() {
    colorSwatch.unbind();
    minMaxX.unbind();
    minMaxY.unbind();
    minMaxYAlt.unbind();
    for (CPointRecord* point : points) delete point;
    points.clear();
}

}  // namespace qor
