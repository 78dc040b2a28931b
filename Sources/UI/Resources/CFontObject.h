#pragma once
// Tree object "font": a font family of up to five styles, each a bitmap
// font loaded from a style child's "file". Lives on the UI thread with its
// tree; text drawing reads its fonts through plain pointers.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CFont;

class CFontObject : public CObject {
public:
    enum Style : std::int32_t { kBold = 0, kBoldItalic = 1, kItalic = 2, kRegular = 3, kSuperscript = 4, kStyleCount = 5 };

    CFontObject() = default;
    ~CFontObject() override;

    static CObject* create();

    // Loads every child marked "is-font-style" into the style its name
    // selects; an unknown name stops the walk with an error.
    [[nodiscard]] CError* initChilds() override;

    // Null until that style has been loaded.
    CFont* getStyle(std::int32_t style) const {
        return style >= 0 && style < fontStyles.count ? fontStyles[style] : nullptr;
    }

    CPoolList<CFont*> fontStyles;
};

}  // namespace qor
