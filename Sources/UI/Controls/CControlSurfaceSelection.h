#pragma once
// The selected points of a control surface under one selection key, with
// the pointer's segment pick and the copies taken around a gesture. Owned
// by the surface's selection map; UI thread only.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "UI/Controls/CControlSurfaceStructs.h"

namespace qor {

class CControlSurfaceBase;
class CError;
class CUIParam;

class CControlSurfaceSelection {
public:
    using CPointPair = CControlSurfaceStructs::CPointPair;

    CControlSurfaceSelection() = default;
    CControlSurfaceSelection(const CControlSurfaceSelection&) = delete;
    CControlSurfaceSelection& operator=(const CControlSurfaceSelection&) = delete;
    ~CControlSurfaceSelection() = default;

    void attach(CControlSurfaceBase* owner);
    void add(CPointPair pair, bool isExplicit);
    void remove(CPointPair pair);
    void clear(bool publishNone);
    void selectOnly(CPointPair pair);
    void publishSelected(CPointPair pair);
    [[nodiscard]] CError* setCurrentBand(CPointPair pair, bool clearPending);
    void setCurrentBandPair(CPointPair pair);
    CPointPair currentBand() const;
    bool containsParamElement(CUIParam* param, std::int32_t element) const;
    bool isSelectedAt(double x, double y) const;
    void saveSelection();
    void restoreSelection();
    void restoreFromSnapshot();
    void selectNextByFrequency(std::int32_t direction);
    void pickAt(bool toggle, bool editableOnly, bool segmentPick, double x, double y);
    void dropInvalid();
    // Makes the band chosen through a layer's "ui-param-sel" current; run by
    // the surface's prepare pass. Never fails: errors go to the log.
    void commitPendingBand();

    CPoolList<CPointPair> selected;
    CPoolList<CPointPair> segmentEnds;
    CPoolList<CPointPair> explicitlySelected;
    CPoolList<CPointPair> selectionBeforeSegmentPick;
    CPoolList<CPointPair> savedSelection;
    std::int32_t pickedSegment = -1;
    CControlSurfaceBase* surface = nullptr;
};

}  // namespace qor
