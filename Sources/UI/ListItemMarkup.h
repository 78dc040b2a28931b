#pragma once
// List item texts: "[N/A]" in front marks an item shown but not
// selectable; the "HR" image item draws a separator rule.
#include "Core/CString.h"

namespace qor {

// The item that draws a separator rule.
inline constexpr const char* kSeparatorItem = "[IMG=is.button#HR:Action]";

// False for the separator item and for texts that begin with "[N/A]".
bool isSelectableItem(const CString& text);
// The text marked as not selectable, unless it already is.
CString applyListTitlePrefix(const CString& text);
// Outside text (a preset or bank name) as markup that shows it literally:
// each "[" becomes "[[]". unescapeMarkup undoes it.
CString escapeMarkup(const CString& text);
CString unescapeMarkup(const CString& text);

}  // namespace qor
