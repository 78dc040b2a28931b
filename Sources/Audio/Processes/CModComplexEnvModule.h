#pragma once
// Magnitude of a quadrature pair: input channel 0 of port 0 and the
// matching channel of port 1. Without a partner the port-0 signal passes on
// unchanged. Owned by its terminal; audio thread.
#include "Audio/CAudioModule.h"
#include "Audio/Processes/CModSecondInput.h"

namespace qor {

class CModComplexEnvModule : public CAudioModule {
public:
    void updateParams() override;
    void process() override;

private:
    CModSecondInput mSecond;
};

}  // namespace qor
