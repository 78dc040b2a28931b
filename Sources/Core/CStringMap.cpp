/*
 * Instantiates here both map forms the header declares extern.
 */
#include "Core/CStringMap.h"

namespace qor {

template class COrderedMap<CString, CString>;
template class COrderedMap<CString, void>;

}  // namespace qor
