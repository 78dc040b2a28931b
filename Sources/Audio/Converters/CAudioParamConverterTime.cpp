/*
 * Converts among plain values, display values (plain divided by scale), texts and normalized
 * positions. init has to succeed first, because the default scale of 0 cannot serve as a divisor.
 * isLog is tested before isExact when choosing the curve, and normalizedToPlain and
 * plainToNormalized must keep the same order to remain inverses. The two display mappings wrap
 * that pair and add only the scale and, on the way in, the bounds.
 */
#include "Audio/Converters/CAudioParamConverterTime.h"

#include <cmath>

#include "Core/CError.h"

namespace qor {

CObject* CAudioParamConverterTime::create() { return new CAudioParamConverterTime; }

CError* CAudioParamConverterTime::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    isLog = getAttrBool("is-log");
    scale = getAttrDouble("scale");
    isExact = getAttrBool("is-exact");
    // Held as 0 or 1 so that valueToText can add it straight to a decimal count.
    isPrecise = getAttrBool("is-precise") ? 1 : 0;
    // Every conversion divides by the scale: it must be a finite positive number.
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamConverterTime_init_InvalidScale Invalid scale %1 specified.",
                           formatFixed(scale, 4));
    }
    return nullptr;
}

double CAudioParamConverterTime::textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                             bool* ok) const {
    bool parsed = false;
    const double n = parseNumber(text, &parsed);
    if (ok) *ok = parsed;
    // Scaling comes before clamping because the bounds are in plain units: with a scale of 0.001,
    // a typed 250 becomes 0.25 and is then compared with them.
    return parsed ? clampToBounds(info, c, n * scale) : lowerBound(info, c);
}

double CAudioParamConverterTime::parseValue(const CAudioParamInfo&, std::int32_t, const CString& text,
                                            bool* ok) const {
    bool parsed = false;
    const double n = parseNumber(text, &parsed);
    if (ok) *ok = parsed;
    return parsed ? n * scale : 0.0;
}

CString CAudioParamConverterTime::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData*,
                                              std::int32_t form, double value) const {
    const double display = value / scale;
    // The format is chosen from the rounded magnitude, so sign plays no part: 9.4 counts as 9
    // units and 9.6 as 10.
    const double units = roundHalfAway(std::fabs(display));
    if (form == kTextCompact) {
        // Anything that rounds to zero tenths, such as 0.04, takes the integer form rather than
        // one decimal.
        if (roundHalfAway(10.0 * std::fabs(display)) == 0.0) return formatInt(display);
        if (units <= 9.0) return formatFixed(display, 1);
        if (units <= 999.0) return formatInt(display);
        // Thousands of the display unit, marked with "*".
        const double thousands = display * 0.001;
        // A display value of 1500 becomes 1.5 and reads 1.5*, while 12340 becomes 12.34 and takes
        // the integer form before the mark.
        CString text = units < 10000.0 ? formatFixed(thousands, 1) : formatInt(thousands);
        text += "*";
        return text;
    }
    // Without is-precise, 5 units get two decimals, 42 one and 420 none; is-precise adds one to
    // each. An exact converter stays on this first line at any size.
    if (isExact || units <= 9.0) return formatFixed(display, 2 + isPrecise);
    if (units <= 99.0) return formatFixed(display, 1 + isPrecise);
    return isPrecise ? formatFixed(display, 1) : formatInt(display);
}

double CAudioParamConverterTime::normalizedToPlain(const CAudioParamInfo& info, std::int32_t c, double x) const {
    const double lo = lowerBound(info, c);
    const double hi = upperBound(info, c);
    // The ratio needs nonzero bounds of the same sign. From 10 to 1000, position 0.5 gives 10
    // times the root of 100, which is 100.
    if (isLog) return lo * std::pow(hi / lo, x);
    if (isExact) return lo + (hi - lo) * x;
    // Squaring the position spends more of the travel near the lower bound: from 0 to 8, position
    // 0.5 gives 2.
    return lo + (hi - lo) * x * x;
}

double CAudioParamConverterTime::plainToNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const {
    const double lo = lowerBound(info, c);
    const double hi = upperBound(info, c);
    if (isLog) return std::log(v / lo) / std::log(hi / lo);
    if (isExact) return (v - lo) / (hi - lo);
    // The fabs keeps the root real when v lies just below lo through rounding.
    return std::sqrt(std::fabs((v - lo) / (hi - lo)));
}

double CAudioParamConverterTime::normalizedToDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const {
    return normalizedToPlain(info, c, x) / scale;
}

double CAudioParamConverterTime::displayToNormalized(const CAudioParamInfo& info, std::int32_t c, double d) const {
    // Clamping before the inverse mapping keeps an out-of-range display value from reaching the
    // log or root.
    return plainToNormalized(info, c, clampToBounds(info, c, d * scale));
}

}  // namespace qor
