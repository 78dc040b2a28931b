/*
 * Gives the visualisation processor interface its out-of-line virtual destructor.
 */
#include "Audio/CAudioInterfaceVizProcessor.h"

namespace qor {

CAudioInterfaceVizProcessor::~CAudioInterfaceVizProcessor() = default;

}  // namespace qor
