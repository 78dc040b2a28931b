/*
 * Holds one value under a type byte and converts it when a read finds the flag of the wanted form
 * clear. A typed store fills one field and, through markStored, invalidates the others; a convert
 * method then picks the table row of the type, fills the field of the wanted form and adds its
 * flag. A read never changes the type, so each conversion starts from what was stored, not from
 * another cached form. Copies carry the valid forms but not the queue link or the handler, which
 * stay with the place a value sits in.
 */
#include "Core/CAttrValue.h"

#include <cmath>
#include <cstdint>

namespace qor {

// The conversions of each type, indexed by the type byte, so a read looks up
// its converter instead of switching on the type. A conversion writes its
// result to `out` and reports success. Entries for a type's own form return
// the stored field: a value always has its own form cached, so they only
// guard against a broken invariant.
struct CAttrConversions {
    using ToBool = bool (*)(const CAttrValue&, bool&);
    using ToDouble = bool (*)(const CAttrValue&, double&);
    using ToInt = bool (*)(const CAttrValue&, std::int32_t&);
    using ToString = bool (*)(const CAttrValue&, CString&);

    ToBool toBool;
    ToDouble toDouble;
    ToInt toInt;
    ToString toString;

    static const CAttrConversions table[6];

    // Fills the pointer row: a pointer has no bool, number or text form, so such reads report
    // failure and the getters return their fallback.
    template <class T>
    static bool fail(const CAttrValue&, T&) {
        return false;
    }

    // bool
    static bool boolToBool(const CAttrValue& v, bool& out) {
        out = v.boolValue != 0;
        return true;
    }
    // A switch read as a number (parameter bindings, converters) is 1 or 0.
    static bool boolToDouble(const CAttrValue& v, double& out) {
        out = v.boolValue ? 1.0 : 0.0;
        return true;
    }
    static bool boolToInt(const CAttrValue& v, std::int32_t& out) {
        out = v.boolValue ? 1 : 0;
        return true;
    }
    static bool boolToString(const CAttrValue& v, CString& out) {
        out = v.boolValue ? "true" : "false";
        return true;
    }

    // double
    static bool doubleToBool(const CAttrValue& v, bool& out) {
        // The same limits as rounding to int: 0.4 is false and gives 0, while 0.5 and -0.5 are
        // true and give 1 and -1. NaN fails both comparisons and is false.
        out = v.doubleValue >= 0.5 || v.doubleValue <= -0.5;
        return true;
    }
    static bool doubleToDouble(const CAttrValue& v, double& out) {
        out = v.doubleValue;
        return true;
    }
    static bool doubleToInt(const CAttrValue& v, std::int32_t& out) {
        // Half away from zero; NaN and values beyond 32 bits do not convert
        // (a plain cast would be undefined for them).
        const double r = std::round(v.doubleValue);
        // Written as a negated range test because NaN compares false with everything; testing for
        // r below or above the limits would let it through to the cast.
        if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
        out = static_cast<std::int32_t>(r);
        return true;
    }
    static bool doubleToString(const CAttrValue& v, CString& out) {
        // Four decimals through the fixed-point text. Magnitudes whose
        // ten-thousandths do not fit 64 bits (and inf, NaN) take the
        // double formatter, which rounds the same way.
        const double scaled = std::round(v.doubleValue * 10000.0);
        // 1.23456 scales to 12345.6, rounds to 12346 and is written with four decimals as 1.2346.
        // The bounds stay just inside the 64-bit range, about 9.22e18, so the cast is defined.
        if (scaled > -9.2e18 && scaled < 9.2e18)
            out = CString::fromFixedPoint(static_cast<std::int64_t>(scaled), 4);
        else
            out = CString::fromDouble(v.doubleValue, 4);
        return true;
    }

    // int
    static bool intToBool(const CAttrValue& v, bool& out) {
        out = v.intValue != 0;
        return true;
    }
    static bool intToDouble(const CAttrValue& v, double& out) {
        out = v.intValue;
        return true;
    }
    static bool intToInt(const CAttrValue& v, std::int32_t& out) {
        out = v.intValue;
        return true;
    }
    static bool intToString(const CAttrValue& v, CString& out) {
        out = CString::fromInt(v.intValue);
        return true;
    }

    // string
    static bool stringToBool(const CAttrValue& v, bool& out) {
        bool ok = false;
        const bool b = v.stringValue.toBool(false, &ok);
        if (ok) out = b;
        return ok;
    }
    static bool stringToDouble(const CAttrValue& v, double& out) {
        bool ok = false;
        const double d = v.stringValue.isWide() ? parseDoubleWide(v.stringValue.data32(), &ok)
                                                : parseDouble(v.stringValue.c_str(), &ok);
        // Writes 0.0 even on failure, which is harmless to the cached field because
        // convertToDouble passes a local and stores it only on success.
        out = ok ? d : 0.0;
        return ok;
    }
    static bool stringToInt(const CAttrValue& v, std::int32_t& out) {
        bool ok = false;
        const std::int32_t i = v.stringValue.toInt(0, &ok);
        if (ok) out = i;
        return ok;
    }
    static bool stringToString(const CAttrValue& v, CString& out) {
        // convertToString passes the value's own stringValue as `out`, so source and target can be
        // the same object.
        if (&out != &v.stringValue) out = v.stringValue;
        return true;
    }

