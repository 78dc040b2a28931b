#pragma once
// The terminal process of one module class: every module it runs is a new,
// zero-filled M. Module tags derive their process class from it. Same
// threads and ownership as its base.
#include <cstring>
#include <new>

#include "Audio/CAudioProcessTerminalBase.h"

namespace qor {

template <class M>
class CAudioProcessTerminal : public CAudioProcessTerminalBase {
public:
    // Fields a module class leaves uninitialised start at zero.
    CAudioModule* createModule() override {
        void* block = M::operator new(sizeof(M));
        if (!block) return nullptr;
        std::memset(block, 0, sizeof(M));
        return ::new (block) M();
    }

protected:
    // For runModules overrides: neighbouring modules of the run list go
    // through M::processPair together where it takes them, the rest alone.
    void runModulesInPairs(CAudioModule* const* modules, std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) modules[i]->blockLength = blockLength;
        std::int32_t i = 0;
        while (i < count) {
            M* module = static_cast<M*>(modules[i]);
            if (i + 1 < count && module->processPair(*static_cast<M*>(modules[i + 1]))) {
                i += 2;
            } else {
                module->process();
                ++i;
            }
        }
    }
};

}  // namespace qor
