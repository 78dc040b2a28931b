/*
 * Flips the "placement" attribute on pointer entry, after the base class has handled the event; a
 * value other than "bottom", an unset one included, becomes "bottom".
 */
#include "UI/Controls/CStatusLineController.h"

#include "Core/CError.h"

namespace qor {

CObject* CStatusLineController::create() { return new CStatusLineController(); }

CError* CStatusLineController::onMouseEnter() {
    if (CError* error = CFrame::onMouseEnter()) return CError::add(error, QOR_ERR_LOC, getFullName());
    const bool atBottom = getAttrString("placement") == "bottom";
    if (CError* error = setAttribute("placement", atBottom ? "top" : "bottom", true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

}  // namespace qor