    // empty
    static bool emptyToBool(const CAttrValue&, bool& out) {
        out = false;
        return true;
    }
    static bool emptyToDouble(const CAttrValue&, double& out) {
        out = 0.0;
        return true;
    }
    static bool emptyToInt(const CAttrValue&, std::int32_t& out) {
        out = 0;
        return true;
    }
    static bool emptyToString(const CAttrValue&, CString& out) {
        out = "";
        return true;
    }
};

// Rows must stay in the order of CAttrValue::Type (bool 0, double 1, int 2, string 3, pointer 4,
// empty 5), because the type byte is used as the index without a range check. A new type needs a
// row here and a larger table size.
const CAttrConversions CAttrConversions::table[6] = {
    {boolToBool, boolToDouble, boolToInt, boolToString},
    {doubleToBool, doubleToDouble, doubleToInt, doubleToString},
    {intToBool, intToDouble, intToInt, intToString},
    {stringToBool, stringToDouble, stringToInt, stringToString},
    {fail<bool>, fail<double>, fail<std::int32_t>, fail<CString>},
    {emptyToBool, emptyToDouble, emptyToInt, emptyToString},
};

// The link and handler keep their null defaults: a copy that took the queued flag would claim a
// place in a queue that links only the original.
CAttrValue::CAttrValue(const CAttrValue& other)
    : type(other.type), flags(static_cast<std::uint8_t>(other.flags & ~(kQueued | kHandlerCached))) {
    copyForms(other);
}

CAttrValue& CAttrValue::operator=(const CAttrValue& other) {
    if (this == &other) return *this;
    type = other.type;
    // With other at 0x8C (literal, string, int) and this value at 0x21 (queued, bool), the result
    // is 0xAC: the three source flags plus the own queued flag. The old bool form is dropped, and
    // an assignment in the middle of a queue does not break the chain.
    flags = static_cast<std::uint8_t>((other.flags & ~(kQueued | kHandlerCached)) |
                                      (flags & (kQueued | kHandlerCached)));
    copyForms(other);
    return *this;
}

// Copies only fields whose flag is set in `other`; the rest keep stale contents. The caller must
// therefore take its form flags from the same `other`, as both callers do.
void CAttrValue::copyForms(const CAttrValue& other) {
    if (other.flags & kDoubleValid) doubleValue = other.doubleValue;
    if (other.flags & kPointerValid) pointerValue = other.pointerValue;
    if (other.flags & kIntValid) intValue = other.intValue;
    if (other.flags & kStringValid) stringValue = other.stringValue;
    if (other.flags & kBoolValid) boolValue = other.boolValue;
}

void CAttrValue::setFromString(const CString& text) {
    if (&text == &stringValue) {
        // Typing our own text: work on a copy, the store below overwrites it.
        const CString copy(text);
        setFromString(copy);
        return;
    }
    bool ok = false;
    // Parsing alone does not decide: the number is printed back and must equal the text, so that
    // typing never alters what a later text read returns. "42" prints back as "42" and becomes an
    // int; "007" could at best print back as "7" and stays a string.
    const std::int32_t i = text.toInt(0, &ok);
    // Only the exact decimal form is an int: "012", "+5", "0x10", "-0" and
    // "1.0" stay texts.
    if (ok && CString::fromInt(i).equals(text)) {
        setInt(i);
    } else if (text.equals("true")) {
        setBool(true);
    } else if (text.equals("false")) {
        setBool(false);
    } else if (!text.isEmpty()) {
        setString(text);
    } else {
        setEmpty();
    }
}

void CAttrValue::setFromString(const char* text) {
    setFromString(CString(text ? text : ""));
}

void CAttrValue::setLiteralFromString(const CString& text) {
    setFromString(text);
    // Must follow the store, since every typed store goes through markStored, which clears this
    // flag.
    flags |= kLiteral;
}

void CAttrValue::setBool(bool value) {
    boolValue = value ? 1 : 0;
    markStored(kBool, kBoolValid);
}

void CAttrValue::setDouble(double value) {
    doubleValue = value;
    markStored(kDouble, kDoubleValid);
}

void CAttrValue::setInt(std::int32_t value) {
    intValue = value;
    markStored(kInt, kIntValid);
}

void CAttrValue::setString(const CString& value) {
    // The argument may be this value's own text, as returned by getString. An int 5 with its text
    // cached then becomes the string "5" without a self-assignment.
    if (&value != &stringValue) stringValue = value;
    markStored(kString, kStringValid);
}

void CAttrValue::setString(const char* value) {
    stringValue = value ? value : "";
    markStored(kString, kStringValid);
}

void CAttrValue::setPointer(void* value) {
    pointerValue = value;
    markStored(kPointer, kPointerValid);
}

// No form is marked valid, unlike in the other stores. The first read of each kind goes through
// the empty row and caches false, 0, 0.0 or the empty text.
void CAttrValue::setEmpty() {
    markStored(kEmpty, 0);
}

// Converts into a local, so a failure leaves the field and its flag alone. The flag is added to
// those already set, so the stored form and earlier conversions stay valid.
bool CAttrValue::convertToBool() {
    bool b = false;
    if (!CAttrConversions::table[type].toBool(*this, b)) return false;
    boolValue = b ? 1 : 0;
    flags |= kBoolValid;
    return true;
}

bool CAttrValue::convertToDouble() {
    double d = 0.0;
    if (!CAttrConversions::table[type].toDouble(*this, d)) return false;
    doubleValue = d;
    flags |= kDoubleValid;
    return true;
}

// A double 2.6 caches the int 3 here but keeps its type, so a text read afterwards is still made
// from 2.6. A double of 3e9 does not fit, and the flag stays clear.
bool CAttrValue::convertToInt() {
    std::int32_t i = 0;
    if (!CAttrConversions::table[type].toInt(*this, i)) return false;
    intValue = i;
    flags |= kIntValid;
    return true;
}

// Writes straight into the cached field and so saves a copy of the text. Only the pointer row
// fails, and it does so without touching the field.
bool CAttrValue::convertToString() {
    if (!CAttrConversions::table[type].toString(*this, stringValue)) return false;
    flags |= kStringValid;
    return true;
}

}  // namespace qor
