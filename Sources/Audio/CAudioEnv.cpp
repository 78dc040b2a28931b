#include "Audio/CAudioEnv.h"

#include <cmath>

namespace qor {

CObject* CAudioEnv::create() { return new CAudioEnv; }

bool CAudioEnv::activate() {
    lock();
    const bool changed = !active;
    active = true;
    unlock();
    return changed;
}

bool CAudioEnv::deactivate() {
    lock();
    const bool changed = active;
    active = false;
    unlock();
    return changed;
}

bool CAudioEnv::setSampleRate(double rate) {
    // Time advances by samples / rate: a rate that is not a positive number
    // would turn it into infinity or NaN for good.
    if (!(rate > 0.0) || !std::isfinite(rate)) return false;
    lock();
    const bool changed = rate != sampleRate;
    if (changed) sampleRate = rate;
    unlock();
    return changed;
}

double CAudioEnv::getSampleRateLocked() {
    lock();
    const double rate = sampleRate;
    unlock();
    return rate;
}

void CAudioEnv::beginBlockLocked(std::int32_t subBlockLength) {
    blockTime = time + subBlockLength / sampleRate;
    vizRate = requestedVizRate;
}

double CAudioEnv::requestVizRate(double rate) {
    lock();
    const double t = blockTime;
    requestedVizRate = rate;
    unlock();
    return t;
}

}  // namespace qor
