/*
 * Drives registered timers from one platform timer. init creates it and routes its "tick" to
 * onSystemTimerTick, which works through a copy of the list. That copy lives on the stack of the
 * pass, and tickSnapshot lets removeTimer strike a timer from it while callbacks run.
 */
#include "UI/CUpdateTimerGroup.h"

#include "Core/CAttrMap.h"
#include "UI/CUpdateTimer.h"

namespace qor {

CObject* CUpdateTimerGroup::create() { return new CUpdateTimerGroup(); }

void CUpdateTimerGroup::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "system-timer-tick", CUpdateTimerGroup, onSystemTimerTick);
}

CError* CUpdateTimerGroup::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    CAttrMap args;
    // The attribute is in milliseconds, the child takes seconds: 20 becomes 0.02.
    args.setDouble("interval", getAttrInt("interval") * 0.001);
    CObject* timer = nullptr;
    if (CError* error = createChild(timer, getAttrString("timer-tag"), "system-timer", true, nullptr, &args)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    systemTimer.bind(this, ".system-timer");
    systemTimer.listen("tick", "system-timer-tick");
    return nullptr;
}

void CUpdateTimerGroup::addTimer(CUpdateTimer* timer) {
    // Passes strictly higher orders only: a new 5 goes to index 1 of 9, 5, 1 and so ticks after
    // the older 5.
    std::int32_t index = 0;
    while (index < timers.count && timer->getOrder() < timers[index]->getOrder()) ++index;
    timers.insertAt(index, timer);
}

void CUpdateTimerGroup::removeTimer(CUpdateTimer* timer) {
    timers.removeAt(timers.indexOf(timer));
    if (tickSnapshot) {
        tickSnapshot->removeAt(tickSnapshot->indexOf(timer));
        if (tickSnapshot->count == 0) tickSnapshot = nullptr;
    }
}

CError* CUpdateTimerGroup::onSystemTimerTick() {
    if (timers.count == 0) return nullptr;
    CPoolList<CUpdateTimer*> snapshot;
    // Sized at once: growing step by step (7 to 12) would leave the inline
    // room at the eighth timer.
    snapshot.array.reserve(timers.count);
    for (CUpdateTimer* timer : timers) snapshot.append(timer);
    tickSnapshot = &snapshot;
    passRunning = true;
    // From the end: the list stands highest order first.
    while (snapshot.count > 0) {
        CUpdateTimer* timer = snapshot[snapshot.count - 1];
        // Cleared before the last callback, so a removeTimer from inside it no longer touches the
        // emptied snapshot.
        if (snapshot.count == 1) tickSnapshot = nullptr;
        // Taken out before its tick: the callback may shrink the snapshot, and the loop rereads
        // the count.
        snapshot.removeAt(snapshot.count - 1);
        if (CError* error = timer->emitTick()) {
            tickSnapshot = nullptr;
            passRunning = false;
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    passRunning = false;
    return nullptr;
}

}  // namespace qor
