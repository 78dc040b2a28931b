/*
 * Hooks the UI thread's event bridge to the window system found at the root, and takes it out of
 * the registry before the subtree unbinds.
 */
#include "UI/CStdEventBridge.h"

#include "Platform/WindowSystem.h"
#include "UI/CUIEventBridge.h"

namespace qor {

CStdEventBridge::CStdEventBridge() : mUIBridge(new CUIEventBridge(this)) { ownEventThread(mUIBridge); }

CObject* CStdEventBridge::create() { return new CStdEventBridge; }

CError* CStdEventBridge::init() {
    // The base initialises first; a missing root or attribute is no error and just skips the
    // window system.
    if (CError* error = CObjectEventBridgeHandler::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CObject* root = getRoot()) {
        if (auto* system = static_cast<platform::WindowSystem*>(root->getAttrPointer("WindowSystemPtr"))) {
            setWindowSystem(system);
        }
    }
    return nullptr;
}

void CStdEventBridge::setWindowSystem(platform::WindowSystem* system) { mUIBridge->setWindowSystem(system); }

CError* CStdEventBridge::unbindAll() {
    mUIBridge->unregister();
    return CObjectEventBridgeHandler::unbindAll();
}

}  // namespace qor
