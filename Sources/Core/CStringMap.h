#pragma once
// String-to-string map: build information, the event maps of object links,
// file-dialog settings. Entries are found by string or by NUL-terminated
// text; copies are deep. Not synchronised: the owner serialises access.
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

class CStringMap : public COrderedMap<CString, CString> {
public:
    using COrderedMap::COrderedMap;
};

// A set of names.
using CStringSet = COrderedMap<CString, void>;

// Both are compiled once, in the map's own unit.
extern template class COrderedMap<CString, CString>;
extern template class COrderedMap<CString, void>;

}  // namespace qor
