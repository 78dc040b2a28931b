/*
 * Extends the draggable frame with a "copy-to-clipboard" event, routed by the handler table.
 */
#include "UI/Controls/CWinErrorMessage.h"

#include "Core/CClipboard.h"
#include "Core/CHandlerTable.h"

namespace qor {

CObject* CWinErrorMessage::create() { return new CWinErrorMessage(); }

void CWinErrorMessage::initHandlerTable(CHandlerTable* table) {
    CFrame::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "copy-to-clipboard", CWinErrorMessage, onCopyToClipboard);
}

CError* CWinErrorMessage::onCopyToClipboard() {
    // Read at each event, so the copy holds the attribute's current text.
    CClipboard::setText(getAttrString("title-message"));
    return nullptr;
}

}  // namespace qor
