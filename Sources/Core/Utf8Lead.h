#pragma once
// UTF-8 lead byte of a multi-byte character: how many continuation bytes
// follow and the code-point bits it carries. Shared by the text readers.
#include <cstdint>

namespace qor {

// False for a byte that cannot start a multi-byte character.
inline bool decodeUtf8Lead(unsigned lead, int& extra, std::int32_t& bits) {
    if (lead >= 0xC0 && lead <= 0xDF) {
        extra = 1;
        bits = static_cast<std::int32_t>(lead & 0x1F);
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        bits = static_cast<std::int32_t>(lead & 0x0F);
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        extra = 3;
        bits = static_cast<std::int32_t>(lead & 0x07);
    } else {
        return false;
    }
    return true;
}

}  // namespace qor
