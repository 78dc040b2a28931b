#pragma once
// The host's side of a module's meter tap: the module's tap entries looked
// up in the loaded library, one tap opened on an instance, and its readings
// copied out after each drain. Main thread; closes the tap before the
// instance goes (the owner destroys it first).
#include <memory>
#include <string>
#include <vector>

#include "ModuleEntries.h"

namespace qorhost {

class CVST3Module;

class CMeterTap {
public:
    struct CReading {
        std::string source;
        int channel = 0;
        double time = 0.0;
        double level = 0.0;
        double peak = 0.0;
        double lowest = 0.0;  // levels of the records since the last drain
        double highest = 0.0;
    };

    ~CMeterTap();
    CMeterTap(const CMeterTap&) = delete;
    CMeterTap& operator=(const CMeterTap&) = delete;

    // Null when the module has no tap entries or refuses the tap.
    static std::unique_ptr<CMeterTap> open(const CVST3Module& module, void* component,
                                           const std::vector<std::string>& sources);

    // The latest reading of each source and channel since the last drain,
    // with the extremes of the levels since then (empty on failure).
    std::vector<CReading> drain();

private:
    CMeterTap() = default;

    void* mTap = nullptr;
    QorModuleDrainMeterTapFn mDrain = nullptr;
    QorModuleCloseMeterTapFn mClose = nullptr;
};

}  // namespace qorhost
