/*
 * Names the store folder "maker/category/product/" and passes "product/" separately as the product
 * folder; each gets the closing slash that the CAppData constructor requires.
 */
#include "Core/CAppDataLocal.h"

namespace qor {

namespace {

CString storePathOf(const CString& maker, const CString& category, const CString& product) {
    CString path(maker);
    path += "/";
    path += category;
    path += "/";
    path += product;
    path += "/";
    return path;
}

}  // namespace

CAppDataLocal::CAppDataLocal(const CString& maker, const CString& category, const CString& product)
    : CAppData(storePathOf(maker, category, product), CString(product, "/"), "AppDataLocal_") {}

}  // namespace qor
