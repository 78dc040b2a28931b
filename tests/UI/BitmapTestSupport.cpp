#include "UI/BitmapTestSupport.h"

#include <algorithm>
#include <cstring>

namespace qor::test {

CPixel pixelAt(const CLinearBitmap& bitmap, std::int32_t x, std::int32_t y) {
    CPixel p;
    std::memcpy(p.data(), bitmap.row(y) + x * 4, 4);
    return p;
}

void setPixel(CLinearBitmap& bitmap, std::int32_t x, std::int32_t y, const CPixel& p) {
    std::memcpy(bitmap.row(y) + x * 4, p.data(), 4);
}

void fillAll(CLinearBitmap& bitmap, const CPixel& p) {
    for (std::int32_t y = 0; y < bitmap.height; ++y) {
        for (std::int32_t x = 0; x < bitmap.width; ++x) setPixel(bitmap, x, y, p);
    }
}

void fillRandom(CLinearBitmap& bitmap, std::mt19937& random) {
    for (std::int32_t y = 0; y < bitmap.height; ++y) {
        for (std::int32_t i = 0; i < bitmap.width * 4; ++i) bitmap.row(y)[i] = static_cast<std::uint8_t>(random());
    }
}

std::string str(const CPixel& p) {
    std::string s = "(";
    for (std::size_t i = 0; i < 4; ++i) s += std::to_string(p[i]) + (i < 3 ? "," : ")");
    return s;
}

std::string firstDifference(const CLinearBitmap& a, const CLinearBitmap& b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    for (std::int32_t y = 0; y < a.height; ++y) {
        for (std::int32_t x = 0; x < a.width; ++x) {
            if (pixelAt(a, x, y) != pixelAt(b, x, y)) {
                return "pixel (" + std::to_string(x) + "," + std::to_string(y) + "): " + str(pixelAt(a, x, y)) +
                       " vs " + str(pixelAt(b, x, y));
            }
        }
    }
    return "";
}

CColor linearColor(std::int32_t r, std::int32_t g, std::int32_t b, double opacity) {
    CColor color;
    color.buildLinearRamp(r, g, b);
    color.opacity = opacity;
    return color;
}

CColor randomColor(std::mt19937& random) {
    CColor color = linearColor(0, 0, 0);
    for (std::int32_t i = 0; i < CColor::kRampBytes; ++i) color.ramp[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(random());
    return color;
}

void encodeLayer(CImageLayer& layer, std::int32_t depth, std::int32_t width, std::int32_t height,
                 const std::vector<std::uint8_t>& input, std::int32_t offsetX, std::int32_t offsetY) {
    layer.initFromPixels(0, 1.0, width, height, offsetX, offsetY, 0, 0, 0, 0.0, depth, -1, input.data(), 32);
    layer.encodePixels(input.data(), 32);
}

void rawLayer(CImageLayer& layer, std::int32_t depth, std::int32_t width, std::int32_t height,
              const std::vector<std::uint8_t>& input, double scale, std::int32_t offsetX, std::int32_t offsetY) {
    layer.initFromPixels(0, scale, width, height, offsetX, offsetY, 0, 0, 0, 0.0, depth, -1, input.data(), 32);
    const std::int32_t count = width * height;
    layer.pixels.alloc(count * depth);
    std::uint8_t* out = layer.pixels.data();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = &input[static_cast<std::size_t>(i) * 4];
        if (depth == 1) {
            out[i] = p[3];
        } else if (depth == 2) {
            out[2 * i] = p[0];
            out[2 * i + 1] = p[3];
        } else {
            std::copy(p, p + 4, out + 4 * i);
        }
    }
}

std::vector<std::uint8_t> randomLayerInput(std::int32_t width, std::int32_t height, std::mt19937& random) {
    std::vector<std::uint8_t> input(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = input.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
        if (random() % 7 == 0) continue;  // an empty row
        for (std::int32_t x = 0; x < width;) {
            const std::int32_t length = 1 + static_cast<std::int32_t>(random() % (random() % 4 == 0 ? 48 : 9));
            const std::uint32_t kind = random() % 4;
            const std::uint8_t solid[3] = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                           static_cast<std::uint8_t>(random())};
            for (std::int32_t i = 0; i < length && x < width; ++i, ++x) {
                std::uint8_t* p = row + x * 4;
                for (int c = 0; c < 3; ++c) p[c] = kind == 3 ? solid[c] : static_cast<std::uint8_t>(random());
                p[3] = kind == 0 ? static_cast<std::uint8_t>(random() % 4)
                       : kind == 1 ? static_cast<std::uint8_t>(4 + random() % 250)
                                   : static_cast<std::uint8_t>(254 + random() % 2);
            }
        }
    }
    return input;
}

}  // namespace qor::test
