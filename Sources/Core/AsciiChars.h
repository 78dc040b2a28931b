#pragma once
// Character classes of the ASCII range only, whatever the locale says.
#include <cstdint>

namespace qor {

inline bool isAsciiLetter(std::int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAsciiDigit(std::int32_t c) { return c >= '0' && c <= '9'; }

}  // namespace qor
