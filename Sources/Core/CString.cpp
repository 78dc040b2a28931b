/*
 * Holds text in one of two forms, one byte per character for codes 0 to 255 or 32 bits per
 * character, and keeps short texts in an inline buffer and longer ones in a pool block.
 * Assignments and appends rely on resize for storage and on widen when a character no longer fits
 * a byte, while replace, replaceAll and join build a second string and move it in at the end.
 * Comparisons and searches go by character value, so equal texts match whatever their forms.
 * Numbers and UTF-8 are handled by local helpers, templated where they must read both forms.
 */
#include "Core/CString.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "Core/AsciiChars.h"
#include "Core/CByteBuffer.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CStringList.h"

namespace qor {

// Constant initialisation lets static objects of other files use this string while they are being
// constructed.
constinit const CString CString::empty;

namespace {

using u8 = unsigned char;

// The limit is in bytes and includes the terminator, so a narrow text has at most 2147483646
// characters and a wide one 536870910.
constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int32_t>::max();

// Storage for n characters and their terminator: 6 characters take 7 bytes narrow and 28 wide. The
// 64-bit type keeps 4 * n from overflowing before the limit is tested.
inline std::int64_t bytesFor(std::int64_t n, bool wide) { return wide ? 4 * n + 4 : n + 1; }

// Null when the heap has no block, or when the storage would pass the signed
// 32-bit capacity: such a string cannot exist either.
inline u8* allocBytes(std::int64_t n) {
    if (n > kMaxBytes) return nullptr;
    return static_cast<u8*>(CQorMemAllocator::alloc(static_cast<std::size_t>(n)));
}

// These four characters are the whole set; a no-break space (160), for instance, is not blank
// here.
inline bool isBlank(std::int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Value-wise search of one character sequence in another (any widths).
template <class A, class B>
std::int32_t findIn(const A* hay, std::int32_t hayLen, const B* pat, std::int32_t patLen, std::int32_t start) {
    // The pattern must not be empty, because its first character is read at once; find rules that
    // out. The first character serves as a quick filter before the inner loop.
    const std::int32_t first = static_cast<std::int32_t>(pat[0]);
    // The last start is the last place where the pattern still fits: 5 characters and a pattern of
    // 2 give index 3.
    for (std::int32_t i = start; i <= hayLen - patLen; ++i) {
        if (static_cast<std::int32_t>(hay[i]) != first) continue;
        std::int32_t k = 1;
        while (k < patLen && static_cast<std::int32_t>(hay[i + k]) == static_cast<std::int32_t>(pat[k])) ++k;
        if (k == patLen) return i;
    }
    return -1;
}

template <class A, class B>
bool sameAt(const A* a, std::int32_t at, const B* b, std::int32_t n) {
    // Makes no range test: the caller must know that at + n stays within `a` and that `b` has n
    // characters.
    for (std::int32_t k = 0; k < n; ++k)
        if (static_cast<std::int32_t>(a[at + k]) != static_cast<std::int32_t>(b[k])) return false;
    return true;
}

template <class A, class B>
int compareChars(const A* a, std::int32_t aLen, const B* b, std::int32_t bLen) {
    // Orders by code value, not by language rules. When the shorter text is a prefix of the longer
    // one, the shorter comes first, so "ab" sorts before "abc".
    const std::int32_t n = std::min(aLen, bLen);
    for (std::int32_t i = 0; i < n; ++i) {
        const auto x = static_cast<std::int32_t>(a[i]);
        const auto y = static_cast<std::int32_t>(b[i]);
        if (x != y) return x > y ? 1 : -1;
    }
    return aLen < bLen ? -1 : (aLen > bLen ? 1 : 0);
}

// ---- Integer text -----------------------------------------------------------

// Writes the digits of `magnitude` backwards into buf ending at `end`;
// returns the first character.
char* writeDigits(char* end, std::uint64_t magnitude, std::int32_t radix) {
    char* p = end;
    // The body runs at least once, so that 0 gives the digit "0" and not an empty text. 255 in
    // radix 16 gives F twice, hence "FF".
    do {
        const auto d = static_cast<int>(magnitude % static_cast<std::uint64_t>(radix));
        *--p = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        magnitude /= static_cast<std::uint64_t>(radix);
    } while (magnitude != 0);
    return p;
}

CString integerText(std::uint64_t magnitude, bool negative, std::int32_t minDigits, std::int32_t radix) {
    // An unusable radix falls back to decimal, which also keeps writeDigits from dividing by 0 or
    // looping for ever on 1.
    if (radix < 2 || radix > 36) radix = 10;
    char buf[160];
    char* const end = buf + sizeof buf - 1;
    *end = 0;
    char* p = writeDigits(end, magnitude, radix);
    // The width counts the minus sign: -5 with minDigits 3 pads to two digits and gives "-05". The
    // cap of 129 keeps the padding inside buf, and 64 binary digits fit as well.
    std::int32_t width = std::min<std::int32_t>(minDigits, 129);
    if (negative) --width;
    while (end - p < width) *--p = '0';
    if (negative) *--p = '-';
    return CString(p);
}

inline std::uint64_t magnitudeOf(std::int64_t v) {
    // Negating as unsigned is defined for the smallest value too, whose magnitude
    // 9223372036854775808 has no signed form.
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// ---- Integer parsing --------------------------------------------------------

inline int digitValue(std::int32_t c, bool hex) {
    // The result -1 marks a character that is no digit of the base; parseInt32 then rejects the
    // whole text.
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decimal texts must fit the signed 32-bit range; hexadecimal ones are 32-bit
// patterns (colours such as #FF8800 or $80FF0000), so up to 0xFFFFFFFF.
template <class T>
bool parseInt32(const T* s, std::int32_t len, std::int32_t& out) {
    // The whole text must be a number: blanks, a plus sign or trailing characters make it fail,
    // and `out` is then left untouched.
    std::int32_t i = 0;
    bool negative = false;
    if (i < len && s[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == len) return false;
    bool hex = false;
    // A leading zero is either the number 0, the start of "0x", or skipped. So "012" is decimal
    // 12, not octal, and a bare "0x" fails at the length test below.
    if (s[i] == '0') {
        if (i + 1 == len) {
            out = 0;
            return true;
        }
        if (s[i + 1] == 'x' || s[i + 1] == 'X') {
            hex = true;
            i += 2;
        } else {
            ++i;
        }
    } else if (s[i] == '#' || s[i] == '$') {
        hex = true;
        ++i;
    }
    if (i == len) return false;
    // A negative decimal may reach 2147483648, one more than a positive one, so that the smallest
    // 32-bit integer can be read.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    const std::uint64_t base = hex ? 16 : 10;
    std::uint64_t v = 0;
    for (; i < len; ++i) {
        const int d = digitValue(static_cast<std::int32_t>(s[i]), hex);
        if (d < 0) return false;
        v = v * base + static_cast<std::uint64_t>(d);
        // Tested after each digit: v was at most 0xFFFFFFFF before the multiplication, so even
        // times 16 it stays far inside 64 bits, however long the text is.
        if (v > limit) return false;
    }
    auto u = static_cast<std::uint32_t>(v);
    // Negation and the cast work on the bit pattern. $80FF0000 therefore comes out as -2130771968,
    // and -2147483648 maps onto itself.
    if (negative) u = 0u - u;
    out = static_cast<std::int32_t>(u);
    return true;
}

// ---- Decimal parsing --------------------------------------------------------

// Significant digits of the number read so far: value = digits × 10^scale.
// Beyond kMaxDigits only whether a dropped digit was non-zero matters, which
// is enough for correct rounding.
struct DecimalDigits {
    // The digits are kept as text so that from_chars does the rounding once, on the full number,
    // instead of errors adding up digit by digit.
    static constexpr int kMaxDigits = 800;
    char digits[kMaxDigits + 1];
    int count = 0;
    std::int64_t scale = 0;
    bool sticky = false;

    void addInteger(int d) {
        // Leading zeros carry no value and must not use up the digit room.
        if (count == 0 && d == 0) return;
        if (count < kMaxDigits) {
            digits[count++] = static_cast<char>('0' + d);
        } else {
            // A dropped integer digit still makes the number ten times larger, so the scale grows
            // in its place.
            ++scale;
            sticky |= d != 0;
        }
    }
    void addFraction(int d) {
        if (count == 0 && d == 0) {
            // Zeros straight after the point only shift the scale: 0.05 ends as the digit 5 with
            // scale -2, and 12.5 as 125 with scale -1.
            --scale;
        } else if (count < kMaxDigits) {
            digits[count++] = static_cast<char>('0' + d);
            --scale;
        } else {
            sticky |= d != 0;
        }
    }

    double value(std::int64_t exponent) const {
        if (count == 0) return 0.0;
        const std::int64_t exp10 = scale + exponent;
        // For 12.5 this is -1 + 3 - 1 = 1, as in 1.25 × 10^1. Numbers far outside the range of a
        // double are settled here, which also keeps the exponent text short enough for the buffer.
        const std::int64_t leading = exp10 + count - 1;  // decimal exponent of the first digit
        if (leading > 400) return std::numeric_limits<double>::infinity();
        if (leading < -400) return 0.0;
        char text[kMaxDigits + 32];
        std::memcpy(text, digits, static_cast<std::size_t>(count));
        int n = count;
        std::int64_t e = exp10;
        // A dropped non-zero digit is replaced by a single 1 after the kept ones. The number then
        // lies just above the kept digits, so a value past an exact half is not taken for the half
        // itself.
        if (sticky) {
            text[n++] = '1';
            --e;
        }
        // The scientific format of from_chars insists on an exponent, so one is written even when
        // it is 0. Unlike strtod, from_chars does not depend on the locale.
        text[n++] = 'e';
        const auto r = std::to_chars(text + n, text + sizeof text, e);
        double v = 0.0;
        const auto res = std::from_chars(text, r.ptr, v, std::chars_format::scientific);
        // from_chars leaves v unchanged when the result is out of range; the sign of the leading
        // exponent tells overflow from underflow.
        if (res.ec == std::errc::result_out_of_range) return leading > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return v;
    }
};

// Reads an optional sign, digits, a point or comma with a fraction, and an exponent. It returns
// the value of what it could read even when *ok becomes false, so a caller that wants whole
// numbers only must look at *ok.
template <class T>
double parseNumber(const T* s, std::size_t len, bool* ok) {
    std::size_t i = 0;
    bool negative = false;
    if (i < len && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    DecimalDigits num;
    std::size_t intDigits = 0;
    for (; i < len && isAsciiDigit(static_cast<std::int32_t>(s[i])); ++i, ++intDigits) num.addInteger(static_cast<int>(s[i] - '0'));
    bool lastHasDigit = intDigits > 0;
    bool exponentAllowed = intDigits > 0;

    if (i < len && (s[i] == '.' || s[i] == ',')) {
        // Saved so that the fraction can be taken back. The digits themselves need no copy, as
        // those beyond `count` are ignored.
        const int keptCount = num.count;
        const std::int64_t keptScale = num.scale;
        const bool keptSticky = num.sticky;
        ++i;
        std::size_t fracDigits = 0;
        for (; i < len && isAsciiDigit(static_cast<std::int32_t>(s[i])); ++i, ++fracDigits) num.addFraction(static_cast<int>(s[i] - '0'));
        // A point needs a digit after it: "1." gives the value 1 but is not accepted as complete,
        // and "1.e5" has no valid exponent. ".5" is fine without an integer part.
        lastHasDigit = fracDigits > 0;
        exponentAllowed = fracDigits > 0;
        const bool exponentFollows = exponentAllowed && i < len && (s[i] == 'e' || s[i] == 'E');
        // "1.5x" therefore reads as 1, while "1.5e3" keeps its fraction. At the end of the text
        // there is no stray character and the fraction counts.
        if (i < len && !exponentFollows) {
            // A fraction cut short by a stray character does not count.
            num.count = keptCount;
            num.scale = keptScale;
            num.sticky = keptSticky;
        }
    }

    std::int64_t exponent = 0;
    if (exponentAllowed && i < len && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < len && (s[i] == '-' || s[i] == '+')) {
            expNegative = s[i] == '-';
            ++i;
        }
        std::size_t expDigits = 0;
        for (; i < len && isAsciiDigit(static_cast<std::int32_t>(s[i])); ++i, ++expDigits) {
            // Saturates far outside the double range instead of wrapping.
            if (exponent < 1000000000) exponent = exponent * 10 + static_cast<std::int64_t>(s[i] - '0');
        }
        if (expNegative) exponent = -exponent;
        // An exponent sign or letter without digits, as in "5e" or "5e-", leaves the value at 5
        // but marks the text as incomplete.
        lastHasDigit = expDigits > 0;
    }

    // Complete means that nothing is left over and that the last part read had digits, so an empty
    // text or a lone sign fails.
    if (ok) *ok = i == len && lastHasDigit;
    const double v = num.value(exponent);
    // The sign is applied last, since the digits and the infinity returned for huge numbers are
    // unsigned.
    return negative ? -v : v;
}

template <class T>
std::size_t terminatedLength(const T* text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// ---- UTF-8 ------------------------------------------------------------------

inline int utf8Length(std::int32_t c) {
    if (c < 0) return 0;  // not a code point: dropped rather than written as a stray byte
    if (c <= 0x7F) return 1;
    if (c <= 0x7FF) return 2;
    // The codes 0xD800 to 0xDFFF are UTF-16 surrogates, which UTF-8 does not encode; the next line
    // gives them no bytes.
    if (c < 0xD800) return 3;
    if (c <= 0xDFFF) return 0;
    if (c <= 0xFFFF) return 3;
    if (c <= 0x10FFFF) return 4;
    return 0;
}

inline u8* putUTF8(u8* p, std::int32_t c) {
    // Writes exactly the number of bytes utf8Length reports, which toUTF8 relies on when it sizes
    // its buffer. The code 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
    switch (utf8Length(c)) {
    case 1: *p++ = static_cast<u8>(c); break;
    case 2:
        *p++ = static_cast<u8>(0xC0 | (c >> 6));
        *p++ = static_cast<u8>(0x80 | (c & 0x3F));
        break;
    case 3:
        *p++ = static_cast<u8>(0xE0 | (c >> 12));
        *p++ = static_cast<u8>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<u8>(0x80 | (c & 0x3F));
        break;
    case 4:
        *p++ = static_cast<u8>(0xF0 | (c >> 18));
        *p++ = static_cast<u8>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<u8>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<u8>(0x80 | (c & 0x3F));
        break;
    default: break;
    }
    return p;
}

// NUL-terminated decoding: the following bytes of a sequence are taken as
// they come, but a 0 among them still ends the text. Returns 0 at the end.
struct TerminatedDecoder {
    const u8* p;
    std::int32_t next() {
        for (;;) {
            // Does not advance over the NUL, so further calls keep returning 0. Both passes of
            // assignUTF8 depend on getting the same characters from the same bytes.
            const u8 b = *p;
            if (b == 0) return 0;
            ++p;
            if (b < 0x80) return b;
            int more;
            std::int32_t c;
            if (b >= 0xC0 && b <= 0xDF) {
                more = 1;
                c = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                more = 2;
                c = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF7) {
                more = 3;
                c = b & 0x07;
            } else {
                continue;  // stray continuation byte or 0xF8-0xFF
            }
            for (int k = 0; k < more; ++k) {
                const u8 t = *p;
                if (t == 0) return 0;
                ++p;
                // Each following byte adds six bits: E2 82 AC goes from 0x02 over 0x82 to 0x20AC.
                c = (c << 6) | (t & 0x3F);
            }
            // An overlong zero such as C0 80 would look like the end marker, so it is made the
            // real end by stepping back to its first byte.
            if (c == 0) {
                p -= more + 1;  // stays at the end on later calls
                return 0;
            }
            return c;
        }
    }
};

// Counted decoding: a sequence cut off by the end of the bytes ends the text.
struct CountedDecoder {
    const u8* p;
    const u8* end;
    std::int32_t next() {
        // Does not need a terminator: `end` bounds each read. Stray continuation bytes and 0xF8 to
        // 0xFF are skipped one at a time.
        while (p < end) {
            const u8 b = *p;
            std::int32_t c;
            std::ptrdiff_t n;
            if (b < 0x80) {
                c = b;
                n = 1;
            } else if (b >= 0xC0 && b <= 0xDF) {
                n = 2;
                if (end - p < n) break;
                // The masks strip the length marker of the first byte after the shift: C3 A9 gives
                // 0xC0 | 0x29 = 0xE9.
                c = ((b << 6) & 0x7FF) | (p[1] & 0x3F);
            } else if (b >= 0xE0 && b <= 0xEF) {
                n = 3;
                if (end - p < n) break;
                c = ((b << 12) & 0xFFFF) | ((p[1] << 6) & 0xFFF) | (p[2] & 0x3F);
            } else if (b >= 0xF0 && b <= 0xF7) {
                n = 4;
                if (end - p < n) break;
                c = ((b << 18) & 0x1FFFFF) | ((p[1] << 12) & 0x3FFFF) | ((p[2] << 6) & 0xFFF) | (p[3] & 0x3F);
            } else {
                ++p;
                continue;
            }
            // A zero character ends the text even when counted bytes follow it, since 0 is also
            // what next returns at the end.
            if (c == 0) break;
            p += n;
            return c;
        }
        // Moving to the end makes the stop final, so a later call does not resume behind a cut-off
        // sequence or a zero.
        p = end;
        return 0;
    }
};

}  // namespace

// ---- Storage ------------------------------------------------------------------

CString::CString(const char* text) : mData(mInline), mCapacity(0), mLength(0), mWide(0) {
    mInline[0] = 0;
    if (!text) text = "";
    const std::size_t n = std::strlen(text);
    const auto needed = static_cast<std::int64_t>(std::min<std::size_t>(n, kMaxBytes)) + 1;
    if (needed > kInlineBytes) {
        u8* block = allocBytes(needed);
        if (!block) return;  // stays empty
        mData = block;
        mCapacity = static_cast<std::int32_t>(needed);
    }
    std::memcpy(mData, text, static_cast<std::size_t>(needed));
    mLength = static_cast<std::int32_t>(n);
}

CString::CString(const CString& other) : mData(mInline), mCapacity(0), mLength(other.mLength), mWide(other.mWide) {
    // The length and form are already copied from the source, so this is the exact room for its
    // text; spare capacity of the source is not carried over.
    const std::int64_t needed = bytesFor(mLength, mWide);
    if (needed > kInlineBytes) {
        u8* block = allocBytes(needed);
        if (!block) {
            // Takes back the copied length and form, which would otherwise describe text the
            // inline buffer does not hold.
            becomeNarrowEmpty();
            return;
        }
        mData = block;
        mCapacity = static_cast<std::int32_t>(needed);
    }
    std::memcpy(mData, other.mData, static_cast<std::size_t>(needed));
}

CString::CString(CString&& other) noexcept : mData(mInline), mCapacity(0), mLength(0), mWide(0) {
    takeStorage(other);
}

CString::CString(const CString& source, std::int32_t start, std::int32_t count)
    : mData(mInline), mCapacity(0), mLength(0), mWide(0) {
    mInline[0] = 0;
    const std::int32_t len = source.mLength;
    // The start is clamped before the count, so len - start cannot be negative. On "abcdef", start
    // 4 with count 10 gives "ef", and a negative count means the rest.
    start = std::clamp(start, 0, len);
    if (count < 0 || count > len - start) count = len - start;
    // Returns before the form is taken over, so an empty part is narrow even when the source is
    // wide.
    if (count == 0) return;
    const std::int64_t needed = bytesFor(count, source.mWide);
    if (needed > kInlineBytes) {
        u8* block = allocBytes(needed);
        if (!block) return;  // stays empty
        mData = block;
        mCapacity = static_cast<std::int32_t>(needed);
    }
    // A part of a wide string stays wide, even if its own characters would fit in bytes.
    mWide = source.mWide;
    const std::size_t unit = mWide ? 4 : 1;
    std::memcpy(mData, source.mData + static_cast<std::size_t>(start) * unit, static_cast<std::size_t>(count) * unit);
    mLength = count;
    setTerminator(count);
}

// If there is no storage for the second half, these two constructors leave just the first half,
// because a failed append keeps the old text.
CString::CString(const char* text, const CString& tail) : CString(text) { *this += tail; }

CString::CString(const CString& head, const char* text) : CString(head) { *this += text; }

CString::~CString() { releaseStorage(); }

void CString::releaseStorage() noexcept {
    // The inline buffer is part of the object and must never reach the allocator. Afterwards the
    // string is a valid empty narrow one, so this serves as a reset as well as for destruction.
    if (mData && mData != mInline) CQorMemAllocator::free(mData);
    mData = mInline;
    mCapacity = 0;
    mLength = 0;
    mWide = 0;
    mInline[0] = 0;
}

// Overwrites mData without freeing it, so this string must own no block at this point: the move
// constructor starts inline and the move assignment releases first.
void CString::takeStorage(CString& other) noexcept {
    mLength = other.mLength;
    mWide = other.mWide;
    if (other.isInline()) {
        mData = mInline;
        mCapacity = 0;
        // An inline text has to be copied, because a pointer to it would point into the other
        // object.
        std::memcpy(mInline, other.mInline, static_cast<std::size_t>(bytesFor(mLength, mWide)));
    } else {
        mData = other.mData;
        mCapacity = other.mCapacity;
        // From here the block has one owner; without this the other string's destructor would free
        // it as well.
        other.mData = other.mInline;
    }
    other.mCapacity = 0;
    other.mLength = 0;
    other.mWide = 0;
    other.mInline[0] = 0;
}

// The index counts characters, not bytes, and the form decides the size of the zero, so mWide must
// be right before the call.
void CString::setTerminator(std::int32_t index) {
    if (mWide)
        data32()[index] = 0;
    else
        mData[index] = 0;
}

// Keeps the block and its capacity for reuse, unlike releaseStorage.
void CString::becomeNarrowEmpty() {
    mWide = 0;
    mLength = 0;
    mData[0] = 0;
}

void CString::becomeWideEmpty() {
    // Any storage holds the 4 bytes of a wide terminator: the inline room has
    // 27 and pool blocks are only ever larger.
    mWide = 1;
    mLength = 0;
    data32()[0] = 0;
}

bool CString::resize(std::int32_t n, bool keep) {
    // Sets the length and terminator but not the characters: those beyond the old text, or all of
    // them without `keep`, hold no meaningful value until the caller fills them. The form must be
    // chosen beforehand, since it decides the bytes needed. On failure the text stays with `keep`,
    // and the string becomes empty and narrow without it.
    if (n < 0) n = 0;
    const std::int64_t needed = bytesFor(n, mWide);
    if (needed > kMaxBytes) {
        if (!keep) releaseStorage();
        return false;
    }
    if (!isInline()) {
        if (needed > mCapacity) {
            // A block grows by about a quarter beyond the need, so that repeated appends do not
            // reallocate each time. A narrow capacity of 100 with 101 bytes needed becomes 101 +
            // 25 + 8 = 134. For wide text the quarter is rounded down to a multiple of 4.
            std::int64_t grown = mWide ? needed + ((mCapacity / 4) & ~3) + 32 : needed + mCapacity / 4 + 8;
            grown = std::min(grown, kMaxBytes);
            if (keep) {
                u8* block = static_cast<u8*>(CQorMemAllocator::realloc(mData, static_cast<std::size_t>(grown)));
                if (!block) return false;  // the old block and text stay
                mData = block;
            } else {
                // The old text is not wanted, so the block is freed first; the two blocks never
                // have to exist together and nothing is copied.
                CQorMemAllocator::free(mData);
                mData = allocBytes(grown);
                if (!mData) {
                    mData = mInline;
                    releaseStorage();
                    return false;
                }
            }
            mCapacity = static_cast<std::int32_t>(grown);
        }
    } else if (needed > kInlineBytes) {
        // The first move out of the inline buffer takes exactly the room needed; spare room is
        // added only when a block grows again.
        u8* block = allocBytes(needed);
        if (!block) {
            if (!keep) releaseStorage();
            return false;
        }
        if (keep) std::memcpy(block, mInline, static_cast<std::size_t>(bytesFor(std::min(mLength, n), mWide)));
        mData = block;
        mCapacity = static_cast<std::int32_t>(needed);
    }
    mLength = n;
    // Needed when shrinking too, where the old block is kept and the new end still holds a
    // character of the old text.
    setTerminator(n);
    return true;
}

bool CString::widen(std::int32_t count) {
    if (mWide) return true;
    // Only the first `count` characters are converted; the rest up to the old length become 0, and
    // mLength itself does not change.
    count = std::clamp(count, 0, mLength);
    const std::int64_t needed = bytesFor(mLength, true);
    // Checked before anything is touched, so a string that cannot be widened remains narrow and
    // whole.
    if (needed > kMaxBytes) return false;
    if (!isInline()) {
        if (needed > mCapacity) {
            u8* block = static_cast<u8*>(CQorMemAllocator::realloc(mData, static_cast<std::size_t>(needed)));
            if (!block) return false;
            mData = block;
            mCapacity = static_cast<std::int32_t>(needed);
        }
    } else if (needed > kInlineBytes) {
        u8* block = allocBytes(needed);
        if (!block) return false;
        // Copies the bytes still narrow, with their terminator, so that the loops below convert in
        // place for a block and for the inline buffer alike.
        std::memcpy(block, mInline, static_cast<std::size_t>(mLength) + 1);
        mData = block;
        mCapacity = static_cast<std::int32_t>(needed);
    }
    // Last first, so the bytes still to convert are never overwritten.
    std::int32_t* w = data32();
    // Starts at mLength itself, which writes the wide terminator. Slot i covers bytes 4i to 4i +
    // 3: slot 3 takes bytes 12 to 15 while bytes 0 to 2 still wait.
    for (std::int32_t i = mLength; i >= count; --i) w[i] = 0;
    for (std::int32_t i = count - 1; i >= 0; --i) w[i] = mData[i];
    mWide = 1;
    return true;
}

// ---- Assignment ---------------------------------------------------------------

CString& CString::operator=(const CString& other) {
    if (this == &other) return *this;
    // The form is matched first, because resize works out the bytes from it. The present block is
    // kept and reused if it is large enough.
    if (other.mWide) {
        if (!mWide) becomeWideEmpty();
    } else if (mWide) {
        becomeNarrowEmpty();
    }
    // When this fails, resize has already left an empty narrow string, so there is nothing more to
    // undo.
    if (resize(other.mLength, false))
        std::memcpy(mData, other.mData, static_cast<std::size_t>(bytesFor(other.mLength, mWide)));
    return *this;
}

CString& CString::operator=(CString&& other) noexcept {
    if (this == &other) return *this;
    // Must come before takeStorage, which would otherwise overwrite the only pointer to the
    // present block.
    releaseStorage();
    takeStorage(other);
    return *this;
}

CString& CString::operator=(const char* text) {
    if (!text) text = "";
    const auto at = reinterpret_cast<std::uintptr_t>(text);
    const auto from = reinterpret_cast<std::uintptr_t>(mData);
    // A string in the inline buffer has a capacity of 0, so its room has to be taken from the
    // constant.
    const std::size_t room = isInline() ? kInlineBytes : static_cast<std::size_t>(mCapacity);
    if (at >= from && at < from + room) {
        // The text lives in this string's own storage, which the resize may free.
        CString copy(text);
        return *this = std::move(copy);
    }
    const std::size_t n = std::strlen(text);
    if (mWide) becomeNarrowEmpty();
    // The length is tested before the cast, as a text of 2 GB or more would not fit 32 bits.
    if (n < static_cast<std::size_t>(kMaxBytes) && resize(static_cast<std::int32_t>(n), false))
        std::memcpy(mData, text, n);
    else
        releaseStorage();
    return *this;
}

// ---- Appending ----------------------------------------------------------------

bool CString::appendRange(const CString& src, std::int32_t start, std::int32_t count) {
    // Appends `count` characters of `src` from `start`; the caller must keep that range inside
    // `src`. The result is wide as soon as either string is wide.
    if (count <= 0) return true;
    if (!mWide && !src.mWide) {
        const std::int64_t n = static_cast<std::int64_t>(mLength) + count;
        // Strictly less, because the terminator takes one more byte: a capacity of 40 holds at
        // most 39 characters.
        if (n < (isInline() ? kInlineBytes : mCapacity)) {
            // Room left: no resize; memmove because the source may be this string.
            std::memmove(mData + mLength, src.mData + start, static_cast<std::size_t>(count));
            mData[n] = 0;
            mLength = static_cast<std::int32_t>(n);
            return true;
        }
    }
    const std::int32_t old = mLength;
    // A failed step leaves the same characters (perhaps widened).
    if (static_cast<std::int64_t>(old) + count > kMaxBytes) return false;
    // Widening comes before resize, which computes its room from the form. In the other order the
    // new length would be sized for bytes only.
    if (!mWide && src.mWide && !widen(old)) return false;
    if (!resize(old + count, true)) return false;
    // Read the source only now: when it is this string, the resize moved it
    // (the range read lies below `old`, so it never meets the copy).
    if (mWide) {
        std::int32_t* d = data32() + old;
        if (src.mWide) {
            std::memcpy(d, src.data32() + start, static_cast<std::size_t>(count) * 4);
        } else {
            const u8* s = src.mData + start;
            // The source bytes are unsigned, so 0xE9 becomes 233 and not a negative character.
            for (std::int32_t i = 0; i < count; ++i) d[i] = s[i];
        }
    } else {
        std::memcpy(mData + old, src.mData + start, static_cast<std::size_t>(count));
    }
    return true;
}

bool CString::appendBytes(const unsigned char* bytes, std::int32_t count) {
    // Appends raw bytes as characters 0 to 255. In a wide string each byte is spread to 32 bits,
    // in a narrow one they are copied as they are.
    if (count <= 0) return true;
    const auto at = reinterpret_cast<std::uintptr_t>(bytes);
    const auto from = reinterpret_cast<std::uintptr_t>(mData);
    const std::size_t room = isInline() ? kInlineBytes : static_cast<std::size_t>(mCapacity);
    // Bytes inside this string's own storage could move or be freed in the resize, so they are
    // copied to a separate string first.
    if (at >= from && at < from + room) {
        CString copy(reinterpret_cast<const char*>(bytes));
        return appendRange(copy, 0, std::min(count, copy.mLength));
    }
    const std::int32_t old = mLength;
    if (static_cast<std::int64_t>(old) + count > kMaxBytes || !resize(old + count, true)) return false;
    if (mWide) {
        std::int32_t* d = data32() + old;
        for (std::int32_t i = 0; i < count; ++i) d[i] = bytes[i];
    } else {
        std::memcpy(mData + old, bytes, static_cast<std::size_t>(count));
    }
    return true;
}

CString& CString::operator+=(const CString& tail) {
    appendRange(tail, 0, tail.mLength);
    return *this;
}

// Null adds nothing, and a text that finds no storage leaves the string as it was.
CString& CString::operator+=(const char* text) {
    if (text) {
        const std::size_t n = std::strlen(text);
        if (n < static_cast<std::size_t>(kMaxBytes))
            appendBytes(reinterpret_cast<const u8*>(text), static_cast<std::int32_t>(n));
    }
    return *this;
}

void CString::appendCharSlow(char c) {
    // Plain char may be signed; the cast keeps a byte such as 0xE9 at 233 when it is stored in a
    // wide slot.
    const auto byte = static_cast<u8>(c);
    const std::int32_t old = mLength;
    if (!resize(old + 1, true)) return;
    if (mWide)
        data32()[old] = byte;
    else
        mData[old] = byte;
}

void CString::appendCodePoint(std::int32_t c) {
    // Codes from 0 to 255 leave a narrow string narrow; 256 and above, or a negative value, need
    // the wide form first. If the resize then fails, the text is unchanged but stays wide.
    if (!mWide && (c < 0 || c > 255) && !widen(mLength)) return;
    const std::int32_t old = mLength;
    if (!resize(old + 1, true)) return;
    if (mWide)
        data32()[old] = c;
    else
        mData[old] = static_cast<u8>(c);
}

// ---- Replacing, joining -------------------------------------------------------

void CString::replace(std::int32_t pos, std::int32_t count, const CString& text) {
    // Replacing 3 characters at position 2 of "abcdef" with "X" gives "abXf". A position past the
    // end appends, and a negative count only inserts.
    const std::int32_t len = mLength;
    pos = std::clamp(pos, 0, len);
    count = std::max(count, 0);
    // Added in 64 bits, since a caller may pass a huge count to mean "up to the end".
    const std::int64_t tailStart = static_cast<std::int64_t>(pos) + count;
    // Built aside, so that a string whose storage runs out stays as it was.
    CString out;
    // Starting wide saves a conversion halfway, and keeps the wide form even if no character of
    // this string is taken over.
    if (mWide) out.becomeWideEmpty();
    if (!out.appendRange(*this, 0, pos) || !out.appendRange(text, 0, text.mLength)) return;
    if (tailStart < len) {
        const auto tail = static_cast<std::int32_t>(tailStart);
        if (!out.appendRange(*this, tail, len - tail)) return;
    }
    *this = std::move(out);
}

void CString::replace(std::int32_t pos, std::int32_t count, const char* text) { replace(pos, count, CString(text)); }

void CString::replaceAll(const CString& pattern, const CString& replacement) {
    const std::int32_t patLen = pattern.mLength;
    std::int32_t i = find(pattern, 0);
    // An empty pattern also ends here, because find never finds one. The loop below can therefore
    // rely on moving forward by at least one character each time.
    if (i < 0) return;
    // One pass over the original: the same result as replacing in place and
    // searching on after each inserted text, without moving the tail each time.
    CString out;
    if (mWide) out.becomeWideEmpty();
    std::int32_t pos = 0;
    while (i >= 0) {
        if (!out.appendRange(*this, pos, i - pos) || !out.appendRange(replacement, 0, replacement.mLength)) return;
        // The search goes on behind the match in the original, so inserted text is not searched
        // again: replacing "aa" by "b" in "aaa" gives "ba".
        pos = i + patLen;
        i = find(pattern, pos);
    }
    if (!out.appendRange(*this, pos, mLength - pos)) return;
    *this = std::move(out);
}

void CString::replaceAll(const char* pattern, const char* replacement) {
    // An empty pattern is settled here without building two strings; a null replacement reads as
    // empty and so deletes the matches.
    if (!pattern || !*pattern) return;
    replaceAll(CString(pattern), CString(replacement));
}

void CString::join(const CStringList& list, const char* separator) {
    if (!separator) separator = "";
    const auto sepLen = static_cast<std::int32_t>(std::strlen(separator));
    // Built aside: the list may hold this string, and a join that runs out
    // of storage leaves it as it was.
    CString joined;
    if (mWide) joined.becomeWideEmpty();
    const std::int32_t n = list.count();
    for (std::int32_t i = 0; i < n; ++i) {
        // A null item adds no text but still gets its separator. The separator goes only between
        // items, so "a" and "b" give "a,b", and an empty list gives an empty string.
        if (const CString* s = list.item(i); s && !joined.appendRange(*s, 0, s->mLength)) return;
        if (i + 1 < n && !joined.appendBytes(reinterpret_cast<const u8*>(separator), sepLen)) return;
    }
    *this = std::move(joined);
}

// ---- Queries ------------------------------------------------------------------

int CString::compare(const CString& other) const {
    // Only the sign of the result has a meaning: this branch may return whatever memcmp gives, the
    // others -1, 0 or 1. memcmp compares unsigned bytes, so the order is the same as in the wide
    // form.
    if (!mWide && !other.mWide) {
        const std::int32_t n = std::min(mLength, other.mLength);
        const int r = n > 0 ? std::memcmp(mData, other.mData, static_cast<std::size_t>(n)) : 0;
        if (r != 0) return r;
        return mLength < other.mLength ? -1 : (mLength > other.mLength ? 1 : 0);
    }
    if (mWide && other.mWide) return compareChars(data32(), mLength, other.data32(), other.mLength);
    if (mWide) return compareChars(data32(), mLength, other.mData, other.mLength);
    return compareChars(mData, mLength, other.data32(), other.mLength);
}

bool CString::equals(const char* text) const {
    // Null equals the empty string. The bytes are compared as characters 0 to 255, not decoded as
    // UTF-8.
    if (!text) text = "";
    const auto* t = reinterpret_cast<const u8*>(text);
    if (!mWide) {
        const std::size_t n = std::strlen(text);
        return n == static_cast<std::size_t>(mLength) && std::memcmp(mData, t, n) == 0;
    }
    const std::int32_t* w = data32();
    // The zero test comes first, so a text shorter than this string is never read past its end.
    for (std::int32_t i = 0; i < mLength; ++i)
        if (t[i] == 0 || w[i] != t[i]) return false;
    // The characters so far agree; the texts are equal only if the other one ends here as well.
    return t[mLength] == 0;
}

bool CString::equals(const CString& other) const {
    if (mLength != other.mLength) return false;
    // Different forms do not mean different texts, since a wide string may hold only small codes;
    // those pairs are compared by value below.
    if (mWide == other.mWide)
        return std::memcmp(mData, other.mData, static_cast<std::size_t>(mLength) * (mWide ? 4 : 1)) == 0;
    return mWide ? sameAt(data32(), 0, other.mData, mLength) : sameAt(mData, 0, other.data32(), mLength);
}

bool CString::startsWith(const CString& prefix) const {
    // An empty prefix matches each string, including the empty one.
    const std::int32_t n = prefix.mLength;
    if (n > mLength) return false;
    if (!mWide && !prefix.mWide) return std::memcmp(mData, prefix.mData, static_cast<std::size_t>(n)) == 0;
    if (mWide && prefix.mWide) return std::memcmp(mData, prefix.mData, static_cast<std::size_t>(n) * 4) == 0;
    return mWide ? sameAt(data32(), 0, prefix.mData, n) : sameAt(mData, 0, prefix.data32(), n);
}

bool CString::startsWith(const char* prefix) const {
    if (!prefix) return true;
    const auto n = std::strlen(prefix);
    if (n > static_cast<std::size_t>(mLength)) return false;
    const auto* p = reinterpret_cast<const u8*>(prefix);
    return mWide ? sameAt(data32(), 0, p, static_cast<std::int32_t>(n)) : std::memcmp(mData, p, n) == 0;
}

std::int32_t CString::find(const CString& pattern, std::int32_t start) const {
    const std::int32_t patLen = pattern.mLength;
    // An empty pattern is never found, unlike with std::string. The result is an index from the
    // start of the string, not from `start`.
    if (patLen == 0 || start >= mLength) return -1;
    start = std::max(start, 0);
    // Written as a subtraction because start + patLen could overflow; start is below mLength here.
    if (patLen > mLength - start) return -1;
    if (!mWide && !pattern.mWide) {
        const std::string_view hay(reinterpret_cast<const char*>(mData), static_cast<std::size_t>(mLength));
        const std::string_view pat(reinterpret_cast<const char*>(pattern.mData), static_cast<std::size_t>(patLen));
        const std::size_t at = hay.find(pat, static_cast<std::size_t>(start));
        return at == std::string_view::npos ? -1 : static_cast<std::int32_t>(at);
    }
    if (mWide && pattern.mWide) return findIn(data32(), mLength, pattern.data32(), patLen, start);
    if (mWide) return findIn(data32(), mLength, pattern.mData, patLen, start);
    return findIn(mData, mLength, pattern.data32(), patLen, start);
}

std::int32_t CString::find(const char* pattern, std::int32_t start) const {
    if (!pattern || !*pattern) return -1;
    return find(CString(pattern), start);
}

std::int32_t CString::findLast(const CString& pattern, std::int32_t start) const {
    const std::int32_t patLen = pattern.mLength;
    if (patLen == 0) return -1;
    // A start of -1, or one where the pattern would run past the end, means the last place it
    // fits: 2 for "ab" in "abab". If the pattern is longer than the text, the start turns negative
    // and the loop does not run.
    if (start == -1 || static_cast<std::int64_t>(start) + patLen > mLength) start = mLength - patLen;
    for (std::int32_t i = start; i >= 0; --i) {
        bool match;
        if (mWide)
            match = pattern.mWide ? sameAt(data32(), i, pattern.data32(), patLen) : sameAt(data32(), i, pattern.mData, patLen);
        else
            match = pattern.mWide ? sameAt(mData, i, pattern.data32(), patLen) : sameAt(mData, i, pattern.mData, patLen);
        if (match) return i;
    }
    return -1;
}

std::int32_t CString::findLast(const char* pattern, std::int32_t start) const {
    if (!pattern || !*pattern) return -1;
    return findLast(CString(pattern), start);
}

// Splitting "a,,b," at the comma gives "a", "", "b" and "", or just "a" and "b" with skipEmpty. An
// empty string gives no item in either case. Without clearFirst the parts are added behind those
// already in the list.
void CString::split(CStringList& list, std::int32_t separator, bool skipEmpty, bool clearFirst) const {
    if (clearFirst) {
        for (std::int32_t i = 0; i < list.count(); ++i) {
            if (list.item(i) == this) {
                // Clearing the list would destroy this very string first.
                const CString copy(*this);
                copy.split(list, separator, skipEmpty, clearFirst);
                return;
            }
        }
        list.clear();
    }
    const std::int32_t len = mLength;
    auto findSeparator = [&](std::int32_t from) -> std::int32_t {
        if (mWide) {
            const std::int32_t* w = data32();
            for (std::int32_t i = from; i < len; ++i)
                if (w[i] == separator) return i;
            return -1;
        }
        // A code outside a byte cannot occur in narrow text. It must not reach memchr, which looks
        // at the low byte only and would take 300 for a comma (44).
        if (separator < 0 || separator > 255 || from >= len) return -1;
        const void* at = std::memchr(mData + from, separator, static_cast<std::size_t>(len - from));
        return at ? static_cast<std::int32_t>(static_cast<const u8*>(at) - mData) : -1;
    };
    std::int32_t pos = 0;
    for (;;) {
        const std::int32_t i = findSeparator(pos);
        if (i < 0) break;
        if (i > pos)
            list.appendNew()->appendRange(*this, pos, i - pos);
        else if (!skipEmpty)
            list.append(CString::empty);
        pos = i + 1;
    }
    // The rest behind the last separator. A separator at the very end leaves pos equal to len, and
    // the empty part behind it counts unless skipEmpty is set.
    if (pos < len)
        list.appendNew()->appendRange(*this, pos, len - pos);
    else if (pos > 0 && !skipEmpty)
        list.append(CString::empty);
}

// ---- Derived strings ----------------------------------------------------------

CString CString::narrowCopy() const {
    if (!mWide) return *this;
    CString out;
    if (!out.resize(mLength, false)) return out;
    const std::int32_t* w = data32();
    // Keeps the low byte only, so codes above 255 change: 0x20AC becomes 0xAC. The result is meant
    // for texts whose codes fit a byte, or where the loss does not matter.
    for (std::int32_t i = 0; i < mLength; ++i) out.mData[i] = static_cast<u8>(w[i]);
    return out;
}

CString CString::trim() const {
    std::int32_t first = 0;
    std::int32_t last = mLength - 1;
    while (first <= last && isBlank((*this)[first])) ++first;
    while (last >= first && isBlank((*this)[last])) --last;
    // In a text of blanks only, `first` ends one past `last`, so the count is 0 and the result is
    // empty.
    return CString(*this, first, last - first + 1);
}

CString CString::toLower() const {
    // Only 'A' to 'Z' change, as with tolower in the default locale.
    CString out(*this);
    if (mWide) {
        std::int32_t* w = out.data32();
        for (std::int32_t i = 0; i < mLength; ++i)
            if (w[i] >= 'A' && w[i] <= 'Z') w[i] += 'a' - 'A';
    } else {
        for (std::int32_t i = 0; i < mLength; ++i)
            if (out.mData[i] >= 'A' && out.mData[i] <= 'Z') out.mData[i] = static_cast<u8>(out.mData[i] + ('a' - 'A'));
    }
    return out;
}

// ---- Numbers ------------------------------------------------------------------

CString CString::fromInt(std::int32_t value, std::int32_t minDigits, std::int32_t radix) {
    // minDigits pads with zeros and includes the minus sign, as integerText counts it.
    return integerText(magnitudeOf(value), value < 0, minDigits, radix);
}

CString CString::fromInt64(std::int64_t value, std::int32_t minDigits, std::int32_t radix) {
    return integerText(magnitudeOf(value), value < 0, minDigits, radix);
}

CString CString::fromFixedPoint(std::int64_t value, std::int32_t decimals) {
    // `value` is the number times 10^decimals; without decimals it is simply an integer and gets
    // no point.
    if (decimals <= 0) return fromInt64(value);
    decimals = std::min(decimals, 64);
    char digits[24];
    char* const digitsEnd = digits + sizeof digits;
    const char* d = writeDigits(digitsEnd, magnitudeOf(value), 10);
    const auto count = static_cast<std::int32_t>(digitsEnd - d);

    char buf[96];
    char* p = buf;
    if (value < 0) *p++ = '-';
    // Digits left of the point, negative when zeros are missing after it. 12345 with 2 decimals
    // has 3 and gives "123.45"; 5 with 3 decimals has -2, so two zeros go in and the text is
    // "0.005".
    const std::int32_t intCount = count - decimals;
    if (intCount > 0) {
        std::memcpy(p, d, static_cast<std::size_t>(intCount));
        p += intCount;
    } else {
        *p++ = '0';
    }
    *p++ = '.';
    for (std::int32_t k = intCount; k < 0; ++k) *p++ = '0';
    // With no integer digits, all the digits belong to the fraction and are copied from the first
    // one.
    const std::int32_t fracFrom = std::max(intCount, 0);
    std::memcpy(p, d + fracFrom, static_cast<std::size_t>(count - fracFrom));
    p += count - fracFrom;
    *p = 0;
    return CString(buf);
}

CString CString::fromDouble(double value, std::int32_t decimals) {
    if (std::isnan(value)) return CString("nan");
    if (std::isinf(value)) return CString(value > 0 ? "inf" : "-inf");
    decimals = std::clamp(decimals, 0, 20);
    double scale = 1.0;
    for (std::int32_t k = 0; k < decimals; ++k) scale *= 10.0;
    // 1.5 with 2 decimals becomes 150 and then "1.50". A small negative value such as -0.001
    // rounds to zero and loses its sign in the integer, giving "0.00".
    const double scaled = std::round(value * scale);  // half away from zero
    // The bound is 2^63: converting a larger double to a 64-bit integer is undefined. A product
    // that overflowed to infinity fails the test as well.
    if (std::fabs(scaled) < 9223372036854775808.0) {
        const auto fixed = static_cast<std::int64_t>(scaled);
        return decimals == 0 ? fromInt64(fixed) : fromFixedPoint(fixed, decimals);
    }
    // Beyond the 64-bit range of the fixed-point form: the exact decimal
    // expansion of the value, which at this magnitude has no rounding left.
    char buf[400];
    // The largest double has 309 digits before the point, so with a sign, the point and 20
    // decimals the buffer is large enough.
    const auto r = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, decimals);
    *r.ptr = 0;
    return CString(buf);
}

std::int32_t CString::toInt(std::int32_t defaultValue, bool* ok) const {
    std::int32_t v = 0;
    const bool parsed = mWide ? parseInt32(data32(), mLength, v) : parseInt32(mData, mLength, v);
    if (ok) *ok = parsed;
    // A failed parse always gives the default, even if the text starts with digits: "42 " with its
    // trailing blank is not a number here.
    return parsed ? v : defaultValue;
}

bool CString::toBool(bool defaultValue, bool* ok) const {
    // The words must match exactly in lower case. "TRUE" goes on to the number test, fails there
    // and gives the default.
    if (equals("0") || equals("false")) {
        if (ok) *ok = true;
        return false;
    }
    if (equals("1") || equals("true")) {
        if (ok) *ok = true;
        return true;
    }
    bool parsed = false;
    const double v = toDouble(0.0, &parsed);
    if (ok) *ok = parsed;
    if (!parsed) return defaultValue;
    // Other numbers count as true from a half upwards in size, so "0.4" is false and "-2" is true.
    return v >= 0.5 || v <= -0.5;
}

double CString::toDouble(double defaultValue, bool* ok) const {
    bool parsed = false;
    const auto n = static_cast<std::size_t>(mLength);
    const double v = mWide ? parseNumber(data32(), n, &parsed) : parseNumber(mData, n, &parsed);
    if (ok) *ok = parsed;
    // Drops the partial value parseNumber may return: "12abc" gives the default here, while
    // parseDouble gives 12 with *ok false.
    return parsed ? v : defaultValue;
}

// ---- UTF-8 --------------------------------------------------------------------

void CString::toUTF8(CByteBuffer& out) const {
    // Counts the bytes first so that the buffer is allocated once. Codes that UTF-8 cannot carry
    // count 0 here and are left out when writing.
    std::int64_t total = 0;
    if (mWide) {
        const std::int32_t* w = data32();
        for (std::int32_t i = 0; i < mLength; ++i) total += utf8Length(w[i]);
    } else {
        total = mLength;
        // The top bit is 1 for the codes 128 to 255, which take two bytes in UTF-8, so this adds
        // the second byte.
        for (std::int32_t i = 0; i < mLength; ++i) total += mData[i] >> 7;
    }
    // Without room for the bytes the text reads as empty.
    if (total + 1 > kMaxBytes || !out.alloc(static_cast<std::int32_t>(total + 1))) {
        (void)out.alloc(1);
        out.data()[0] = 0;
        return;
    }
    u8* p = out.data();
    if (mWide) {
        const std::int32_t* w = data32();
        for (std::int32_t i = 0; i < mLength; ++i) p = putUTF8(p, w[i]);
    } else {
        for (std::int32_t i = 0; i < mLength; ++i) p = putUTF8(p, mData[i]);
    }
    *p = 0;
}

void CString::assignUTF8(const char* bytes) {
    if (!bytes) bytes = "";
    const auto at = reinterpret_cast<std::uintptr_t>(bytes);
    const auto from = reinterpret_cast<std::uintptr_t>(mData);
    const std::size_t room = isInline() ? kInlineBytes : static_cast<std::size_t>(mCapacity);
    // The passes below empty and resize this string, which would destroy bytes lying in its own
    // storage; they are decoded into another string instead.
    if (at >= from && at < from + room) {
        CString decoded;
        decoded.assignUTF8(bytes);
        *this = std::move(decoded);
        return;
    }
    // First pass: how many characters, and whether any needs 32 bits.
    TerminatedDecoder scan{reinterpret_cast<const u8*>(bytes)};
    std::int64_t count = 0;
    bool wide = false;
    while (const std::int32_t c = scan.next()) {
        ++count;
        // One character above 255 makes the whole string wide; otherwise a byte per character is
        // enough.
        wide |= c > 255;
    }
    if (wide)
        becomeWideEmpty();
    else
        becomeNarrowEmpty();
    // No more than the counted characters are written later, so the second decoder can fill the
    // string without range tests.
    if (count >= kMaxBytes || !resize(static_cast<std::int32_t>(count), false)) {
        releaseStorage();
        return;
    }
    TerminatedDecoder dec{reinterpret_cast<const u8*>(bytes)};
    if (wide) {
        std::int32_t* w = data32();
        for (std::int64_t i = 0; i < count; ++i) w[i] = dec.next();
    } else {
        // The cast loses nothing, since the first pass found no character above 255.
        for (std::int64_t i = 0; i < count; ++i) mData[i] = static_cast<u8>(dec.next());
    }
}

void CString::assignUTF8(const char* bytes, std::int32_t byteCount) {
    // Null or a negative count is treated as no bytes, which leaves an empty narrow string.
    if (!bytes || byteCount < 0) byteCount = 0;
    const auto* b = reinterpret_cast<const u8*>(bytes);
    const auto at = reinterpret_cast<std::uintptr_t>(bytes);
    const auto from = reinterpret_cast<std::uintptr_t>(mData);
    const std::size_t room = isInline() ? kInlineBytes : static_cast<std::size_t>(mCapacity);
    // Tests two ranges for overlap, because counted bytes may begin below this string's storage
    // and still reach into it.
    if (byteCount > 0 && at + static_cast<std::size_t>(byteCount) > from && at < from + room) {
        CString decoded;
        decoded.assignUTF8(bytes, byteCount);
        *this = std::move(decoded);
        return;
    }
    CountedDecoder scan{b, b + byteCount};
    // A 32-bit counter is enough: each character uses at least one of the byteCount bytes.
    std::int32_t count = 0;
    bool wide = false;
    while (const std::int32_t c = scan.next()) {
        ++count;
        wide |= c > 255;
    }
    if (wide)
        becomeWideEmpty();
    else
        becomeNarrowEmpty();
    // The form was chosen just before, so a wide text asks for four bytes per character here.
    // CStoredStringTable limits its strings to a length for which that still fits.
    if (!resize(count, false)) return;  // left empty
    CountedDecoder dec{b, b + byteCount};
    if (wide) {
        std::int32_t* w = data32();
        for (std::int32_t i = 0; i < count; ++i) w[i] = dec.next();
    } else {
        for (std::int32_t i = 0; i < count; ++i) mData[i] = static_cast<u8>(dec.next());
    }
}

// ---- Free parsing functions ---------------------------------------------------

double parseDouble(const char* text, bool* ok) {
    if (!text) {
        if (ok) *ok = false;
        return 0.0;
    }
    return parseNumber(reinterpret_cast<const u8*>(text), std::strlen(text), ok);
}

// The same for zero-terminated 32-bit characters; the terminator is needed, as the length is found
// by searching for it.
double parseDoubleWide(const std::int32_t* text, bool* ok) {
    if (!text) {
        if (ok) *ok = false;
        return 0.0;
    }
    return parseNumber(text, terminatedLength(text), ok);
}

}  // namespace qor
