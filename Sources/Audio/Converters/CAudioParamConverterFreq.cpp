/*
 * Reads and shows frequencies, with the sweep itself inherited from the logarithmic base. Reading
 * asks the parameter for a switch name first and takes the text as hertz or kilohertz only when
 * there is none; showing asks in the same order before formatFreq picks the digits.
 */
#include "Audio/Converters/CAudioParamConverterFreq.h"

#include "Audio/CAudioParamInfo.h"

namespace qor {

namespace {

// Hertz in `text`, which may end in "k" or "K" for kilohertz.
double readHertz(const CString& text, bool& ok) {
    const std::int32_t n = text.length();
    if (n > 0 && (text[n - 1] == 'k' || text[n - 1] == 'K')) {
        // "2.5k" reads as 2.5 * 1000 = 2500. When the number cannot be read, `ok` is false and the
        // callers drop the product.
        return CAudioParamConverter::parseNumber(CString(text, 0, n - 1), &ok) * 1000.0;
    }
    return CAudioParamConverter::parseNumber(text, &ok);
}

CString withSuffix(CString text, const char* suffix) {
    text += suffix;
    return text;
}

}  // namespace

CObject* CAudioParamConverterFreq::create() { return new CAudioParamConverterFreq; }

double CAudioParamConverterFreq::textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                             bool* ok) const {
    double value = 0.0;
    bool parsed = info.findSwitchValue(text, value);
    if (!parsed) value = readHertz(text, parsed);
    if (ok) *ok = parsed;
    return parsed ? clampToBounds(info, c, value) : lowerBound(info, c);
}

double CAudioParamConverterFreq::parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                            bool* ok) const {
    double value = 0.0;
    if (info.findSwitchValue(text, value)) {
        if (ok) *ok = true;
        // A switch value is clamped here, although a typed number below is returned as read.
        return clampToBounds(info, c, value);
    }
    bool parsed = false;
    value = readHertz(text, parsed);
    if (ok) *ok = parsed;
    return parsed ? value : 0.0;
}

CString CAudioParamConverterFreq::valueToText(const CAudioParamInfo& info, std::int32_t, const CAudioParamData*,
                                              std::int32_t form, double value) const {
    CString name;
    if (info.findSwitchName(value, name)) return name;
    return formatFreq(form, value);
}

CString CAudioParamConverterFreq::formatFreq(std::int32_t form, double value) {
    if (form == kTextPrecise) return formatFixed(value, 2);
    // Limits are compared after rounding so that a value never prints with a digit too many: 9.96
    // has 100 tenths and shows as "10" in the compact form, not "10.0".
    const double tenths = roundHalfAway(10.0 * value);
    if (form == kTextCompact) {
        if (tenths <= 99.0) return formatFixed(value, 1);
        if (tenths <= 9999.0) return formatInt(value);
        if (tenths <= 99999.0) return withSuffix(formatFixed(value * 0.001, 1), "k");
        return withSuffix(formatInt(value * 0.001), "k");
    }
    // Typical steps are 440 as "440", 1234 as "1.23k" and 12345 as "12.3k".
    if (tenths <= 999.0) return formatFixed(value, 1);
    if (roundHalfAway(value) <= 999.0) return formatInt(value);
    if (roundHalfAway(value * 0.1) <= 999.0) return withSuffix(formatFixed(value * 0.001, 2), "k");
    return withSuffix(formatFixed(value * 0.001, 1), "k");
}

}  // namespace qor
