/*
 * Names the store folder from maker and category, as in "maker/category/", and hands CAppData an
 * empty product folder and its own resource prefix.
 */
#include "Core/CAppDataGroup.h"

namespace qor {

namespace {

CString storePathOf(const CString& maker, const CString& category) {
    CString path(maker);
    path += "/";
    path += category;
    path += "/";
    return path;
}

}  // namespace

CAppDataGroup::CAppDataGroup(const CString& maker, const CString& category)
    : CAppData(storePathOf(maker, category), CString::empty, "AppDataGroup_") {}

}  // namespace qor
