/*
 * Converts between UTF-8 and the SDK's UTF-16 text, and makes file names printable. narrow and
 * widen do the two conversions code point by code point, with surrogate pairs for those above
 * U+FFFF; copyText puts the result of widen into a fixed SDK string. shownName stands apart: it
 * converts nothing and only replaces the bytes that don't form valid UTF-8.
 */
#pragma once
// UTF-8 text to and from the SDK's 16-bit strings (String128 and the like).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pluginterfaces/vst/vsttypes.h"

namespace qorhost {

// At most `capacity` − 1 characters up to the first 0.
inline std::string narrow(const Steinberg::Vst::TChar* text, int capacity = 128) {
    std::string out;
    for (int i = 0; i < capacity - 1 && text[i]; ++i) {
        std::uint32_t c = static_cast<std::uint16_t>(text[i]);
        // Reading one unit ahead stays inside the array: i is at most capacity - 2, so the index
        // reaches capacity - 1 at most.
        const std::uint32_t next = static_cast<std::uint16_t>(text[i + 1]);
        if (c >= 0xD800 && c < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
            // Each half of a pair carries 10 bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600, and the extra step of i skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

inline std::u16string widen(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // The mask keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3
        // following bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        std::uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Into a String128, cut to 127 characters.
inline void copyText(const std::string& utf8, Steinberg::Vst::String128 out) {
    const std::u16string wide = widen(utf8);
    // The limit counts 16-bit units and leaves the last of the 128 places for the final 0.
    const std::size_t n = std::min<std::size_t>(wide.size(), 127);
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), out);
    out[n] = 0;
}

// A file name as messages show it: Linux names are bytes, and those that
// are not UTF-8 (a Latin-1 name from an old archive) appear as \xNN.
inline std::string shownName(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const std::size_t length = lead < 0x80                  ? 1
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4
                                                                 : 0;
        // The length test comes first, so the reads of the following bytes below never pass the
        // end of the name.
        bool valid = length > 0 && i + length <= name.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
        if (valid && length > 2) {
            // No overlong forms, surrogates or code points past U+10FFFF.
            const auto second = static_cast<unsigned char>(name[i + 1]);
            // ED A0 80, for example, would decode to the surrogate U+D800, so its three bytes are
            // escaped.
            valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0) &&
                    !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
        }
        if (valid) {
            out.append(name, i, length);
            i += length;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", lead);
        out += escaped;
        // Only one byte is skipped, so a readable character right after a bad byte is kept: E9
        // followed by a space gives \xe9 and the space.
        ++i;
    }
    return out;
}

}  // namespace qorhost
