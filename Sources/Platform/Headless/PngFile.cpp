/*
 * Converts between four-byte pixels in memory and RGB PNG files with libpng's simplified
 * interface. Both directions pass through a tightly packed three-byte buffer, and a libpng failure
 * is reported as the path followed by its message when `error` is not null.
 */
#include "Platform/Headless/PngFile.h"

#include <png.h>

#include <cstring>

namespace qor::platform {

bool writePngFile(const std::string& path, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                  std::int32_t stride, std::string* error) {
    // The stride is in bytes and may exceed the row: at width 2 and stride 16, the last 8 bytes of
    // each row are skipped. A negative stride is refused.
    if (width <= 0 || height <= 0 || !pixels || stride < width * 4) {
        if (error) *error = "no pixels to write";
        return false;
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* dst = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (std::int32_t x = 0; x < width; ++x, src += 4, dst += 3) std::memcpy(dst, src, 3);
    }
    png_image image;
    // libpng needs the struct zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The 0 asks for no conversion to 8 bits, as the samples have that depth already. The row
    // stride counts components, three per pixel.
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr)) {
        if (error) *error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool readPngFile(const std::string& path, std::vector<std::uint8_t>& pixels, std::int32_t& width,
                 std::int32_t& height, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error) *error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    // Alpha, if any, is composed on black.
    image.format = PNG_FORMAT_RGB;
    // Sized after the format is set, because PNG_IMAGE_SIZE depends on it.
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    png_color black{0, 0, 0};
    if (!png_image_finish_read(&image, &black, rgb.data(), 0, nullptr)) {
        if (error) *error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    // The caller's outputs are first touched here, so a failed read leaves them as they were.
    width = static_cast<std::int32_t>(image.width);
    height = static_cast<std::int32_t>(image.height);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Filling with 255 first sets the X bytes, which the three-byte copies leave alone.
    pixels.assign(count * 4, 255);
    for (std::size_t i = 0; i < count; ++i) std::memcpy(&pixels[i * 4], &rgb[i * 3], 3);
    return true;
}

}  // namespace qor::platform
