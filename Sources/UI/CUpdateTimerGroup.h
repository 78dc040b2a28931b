#pragma once
// "ui:update-timer-group": the update timers of one period and the single
// platform timer that ticks them all, lowest "order-asc" first. Made and
// released by the window shared data, whose child it is; UI thread.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "Core/CTarget.h"

namespace qor {

class CUpdateTimer;

class CUpdateTimerGroup : public CObject {
public:
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // Creates the platform timer "system-timer" from the template that
    // "timer-tag" names, at "interval" milliseconds.
    [[nodiscard]] CError* init() override;
    [[nodiscard]] virtual CError* onSystemTimerTick();

    // Highest order first; among equal orders the newest first.
    void addTimer(CUpdateTimer* timer);
    // A timer taken out during a tick pass is not ticked later in it.
    void removeTimer(CUpdateTimer* timer);

    std::int32_t timerCount() const { return timers.count; }
    CUpdateTimer* timerAt(std::int32_t index) const { return timers[index]; }
    // The window shared data puts off releasing a group that empties
    // while its pass runs.
    bool isTicking() const { return passRunning; }

private:
    CTarget<CObject*> systemTimer;
    CPoolList<CUpdateTimer*> timers;  // not owned
    CPoolList<CUpdateTimer*>* tickSnapshot = nullptr;
    bool passRunning = false;
};

}  // namespace qor
