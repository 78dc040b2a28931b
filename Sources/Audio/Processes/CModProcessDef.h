#pragma once
// Base of the processing tags' definitions: a definition object of the
// stored documents that makes one process of class P per process the graph
// asks for. Same threads and lifetime as CAudioProcessDefBase.
#include "Audio/CAudioProcessDefBase.h"

namespace qor {

template <class P>
class CModProcessDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* newProcess() override { return new P; }
};

}  // namespace qor
