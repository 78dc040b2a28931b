/*
 * Classifies list items by exact text or prefix, and escapes brackets in outside text.
 */
#include "UI/ListItemMarkup.h"

#include <cstring>

namespace qor {

namespace {

constexpr const char* kNotSelectable = "[N/A]";
constexpr const char* kSeparator = "[IMG=is.button#HR:Action]";

}  // namespace

bool isSelectableItem(const CString& text) {
    const CString narrow = text.narrowCopy();
    if (std::strcmp(narrow.c_str(), kSeparator) == 0) return false;
    return std::strncmp(narrow.c_str(), kNotSelectable, std::strlen(kNotSelectable)) != 0;
}

CString applyListTitlePrefix(const CString& text) {
    // The separator comes back without a prefix.
    return isSelectableItem(text) ? CString(kNotSelectable, text) : text;
}

CString escapeMarkup(const CString& text) {
    CString out(text);
    // A preset named "[N/A]" becomes "[[]N/A]", which no longer matches the prefix and stays
    // selectable.
    out.replaceAll("[", "[[]");
    return out;
}

CString unescapeMarkup(const CString& text) {
    CString out(text);
    out.replaceAll("[[]", "[");
    return out;
}

}  // namespace qor
