// Image layers from outside bytes: a refused layer must leave nothing to
// draw, and an accepted one must blit anywhere, at any clip, without
// leaving its bitmap. The first 9 bytes place the blit; the rest is the
// layer's stream form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Other/CColor.h"
#include "Other/CImageLayerData.h"
#include "UI/CLayerBlit.h"
#include "UI/CLinearBitmap.h"

using namespace qor;

namespace {

constexpr std::int32_t kSide = 64;
constexpr std::size_t kPlacement = 9;

std::int32_t signedByte(std::uint8_t b) { return static_cast<std::int8_t>(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kPlacement || size > (1u << 20)) return 0;
    static CLinearBitmap* target = [] {
        auto* b = new CLinearBitmap;
        if (b->resize(kSide, kSide, true)) std::abort();
        return b;
    }();
    static CColor* color = [] {
        auto* c = new CColor;
        c->buildRamp(200, 120, 40, 1.0, 1.0, 0.0);
        return c;
    }();

    CImageLayerData layer;
    CMemoryReaderStatic reader(data + kPlacement, static_cast<std::int32_t>(size - kPlacement));
    if (CError* error = layer.read(reader)) {
        CError::destroy(error);
        if (layer.width != 0 || layer.height != 0 || layer.pixelDataSize() != 0) std::abort();
        return 0;
    }
    if (CError* error = layer.checkPixels()) {
        CError::printToStdout(error);
        std::abort();  // read accepted what the check refuses
    }
    // A clip inside the bitmap, as the views hand it over.
    CRect clip;
    clip.x = data[0] % kSide;
    clip.y = data[1] % kSide;
    clip.w = data[2] % (kSide - clip.x + 1);
    clip.h = data[3] % (kSide - clip.y + 1);
    const std::int32_t x = signedByte(data[4]) * 2;
    const std::int32_t y = signedByte(data[5]) * 2;
    const double opacity = data[6] / 255.0;
    CLayerBlit blit;
    blit.prepare(layer, *color, (data[7] & 1) != 0, opacity);
    target->blitLayer(blit, x, y, clip);
    return 0;
}
