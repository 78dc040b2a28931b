#include "Audio/CAudioParamFilter.h"

namespace qor {

CAudioParamFilter::~CAudioParamFilter() = default;

void CAudioParamFilter::onSourceChanged(CAudioParamLock* /*lock*/, const CAudioParamChange& /*change*/,
                                        CAudioParamChangeContext* /*context*/) {}

}  // namespace qor
