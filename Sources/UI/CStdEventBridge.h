#pragma once
// "ui:ui-event-bridge": the object above the editor's windows that owns the
// UI thread for its subtree. Calls posted to objects below it from any
// thread (or put off by the UI thread itself) travel through its
// CUIEventBridge and run here, on the thread that created it. It takes the
// window system from its root's "WindowSystemPtr" attribute, which the
// editor's opener sets. Owned by its parent; UI thread.
#include "Core/CObjectEventBridgeHandler.h"

namespace qor {

namespace platform {
class WindowSystem;
}

class CUIEventBridge;

class CStdEventBridge : public CObjectEventBridgeHandler {
public:
    CStdEventBridge();
    static CObject* create();

    [[nodiscard]] CError* init() override;
    // Leaves the bridge registry first, so calls still queued do nothing.
    CError* unbindAll() override;

    void setWindowSystem(platform::WindowSystem* system);
    CUIEventBridge* getUIBridge() const { return mUIBridge; }

private:
    CUIEventBridge* mUIBridge;  // owned as the handler's bridge
};

}  // namespace qor
