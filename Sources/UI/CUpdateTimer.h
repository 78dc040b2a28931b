#pragma once
// "ui:update-timer": the editor's periodic tick. It owns no platform timer:
// the window shared data files it in the timer group of its period in whole
// milliseconds, and the group ticks it, in "order-asc" order, together with
// every other timer of that period. UI thread; owned by its parent.
#include <cstdint>

#include "Core/CObject.h"

namespace qor {

class CUpdateTimer : public CObject {
public:
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    // Leaves its group, so a released timer is never ticked.
    CError* unbindAll() override;

    [[nodiscard]] virtual CError* attrFps(CAttrValue& value);
    [[nodiscard]] virtual CError* attrInterval(CAttrValue& value);

    // Moves the timer to the group of period `ms` (below 2: 1 ms); the same
    // period keeps its place.
    [[nodiscard]] CError* setPeriod(std::int32_t ms);
    [[nodiscard]] CError* emitTick();

    // Milliseconds, rounded half away from zero; out-of-range values are held
    // to what the period can carry.
    static std::int32_t periodForFps(double fps);
    static std::int32_t periodForInterval(double seconds);

    std::int32_t getPeriod() const { return period; }
    std::int32_t getOrder() const { return order; }

private:
    std::int32_t period = -1;  // -1 until "fps" or "interval" is applied
    std::int32_t order = 0;
};

}  // namespace qor
