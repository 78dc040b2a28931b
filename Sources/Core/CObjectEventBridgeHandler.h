#pragma once
// The object that owns an event thread: calls posted to the objects below it
// arrive through its bridge and run here, on that thread, by name and object
// id. It owns its bridge; the thread that calls ownEventThread is its thread.
#include "Core/CObject.h"

namespace qor {

class CObjectEventBridge;

class CObjectEventBridgeHandler : public CObject {
public:
    CObjectEventBridgeHandler() = default;
    ~CObjectEventBridgeHandler() override;

    // Runs one posted call: the handler "listener-proc" of the object
    // "listener", unless that object is gone or is no longer the one with
    // "listener-id".
    [[nodiscard]] virtual CError* handleBridgedEvent(CAttrMap& args);

    // Makes the calling thread this object's event thread, with `bridge`
    // (owned from now on) carrying posted calls to it.
    void ownEventThread(CObjectEventBridge* bridge);
};

}  // namespace qor
