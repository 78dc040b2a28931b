#pragma once
// Translates one value component of a parameter between plain, normalized
// (0..1) and display values and text; this base maps linearly and holds the
// shared number formatting. Objects of the shared tree, read-only once
// initialised (any thread converts); bounds come from the information passed in.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CString.h"

namespace qor {

class CAudioParamData;
class CAudioParamInfo;

class CAudioParamConverter : public CObject {
public:
    // Text forms of valueToText; any value not listed formats as normal.
    enum TextForm : std::int32_t {
        kTextNormal = 0,
        kTextCompact = 1,  // fewest characters
        kTextShort = 2,    // what the host is given
        kTextPrecise = 3,  // more decimals where a kind has them
    };

    CAudioParamConverter() = default;
    ~CAudioParamConverter() override = default;

    // Reads "label" and "is-discrete" once the children are there.
    [[nodiscard]] CError* initChilds() override;

    // Text to a plain value clamped into the component's bounds; `ok` (may be
    // null) tells whether the text could be read.
    virtual double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                               bool* ok) const = 0;
    // Text to a plain value without clamping; a kind-specific fallback when
    // the text cannot be read. Used for the bounds of a definition.
    virtual double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                              bool* ok) const = 0;
    // `data` holds the items that text parameters refer to; `form` is a TextForm.
    virtual CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data,
                                std::int32_t form, double value) const = 0;
    // Never clamps x: callers that need 0..1 clamp first.
    virtual double normalizedToPlain(const CAudioParamInfo& info, std::int32_t c, double x) const;
    virtual double plainToNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const;
    virtual double normalizedToDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const;
    // Clamps the display value into the bounds first, so values outside give
    // exactly 0 or 1.
    virtual double displayToNormalized(const CAudioParamInfo& info, std::int32_t c, double d) const;

    const CString& getLabel() const { return label; }
    bool getIsDiscrete() const { return isDiscrete; }

    // ---- Shared number handling of every kind ----

    // Half away from zero: floor(v + 0.5) for v >= 0, -floor(0.5 - v) below.
    static double roundHalfAway(double v);
    // rnd(v * 10^decimals) with exactly `decimals` digits after the point
    // ("0.05", "-0.50"; no point for 0). A value that has no such integer
    // (infinite, not a number, beyond 64 bits) is never forced into one: it
    // prints as "-inf", "inf", "nan" or its full decimal expansion.
    static CString formatFixed(double v, std::int32_t decimals);
    // rnd(v) as a decimal integer, with the same guard as formatFixed.
    static CString formatInt(double v);
    // The whole text as a decimal number ("12,5" and "-1e3" read; "12 dB",
    // " 12", "12." and "" do not), in either character width.
    static double parseNumber(const CString& text, bool* ok);
    // v limited to the closed range between lo and hi, in either order.
    static double clampBetween(double lo, double hi, double v);
    // v limited to component c's bounds.
    static double clampToBounds(const CAudioParamInfo& info, std::int32_t c, double v);
    // Component c's bounds (lower, upper as defined; lo may exceed hi).
    static double lowerBound(const CAudioParamInfo& info, std::int32_t c);
    static double upperBound(const CAudioParamInfo& info, std::int32_t c);

protected:
    CString label;            // "label": unit text, also the host's units
    bool isDiscrete = false;  // "is-discrete": moves in whole plain steps
};

}  // namespace qor
