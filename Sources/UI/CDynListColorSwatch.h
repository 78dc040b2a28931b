#pragma once
// A dynamic list of the colour texts of the colour swatch named by
// "color-swatch", in increasing swatch index, each item's value being its
// index. Audio value lists prefix group names with these colours. UI thread
// only; owned by its parent.
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynListObject.h"

namespace qor {

class CDynListColorSwatch : public CDynListObject {
public:
    CDynListColorSwatch() = default;
    ~CDynListColorSwatch() override;

    static CObject* create();

    [[nodiscard]] CError* init() override;
    // Root list 0 only; other lists are empty.
    void getItemTexts(std::int32_t listId, CStringList& texts) override;

private:
    CTarget<CColorSwatch*> mSwatch;
};

}  // namespace qor
