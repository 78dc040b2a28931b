/*
 * Turns the attributes of one bypass state into one or two tests on parameter values and evaluates
 * them. init() gives each side either a range or a plain value; isOn() fetches the current values
 * through readValue() and hands them to isOnFor(), which tests the sides, joins them and applies
 * the inversion. matches() cancels that inversion to give the bare condition. Evaluation changes
 * no member, and the hold time and the "groups-of" name are only stored here, not applied.
 */
#include "Audio/CAudioProcessBypassStateDef.h"

#include <cmath>

#include "Audio/CAudioParamStorage.h"
#include "Core/CError.h"
#include "Core/CStringList.h"
#include "Core/QorRounding.h"

namespace qor {

namespace {


// A bound field: "*" (open) or a number converted to steps. Steps beyond the
// i32 range are refused rather than wrapped.
bool parseBound(const CString& piece, double step, std::int32_t& steps, bool& open) {
    const CString text = piece.trim();
    if (text.equals("*")) {
        open = true;
        steps = 0;
        return true;
    }
    bool ok = false;
    const double x = text.toDouble(0.0, &ok);
    if (!ok || !std::isfinite(x)) return false;
    // Bounds are written in the parameter's own units and kept as whole steps: 0.5 with step 0.01
    // becomes 50.
    const double k = roundHalfAwayWhole(x / step);
    // The negated test also refuses NaN. A finite x over a very small step can still overflow to
    // infinity, and casting that would be undefined.
    if (!(k >= -2147483648.0 && k <= 2147483647.0)) return false;
    open = false;
    steps = static_cast<std::int32_t>(k);
    return true;
}

// A valid range decides alone and the plain value is ignored. Otherwise v may differ by up to the
// tolerance: with a value of 1, 1.05 matches and 1.2 does not.
bool matchesSide(double v, const CAudioProcessBypassStateDef::CRange& range, double value) {
    if (range.valid) return range.contains(v);
    return std::fabs(v - value) <= CAudioProcessBypassStateDef::kValueTolerance;
}

}  // namespace

bool CAudioProcessBypassStateDef::CRange::parse(const CString& text, CRange& out) {
    out = CRange();
    const std::int32_t n = text.length();
    if (n < 5) return false;
    const std::int32_t open = text[0];
    const std::int32_t close = text[n - 1];
    if (open != '[' && open != '(') return false;
    if (close != ']' && close != ')') return false;

    CStringList pieces;
    CString(text, 1, n - 2).split(pieces, ';', true, true);
    if (pieces.count() != 2 && pieces.count() != 3) return false;

    // Filled in a local, so a refusal below leaves `out` at its invalid default. With only two
    // pieces the step stays 0.01.
    CRange range;
    // The step is read before the bounds because parseBound() divides by it.
    if (pieces.count() == 3) {
        bool ok = false;
        range.step = pieces[2]->trim().toDouble(0.0, &ok);
        // A step that is not a positive number would divide by zero or flip
        // the bounds.
        if (!ok || !std::isfinite(range.step) || range.step <= 0.0) return false;
    }
    if (!parseBound(*pieces[0], range.step, range.low, range.lowOpen)) return false;
    if (!parseBound(*pieces[1], range.step, range.high, range.highOpen)) return false;
    range.lowInclusive = open == '[';
    range.highInclusive = close == ']';
    // Only two real bounds can be out of order. An open one holds 0 steps, so comparing it would
    // wrongly refuse "[*;-1]".
    if (!range.highOpen && !range.lowOpen && range.high < range.low) return false;
    range.valid = true;
    out = range;
    return true;
}

bool CAudioProcessBypassStateDef::CRange::contains(double v) const {
    // Compared in doubles, so a value far outside the i32 range of steps
    // stays outside instead of wrapping; NaN passes only open bounds.
    const double k = roundHalfAwayWhole(v / step);
    // With "[0.2;0.8)" and step 0.01 the limits are 20 and 80: 0.796 rounds to step 80 and is
    // outside, 0.794 rounds to 79 and is inside.
    const bool lowOk = lowOpen || (lowInclusive ? k >= low : k > low);
    const bool highOk = highOpen || (highInclusive ? k <= high : k < high);
    return lowOk && highOk;
}

CObject* CAudioProcessBypassStateDef::create() { return new CAudioProcessBypassStateDef; }

CError* CAudioProcessBypassStateDef::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());

    mId = getAttrInt("id");
    mParamName = getAttrString("param");
    if (mParamName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter name specified.");
    }

    // A non-empty range takes precedence and "value" is then not read. Without one, mRange must be
    // invalid, since matchesSide() chooses by that flag.
    const CString range = getAttrString("range");
    if (range.isEmpty()) {
        mRange = CRange();
        mValue = getAttrDouble("value");
    } else if (!CRange::parse(range, mRange)) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' attribute value '%1' "
                           "specified.",
                           range);
    }

    // Parsed even when "and-param" is absent, so malformed text here still makes init() fail.
    const CString andRange = getAttrString("and-range");
    if (andRange.isEmpty()) {
        mAndRange = CRange();
        mAndValue = getAttrDouble("and-value");
    } else if (!CRange::parse(andRange, mAndRange)) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid 'and-range' attribute "
                           "value '%1' specified.",
                           andRange);
    }

    mAndParamName = getAttrString("and-param");
    mInverted = getAttrBool("is-inverted");
    const double hold = getAttrDouble("hold");
    // A NaN, infinite or negative hold becomes 0, meaning no delay.
    mHold = std::isfinite(hold) && hold > 0.0 ? hold : 0.0;
    mGroupsOf = getAttrString("groups-of");
    return nullptr;
}

double CAudioProcessBypassStateDef::readValue(const CAudioParamStorage* values, std::int32_t group,
                                              std::int32_t element) {
    if (!values || !values->isLayoutSet()) return 0.0;
    const std::int32_t g = values->isSingleGroup() ? 0 : group;
    const std::int32_t e = values->isSingleElement() ? 0 : element;
    // A negative index, or an element past the group's count, falls through to the defaults; a
    // negative element takes the default of element 0.
    if (g >= 0 && e >= 0 && e < values->getElementCount(g)) return values->getValue(g, e, 0);
    const double* def = values->getDefaultElement(e < 0 ? 0 : e);
    return def ? def[0] : 0.0;
}

bool CAudioProcessBypassStateDef::isOnFor(double v, double w) const {
    // Each side in its own form, so a range on one parameter and a value on
    // the other are both honoured.
    bool on = matchesSide(v, mRange, mValue);
    if (hasAndParam()) on = on && matchesSide(w, mAndRange, mAndValue);
    // Inversion covers the joined result, not each side: with two conditions, the inverted state
    // is on as soon as either fails.
    return mInverted ? !on : on;
}

bool CAudioProcessBypassStateDef::matches(const CAudioParamStorage* values, const CAudioParamStorage* andValues,
                                          std::int32_t group, std::int32_t element) const {
    // isOn() has already applied the inversion, so this comparison cancels it: a true condition
    // with inversion gives isOn() false, and false != true is true again.
    return isOn(values, andValues, group, element) != mInverted;
}

bool CAudioProcessBypassStateDef::isOn(const CAudioParamStorage* values, const CAudioParamStorage* andValues,
                                       std::int32_t group, std::int32_t element) const {
    const double v = readValue(values, group, element);
    const double w = hasAndParam() ? readValue(andValues, group, element) : 0.0;
    return isOnFor(v, w);
}

}  // namespace qor
