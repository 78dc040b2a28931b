#pragma once
// What a view draws in one set of states: the active state names, the colour
// state of its colour set and the range of its image set. Lives inside the
// view's state data on the UI thread; copied freely.
#include "Core/CString.h"

namespace qor {

class CViewAppearance {
public:
    // Appearances are told apart by their state names alone, even when a
    // later registration changed what those states draw.
    bool hasSameStates(const CViewAppearance& other) const;

    CString stateNames;     // active state names joined by single blanks
    CString colorState;
    CString imageSetRange;
};

}  // namespace qor
