#include "Audio/CAudioParamUndoData.h"

namespace qor {

// The recording itself comes with the undo history; until then a step
// records nothing.
void CAudioParamUndoData::captureBefore(CAudioParamUndoData* /*undo*/, const CString& /*paramName*/,
                                        std::int32_t /*group*/, const CAudioParamStorage& /*values*/,
                                        bool /*absent*/) {}

void CAudioParamUndoData::captureAfter(CAudioParamUndoData* /*undo*/, const CString& /*paramName*/,
                                       std::int32_t /*group*/, const CAudioParamStorage& /*values*/,
                                       bool /*absent*/) {}

}  // namespace qor
