/*
 * Compares a rendered frame with a stored PNG, or rewrites that PNG when QOR_UPDATE_GOLDENS is
 * set. The surface version forwards its tightly packed buffer to the raw-pixel version, which does
 * the work. A missing golden, a different size or a pixel beyond the tolerance becomes a gtest
 * failure, and the last two leave images in the output directory.
 */
#include "UI/Headless/GoldenTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/Headless/PngFile.h"

namespace qor::test {

namespace {

std::string goldenPath(const std::string& name) { return std::string(QOR_GOLDEN_DIR) + "/" + name + ".png"; }

std::string outputDir() {
    const char* tmp = std::getenv("QOR_TEST_TMP");
    // An unset and an empty variable both mean the current directory.
    const std::string dir = tmp && tmp[0] ? tmp : ".";
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

void expectMatchesGolden(const platform::HeadlessSurface& surface, const std::string& name, std::int32_t tolerance) {
    expectPixelsMatchGolden(surface.pixels().data(), surface.pixelWidth(), surface.pixelHeight(),
                            surface.pixelWidth() * 4, name, tolerance);
}

void expectPixelsMatchGolden(const std::uint8_t* pixels, std::int32_t frameWidth, std::int32_t frameHeight,
                             std::int32_t stride, const std::string& name, std::int32_t tolerance) {
    const std::string golden = goldenPath(name);
    auto writeFrame = [&](const std::string& path, std::string* error) {
        return platform::writePngFile(path, pixels, frameWidth, frameHeight, stride, error);
    };
    // Only the variable's presence counts, so even an empty value rewrites the golden and skips
    // the comparison.
    if (std::getenv("QOR_UPDATE_GOLDENS")) {
        std::string error;
        ASSERT_TRUE(writeFrame(golden, &error)) << error;
        return;
    }
    std::vector<std::uint8_t> expected;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string error;
    // ASSERT leaves just this function; the calling test carries on after a failure.
    ASSERT_TRUE(platform::readPngFile(golden, expected, width, height, &error))
        << error << " (scripts/update-goldens.sh makes it)";
    const std::string base = outputDir() + "/" + name;
    std::string ignored;
    // The loop below uses one x and y for both images, so sizes must agree first.
    if (width != frameWidth || height != frameHeight) {
        writeFrame(base + ".actual.png", &ignored);
        ADD_FAILURE() << golden << " is " << width << " x " << height << ", the frame " << frameWidth << " x "
                      << frameHeight << "; see " << base << ".actual.png";
        return;
    }
    std::vector<std::uint8_t> difference(expected.size(), 0);
    std::int32_t wrong = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        // Widened before multiplying, so a large offset can't overflow 32 bits.
        const std::uint8_t* actualRow = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
            bool same = true;
            // The fourth byte is not compared. With tolerance 1, 100 against 101 passes and 100
            // against 102 counts as wrong.
            for (std::size_t c = 0; c < 3; ++c) same = same && std::abs(actualRow[x * 4 + c] - expected[i + c]) <= tolerance;
            if (!same) ++wrong;
            std::fill_n(&difference[i], 3, same ? 0 : 255);
        }
    }
    if (wrong == 0) return;
    writeFrame(base + ".actual.png", &ignored);
    platform::writePngFile(base + ".diff.png", difference.data(), width, height, width * 4, &ignored);
    ADD_FAILURE() << wrong << " pixels differ from " << golden << " by more than " << tolerance << "; see " << base
                  << ".actual.png and .diff.png";
}

}  // namespace qor::test
