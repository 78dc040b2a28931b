#pragma once
// The application-data store shared by every product of the maker. One
// process-wide object, built at start-up with the product identity and
// destroyed at unload; any thread may use it (see CAppData).
#include "Core/CAppData.h"

namespace qor {

class CAppDataGlobal : public CAppData {
public:
    CAppDataGlobal(const CString& maker, const CString& category);
};

}  // namespace qor
