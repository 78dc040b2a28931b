#pragma once
// The parameter source of one generation: parameter names mapped to indices
// into the values. Serial generators pass `extra` on unchanged; nothing
// reads it. Owned by the caller for the length of the call.
#include <cstdint>

#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

struct CFilterGenParams {
    const COrderedMap<CString, std::int32_t>* names = nullptr;
    std::int32_t valueCount = 0;
    const double* values = nullptr;
    void* extra = nullptr;

    // The value named `name`; false when the name is absent or its index
    // lies outside the values.
    bool find(const char* name, double& value) const {
        if (!names) return false;
        const auto* node = names->find(name);
        if (!node || node->value < 0 || node->value >= valueCount) return false;
        value = values[node->value];
        return true;
    }
};

}  // namespace qor
