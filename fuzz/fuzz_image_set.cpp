// Image sets from outside bytes: a read either fails or gives images whose
// layers pass their own check, make scaled copies and write back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "ImageSetFuzzSupport.h"

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    CImageSet set;
    CMemoryReaderStatic reader(data, static_cast<std::int32_t>(size));
    if (CError* error = set.read(reader)) CError::destroy(error);
    fuzz::exerciseImages(set);
    return 0;
}
