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
class CError;

class CControlSurfaceSweep {
public:
    using CPointPair = CControlSurfaceStructs::CPointPair;

    CControlSurfaceSweep() = default;
    CControlSurfaceSweep(const CControlSurfaceSweep&) = delete;
    CControlSurfaceSweep& operator=(const CControlSurfaceSweep&) = delete;
    ~CControlSurfaceSweep();

    // Reads the surface's temporary-point settings; cannot fail.
    void readTempPointSettings(CControlSurfaceBase* owner);
    // Adds the temporary point at (x, y), view pixels, in every group of the
    // sweep; a sweep that added no point has not started.
    [[nodiscard]] CError* beginSweep(double x, double y);
    void collectSweepGroups();
    // Removes the temporary points and restores the labels, the current
    // layer and the graph. On a failed removal the sweep is still running.
    [[nodiscard]] CError* endSweep();
    bool isSweeping() const { return tempPoints.count() > 0; }

    double tempBandwidth = 0.5;        // plain; the value the last sweep ended with
    std::int32_t tempFilterMode = -1;  // -1: none, and no sweep groups
    std::int32_t tempLayer = 0;        // -1: no layer is temporary
    COrderedMap<std::int32_t, CPointPair> tempPoints;  // by group; not empty while sweeping
    CPointPair currentTempPoint;                       // the current group's, dragged by the pointer
    CPoolList<std::int32_t> sweepGroups;
    CTarget<CValueList*> groupList;  // items ending in ";<group from 1>"
    std::int32_t savedCurrentLayer = -1;
    CString savedTitleX;
    CString savedTitleY;
    CControlSurfaceBase* surface = nullptr;

private:
    // Adds the temporary point in `group` when it has room; `added` tells.
    [[nodiscard]] CError* addTempPoint(std::int32_t group, double x, double y, bool& added);
    [[nodiscard]] CError* findUnitLabels(CObject*& labelX, CObject*& labelY);
    [[nodiscard]] CError* setGraphFlags(std::int32_t on);
};

}  // namespace qor
