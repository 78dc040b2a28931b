#include "UI/Resources/CFontObject.h"

#include <cstring>

#include "Core/CError.h"
#include "Other/CFont.h"

namespace qor {

namespace {

// A second child of one name is named "name#1" by the tree; it still
// selects the style of "name".
std::int32_t styleOf(const CString& name) {
    static const char* const kNames[] = {"bold", "bold-italic", "italic", "regular", "superscript"};
    if (name.isWide()) return -1;
    const char* text = name.c_str();
    std::size_t length = std::strlen(text);
    if (const char* hash = std::strrchr(text, '#'); hash && hash[1] && std::strspn(hash + 1, "0123456789") == std::strlen(hash + 1)) {
        length = static_cast<std::size_t>(hash - text);
    }
    for (std::int32_t i = 0; i < CFontObject::kStyleCount; ++i) {
        if (std::strlen(kNames[i]) == length && std::strncmp(text, kNames[i], length) == 0) return i;
    }
    return -1;
}

}  // namespace

CObject* CFontObject::create() { return new CFontObject; }

CFontObject::~CFontObject() {
    for (std::int32_t i = fontStyles.count - 1; i >= 0; --i) delete fontStyles[i];
    fontStyles.array.release();
}

CError* CFontObject::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    while (fontStyles.count < kStyleCount) fontStyles.append(nullptr);
    while (fontStyles.count > kStyleCount) delete fontStyles[--fontStyles.count];
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        if (!child->getAttrBool("is-font-style")) continue;
        const CString name = child->getShortName();
        const std::int32_t style = styleOf(name);
        if (style < 0) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               CString("@qorstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'."),
                               name);
        }
        auto* font = new CFont;
        if (!font) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               CString("@qorstr_CFontObject_initChilds_OutOfMemory Out of memory."));
        }
        delete fontStyles[style];
        fontStyles[style] = font;
        if (CError* error = font->load(child->getAttrString("file"))) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

}  // namespace qor
