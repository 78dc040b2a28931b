/*
 * Stores the input latency in the audio environment whenever the input format changes.
 */
#include "Audio/Processes/CModOutput.h"

#include "Audio/CAudioEnv.h"

namespace qor {

void CModOutput::update() {
    if (inputFormatChanged && context && context->audioEnv) context->audioEnv->latency = inputLatency;
}

}  // namespace qor
