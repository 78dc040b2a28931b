#include "UI/CViewBaseState.h"

#include "UI/CViewCommand.h"

namespace qor {

CViewBaseState::~CViewBaseState() {
    for (CViewCommand* c : mCommands) c->forgetOwner();
}

CError* CViewBaseState::init() {
    CError* error = CViewBasePlacement::init();
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

CError* CViewBaseState::initChilds() {
    CError* error = CObject::initChilds();
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

double CViewBaseState::getCurrentTime() { return 0.0; }
CError* CViewBaseState::onSetState(CAttrMap&) { return nullptr; }
CError* CViewBaseState::onTimer() { return nullptr; }
CError* CViewBaseState::onUnsetState(CAttrMap&) { return nullptr; }

CError* CViewBaseState::runCommand(const CString&, CAttrMap*) { return nullptr; }

void CViewBaseState::addCommand(CViewCommand* command) {
    if (mCommands.indexOf(command) < 0) mCommands.append(command);
}

void CViewBaseState::removeCommand(CViewCommand* command) { mCommands.removeAt(mCommands.indexOf(command)); }

CError* CViewBaseState::addViewStateObject(CViewState*) { return nullptr; }
void CViewBaseState::removeViewState(const CString&) {}

void CViewBaseState::initHandlerTable(CHandlerTable* table) {
    CViewBasePlacement::initHandlerTable(table);
    QOR_EVENT_HANDLER_ARGS(table, "set-state", CViewBaseState, onSetState);
    QOR_EVENT_HANDLER(table, "timer", CViewBaseState, onTimer);
    QOR_EVENT_HANDLER_ARGS(table, "unset-state", CViewBaseState, onUnsetState);
}

}  // namespace qor
