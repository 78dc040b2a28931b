#pragma once
// A number format taken from a document ("%.1f dB"), checked once so that
// formatting never hands printf anything but literal text, "%%" and one
// floating conversion. Always formats with the C locale's decimal point.
// Owned by the control that reads the format; any thread may format.
#include <cstdint>

#include "Core/CByteBuffer.h"

namespace qor {

class CString;

class CValueFormat {
public:
    static constexpr std::int32_t kMaxWidth = 32;
    static constexpr std::int32_t kMaxPrecision = 17;

    CValueFormat() = default;

    // An empty format formats to empty text; one that is not literal text
    // with exactly one f, e or g conversion (flags, width <= 32, precision
    // <= 17, an optional "l") is replaced by `fallback`.
    void set(const CString& format, const char* fallback);
    bool isEmpty() const { return mText.size() <= 1; }
    bool usesFallback() const { return mFallback; }

    // At most room - 1 characters and a terminating 0 into `out`; returns the
    // length written.
    std::int32_t format(double value, char* out, std::int32_t room) const;

    // A key that two values share only when they format to the same text;
    // false when that cannot be told without formatting (an e or g
    // conversion, a value near a rounding boundary, a huge one, NaN).
    bool textKey(double value, std::uint64_t& key) const;
    // Changes at every set, so keys of an earlier format are told apart.
    std::uint32_t getSerial() const { return mSerial; }

    static bool isUsable(const char* format);

private:
    CByteBuffer mText;  // 8-bit, 0-terminated
    bool mFallback = false;
    double mKeyScale = 0.0;  // 10^precision of an f conversion; 0: no keys
    std::uint32_t mSerial = 0;
};

}  // namespace qor
