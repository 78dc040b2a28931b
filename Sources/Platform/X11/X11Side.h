#pragma once
// A window's or pixmap's side as the protocol carries it: 16 bits, never 0.
#include <algorithm>
#include <cstdint>

namespace qor::platform {

inline std::uint16_t x11Side(std::int32_t pixels) { return static_cast<std::uint16_t>(std::clamp(pixels, 1, 32767)); }

}  // namespace qor::platform
