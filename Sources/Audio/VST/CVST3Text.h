#pragma once
// Framework text to and from the SDK's 16-bit texts. Going out, each
// character becomes its UTF-16 form (a value text such as "∞" reads as such
// in a host); coming in, each 16-bit unit becomes one character of the same
// unsigned value (no surrogate pairs are combined).
#include <cstdint>

#include "Core/CString.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace qor {

class CVST3Text {
public:
    // Into a terminated buffer of `units` units (at most units − 1 units; a
    // pair that does not fit is left out whole). Characters that are no
    // code point (negative, surrogates, above U+10FFFF) become '?'.
    static void copyOut(const CString& text, Steinberg::Vst::TChar* out, std::int32_t units) {
        if (units <= 0) return;
        std::int32_t n = 0;
        for (std::int32_t i = 0; i < text.length(); ++i) {
            std::int32_t c = text.isWide() ? text[i] : static_cast<unsigned char>(text[i]);
            if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = '?';
            const std::int32_t need = c >= 0x10000 ? 2 : 1;
            if (n + need > units - 1) break;
            if (need == 2) {
                out[n++] = static_cast<Steinberg::Vst::TChar>(0xD800 + ((c - 0x10000) >> 10));
                out[n++] = static_cast<Steinberg::Vst::TChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                out[n++] = static_cast<Steinberg::Vst::TChar>(c);
            }
        }
        out[n] = 0;
    }

    // Up to the terminating zero, at most `units` units.
    static CString copyIn(const Steinberg::Vst::TChar* text, std::int32_t units) {
        CString out;
        if (!text) return out;
        for (std::int32_t i = 0; i < units && text[i] != 0; ++i)
            out.appendCodePoint(static_cast<std::int32_t>(static_cast<std::uint16_t>(text[i])));
        return out;
    }
};

}  // namespace qor
