#pragma once
// The application-data store shared by every product of the maker's category. One
// process-wide object, built at start-up with the product identity and
// destroyed at unload; any thread may use it (see CAppData).
#include "Core/CAppData.h"

namespace qor {

class CAppDataGroup : public CAppData {
public:
    CAppDataGroup(const CString& maker, const CString& category);
};

}  // namespace qor
