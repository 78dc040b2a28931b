#include "UI/CValueFormat.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

#include "Core/CString.h"

namespace qor {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads up to two digits; false when there are more or the value exceeds `limit`.
bool readNumber(const char*& p, std::int32_t limit) {
    std::int32_t value = 0;
    std::int32_t digits = 0;
    while (isDigit(*p)) {
        if (++digits > 2) return false;
        value = value * 10 + (*p++ - '0');
    }
    return value <= limit;
}

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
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
    mFallback = false;
    const char* text = reinterpret_cast<const char*>(mText.data());
    // A narrowed character 0 would cut the format short: not what was written.
    if (n == 0 || (std::strlen(text) == static_cast<std::size_t>(n) && isUsable(text))) return;
    mFallback = true;
    const auto length = static_cast<std::int32_t>(std::strlen(fallback));
    mText.alloc(length + 1);
    std::memcpy(mText.data(), fallback, static_cast<std::size_t>(length) + 1);
}

std::int32_t CValueFormat::format(double value, char* out, std::int32_t room) const {
    if (room <= 0) return 0;
    out[0] = 0;
    if (isEmpty()) return 0;
    const locale_t c = cLocale();
    const locale_t previous = c ? uselocale(c) : nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(out, static_cast<std::size_t>(room), reinterpret_cast<const char*>(mText.data()), value);
#pragma GCC diagnostic pop
    if (previous) uselocale(previous);
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    return n < room ? n : room - 1;
}

}  // namespace qor
