#pragma once
// "ui:color-swatch": a table of colour texts by index, filled once from its
// children that say "is-color", so several controls colour alike by linking
// to one swatch. A non-drawing tree object on the UI thread, owned by the
// document tree; readers use `colors` directly.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

class CColorSwatch : public CObject {
public:
    static CObject* create();

    // Builds the table from the children in their order; a later child with
    // the same index wins. Children loaded afterwards are not read.
    [[nodiscard]] CError* initChilds() override;

    // The colour text under `index` as written, or the empty text.
    const CString& getColor(std::int32_t index) const;

    COrderedMap<std::int32_t, CString> colors;
};

}  // namespace qor
