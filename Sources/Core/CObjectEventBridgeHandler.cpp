/*
 * Runs calls posted to an event thread: the listener is found again by name and must still carry
 * the posted id, so a call whose target is gone or replaced ends without an error.
 */
#include "Core/CObjectEventBridgeHandler.h"

#include "Core/CObjectEventBridge.h"

namespace qor {

CObjectEventBridgeHandler::~CObjectEventBridgeHandler() { delete getEventBridge(); }

void CObjectEventBridgeHandler::ownEventThread(CObjectEventBridge* bridge) {
    CObjectEventBridge* old = getEventBridge();
    setEventThreadOwner(bridge);
    // Passing the current bridge again keeps it alive.
    if (old != bridge) delete old;
}

CError* CObjectEventBridgeHandler::handleBridgedEvent(CAttrMap& args) {
    const CString listenerName = args.getString("listener");
    CObject* listener = findObject(listenerName);
    if (!listener) return nullptr;
    if (args.getInt("listener-id", -1) != listener->getObjectId()) return nullptr;
    const CString handlerName = args.getString("listener-proc");
    if (CError* error = listener->runEvent(handlerName, args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
