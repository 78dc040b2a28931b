#pragma once
// One eased attribute of a view ("opacity", "width" or "height"): where it
// started, where it goes, when, and in which unit. Lives inside the view's
// state data on the UI thread; the view writes the values it yields.
#include <cstdint>

#include "Core/CString.h"

namespace qor {

class CAttrMorph {
public:
    // The view animations' ease: 0 at t = 0, 1 at t = 1, t clamped.
    static double ease(double t);
    // The text of `text` as a number with a final '%' dropped; false when it
    // is no number.
    static bool readNumber(const CString& text, double& out);

    // Starts from `fromText` towards `targetText` over [now, now + duration].
    // Texts of different units do not ease across: the target holds from the
    // first step.
    void begin(const CString& name, const CString& fromText, const CString& targetText, double now,
               double duration);
    // Sets `value` for the time `now`; the slot finishes at the first step
    // after its end, so it stays running for at least the step it starts in.
    // True while it runs. A finished slot changes nothing.
    bool advance(double now);
    // `value` as the attribute text of a percent slot: 4 decimals and "%".
    CString percentText() const;

    CString attrName;
    double value = 0.0;
    std::uint8_t finished = 1;
    std::uint8_t isPercent = 0;
    std::uint8_t isTargetPercent = 0;
    double from = 0.0;
    double to = 0.0;
    double start = 0.0;  // seconds of the frame clock
    double end = 0.0;
};

}  // namespace qor
