#pragma once
// Tree object "core:timer": emits "tick" at the rate its "fps" or "interval"
// attribute sets, from a main-loop timer, always posted so that listeners
// run it through their own thread's bridge. Lives on the main (UI) thread;
// owned by its parent, and unbound (which removes the timer) before release.
#include "Core/CObject.h"
#include "Platform/MainLoop.h"

namespace qor {

class CTimerQueued : public CObject {
public:
    CTimerQueued() = default;
    ~CTimerQueued() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // Removes the timer before the object leaves its tree.
    CError* unbindAll() override;

    // "fps": ticks per second, held within 0.001 to 1000.
    [[nodiscard]] virtual CError* onFpsChanged(CAttrValue& value);
    // "interval": seconds between ticks, at least 0.001.
    [[nodiscard]] virtual CError* onIntervalChanged(CAttrValue& value);
    // "is-high-precision": accepted and ignored.
    [[nodiscard]] virtual CError* onHighPrecisionChanged(CAttrValue& value);

    // (Re)installs the timer for the current interval; off while it is 0.
    [[nodiscard]] CError* initTimer();
    void removeTimer();

    double getInterval() const { return mInterval; }
    bool isInstalled() const { return mInstalled; }

private:
    [[nodiscard]] CError* changeInterval(double interval);
    static bool sameInterval(double a, double b);
    static void tickCallback(EventLoopTimerRef timer, void* userData);

    double mInterval = 0.0;
    bool mInstalled = false;
    EventLoopTimerUPP mCallback = nullptr;
    EventLoopTimerRef mTimer = nullptr;
};

}  // namespace qor
