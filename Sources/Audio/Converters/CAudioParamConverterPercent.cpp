/*
 * Shows a stored fraction as a percentage and reads it back. Text is matched against the
 * parameter's switch names before it is parsed as a number, and the factor of 100 is applied only
 * at the text and display edges. Bounds and position mappings therefore keep working in fractions.
 */
#include "Audio/Converters/CAudioParamConverterPercent.h"

#include "Audio/CAudioParamInfo.h"

namespace qor {

CObject* CAudioParamConverterPercent::create() { return new CAudioParamConverterPercent; }

double CAudioParamConverterPercent::textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                                bool* ok) const {
    double value = 0.0;
    bool parsed = info.findSwitchValue(text, value);
    // "50" becomes 0.5, the unit of the bounds it is clamped to next.
    if (!parsed) value = parseNumber(text, &parsed) * 0.01;
    if (ok) *ok = parsed;
    return parsed ? clampToBounds(info, c, value) : lowerBound(info, c);
}

double CAudioParamConverterPercent::parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                               bool* ok) const {
    double value = 0.0;
    if (info.findSwitchValue(text, value)) {
        if (ok) *ok = true;
        // Only the switch value is clamped; a typed number is returned unclamped below.
        return clampToBounds(info, c, value);
    }
    bool parsed = false;
    value = parseNumber(text, &parsed) * 0.01;
    if (ok) *ok = parsed;
    return parsed ? value : 0.0;
}

CString CAudioParamConverterPercent::valueToText(const CAudioParamInfo& info, std::int32_t, const CAudioParamData*,
                                                 std::int32_t form, double value) const {
    CString name;
    if (info.findSwitchName(value, name)) return name;
    // A fraction of 0.256 gives "25.6", or a whole number in the compact form.
    return form == kTextCompact ? formatInt(100.0 * value) : formatFixed(100.0 * value, 1);
}

double CAudioParamConverterPercent::normalizedToDisplay(const CAudioParamInfo& info, std::int32_t c,
                                                        double x) const {
    return 100.0 * normalizedToPlain(info, c, x);
}

double CAudioParamConverterPercent::displayToNormalized(const CAudioParamInfo& info, std::int32_t c,
                                                        double d) const {
    // Scales to a fraction before clamping, since 50 compared with bounds of 0 to 1 would end at
    // the top.
    return plainToNormalized(info, c, clampToBounds(info, c, d * 0.01));
}

}  // namespace qor
