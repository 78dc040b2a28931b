#include "Core/CAppDataGlobal.h"

namespace qor {

namespace {

CString storePathOf(const CString& maker) {
    CString path(maker);
    path += "/";
    return path;
}

}  // namespace

// The category is taken for symmetry with the other stores; the maker alone
// names the folder.
CAppDataGlobal::CAppDataGlobal(const CString& maker, const CString& category)
    : CAppData(storePathOf(maker), CString::empty, "AppDataGlobal_") {
    (void)category;
}

}  // namespace qor
