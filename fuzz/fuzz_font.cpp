// Fonts from outside bytes: the image-set part and the metrics after it.
#include <cstddef>
#include <cstdint>

#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Other/CFont.h"
#include "ImageSetFuzzSupport.h"

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    CFont font;
    CMemoryReaderStatic reader(data, static_cast<std::int32_t>(size));
    if (CError* error = font.read(reader)) CError::destroy(error);
    fuzz::exerciseImages(font);
    return 0;
}
