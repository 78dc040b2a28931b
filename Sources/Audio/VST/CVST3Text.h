#pragma once
// Framework text to and from the SDK's 16-bit texts. Going out, each
// character keeps its low byte (the host titles are 8-bit names); coming in,
// each 16-bit unit becomes one character of the same unsigned value (no
// surrogate pairs are combined).
#include <cstdint>

#include "Core/CString.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace qor {

class CVST3Text {
public:
    // Into a terminated buffer of `units` units (at most units − 1 characters).
    static void copyOut(const CString& text, Steinberg::Vst::TChar* out, std::int32_t units) {
        if (units <= 0) return;
        const CString narrow = text.narrowCopy();
        const std::int32_t n = narrow.length() < units - 1 ? narrow.length() : units - 1;
        for (std::int32_t i = 0; i < n; ++i) out[i] = static_cast<Steinberg::Vst::TChar>(narrow.data8()[i]);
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
