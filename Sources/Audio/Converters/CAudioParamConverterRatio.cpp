/*
 * Reads and shows compression ratios while storing them as slopes. Both text readers share
 * parseRatio and differ in what follows: textToValue clamps, parseValue does not, and each has its
 * own fallback. The position mappings work on the angle of the slope, so steep slopes do not take
 * up nearly all the travel. init must succeed before values are shown, because it supplies the
 * decimals.
 */
#include "Audio/Converters/CAudioParamConverterRatio.h"

#include <cmath>

#include "Core/CError.h"
#include "Core/CStringList.h"

namespace qor {

namespace {

// v with `decimals` − 1 decimals, as an integer when that leaves none.
CString oneDecimalLess(double v, std::int32_t decimals) {
    return decimals <= 1 ? CAudioParamConverter::formatInt(v) : CAudioParamConverter::formatFixed(v, decimals - 1);
}

}  // namespace

CObject* CAudioParamConverterRatio::create() { return new CAudioParamConverterRatio; }

CError* CAudioParamConverterRatio::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    decimals = getAttrInt("decimals");
    if (decimals < kMinDecimals || decimals > kMaxDecimals) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamConverterRatio_init_InvalidDecimals Invalid decimals %1 specified.",
                           getAttrString("decimals"));
    }
    return nullptr;
}

bool CAudioParamConverterRatio::parseRatio(const CString& text, double& slope) {
    CStringList pieces;
    text.split(pieces, ':', true, true);
    // More than two pieces, as in "1:2:3", is no ratio.
    if (pieces.count() < 1 || pieces.count() > 2) return false;
    bool ok = false;
    const double a = parseNumber(pieces[0]->trim(), &ok);
    // a is the divisor below, so zero is refused here.
    if (!ok || a == 0.0) return false;
    // A lone number counts as "a:1": "4" gives 1 / 4 = 0.25.
    double b = 1.0;
    if (pieces.count() == 2) {
        b = parseNumber(pieces[1]->trim(), &ok);
        if (!ok) return false;
    }
    const double s = b / a;
    // Overflowing texts ("1e999:1e999") would otherwise make infinite or NaN slopes.
    if (!std::isfinite(s)) return false;
    // "1:1" gives 0.999 and a slope of 1.0005 gives 1.001, so each keeps its side of 1.
    slope = std::fabs(s - 1.0) < 0.001 ? (s <= 1.0 ? 0.999 : 1.001) : s;
    return true;
}

double CAudioParamConverterRatio::textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                              bool* ok) const {
    double slope = 0.0;
    const bool parsed = parseRatio(text, slope);
    if (ok) *ok = parsed;
    // The bounds are slopes, so it is the slope that gets clamped and not the typed ratio.
    return parsed ? clampToBounds(info, c, slope) : lowerBound(info, c);
}

double CAudioParamConverterRatio::parseValue(const CAudioParamInfo&, std::int32_t, const CString& text,
                                             bool* ok) const {
    double slope = 0.0;
    const bool parsed = parseRatio(text, slope);
    if (ok) *ok = parsed;
    return parsed ? slope : 0.5;
}

CString CAudioParamConverterRatio::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData*,
                                               std::int32_t form, double value) const {
    const std::int32_t d = form == kTextCompact ? 1 : decimals;
    const double b = 1.0 / value;
    const double thousandths = roundHalfAway(1000.0 * b);
    CString text;
    // Choosing the side on rounded thousandths keeps a slope a hair under 1, such as 0.9999, in
    // the "1:N" form.
    if (thousandths <= 1000.0) {
        text = "1:";
        text += roundHalfAway(10.0 * value) <= 99.0 ? formatFixed(value, d) : oneDecimalLess(value, d);
        return text;
    }
    // Large ratios give up one decimal. With two decimals, slope 0.25 shows as "4.00:1" and slope
    // 0.05 as "20.0:1".
    text = thousandths <= 9999.0 ? formatFixed(b, d) : oneDecimalLess(b, d);
    text += ":1";
    return text;
}

double CAudioParamConverterRatio::normalizedToPlain(const CAudioParamInfo& info, std::int32_t c, double x) const {
    const double lo = std::atan(lowerBound(info, c));
    const double hi = std::atan(upperBound(info, c));
    // Interpolates between the angles of the bounds: for slopes 0 to 1, half travel is tan(pi /
    // 8), about 0.414 or 2.4:1.
    return std::tan(lo + x * (hi - lo));
}

double CAudioParamConverterRatio::plainToNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const {
    const double lo = std::atan(lowerBound(info, c));
    const double hi = std::atan(upperBound(info, c));
    // Takes the share of the angle between the bounds, the inverse of the mapping above.
    return (std::atan(v) - lo) / (hi - lo);
}

}  // namespace qor
