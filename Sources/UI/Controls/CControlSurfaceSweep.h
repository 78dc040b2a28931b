#pragma once
// Sweep mode of a control surface: the temporary point added in every
// parameter group while the user auditions a band. A plain record owned
// by the surface; UI thread only.
#include <cstdint>

#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CValueList.h"
#include "UI/Controls/CControlSurfaceStructs.h"

namespace qor {

class CControlSurfaceBase;

class CControlSurfaceSweep {
public:
    using CPointPair = CControlSurfaceStructs::CPointPair;

    CControlSurfaceSweep() = default;
    CControlSurfaceSweep(const CControlSurfaceSweep&) = delete;
    CControlSurfaceSweep& operator=(const CControlSurfaceSweep&) = delete;
    ~CControlSurfaceSweep();

    // Reads the surface's temporary-point settings; cannot fail.
    void readTempPointSettings(CControlSurfaceBase* owner);

    double tempBandwidth = 0.5;
    std::int32_t tempFilterMode = -1;
    std::int32_t tempLayer = 0;
    COrderedMap<std::int32_t, CPointPair> tempPoints;
    CPointPair currentTempPoint;
    CPoolList<std::int32_t> sweepGroups;
    CTarget<CValueList*> groupList;
    std::int32_t savedCurrentLayer = -1;
    CString savedTitleX;
    CString savedTitleY;
    CControlSurfaceBase* surface = nullptr;
};

}  // namespace qor
