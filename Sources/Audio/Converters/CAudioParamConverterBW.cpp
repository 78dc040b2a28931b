/*
 * Turns a bandwidth between text, plain value and control position. Both readers use parseNumber,
 * but only textToValue clamps the result into the parameter's bounds. The two position mappings
 * are a square curve and its root over those bounds, so a change to one needs the matching change
 * to the other.
 */
#include "Audio/Converters/CAudioParamConverterBW.h"

#include <cmath>

namespace qor {

CObject* CAudioParamConverterBW::create() { return new CAudioParamConverterBW; }

double CAudioParamConverterBW::textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                           bool* ok) const {
    bool parsed = false;
    const double v = parseNumber(text, &parsed);
    if (ok) *ok = parsed;
    return parsed ? clampToBounds(info, c, v) : lowerBound(info, c);
}

double CAudioParamConverterBW::parseValue(const CAudioParamInfo&, std::int32_t, const CString& text, bool* ok) const {
    bool parsed = false;
    const double v = parseNumber(text, &parsed);
    if (ok) *ok = parsed;
    return parsed ? v : 0.001;
}

CString CAudioParamConverterBW::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData*,
                                            std::int32_t form, double value) const {
    return formatFixed(value, form == kTextPrecise ? 3 : 2);
}

double CAudioParamConverterBW::normalizedToPlain(const CAudioParamInfo& info, std::int32_t c, double x) const {
    const double lo = lowerBound(info, c);
    const double hi = upperBound(info, c);
    // With bounds 0 and 4, half travel gives 4 * 0.25 = 1.
    return lo + (hi - lo) * x * x;
}

double CAudioParamConverterBW::plainToNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const {
    const double lo = lowerBound(info, c);
    const double hi = upperBound(info, c);
    // Undoes the square: 1 within 0 to 4 gives sqrt(0.25) = 0.5. Without fabs, a v just below lo
    // would give NaN.
    return std::sqrt(std::fabs((v - lo) / (hi - lo)));
}

}  // namespace qor
