#pragma once
// One step of the undo history: per parameter and group, the values before
// the step's first change and after its latest one. Changes made with the
// step in their context record into it under the changed parameter's lock.
#include <cstdint>

#include "Core/CCheckedObject.h"

namespace qor {

class CAudioParamStorage;
class CString;

class CAudioParamUndoData : public CCheckedObject {
public:
    // Records the group's values before the step touched them (once per step
    // and group); `absent` records the group as not existing.
    static void captureBefore(CAudioParamUndoData* undo, const CString& paramName, std::int32_t group,
                              const CAudioParamStorage& values, bool absent);
    // Records the group's values as they are now (after each change).
    static void captureAfter(CAudioParamUndoData* undo, const CString& paramName, std::int32_t group,
                             const CAudioParamStorage& values, bool absent);
};

}  // namespace qor
