#pragma once
// Doubles the rate of every channel by inserting a zero after each sample
// and doubling the amplitude, which keeps the following low-pass at unity.
// No state between blocks. Owned by its container; audio thread.
#include "Audio/CAudioProcessBase.h"

namespace qor {

class CModInterpolator : public CAudioProcessBase {
public:
    void update() override;
    void processBlock() override;
};

}  // namespace qor
