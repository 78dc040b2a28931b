/*
 * Derives a periodic "tick" event from a window's "render" event. initChilds finds the window and
 * subscribes, then each render calls onUpdateTimer, which compares the monotonic clock with
 * lastTickTime. The constructor starts that clock, so the first tick also waits a full interval.
 */
#include "UI/CIntervalTimer.h"

#include "Core/CConsole.h"
#include "Platform/MonotonicClock.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace qor {

CIntervalTimer::CIntervalTimer() : lastTickTime(static_cast<std::int64_t>(platform::monotonicNanos())) {}

CObject* CIntervalTimer::create() { return new CIntervalTimer(); }

void CIntervalTimer::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "interval", CIntervalTimer, attrInterval);
    QOR_EVENT_HANDLER(table, "update-timer", CIntervalTimer, onUpdateTimer);
}

CError* CIntervalTimer::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    CView* view = nullptr;
    for (CObject* o = getParent(); o && !view; o = o->getParent()) view = dynamic_cast<CView*>(o);
    // Without a view above it the timer stays silent, and this is no error.
    if (!view) return nullptr;
    if (CWindowRenderer* window = view->getWindow()) {
        listenObject(window->getFullName(), "render", "update-timer");
    } else {
        CConsole::printLineAbout(getFullName(), "No parent CView for the interval timer!");
    }
    return nullptr;
}

CError* CIntervalTimer::attrInterval(CAttrValue& value) {
    interval = value.getDouble(0.0);
    return nullptr;
}

CError* CIntervalTimer::onUpdateTimer() {
    const auto now = static_cast<std::int64_t>(platform::monotonicNanos());
    // With interval 0.1 and a render every 16 ms, the tick comes at 112 ms; interval 0 ticks on
    // every render.
    if (static_cast<double>(now - lastTickTime) * 1e-9 < interval) return nullptr;
    // Restarting from now drops missed ticks instead of sending them in a burst, and a failed emit
    // still waits a full interval.
    lastTickTime = now;
    if (CError* error = emitEvent("tick", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
