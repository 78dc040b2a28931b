#pragma once
// A typed attribute value (bool, double, int, text, pointer or empty) that
// converts to the other types on demand and caches each converted form, so a
// repeated read of the same type costs no conversion. Lives inside an
// attribute map; used by the thread that owns the map's object or event.
#include <cstdint>

#include "Core/CString.h"

namespace qor {

class CAttrValue;
class CError;
class CObject;

// The attribute-change handler registered for a name: (object, the value that
// changed) -> error record or null.
using CAttrHandlerThunk = CError* (*)(CObject* object, CAttrValue& value);

class CAttrValue {
public:
    enum Type : std::uint8_t {
        kBool = 0,
        kDouble = 1,
        kInt = 2,
        kString = 3,
        kPointer = 4,
        kEmpty = 5,
    };
    enum Flag : std::uint8_t {
        kBoolValid = 0x01,
        kDoubleValid = 0x02,
        kIntValid = 0x04,
        kStringValid = 0x08,
        kPointerValid = 0x10,
        kQueued = 0x20,        // in the owner's deferred-handler queue (next is meaningful)
        kHandlerCached = 0x40, // handler is meaningful
        kLiteral = 0x80,       // a text taken as it stands: its brace references are never expanded
        kValidForms = 0x1F,
    };

    CAttrValue() = default;
    // Takes the type and the valid forms; starts outside any queue and with
    // no cached handler.
    CAttrValue(const CAttrValue& other);
    // Takes the type and the valid forms; keeps its own queue link and
    // handler (and their flags). A string stays a string whatever its text.
    CAttrValue& operator=(const CAttrValue& other);
    ~CAttrValue() = default;

    // Stores a text and types it: the exact decimal text of a 32-bit integer
    // becomes an int, "true"/"false" a bool, the empty text the empty type,
    // anything else a string. No text becomes a double.
    void setFromString(const CString& text);
    void setFromString(const char* text);
    // The same, marked literal: text from users or presets cannot pull in
    // references. Copies keep the mark; the next store drops it.
    void setLiteralFromString(const CString& text);

    // Typed stores: every other cached form becomes invalid.
    void setBool(bool value);
    void setDouble(double value);
    void setInt(std::int32_t value);
    void setString(const CString& value);
    void setString(const char* value);
    void setPointer(void* value);
    void setEmpty();

    // Typed reads: true with the value in `out` when the form is cached or
    // converts; false (out untouched) when the conversion fails. A failed
    // conversion is tried again on the next read.
    // The cached case is inline: after the first read, a read is a flag test.
    bool readBool(bool& out) {
        if (!(flags & kBoolValid) && !convertToBool()) return false;
        out = boolValue != 0;
        return true;
    }
    bool readDouble(double& out) {
        if (!(flags & kDoubleValid) && !convertToDouble()) return false;
        out = doubleValue;
        return true;
    }
    bool readInt(std::int32_t& out) {
        if (!(flags & kIntValid) && !convertToInt()) return false;
        out = intValue;
        return true;
    }
    // The cached text form, or null when this value has none (a pointer).
    const CString* readString() {
        if (!(flags & kStringValid) && !convertToString()) return nullptr;
        return &stringValue;
    }

    // Reads with a fallback for values that do not convert.
    bool getBool(bool fallback = false) {
        bool v = false;
        return readBool(v) ? v : fallback;
    }
    double getDouble(double fallback = 0.0) {
        double v = 0.0;
        return readDouble(v) ? v : fallback;
    }
    std::int32_t getInt(std::int32_t fallback = 0) {
        std::int32_t v = 0;
        return readInt(v) ? v : fallback;
    }
    // The text form (a reference into this value), or CString::empty.
    const CString& getString() {
        const CString* s = readString();
        return s ? *s : CString::empty;
    }
    // The pointer when this value holds one, else null.
    void* getPointer() const { return (flags & kPointerValid) ? pointerValue : nullptr; }

    Type getType() const { return static_cast<Type>(type); }
    bool isEmpty() const { return type == kEmpty; }

    // Fields in the order the owning object's code expects them. Forms whose
    // flag is clear hold stale contents and are never read.
    CAttrValue* next = nullptr;          // deferred-handler queue link, while kQueued
    CAttrHandlerThunk handler = nullptr; // cached handler, while kHandlerCached
    double doubleValue = 0.0;
    void* pointerValue = nullptr;
    std::int32_t intValue = 0;
    CString stringValue;
    std::uint8_t boolValue = 0;
    std::uint8_t type = kEmpty;
    std::uint8_t flags = 0;

private:
    friend struct CAttrConversions;

    // Keeps the queue and handler flags, drops the rest, sets `form`.
    void markStored(std::uint8_t newType, std::uint8_t form) {
        type = newType;
        flags = static_cast<std::uint8_t>((flags & (kQueued | kHandlerCached)) | form);
    }
    void copyForms(const CAttrValue& other);
    // Fill the form from the value's type and mark it valid; false when the
    // type has no such form.
    bool convertToBool();
    bool convertToDouble();
    bool convertToInt();
    bool convertToString();
};

}  // namespace qor
