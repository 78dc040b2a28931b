#pragma once
// The terminal process of "audio:modFilterIIR": one CModFilterIIRModule per
// input channel. Same threads and ownership as every terminal.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModFilterIIRModule.h"

namespace qor {

class CModFilterIIR : public CAudioProcessTerminal<CModFilterIIRModule> {
public:
    // Set by the container that places the filter next to a rate changer,
    // before the first block: a half-band design then skips the work on
    // samples that are zero or dropped.
    void setRateRole(CModFilterIIRModule::RateRole role) { mRateRole = role; }
    CModFilterIIRModule::RateRole getRateRole() const { return mRateRole; }

protected:
    // Neighbouring channels next to a rate changer run in one pass.
    void runModules(CAudioModule* const* modules, std::int32_t count) override {
        runModulesInPairs(modules, count);
    }

private:
    CModFilterIIRModule::RateRole mRateRole = CModFilterIIRModule::RateRole::kNone;
};

}  // namespace qor
