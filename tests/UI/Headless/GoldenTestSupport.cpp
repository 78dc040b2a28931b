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
    const std::string dir = tmp && tmp[0] ? tmp : ".";
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

void expectMatchesGolden(const platform::HeadlessSurface& surface, const std::string& name, std::int32_t tolerance) {
    const std::string golden = goldenPath(name);
    if (std::getenv("QOR_UPDATE_GOLDENS")) {
        std::string error;
        ASSERT_TRUE(surface.writePng(golden, &error)) << error;
        return;
    }
    std::vector<std::uint8_t> expected;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string error;
    ASSERT_TRUE(platform::readPngFile(golden, expected, width, height, &error))
        << error << " (scripts/update-goldens.sh makes it)";
    const std::string base = outputDir() + "/" + name;
    std::string ignored;
    if (width != surface.pixelWidth() || height != surface.pixelHeight()) {
        surface.writePng(base + ".actual.png", &ignored);
        ADD_FAILURE() << golden << " is " << width << " x " << height << ", the frame " << surface.pixelWidth()
                      << " x " << surface.pixelHeight() << "; see " << base << ".actual.png";
        return;
    }
    const std::vector<std::uint8_t>& actual = surface.pixels();
    std::vector<std::uint8_t> difference(actual.size(), 0);
    std::int32_t wrong = 0;
    for (std::size_t i = 0; i < actual.size(); i += 4) {
        bool same = true;
        for (std::size_t c = 0; c < 3; ++c) same = same && std::abs(actual[i + c] - expected[i + c]) <= tolerance;
        if (!same) ++wrong;
        std::fill_n(&difference[i], 3, same ? 0 : 255);
    }
    if (wrong == 0) return;
    surface.writePng(base + ".actual.png", &ignored);
    platform::writePngFile(base + ".diff.png", difference.data(), width, height, width * 4, &ignored);
    ADD_FAILURE() << wrong << " pixels differ from " << golden << " by more than " << tolerance << "; see " << base
                  << ".actual.png and .diff.png";
}

}  // namespace qor::test
