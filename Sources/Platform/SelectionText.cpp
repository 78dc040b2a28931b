/*
 * Checks and converts text byte by byte between UTF-8 and Latin-1. One helper judges the sequence
 * at a position and reports either its length or how many bytes to replace; the sanitiser loops
 * over it. The conversion to Latin-1 sanitises first, so it can step by the lead byte alone
 * without reading past the end.
 */
#include "Platform/SelectionText.h"

#include <cstdint>

namespace qor::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the
// length of the maximal ill-formed part to replace.
std::size_t wellFormedLength(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    // The range allowed for the next byte. Some lead bytes narrow it for the second byte only,
    // which rules out overlong forms, surrogates and too large code points without decoding.
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lower = 0xA0;  // overlong
        if (lead == 0xED) upper = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lower = 0x90;  // overlong
        if (lead == 0xF4) upper = 0x8F;  // above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
        if (j >= s.size()) {
            bad = j - i;
            return 0;
        }
        const auto c = static_cast<unsigned char>(s[j]);
        if (c < lower || c > upper) {
            // The offending byte is not counted, as it may start a sequence itself: E2 82 41 gives
            // 2 here, so one replacement is written and 41 is then read as "A".
            bad = j - i;
            return 0;
        }
        lower = 0x80;
        upper = 0xBF;
    }
    return j - i;
}

}  // namespace

std::string SelectionText::sanitiseUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        if (const std::size_t n = wellFormedLength(bytes, i, bad)) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(kReplacement);
            // At least 1 whenever the length is 0, so the loop always moves on.
            i += bad;
        }
    }
    return out;
}

std::string SelectionText::latin1ToUTF8(std::string_view latin1) {
    std::string out;
    out.reserve(latin1.size());
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            // 0xE9 becomes C3 A9: the top two bits go into the lead byte, the low six into the
            // second.
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string SelectionText::utf8ToLatin1(std::string_view utf8) {
    const std::string valid = sanitiseUTF8(utf8);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (n == 1) {
            out.push_back(valid[i]);
        } else if (n == 2 && lead <= 0xC3) {
            // Leads C2 and C3 cover U+0080 to U+00FF, all that Latin-1 has beyond ASCII: C3 A9
            // gives 3 << 6 | 0x29, which is 0xE9.
            out.push_back(static_cast<char>((lead & 0x1F) << 6 | (static_cast<unsigned char>(valid[i + 1]) & 0x3F)));
        } else {
            out.push_back('?');
        }
        i += n;
    }
    return out;
}

}  // namespace qor::platform
