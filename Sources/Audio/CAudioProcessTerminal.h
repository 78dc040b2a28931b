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
};

}  // namespace qor
