/*
 * Turns "fps" or "interval" into a period in whole milliseconds and files the timer under it with
 * the window shared data. Both attributes end in setPeriod, so the one applied last wins. The
 * timer is taken out of its old group before the period changes, and unbindAll takes it out for
 * good.
 */
#include "UI/CUpdateTimer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/CTarget.h"
#include "UI/CWindowSharedData.h"

namespace qor {

namespace {

const char* const kSharedDataPath = "ui.window-shared-data";

std::int32_t roundedMs(double ms) {
    // A NaN fails both range tests below and has no defined conversion to an integer, so it is
    // caught first.
    if (std::isnan(ms)) return 0;
    const double rounded = std::round(ms);
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

CObject* CUpdateTimer::create() { return new CUpdateTimer(); }

void CUpdateTimer::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "fps", CUpdateTimer, attrFps);
    QOR_ATTR_HANDLER(table, "interval", CUpdateTimer, attrInterval);
}

CError* CUpdateTimer::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    order = getAttrInt("order-asc");
    return nullptr;
}

CError* CUpdateTimer::unbindAll() {
    // A period of -1 means that setPeriod never ran, so there is no group to leave.
    if (period != -1) {
        CTarget<CWindowSharedData*> shared;
        shared.bind(this, kSharedDataPath);
        // Quietly: at teardown the shared data may be gone before its timers.
        if (CWindowSharedData* data = shared.find()) data->removeUpdateTimer(this);
    }
    return CObject::unbindAll();
}

std::int32_t CUpdateTimer::periodForFps(double fps) {
    // 60 fps gives 16.67, rounded to 17 ms; 0 or a negative rate is raised to 0.001 and gives
    // 1000000 ms. NaN would pass through the clamp, so it is given the slowest rate explicitly.
    const double rate = std::isnan(fps) ? 0.001 : std::clamp(fps, 0.001, 1000.0);
    return roundedMs(1000.0 / rate);
}

std::int32_t CUpdateTimer::periodForInterval(double seconds) { return roundedMs(seconds * 1000.0); }

CError* CUpdateTimer::attrFps(CAttrValue& value) {
    if (CError* error = setPeriod(periodForFps(value.getDouble(0.0)))) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CUpdateTimer::attrInterval(CAttrValue& value) {
    if (CError* error = setPeriod(periodForInterval(value.getDouble(0.0)))) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CUpdateTimer::setPeriod(std::int32_t ms) {
    // Zero and negative periods become 1 too, so a stored period can no longer equal the initial
    // -1 and the first call always gets past the comparison below.
    if (ms < 2) ms = 1;
    if (ms == period) return nullptr;
    CTarget<CWindowSharedData*> shared;
    shared.bind(this, kSharedDataPath);
    CWindowSharedData* data = shared.get();
    // Outside an editor the timer keeps its period and never ticks.
    if (!data) {
        period = ms;
        return nullptr;
    }
    // Removal comes while the period still holds the old value, the one the timer was filed under.
    data->removeUpdateTimer(this);
    period = ms;
    if (CError* error = data->addUpdateTimer(this)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CUpdateTimer::emitTick() {
    if (CError* error = emitEvent("tick", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor
