/*
 * Maps control positions to values so that equal travel multiplies the value by equal factors.
 * init reads the power and the threshold, and both mappings branch on them in the same way, each
 * undoing the other. It must run first, because scalePower starts at 0 and is used as a divisor.
 * Bounds must be above 0, as their logarithms are taken.
 */
#include "Audio/Converters/CAudioParamConverterLog.h"

#include <cmath>

#include "Core/CError.h"

namespace qor {

CError* CAudioParamConverterLog::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());

    const CString& powerText = getAttrString("scale-power");
    bool ok = false;
    scalePower = parseNumber(powerText, &ok);
    if (!ok) scalePower = 1.0;
    // The mapping from position to value raises to 1 / scalePower, so zero cannot be allowed.
    if (scalePower <= 0.0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamConverterLog_init_InvalidScalePower Invalid 'scale-power' attribute "
                           "value %1 specified.",
                           powerText);
    }

    const CString& thresholdText = getAttrString("scale-threshold");
    scaleThreshold = parseNumber(thresholdText, &ok);
    if (!ok) scaleThreshold = -1.0;
    if (scaleThreshold > 1.0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamConverterLog_init_InvalidScaleThreshold Invalid 'scale-threshold' "
                           "attribute value %1 specified.",
                           thresholdText);
    }
    return nullptr;
}

bool CAudioParamConverterLog::isUnitPower() const {
    return std::fabs(scalePower - 1.0) <= (std::fabs(scalePower) + 1.0) * 2.2204461e-16;
}

double CAudioParamConverterLog::normalizedToPlain(const CAudioParamInfo& info, std::int32_t c, double x) const {
    const double lo = lowerBound(info, c);
    const double hi = upperBound(info, c);
    const double t = scaleThreshold;
    if (t > 0.0) {
        if (x >= t) {
            // A threshold of 1 leaves no upper segment: its one point is the top.
            if (t >= 1.0) return hi;
            // Above the threshold the sweep runs from 1 to hi without the power. With hi = 4 and t
            // = 0.5, x = 0.75 gives u = 0.5 and the value 2.
            const double u = (x - t) / (1.0 - t);
            return std::exp(u * std::log(hi));
        }
        // Below it the sweep runs from lo to 1. With lo = 0.25, t = 0.5 and power 1, x = 0.25
        // gives u = 0.5 and the value 0.5.
        double u = x / t;
        if (!isUnitPower()) u = std::pow(u, 1.0 / scalePower);
        return std::exp(u * std::log(1.0 / lo) + std::log(lo));
    }
    double u = x;
    if (!isUnitPower()) u = std::pow(u, 1.0 / scalePower);
    // Bounds 20 and 20000 with power 1 put 200 at a third of the travel.
    return std::exp(u * std::log(hi / lo) + std::log(lo));
}

double CAudioParamConverterLog::plainToNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const {
    const double lo = lowerBound(info, c);
    const double hi = upperBound(info, c);
    const double t = scaleThreshold;
    if (t > 0.0) {
        if (v >= 1.0) return t + (1.0 - t) * std::log(v) / std::log(hi);
        // r is 0 at lo and reaches 1 at the plain value 1, so this segment meets the upper one at
        // t.
        double r = std::log(v / lo) / std::log(1.0 / lo);
        if (!isUnitPower()) r = std::pow(r, scalePower);
        return t * r;
    }
    double r = std::log(v / lo) / std::log(hi / lo);
    if (!isUnitPower()) r = std::pow(r, scalePower);
    return r;
}

}  // namespace qor
