#include "UI/CValueFormat.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/AsciiChars.h"
#include "Core/CClassicLocale.h"
#include "Core/CString.h"

namespace qor {

namespace {

// Reads up to two digits; false when there are more or the value exceeds `limit`.
bool readNumber(const char*& p, std::int32_t limit) {
    std::int32_t value = 0;
    std::int32_t digits = 0;
    while (isAsciiDigit(*p)) {
        if (++digits > 2) return false;
        value = value * 10 + (*p++ - '0');
    }
    return value <= limit;
}

// 10^precision of a usable format's f conversion, 0 for e and g.
double keyScale(const char* format) {
    const char* p = format;
    while (*p) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && !std::strchr(".feEgG", *p)) ++p;
        std::int32_t precision = 6;
        if (*p == '.') {
            precision = 0;
            while (isAsciiDigit(*++p)) precision = precision * 10 + (*p - '0');
        }
        if (*p == 'l') ++p;
        if (*p != 'f') return 0.0;
        double scale = 1.0;
        for (std::int32_t i = 0; i < precision; ++i) scale *= 10.0;
        return scale;
    }
    return 0.0;
}

}  // namespace

bool CValueFormat::isUsable(const char* format) {
    std::int32_t conversions = 0;
    for (const char* p = format; *p;) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && std::strchr("-+ #0", *p)) ++p;
        if (!readNumber(p, kMaxWidth)) return false;
        if (*p == '.') {
            ++p;
            if (!readNumber(p, kMaxPrecision)) return false;
        }
        if (*p == 'l') ++p;
        if (!*p || !std::strchr("feEgG", *p)) return false;
        ++p;
        if (++conversions > 1) return false;
    }
    return conversions == 1;
}

void CValueFormat::set(const CString& format, const char* fallback) {
    const std::int32_t n = format.length();
    mText.alloc(n + 1);
    for (std::int32_t i = 0; i < n; ++i) mText.data()[i] = static_cast<unsigned char>(format[i] & 0xFF);
    mText.data()[n] = 0;
    static std::atomic<std::uint32_t> serials{0};
    mSerial = ++serials;
    mFallback = false;
    mKeyScale = 0.0;
    const char* text = reinterpret_cast<const char*>(mText.data());
    // A narrowed character 0 would cut the format short: not what was written.
    if (n == 0) return;
    if (std::strlen(text) != static_cast<std::size_t>(n) || !isUsable(text)) {
        mFallback = true;
        const auto length = static_cast<std::int32_t>(std::strlen(fallback));
        mText.alloc(length + 1);
        std::memcpy(mText.data(), fallback, static_cast<std::size_t>(length) + 1);
    }
    mKeyScale = keyScale(reinterpret_cast<const char*>(mText.data()));
}

bool CValueFormat::textKey(double value, std::uint64_t& key) const {
    if (isEmpty()) {
        key = 0;
        return true;
    }
    // An f conversion's text depends only on the sign bit and the value
    // rounded to the precision. The scaled value is off by at most 1.2e-4
    // below 1e12, so a fraction further than 1e-3 from one half rounds the
    // same way as printf's exact decimal rounding.
    const double scaled = std::fabs(value) * mKeyScale;
    if (!(scaled < 1e12) || mKeyScale == 0.0) return false;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < 1e-3) return false;
    const auto rounded = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1u : 0u);
    key = rounded << 1 | (std::signbit(value) ? 1u : 0u);
    return true;
}

std::int32_t CValueFormat::format(double value, char* out, std::int32_t room) const {
    if (room <= 0) return 0;
    out[0] = 0;
    if (isEmpty()) return 0;
    int n;
    {
        const CClassicLocale classic;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        n = std::snprintf(out, static_cast<std::size_t>(room), reinterpret_cast<const char*>(mText.data()), value);
#pragma GCC diagnostic pop
    }
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    return n < room ? n : room - 1;
}

}  // namespace qor
