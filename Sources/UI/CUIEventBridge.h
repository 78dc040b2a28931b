#pragma once
// The posting side of the editor's UI thread: keeps the argument set of each
// posted call under an id in a process-wide registry and asks the window
// system to deliver that id on the UI thread, where the owning
// "ui:ui-event-bridge" object runs the call. Ids count from 1 across all
// bridges; delivery goes through the registry, so an id that arrives after
// its bridge was unregistered, or a second time, does nothing. Owned by its
// CStdEventBridge; post() from any thread, everything else on the UI thread.
#include <atomic>
#include <cstdint>

#include "Core/CObjectEventBridge.h"

namespace qor {

namespace platform {
class WindowSystem;
}

class CStdEventBridge;

class CUIEventBridge : public CObjectEventBridge {
public:
    // Registers the bridge.
    explicit CUIEventBridge(CStdEventBridge* owner);
    CUIEventBridge(const CUIEventBridge&) = delete;
    CUIEventBridge& operator=(const CUIEventBridge&) = delete;
    // Unregisters the bridge, then stops the worker pool's idle threads.
    ~CUIEventBridge() override;

    // Stores a copy of `args` under a new id and asks for its delivery; an
    // unregistered bridge drops it. Always null. Any thread.
    [[nodiscard]] CError* post(const CAttrMap& args) override;
    // Delivery goes through `system` from now on; calls posted before it was
    // known are asked for now, in id order. Any thread.
    void setWindowSystem(platform::WindowSystem* system);
    // Leaves the registry and frees the calls not yet delivered.
    void unregister();

    // Runs the call stored under `id` for `bridge`, if both are still there.
    [[nodiscard]] static CError* dispatchPosted(CUIEventBridge* bridge, std::int32_t id);
    // The id the next post takes (tests set it to reach the wrap).
    static void setNextId(std::int32_t id);
    // Calls stored for this bridge and not yet delivered.
    std::int32_t pendingCount();

private:
    void requestDelivery(platform::WindowSystem* system, std::int32_t id);

    CStdEventBridge* mOwner;
    std::atomic<platform::WindowSystem*> mWindowSystem{nullptr};  // written under the registry lock
};

}  // namespace qor
