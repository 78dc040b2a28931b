#include "Core/CAttrMap.h"

namespace qor {

// Compiled once here; every user of attribute maps links this instance.
template class COrderedMap<CString, CAttrValue>;

}  // namespace qor
