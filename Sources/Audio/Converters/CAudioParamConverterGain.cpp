/*
 * Presents a linear gain factor in decibels. The stored value, the parameter's bounds and the
 * inherited sweep all stay linear, so each method converts at its edge: typed or displayed
 * decibels go through fromDecibels before clamping, and results go through toDecibels last. init
 * must succeed before values are shown, since it sets the number of decimals.
 */
#include "Audio/Converters/CAudioParamConverterGain.h"

#include <cmath>

#include "Core/CError.h"

namespace qor {

CObject* CAudioParamConverterGain::create() { return new CAudioParamConverterGain; }

CError* CAudioParamConverterGain::init() {
    // The base reads the sweep attributes, which the position mappings depend on.
    if (CError* error = CAudioParamConverterLog::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    decimals = getAttrInt("decimals");
    if (decimals < 0 || decimals > kMaxDecimals) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamConverterGain_init_InvalidDecimals Invalid 'decimals' attribute value "
                           "%1 specified.",
                           getAttrString("decimals"));
    }
    return nullptr;
}

// A gain of 2 gives about 6.02 dB and a gain of 1 gives 0; a gain of 0 gives minus infinity.
double CAudioParamConverterGain::toDecibels(double gain) { return kDecibelsPerNeper * std::log(gain); }

double CAudioParamConverterGain::fromDecibels(double decibels) { return std::exp(decibels / kDecibelsPerNeper); }

double CAudioParamConverterGain::textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                             bool* ok) const {
    bool parsed = false;
    const double d = parseNumber(text, &parsed);
    if (ok) *ok = parsed;
    // The bounds are gain factors, so clamping has to follow the conversion.
    return parsed ? clampToBounds(info, c, fromDecibels(d)) : lowerBound(info, c);
}

double CAudioParamConverterGain::parseValue(const CAudioParamInfo&, std::int32_t, const CString& text,
                                            bool* ok) const {
    bool parsed = false;
    const double d = parseNumber(text, &parsed);
    if (ok) *ok = parsed;
    return parsed ? fromDecibels(d) : 1.0;
}

CString CAudioParamConverterGain::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData*,
                                              std::int32_t form, double value) const {
    const double g = toDecibels(value);
    if (form == kTextCompact) {
        const double magnitude = std::fabs(g);
        // One decimal is used from 0.005 dB up to just under 9.95 dB. Thus 9.96 shows as "10", and
        // a tiny negative level is formatted as an integer.
        const bool oneDecimal = roundHalfAway(10.0 * magnitude) < 100.0 && roundHalfAway(100.0 * magnitude) > 0.0;
        return oneDecimal ? formatFixed(g, 1) : formatInt(g);
    }
    if (form == kTextPrecise) return formatFixed(g, 2);
    return decimals > 0 ? formatFixed(g, decimals) : formatInt(g);
}

double CAudioParamConverterGain::normalizedToDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const {
    return toDecibels(normalizedToPlain(info, c, x));
}

double CAudioParamConverterGain::displayToNormalized(const CAudioParamInfo& info, std::int32_t c, double d) const {
    // Clamping first keeps the logarithmic mapping within the range it is defined for.
    return plainToNormalized(info, c, clampToBounds(info, c, fromDecibels(d)));
}

}  // namespace qor
