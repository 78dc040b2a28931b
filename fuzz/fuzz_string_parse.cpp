// Arbitrary bytes through the string's decoders, number parsers and
// splitting, checking the properties callers rely on: nothing crashes,
// both widths agree, and encoding what was decoded reads back the same.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"
#include "Core/CStringList.h"

namespace {

// Traps in every build, whereas assert would vanish under NDEBUG.
void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Surrogates, 0xD800 to 0xDFFF, lie inside the numeric range but are not characters, so they are
// excluded; 0 is accepted.
bool isCodePoint(std::int32_t c) { return c >= 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// NaN compares unequal to itself, so two NaN results need their own case to count as agreement.
bool sameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// Copies bytes without decoding: one byte becomes one 8-bit character, and zero bytes are kept.
qor::CString bytesAsString(const std::uint8_t* data, std::size_t size) {
    qor::CString s;
    s.resize(static_cast<std::int32_t>(size), false);
    if (size) std::memcpy(s.data8(), data, size);
    return s;
}

void checkUTF8(const std::uint8_t* data, std::size_t size) {
    qor::CString decoded;
    decoded.assignUTF8(reinterpret_cast<const char*>(data), static_cast<std::int32_t>(size));

    // Only real code points survive encoding; they must decode to themselves.
    qor::CString expected;
    for (std::int32_t i = 0; i < decoded.length(); ++i)
        if (isCodePoint(decoded[i])) expected.appendCodePoint(decoded[i]);

    qor::CByteBuffer bytes;
    decoded.toUTF8(bytes);
    // The buffer's size includes the closing 0, which is why the counted decode below passes size
    // - 1. Decoding by terminator and by length must give the same string.
    check(bytes.size() >= 1 && bytes.data()[bytes.size() - 1] == 0);
    qor::CString again;
    again.assignUTF8(reinterpret_cast<const char*>(bytes.data()));
    check(again.equals(expected));
    qor::CString counted;
    counted.assignUTF8(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1);
    check(counted.equals(expected));
}

// The parsers take no length, so both copies get a closing 0 and a 0 byte inside the input ends
// the text early. Bytes widen unsigned, so 0xFF becomes 255 in the wide copy.
void checkNumbers(const std::uint8_t* data, std::size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back(0);
    std::vector<std::int32_t> wideText(data, data + size);
    wideText.push_back(0);

    bool ok = false;
    bool okWide = false;
    const double v = qor::parseDouble(text.data(), &ok);
    const double w = qor::parseDoubleWide(wideText.data(), &okWide);
    check(ok == okWide && sameDouble(v, w));
    // No text may parse to NaN; infinity is let through here and left out of the round trip below.
    check(!std::isnan(v));

    const qor::CString narrow(text.data());
    qor::CString wide(narrow);
    wide.widen(wide.length());
    bool intOk = false;
    bool intOkWide = false;
    const std::int32_t i = narrow.toInt(-1, &intOk);
    // Besides the success flag, the value must agree too, including the fallback -1 when the text
    // is no integer.
    check(wide.toInt(-1, &intOkWide) == i && intOk == intOkWide);

    const qor::CString formatted = qor::CString::fromDouble(v, 4);
    if (std::isfinite(v) && std::fabs(v) < 1e12) {
        bool back = false;
        const double r = qor::parseDouble(formatted.c_str(), &back);
        // Rounding to four decimals moves a value by at most half of 0.0001, hence 0.00005; the
        // relative term allows for double precision on large values.
        check(back && std::fabs(r - v) <= 0.00005 + std::fabs(v) * 1e-15);
    }
}

void checkSplitAndSearch(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const char separator = static_cast<char>(data[0]);
    const qor::CString s = bytesAsString(data + 1, size - 1);

    qor::CStringList pieces;
    s.split(pieces, static_cast<unsigned char>(separator), false, true);
    // The old content shows that join replaces the string; if it appended, the comparison would
    // fail.
    qor::CString joined("previous");
    const char sep[2] = {separator, 0};
    // With separator 0, `sep` would be an empty C string and the pieces could not be joined back.
    // Otherwise empty pieces must survive: "a,,b" has to come back with both commas.
    if (separator != 0) {
        joined.join(pieces, sep);
        check(joined.equals(s));
    }

    // Search agrees with the standard library on 8-bit text.
    const std::string_view hay(reinterpret_cast<const char*>(data + 1), size - 1);
    // The pattern is the start of the text itself, so it always occurs at 0 and the search from 1
    // must find a later match. Input ",abab" gives text "abab" and pattern "ab": both find from 1
    // and findLast must return 2.
    const std::size_t patLen = size > 4 ? 2 : 1;
    const qor::CString pattern = bytesAsString(data + 1, std::min(patLen, size - 1));
    if (pattern.length() > 0) {
        const std::string_view pat(reinterpret_cast<const char*>(data + 1), static_cast<std::size_t>(pattern.length()));
        const std::size_t at = hay.find(pat, 1);
        check(s.find(pattern, 1) == (at == std::string_view::npos ? -1 : static_cast<std::int32_t>(at)));
        const std::size_t last = hay.rfind(pat);
        check(s.findLast(pattern) == (last == std::string_view::npos ? -1 : static_cast<std::int32_t>(last)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    checkUTF8(data, size);
    checkNumbers(data, size);
    checkSplitAndSearch(data, size);
    return 0;
}
