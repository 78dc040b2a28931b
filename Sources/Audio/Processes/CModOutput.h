#pragma once
// The end of the graph: whoever reads the final output gathers this
// process's inputs; it publishes nothing itself, and on a new stream format
// reports its latency (samples) to the instance's audio environment. Owned
// by the plug-in core; audio thread.
#include "Audio/CAudioProcessBase.h"

namespace qor {

class CModOutput : public CAudioProcessBase {
public:
    void update() override;
};

}  // namespace qor
