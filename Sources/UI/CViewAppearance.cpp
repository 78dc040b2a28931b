/*
 * Compares two appearances by their joined state names, nothing else.
 */
#include "UI/CViewAppearance.h"

namespace qor {

bool CViewAppearance::hasSameStates(const CViewAppearance& other) const { return stateNames == other.stateNames; }

}  // namespace qor
