#pragma once
// The application-data store of this product alone. One
// process-wide object, built at start-up with the product identity and
// destroyed at unload; any thread may use it (see CAppData).
#include "Core/CAppData.h"

namespace qor {

class CAppDataLocal : public CAppData {
public:
    CAppDataLocal(const CString& maker, const CString& category, const CString& product);
};

}  // namespace qor
