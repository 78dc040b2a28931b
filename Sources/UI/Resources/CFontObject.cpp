/*
 * Collects the fonts of a family from its style children and decodes them late. initChilds checks
 * that each marked child's file opens and notes its name in mPendingFiles; the first getStyle then
 * loads them all in decodePending. mDecodeLock covers both the noting and the decode, and mPending
 * tells getStyle whether it must go through the lock at all.
 */
#include "UI/Resources/CFontObject.h"

#include <cstring>

#include "Core/CError.h"
#include "Core/CResourceReader.h"
#include "Other/CFont.h"

namespace qor {

namespace {

// A second child of one name is named "name#1" by the tree; it still
// selects the style of "name".
std::int32_t styleOf(const CString& name) {
    // The order is that of the Style enum, because the index found here is returned as the style.
    static const char* const kNames[] = {"bold", "bold-italic", "italic", "regular", "superscript"};
    if (name.isWide()) return -1;
    const char* text = name.c_str();
    std::size_t length = std::strlen(text);
    // Only an all-digit suffix is cut: "bold#1" is compared as "bold" and gives 0, while "bold#"
    // and "bold#x" keep their full length and give -1.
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
    const std::lock_guard hold(mDecodeLock);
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
        // Only whether it opens is known before the decode.
        const CString file = child->getAttrString("file");
        CResourceReader reader;
        if (CError* error = reader.open(file)) return CError::add(error, QOR_ERR_LOC, getFullName());
        // A second child of the same style overwrites the name, so the last one is loaded.
        mPendingFiles[style] = file;
        // Set inside the loop, so styles noted before a later child fails are still decoded.
        mPending.store(true, std::memory_order_release);
    }
    return nullptr;
}

CFont* CFontObject::getStyle(std::int32_t style) const {
    if (mPending.load(std::memory_order_acquire)) decodePending();
    return style >= 0 && style < fontStyles.count ? fontStyles[style] : nullptr;
}

void CFontObject::decodePending() const {
    const std::lock_guard hold(mDecodeLock);
    // Checked again under the lock: a thread that waited here finds the work already done.
    if (!mPending.load(std::memory_order_relaxed)) return;
    auto& self = const_cast<CFontObject&>(*this);
    for (std::int32_t style = 0; style < kStyleCount && style < fontStyles.count; ++style) {
        CString& file = self.mPendingFiles[style];
        if (file.isEmpty()) continue;
        auto* font = new CFont;
        if (CError* error = font->load(file)) {
            delete font;
            CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, self.getFullName()));
        } else {
            delete self.fontStyles[style];
            self.fontStyles[style] = font;
        }
        // Emptied after success and failure alike, so a font that fails is reported once and not
        // tried again by later calls.
        file = CString();
    }
    // Cleared last; a caller that reads false with acquire also sees the finished fontStyles.
    mPending.store(false, std::memory_order_release);
}

}  // namespace qor
