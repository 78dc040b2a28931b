/*
 * Keeps the history controls in step with the interface client and turns clicks into position
 * requests. onHistoryChange is the one place that copies names and position into the controls. The
 * click and popup handlers only send a wanted position, so the controls stay as they are until the
 * next history-change event.
 */
#include "UI/Controls/CHistory.h"

#include "Core/CError.h"

namespace qor {

CHistory::~CHistory() { mClient.unbind(); }

CObject* CHistory::create() { return new CHistory; }

void CHistory::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "history-change", CHistory, onHistoryChange);
    QOR_EVENT_HANDLER(table, "redo-clicked", CHistory, onRedoClicked);
    QOR_EVENT_HANDLER(table, "undo-clicked", CHistory, onUndoClicked);
}

CError* CHistory::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectChecked(".button-redo", mRedoButton)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectChecked(".button-undo", mUndoButton)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectChecked(".history-list", mHistoryList))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    // Stays null when the log is off, and onHistoryChange then skips the selector.
    mSelectButton = nullptr;
    if (getAttrBool("is-log-enabled")) {
        if (CError* error = findObjectChecked(".button-select", mSelectButton))
            return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    mClient.bind(this, CString::empty, "history-change", nullptr, "interface-client");
    mClient.setRequired(true);
    mClient.listen("undo-history-changed", "history-change");
    return nullptr;
}

CError* CHistory::onHistoryChange() {
    CAudioInterfaceClient* client = mClient.get();
    // initChilds looks up the list after both buttons and stops at the first error, so a list that
    // is set also vouches for the buttons updateButtons uses.
    if (!client || !mHistoryList) return nullptr;
    const std::int32_t position = client->getUndoHistoryPos();
    // The list must be filled before updateButtons runs, because that counts the list's items.
    if (CError* error = mHistoryList->setItems(client->getUndoHistory())) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (mSelectButton) {
        if (CError* error = mSelectButton->setAttrInt("selected-item", position, true))
            return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = updateButtons(position)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Positions count from 0. With five items, position 4 disables redo, position 0 disables undo and
// position 2 leaves both enabled. An empty list or position -1 disables both.
CError* CHistory::updateButtons(std::int32_t position) {
    const std::int32_t count = mHistoryList->items.count();
    const bool known = count != 0 && position != -1;
    if (CError* error = mRedoButton->setAttrInt("is-disabled", !known || count == position + 1 ? 1 : 0, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = mUndoButton->setAttrInt("is-disabled", !known || position == 0 ? 1 : 0, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Asks for the position after the client's current one, without comparing it with the number of
// steps.
CError* CHistory::onRedoClicked() {
    if (CAudioInterfaceClient* client = mClient.get()) client->setUndoHistoryPos(client->getUndoHistoryPos() + 1);
    return nullptr;
}

CError* CHistory::onUndoClicked() {
    // Sent even at position 0, as -1: the audio side decides.
    if (CAudioInterfaceClient* client = mClient.get()) client->setUndoHistoryPos(client->getUndoHistoryPos() - 1);
    return nullptr;
}

// The chosen row's index is the wanted position; -1 is the fallback when the result carries none.
CError* CHistory::onPopupResult(CAttrMap& args) {
    if (CAudioInterfaceClient* client = mClient.get()) client->setUndoHistoryPos(args.getInt("index", -1));
    return nullptr;
}

}  // namespace qor
