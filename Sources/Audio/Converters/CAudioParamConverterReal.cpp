/*
 * Turns typed text into plain numbers and plain numbers into text, while position mapping is left
 * to the base class. Typed text has two routes: textToValue passes the number through the
 * parameter's bounds, parseValue hands it back unbounded. The decimal count that init validates
 * affects display only, so typed digits beyond it are not rounded away here.
 */
#include "Audio/Converters/CAudioParamConverterReal.h"

#include <cmath>

#include "Core/CError.h"

namespace qor {

CObject* CAudioParamConverterReal::create() { return new CAudioParamConverterReal; }

CError* CAudioParamConverterReal::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    decimals = getAttrInt("decimals");
    if (decimals < 0 || decimals > kMaxDecimals) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 specified.",
                           getAttrString("decimals"));
    }
    return nullptr;
}

double CAudioParamConverterReal::textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                             bool* ok) const {
    bool parsed = false;
    const double v = parseNumber(text, &parsed);
    if (ok) *ok = parsed;
    // Unreadable text yields the lower bound rather than 0, which might lie outside the
    // parameter's range.
    return parsed ? clampToBounds(info, c, v) : lowerBound(info, c);
}

double CAudioParamConverterReal::parseValue(const CAudioParamInfo&, std::int32_t, const CString& text,
                                            bool* ok) const {
    bool parsed = false;
    const double v = parseNumber(text, &parsed);
    if (ok) *ok = parsed;
    return parsed ? v : 0.0;
}

CString CAudioParamConverterReal::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData*,
                                              std::int32_t form, double value) const {
    if (form == kTextCompact) {
        // The magnitude is rounded to tenths before the test, so the choice matches the digits
        // shown: 9.94 gives 99 and keeps one decimal, 9.96 gives 100 and takes the integer form
        // instead of reading 10.0.
        return roundHalfAway(10.0 * std::fabs(value)) < 100.0 ? formatFixed(value, 1) : formatInt(value);
    }
    return decimals > 0 ? formatFixed(value, decimals) : formatInt(value);
}

}  // namespace qor
