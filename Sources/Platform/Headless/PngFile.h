#pragma once
// PNG files of rendered frames (golden images) through libpng: written as
// 8-bit RGB from R, G, B, X pixels, read back as R, G, B, X. Any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace qor::platform {

// The fourth byte of each pixel is dropped. False with the reason in `error`.
bool writePngFile(const std::string& path, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                  std::int32_t stride, std::string* error);

// Any PNG, converted to R, G, B, X pixels (X = 255, alpha composed on
// black), rows of width × 4 bytes. False with the reason in `error`.
bool readPngFile(const std::string& path, std::vector<std::uint8_t>& pixels, std::int32_t& width,
                 std::int32_t& height, std::string* error);

}  // namespace qor::platform
