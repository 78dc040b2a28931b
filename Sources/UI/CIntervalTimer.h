#pragma once
// "ui:interval-timer": a tick without a platform timer of its own. It rides
// on the "render" event of its view's window and ticks at most once per
// render, once at least "interval" seconds have passed since its last tick.
// UI thread; owned by its parent.
#include <cstdint>

#include "Core/CObject.h"

namespace qor {

class CIntervalTimer : public CObject {
public:
    CIntervalTimer();
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // Listens to the window of the nearest view above it.
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] virtual CError* attrInterval(CAttrValue& value);
    [[nodiscard]] virtual CError* onUpdateTimer();

    double getInterval() const { return interval; }

private:
    double interval = 0.0;        // seconds
    std::int64_t lastTickTime;    // nanoseconds of the monotonic clock
};

}  // namespace qor
