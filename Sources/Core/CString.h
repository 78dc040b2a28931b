#pragma once
// The framework's one string type: names, paths, attribute values, messages
// and user text. Characters are 8-bit until a character above 255 (or 32-bit
// text) arrives; short texts live inline, longer ones in a pool block.
// Not synchronised: one thread at a time, or under the owner's lock.
// When storage cannot be had (the heap fails, or more than 2^31 bytes would
// be needed), appending and replacing leave the text as it was, and
// constructing or assigning leaves it empty.
#include <cstddef>
#include <cstdint>

#include "Core/CCheckedObject.h"

namespace qor {

class CByteBuffer;
class CStringList;

class CString : public CCheckedObject {
public:
    // Bytes of inline room; the wide flag follows it, so 27 and not 28.
    static constexpr std::int32_t kInlineBytes = 27;

    // The one shared empty string, passed wherever no text is meant.
    static const CString empty;

    constexpr CString() noexcept : mData(mInline), mCapacity(0), mLength(0), mInline{}, mWide(0) {}
    CString(const char* text);  // implicit: literal texts stand wherever a string is asked for
    CString(const CString& other);
    CString(CString&& other) noexcept;
    // Characters [start, start + count) of the source; count −1 (or past the end) runs to the end.
    CString(const CString& source, std::int32_t start, std::int32_t count);
    // Concatenations.
    CString(const char* text, const CString& tail);
    CString(const CString& head, const char* text);
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text);

    // Number texts. Digits above 9 are upper-case letters; the sign counts
    // towards the minimum width.
    static CString fromInt(std::int32_t value, std::int32_t minDigits = 0, std::int32_t radix = 10);
    static CString fromInt64(std::int64_t value, std::int32_t minDigits = 0, std::int32_t radix = 10);
    // value / 10^decimals with exactly that many digits after the point.
    static CString fromFixedPoint(std::int64_t value, std::int32_t decimals);
    // value rounded half away from zero to `decimals` digits after the point;
    // "inf", "-inf" and "nan" for the values that have no digits.
    static CString fromDouble(double value, std::int32_t decimals);

    CString narrowCopy() const;
    CString trim() const;
    CString toLower() const;

    // Text decoding; the string becomes 32-bit at the first character above 255.
    void assignUTF8(const char* bytes);
    void assignUTF8(const char* bytes, std::int32_t byteCount);
    // Constructs `out` as the UTF-8 bytes and a terminating 0 (size counts the 0).
    void toUTF8(CByteBuffer& out) const;

    // Sets the length; with `keep` the first min(old, n) characters survive.
    // False when no storage can be had: with `keep` the string is unchanged,
    // without it empty.
    bool resize(std::int32_t n, bool keep);
    // Converts the first `count` characters to 32 bits in place; false (and
    // unchanged) when no storage can be had.
    bool widen(std::int32_t count);

    CString& operator+=(const CString& tail);
    CString& operator+=(const char* text);
    // One byte, 0 to 255 (never sign-extended).
    void appendChar(char c) {
        // Fast path: an 8-bit string with room left (the common case of readers).
        const std::int32_t n = mLength + 1;
        if (!mWide && n < (mData == mInline ? kInlineBytes : mCapacity)) {
            mData[mLength] = static_cast<unsigned char>(c);
            mData[n] = 0;
            mLength = n;
            return;
        }
        appendCharSlow(c);
    }
    // One code point; widens the string when it does not fit 8 bits.
    void appendCodePoint(std::int32_t c);

    void replace(std::int32_t pos, std::int32_t count, const CString& text);
    void replace(std::int32_t pos, std::int32_t count, const char* text);
    void replaceAll(const CString& pattern, const CString& replacement);
    void replaceAll(const char* pattern, const char* replacement);
    void join(const CStringList& list, const char* separator);

    int compare(const CString& other) const;
    bool equals(const char* text) const;
    bool equals(const CString& other) const;
    bool operator==(const char* text) const { return equals(text); }
    bool operator!=(const char* text) const { return !equals(text); }
    bool operator==(const CString& other) const { return equals(other); }
    bool operator!=(const CString& other) const { return !equals(other); }
    bool operator<(const CString& other) const { return compare(other) < 0; }
    bool startsWith(const CString& prefix) const;
    bool startsWith(const char* prefix) const;

    std::int32_t find(const CString& pattern, std::int32_t start = 0) const;
    std::int32_t find(const char* pattern, std::int32_t start = 0) const;
    // Last occurrence beginning at or before start (−1: from the end).
    std::int32_t findLast(const CString& pattern, std::int32_t start = -1) const;
    std::int32_t findLast(const char* pattern, std::int32_t start = -1) const;

    void split(CStringList& list, std::int32_t separator, bool skipEmpty, bool clearFirst) const;

    std::int32_t toInt(std::int32_t defaultValue, bool* ok = nullptr) const;
    bool toBool(bool defaultValue, bool* ok = nullptr) const;
    double toDouble(double defaultValue, bool* ok = nullptr) const;

    std::int32_t length() const { return mLength; }
    bool isEmpty() const { return mLength == 0; }
    bool isWide() const { return mWide != 0; }
    // Bytes of the pool block; meaningless while the inline room is used.
    std::int32_t capacity() const { return mCapacity; }
    bool isInline() const { return mData == mInline; }

    // The characters, terminated in their width: data8 and c_str for 8-bit
    // strings, data32 for 32-bit ones (check isWide first).
    const void* data() const { return mData; }
    const unsigned char* data8() const { return mData; }
    unsigned char* data8() { return mData; }
    const char* c_str() const { return reinterpret_cast<const char*>(mData); }
    const std::int32_t* data32() const { return reinterpret_cast<const std::int32_t*>(mData); }
    std::int32_t* data32() { return reinterpret_cast<std::int32_t*>(mData); }

    // The character at i (i ≤ length; no range test), read in the string's width.
    std::int32_t operator[](std::int32_t i) const { return mWide ? data32()[i] : mData[i]; }

private:
    void appendCharSlow(char c);
    void setTerminator(std::int32_t index);
    void becomeNarrowEmpty();
    void becomeWideEmpty();
    bool appendRange(const CString& src, std::int32_t start, std::int32_t count);
    bool appendBytes(const unsigned char* bytes, std::int32_t count);
    void takeStorage(CString& other) noexcept;
    void releaseStorage() noexcept;

    unsigned char* mData;
    std::int32_t mCapacity;
    std::int32_t mLength;
    alignas(4) unsigned char mInline[kInlineBytes];
    std::uint8_t mWide;
};

// Decimal numbers: optional sign, digits, '.' or ',' and fraction digits,
// 'e' or 'E' with optional sign and digits. ok is true only when the whole
// text is such a number; otherwise the value of the parts read is returned.
double parseDouble(const char* text, bool* ok = nullptr);
double parseDoubleWide(const std::int32_t* text, bool* ok = nullptr);

}  // namespace qor
