#pragma once
// Golden images of headless frames: the framebuffer against a PNG under
// tests/UI/goldens (QOR_UPDATE_GOLDENS writes it instead); on a mismatch
// the actual frame and a difference image go to QOR_TEST_TMP (or ".").
#include <cstdint>
#include <string>

namespace qor::platform {
class HeadlessSurface;
}

namespace qor::test {

// `tolerance`: the largest difference allowed per channel (resampled
// layers may differ by one between builds).
void expectMatchesGolden(const platform::HeadlessSurface& surface, const std::string& name,
                         std::int32_t tolerance = 0);
// The same for R, G, B, X rows `stride` bytes apart (a bitmap drawn
// without a window).
void expectMatchesGolden(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, std::int32_t stride,
                         const std::string& name, std::int32_t tolerance = 0);

}  // namespace qor::test
