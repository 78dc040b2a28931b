#pragma once
// One thing a drag moves: its step of the last update and its accumulated
// offsets, in window pixels. Made and owned by its `CDragInfo`; owners read
// the results and may set the factors and lock values. UI thread.
#include "Core/CCheckedObject.h"
#include "UI/CHIDInfo.h"

namespace qor {

class CDragItem : public CCheckedObject {
public:
    CHIDPoint step;               // last update, after factors, limits and locks
    CHIDPoint factor{1.0, 1.0};   // per-axis multipliers
    CHIDPoint offset;             // accumulated, limited
    CHIDPoint raw;                // accumulated steps before any limit or lock
    CHIDPoint free;               // accumulated steps, reset by the locks
    CHIDPoint lockOffset;         // what a lock holds `offset` at
    CHIDPoint lockFree;           // what a lock holds `free` at
};

}  // namespace qor
