/*
 * Leaves the program untouched, stages and latency alike, whatever the parameters and sample rate.
 */
#include "Audio/Filters/CAudioFilterBypassGen.h"

namespace qor {

CObject* CAudioFilterBypassGen::create() { return new CAudioFilterBypassGen; }

void CAudioFilterBypassGen::generate(CFilterProgram&, const CFilterGenParams&, CBlockBufferArena*, double) {}

}  // namespace qor
