/*
 * Eases one number from a start text to a target text over time. begin() parses both texts and
 * fixes the span, then advance() takes the time of each step and leaves the result in `value`,
 * which percentText() turns into attribute text. begin() does not touch `value`, so it keeps its
 * former number until the first advance().
 */
#include "UI/CAttrMorph.h"

#include <cmath>
#include <numbers>

namespace qor {

namespace {

bool endsWithPercent(const CString& text) { return text.length() > 0 && text[text.length() - 1] == '%'; }

CString withoutPercent(const CString& text) {
    return endsWithPercent(text) ? CString(text, 0, text.length() - 1) : text;
}

}  // namespace

double CAttrMorph::ease(double t) {
    t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
    return (std::sin(t * std::numbers::pi - std::numbers::pi / 2.0) + 1.0) / 2.0;
}

bool CAttrMorph::readNumber(const CString& text, double& out) {
    bool ok = false;
    out = withoutPercent(text).toDouble(0.0, &ok);
    return ok;
}

void CAttrMorph::begin(const CString& name, const CString& fromText, const CString& targetText, double now,
                       double duration) {
    attrName = name;
    finished = 0;
    start = now;
    end = now + duration;
    isPercent = endsWithPercent(fromText) ? 1 : 0;
    isTargetPercent = endsWithPercent(targetText) ? 1 : 0;
    // Texts that are no numbers count as 0.
    readNumber(fromText, from);
    readNumber(targetText, to);
    // With `from` equal to `to`, advance() yields the target at any time.
    if (isPercent != isTargetPercent) {
        from = to;
        isPercent = isTargetPercent;
    }
}

bool CAttrMorph::advance(double now) {
    if (finished) return false;
    // Falling values ease like rising ones: the value is not held at the
    // target on the way down.
    double v = to;
    if (end - start > 0.0) v = from + (to - from) * ease((now - start) / (end - start));
    const bool running = !(now > end);
    if (!running) {
        v = to;
        finished = 1;
    }
    value = v;
    return running;
}

CString CAttrMorph::percentText() const {
    return CString(CString::fromFixedPoint(std::llround(value * 10000.0), 4), "%");
}

}  // namespace qor
