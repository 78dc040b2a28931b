#pragma once
// Terminal process of "audio:modTransComp": one gain computer per input
// channel. Created by its definition; the graph's threads as its base.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModTransCompModule.h"

namespace qor {

class CModTransComp : public CAudioProcessTerminal<CModTransCompModule> {
public:
    CAudioModule* createModule() override {
        CAudioModule* module = CAudioProcessTerminal<CModTransCompModule>::createModule();
        if (module) static_cast<CModTransCompModule*>(module)->shareSettings(&mShared);
        return module;
    }

protected:
    // Two channels' ballistics run side by side.
    void runModules(CAudioModule* const* modules, std::int32_t count) override { runModulesInPairs(modules, count); }

private:
    CModTransCompModule::CSharedSettings mShared;
};

}  // namespace qor
