/*
 * Opens one meter tap through three functions looked up in a loaded module, and copies its
 * readings into the host's own strings and numbers.
 */
#include "CMeterTap.h"

#include "CVST3Module.h"

namespace qorhost {

CMeterTap::~CMeterTap() {
    // mClose is code inside the module's library, so the tap must go before CVST3Module::unload
    // closes that library.
    if (mTap) mClose(mTap);
}

std::unique_ptr<CMeterTap> CMeterTap::open(const CVST3Module& module, void* component,
                                           const std::vector<std::string>& sources) {
    auto openFn = reinterpret_cast<QorModuleOpenMeterTapFn>(module.symbol("QorModuleOpenMeterTap"));
    auto drainFn = reinterpret_cast<QorModuleDrainMeterTapFn>(module.symbol("QorModuleDrainMeterTap"));
    auto closeFn = reinterpret_cast<QorModuleCloseMeterTapFn>(module.symbol("QorModuleCloseMeterTap"));
    // All three entries are required up front, so no tap is opened that could not be drained or
    // closed.
    if (!openFn || !drainFn || !closeFn || !component) return nullptr;
    std::vector<const char*> names;
    // These pointers borrow from sources, and the array itself ends with this call.
    for (const std::string& s : sources) names.push_back(s.c_str());
    void* tap = openFn(component, names.data(), static_cast<int>(names.size()));
    if (!tap) return nullptr;
    std::unique_ptr<CMeterTap> result(new CMeterTap);
    result->mTap = tap;
    result->mDrain = drainFn;
    result->mClose = closeFn;
    return result;
}

std::vector<CMeterTap::CReading> CMeterTap::drain() {
    std::vector<CReading> readings;
    auto collect = [](const QorMeterReading* r, void* context) {
        static_cast<std::vector<CReading>*>(context)->push_back(
            {r->source ? r->source : "", r->channel, r->time, r->level, r->peak, r->lowestLevel, r->highestLevel});
    };
    // A negative result also drops readings collected before the failure.
    if (mDrain(mTap, collect, &readings) < 0) readings.clear();
    return readings;
}

}  // namespace qorhost
