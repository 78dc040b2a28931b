#pragma once
// The parameter keys 0..N-1 of a module: per key the value storage the
// terminal binds and the module's own changed flag. Embedded in the module;
// bound once in bindParams, read in updateParams only (audio thread).
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/CAudioParamStorage.h"

namespace qor {

template <std::int32_t N>
struct CModuleKeys {
    // Registers every key in ascending order; a key the definition does not
    // declare is logged by the terminal and reads as the module's default.
    void bind(CAudioModule& module) {
        for (std::int32_t k = 0; k < N; ++k) module.bindModuleParam(k, &values[k], &changed[k]);
    }
    // Key k at the module's group and element, `fallback` when it has no
    // values.
    double read(const CAudioModule& module, std::int32_t k, double fallback) const {
        return module.paramValue(values[k], 0, fallback);
    }
    bool hasValues(std::int32_t k) const { return values[k] && values[k]->hasValues(); }

    const CAudioParamStorage* values[N] = {};
    bool changed[N] = {};
};

}  // namespace qor
