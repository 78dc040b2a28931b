#pragma once
// A junction of the graph: every channel that reaches port 0 goes on by
// reference, with its id, group and latency. Owned by its container; audio
// thread.
#include "Audio/CAudioProcessBase.h"

namespace qor {

class CModNode : public CAudioProcessBase {
public:
    void update() override;
    void processBlock() override;
};

}  // namespace qor
