#include "Core/CTimerQueued.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Core/CAttrMap.h"
#include "Core/CError.h"

namespace qor {

namespace {

// Not the exact double epsilon: the comparison has always used this value.
constexpr double kIntervalTolerance = 2.2204461e-16;

// A value that does not convert (or is not a number) counts as 0.
double numberOf(CAttrValue& value) {
    const double v = value.getDouble(0.0);
    return std::isnan(v) ? 0.0 : v;
}

}  // namespace

CTimerQueued::~CTimerQueued() {
    // Normally gone already through unbindAll; a timer left behind would
    // call into freed memory.
    removeTimer();
}

CObject* CTimerQueued::create() { return new CTimerQueued; }

void CTimerQueued::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "fps", CTimerQueued, onFpsChanged);
    QOR_ATTR_HANDLER(table, "interval", CTimerQueued, onIntervalChanged);
    QOR_ATTR_HANDLER(table, "is-high-precision", CTimerQueued, onHighPrecisionChanged);
}

CError* CTimerQueued::unbindAll() {
    removeTimer();
    return CObject::unbindAll();
}

CError* CTimerQueued::onFpsChanged(CAttrValue& value) {
    const double fps = numberOf(value);
    return changeInterval(fps < 0.001 ? 1000.0 : 1.0 / std::min(fps, 1000.0));
}

CError* CTimerQueued::onIntervalChanged(CAttrValue& value) {
    return changeInterval(std::max(0.001, numberOf(value)));
}

CError* CTimerQueued::onHighPrecisionChanged(CAttrValue& /*value*/) { return nullptr; }

bool CTimerQueued::sameInterval(double a, double b) {
    // An infinite difference is never within the tolerance of an infinite
    // sum; such values only match themselves.
    if (!std::isfinite(a) || !std::isfinite(b)) return a == b;
    return std::fabs(b - a) <= (std::fabs(a) + std::fabs(b)) * kIntervalTolerance;
}

CError* CTimerQueued::changeInterval(double interval) {
    if (sameInterval(mInterval, interval)) return nullptr;
    mInterval = interval;
    if (CError* error = initTimer()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CTimerQueued::initTimer() {
    removeTimer();
    if (!(mInterval > 0.0)) return nullptr;
    mCallback = NewEventLoopTimerUPP(&CTimerQueued::tickCallback);
    const OSStatus status = InstallEventLoopTimer(GetMainEventLoop(), mInterval, mInterval, mCallback, this, &mTimer);
    const auto code = static_cast<std::int16_t>(static_cast<std::uint32_t>(status) & 0xFFFFu);
    if (code != 0) {
        mTimer = nullptr;
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CTimerQueued_initTimer_createTimer Timer creation error %1."),
                           CString::fromInt(code));
    }
    mInstalled = true;
    return nullptr;
}

void CTimerQueued::removeTimer() {
    if (!mInstalled) return;
    RemoveEventLoopTimer(mTimer);
    mTimer = nullptr;
    mInstalled = false;
}

void CTimerQueued::tickCallback(EventLoopTimerRef /*timer*/, void* userData) {
    auto* self = static_cast<CTimerQueued*>(userData);
    CAttrMap args;
    CError::printAndDestroy(self->emitEvent("tick", args, true));
}

}  // namespace qor
