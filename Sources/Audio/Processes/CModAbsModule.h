#pragma once
// Full-wave rectifier of input channel 0. Owned by its terminal; audio
// thread.
#include "Audio/CAudioModule.h"

namespace qor {

class CModAbsModule : public CAudioModule {
public:
    void process() override;
};

}  // namespace qor
