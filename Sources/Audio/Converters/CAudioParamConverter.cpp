/*
 * Supplies the linear mapping and number formatting that specific converters build on. Conversions
 * read the bounds from the parameter information on each call, and the display functions pass
 * through the virtual plain ones, so an override of those also changes display values. Formatting
 * rounds to an integer first and prints its digits, falling back to floating-point output when no
 * 64-bit integer fits.
 */
#include "Audio/Converters/CAudioParamConverter.h"

#include <cmath>

#include "Audio/CAudioParamInfo.h"
#include "Core/CError.h"

namespace qor {

namespace {

// Exact powers of ten for the fixed-point texts.
constexpr double kPowersOfTen[] = {1.0,          10.0,          100.0,          1000.0,
                                   10000.0,      100000.0,      1000000.0,      10000000.0,
                                   100000000.0,  1000000000.0,  10000000000.0,  100000000000.0};
// The last index of the table above; both must change together.
constexpr std::int32_t kMaxDecimals = 11;

// 2^63: the first magnitude a signed 64-bit integer cannot hold.
constexpr double kInt64Limit = 9223372036854775808.0;

// The upper test is strict because 2^63 itself does not fit, while -2^63 does. Infinities and
// not-a-number fail isfinite.
bool fitsInt64(double r) { return std::isfinite(r) && r < kInt64Limit && r >= -kInt64Limit; }

}  // namespace

CError* CAudioParamConverter::initChilds() {
    // The base class goes first; if it fails, its error is passed on with this object's name and
    // the fields below keep their values.
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    label = getAttrString("label");
    isDiscrete = getAttrBool("is-discrete");
    return nullptr;
}

double CAudioParamConverter::normalizedToPlain(const CAudioParamInfo& info, std::int32_t c, double x) const {
    const double lo = lowerBound(info, c);
    const double hi = upperBound(info, c);
    // Reversed bounds simply give a falling map: with lo = 10 and hi = 0, x = 0.25 yields 7.5.
    return lo + x * (hi - lo);
}

double CAudioParamConverter::plainToNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const {
    const double lo = lowerBound(info, c);
    const double hi = upperBound(info, c);
    // Values beyond the bounds are not limited: 15 in a range of 0 to 10 gives 1.5.
    return (v - lo) / (hi - lo);
}

double CAudioParamConverter::normalizedToDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const {
    return normalizedToPlain(info, c, x);
}

double CAudioParamConverter::displayToNormalized(const CAudioParamInfo& info, std::int32_t c, double d) const {
    return plainToNormalized(info, c, clampToBounds(info, c, d));
}

double CAudioParamConverter::roundHalfAway(double v) {
    // 2.5 becomes 3 and -2.5 becomes -3. Not-a-number takes the second branch and stays so,
    // leaving its detection to fitsInt64.
    return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
}

CString CAudioParamConverter::formatFixed(double v, std::int32_t decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > kMaxDecimals) decimals = kMaxDecimals;
    const double r = roundHalfAway(v * kPowersOfTen[decimals]);
    // Checked before the cast, which is undefined for values out of range. Scaling can cause this
    // by itself: 1e8 with 11 decimals is 1e19, above 2^63. The fallback prints the unscaled v.
    if (!fitsInt64(r)) return CString::fromDouble(v, decimals);
    // The integer has no negative zero, so -0.004 at two decimals loses its sign.
    const auto n = static_cast<std::int64_t>(r);
    return decimals == 0 ? CString::fromInt64(n) : CString::fromFixedPoint(n, decimals);
}

CString CAudioParamConverter::formatInt(double v) {
    const double r = roundHalfAway(v);
    if (!fitsInt64(r)) return CString::fromDouble(v, 0);
    return CString::fromInt64(static_cast<std::int64_t>(r));
}

double CAudioParamConverter::parseNumber(const CString& text, bool* ok) {
    bool parsed = false;
    const double v = text.toDouble(0.0, &parsed);
    // Callers that must tell a real zero from unreadable text need this flag, as 0.0 is also the
    // fallback given above.
    if (ok) *ok = parsed;
    return v;
}

double CAudioParamConverter::clampBetween(double lo, double hi, double v) {
    // Swapping lets reversed bounds work: limiting 12 between 10 and 0 gives 10. Not-a-number
    // fails both comparisons below and is returned unchanged.
    if (lo > hi) {
        const double t = lo;
        lo = hi;
        hi = t;
    }
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

double CAudioParamConverter::clampToBounds(const CAudioParamInfo& info, std::int32_t c, double v) {
    return clampBetween(lowerBound(info, c), upperBound(info, c), v);
}

double CAudioParamConverter::lowerBound(const CAudioParamInfo& info, std::int32_t c) { return info.getMinValue(c); }

double CAudioParamConverter::upperBound(const CAudioParamInfo& info, std::int32_t c) { return info.getMaxValue(c); }

}  // namespace qor
