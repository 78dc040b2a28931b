#pragma once
// Framework text to and from the SDK's 16-bit texts, as UTF-16: characters
// above U+FFFF go out as surrogate pairs and pairs coming in become one
// character, so every display text ("∞" among them) survives the host's
// round trip. A lone surrogate coming in stays the character of its value.
#include <cstdint>

#include "Core/CString.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace qor {

class CVST3Text {
public:
    // Into a terminated buffer of `units` units (at most units − 1 units of
    // text; a pair that does not fit is left out whole). What is no code
    // point (a surrogate, above U+10FFFF) goes out as U+FFFD.
    static void copyOut(const CString& text, Steinberg::Vst::TChar* out, std::int32_t units) {
        if (units <= 0) return;
        std::int32_t n = 0;
        for (std::int32_t i = 0; i < text.length(); ++i) {
            auto c = static_cast<std::uint32_t>(text[i]);
            if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
            if (c <= 0xFFFF) {
                if (n + 1 > units - 1) break;
                out[n++] = static_cast<Steinberg::Vst::TChar>(c);
            } else {
                if (n + 2 > units - 1) break;
                c -= 0x10000;
                out[n++] = static_cast<Steinberg::Vst::TChar>(0xD800 + (c >> 10));
                out[n++] = static_cast<Steinberg::Vst::TChar>(0xDC00 + (c & 0x3FF));
            }
        }
        out[n] = 0;
    }

    // Up to the terminating zero, at most `units` units.
    static CString copyIn(const Steinberg::Vst::TChar* text, std::int32_t units) {
        CString out;
        if (!text) return out;
        for (std::int32_t i = 0; i < units && text[i] != 0; ++i) {
            std::int32_t c = static_cast<std::uint16_t>(text[i]);
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
                const std::int32_t low = static_cast<std::uint16_t>(text[i + 1]);
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            out.appendCodePoint(c);
        }
        return out;
    }
};

}  // namespace qor
