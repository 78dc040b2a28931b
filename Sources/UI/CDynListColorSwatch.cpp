/*
 * Lists the colours of a bound swatch, writing each text and its cache record in one pass so that
 * an item position leads back to a swatch key.
 */
#include "UI/CDynListColorSwatch.h"

#include "Core/CError.h"
#include "Core/CStringList.h"

namespace qor {

CDynListColorSwatch::~CDynListColorSwatch() { mSwatch.unbind(); }

CObject* CDynListColorSwatch::create() { return new CDynListColorSwatch; }

CError* CDynListColorSwatch::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mSwatch.bind(this, CString::empty, CString::empty, nullptr, "color-swatch");
    mSwatch.setRequired(true);
    return nullptr;
}

void CDynListColorSwatch::getItemTexts(std::int32_t listId, CStringList& texts) {
    if (listId != 0) return;
    CColorSwatch* swatch = mSwatch.find();
    if (!swatch) return;
    // Positions run without gaps even where keys do not: keys 2 and 5 become items 0 and 1 with
    // the values 2 and 5.
    std::int32_t item = 0;
    for (const auto& entry : swatch->colors) {
        texts.append(entry.value);
        itemInfo(listId, item++).value = entry.key;
    }
}

}  // namespace qor
