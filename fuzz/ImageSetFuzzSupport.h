#pragma once
// What every image set read from outside bytes must allow: each layer
// passes its check, small raw layers make a scaled copy, the set writes.
#include <cstdint>
#include <cstdlib>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"

namespace qor::fuzz {

inline void exerciseImages(CImageSet& set) {
    for (std::int32_t id = 0; id < set.imageCount(); ++id) {
        CImage* image = set.getImage(id);
        if (!image) continue;
        for (CImageLayer* layer : image->layers) {
            if (CError* error = layer->checkPixels()) {
                // A refused layer is kept empty, never with pixels.
                CError::destroy(error);
                if (layer->width != 0 || layer->height != 0) std::abort();
                continue;
            }
            if (!layer->encoded && layer->scale > 0.25 && layer->scale < 8 &&
                std::int64_t{layer->width} * layer->height <= 4096) {
                CImageLayerData* copy = layer->getScaled(1.5);
                if (!copy) std::abort();
                if (copy->checkPixels() != nullptr) std::abort();
            }
        }
    }
    CByteBuffer out;
    if (CError* error = set.saveToBuffer(out)) CError::destroy(error);
}

}  // namespace qor::fuzz
