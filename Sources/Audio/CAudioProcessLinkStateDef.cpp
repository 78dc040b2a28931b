/*
 * Turns a parameter's value into a link state number. init stores the required parameter name;
 * readState works on whatever storage the caller passes, and updateState compares its result with
 * the state the caller keeps, so the definition itself holds no running state.
 */
#include "Audio/CAudioProcessLinkStateDef.h"

#include <cmath>

#include "Audio/CAudioParamStorage.h"
#include "Core/CError.h"

namespace qor {

CObject* CAudioProcessLinkStateDef::create() { return new CAudioProcessLinkStateDef; }

CError* CAudioProcessLinkStateDef::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mParamName = getAttrString("param");
    if (mParamName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioProcessLinkStateDef_init Invalid parameter name specified.");
    }
    return nullptr;
}

std::int32_t CAudioProcessLinkStateDef::readState(const CAudioParamStorage* values, std::int32_t group) {
    if (!values || !values->isLayoutSet()) return kNoState;
    const std::int32_t g = values->isSingleGroup() ? 0 : group;
    // Stays 0 when the group holds no element and there is no default either, which gives state 0
    // and not kNoState.
    double v = 0.0;
    if (values->getElementCount(g) > 0) {
        v = values->getValue(g, 0, 0);
    } else if (const double* def = values->getDefaultElement(0)) {
        v = def[0];
    }
    if (std::isnan(v)) return kNoState;
    // 2.5 gives 3 and -2.5 gives -3. The clamps come before the cast, because casting a double
    // outside the i32 range is undefined.
    const double rounded = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
    if (rounded >= 2147483647.0) return INT32_MAX;
    if (rounded <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(rounded);
}

bool CAudioProcessLinkStateDef::updateState(std::int32_t& lastState, const CAudioParamStorage* values,
                                            std::int32_t group) {
    const std::int32_t state = readState(values, group);
    if (state == lastState) return false;
    lastState = state;
    return true;
}

}  // namespace qor
