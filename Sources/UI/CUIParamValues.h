#pragma once
// The value record of a ui-param: one double per component of a parameter
// element; components beyond the element size are 0. A plain value type.
#include <cstdint>

namespace qor {

struct CUIParamValues {
    static constexpr std::int32_t kComponents = 4;
    double v[kComponents] = {0.0, 0.0, 0.0, 0.0};
    double& operator[](std::int32_t c) { return v[c]; }
    double operator[](std::int32_t c) const { return v[c]; }

    // `value` as component 0, the others 0.
    static CUIParamValues single(double value) {
        CUIParamValues values;
        values[0] = value;
        return values;
    }
};

}  // namespace qor
