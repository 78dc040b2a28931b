// Palette caches from outside bytes: a read fails or fills records that
// write back; nothing is read past the bytes.
#include <cstddef>
#include <cstdint>

#include "Core/CError.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    auto* palette = new CDynamicPalette;
    palette->attachEventRouter(nullptr);
    if (CError* error = palette->readCache(data, static_cast<std::int32_t>(size))) CError::destroy(error);
    for (auto& node : palette->colorData) {
        if (!node.value->hasRamps()) continue;
        CWriteSeqBuffer out;
        if (CError* error = node.value->write(out)) CError::destroy(error);
    }
    palette->release();
    return 0;
}
