#pragma once
// The parameter keys 0..N-1 of a process-only class: per key the value
// storage and the mask of changed groups that the process base keeps.
// Embedded in the process; bound in bindParams, read in update (audio
// thread), where a non-zero mask means the key changed.
#include <cstdint>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBase.h"

namespace qor {

template <std::int32_t N>
struct CProcessKeys {
    // A key the definition does not declare stays unbound: no values, never
    // changed.
    void bind(CAudioProcessBase& process) {
        for (std::int32_t k = 0; k < N; ++k) process.bindParam(k, &values[k], &masks[k]);
    }
    bool changed(std::int32_t k) const { return masks[k] != 0; }
    bool hasValues(std::int32_t k) const { return values[k] && values[k]->hasValues(); }
    // Component 0 of key k at (group, element), `fallback` without values.
    double read(std::int32_t k, std::int32_t group, std::int32_t element, double fallback) const {
        return values[k] ? values[k]->readValue(group, element, 0, fallback) : fallback;
    }

    const CAudioParamStorage* values[N] = {};
    std::int32_t masks[N] = {};
};

}  // namespace qor
