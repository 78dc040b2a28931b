/*
 * Reads and writes an image as a 16-bit layer count followed by the layers, and owns those layers:
 * a new read and the destructor both delete them through destroyLayers.
 */
#include "Other/CImage.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Other/CImageLayer.h"

namespace qor {

CImage::~CImage() {
    destroyLayers();
    layers.array.release();
}

void CImage::destroyLayers() {
    for (CImageLayer* layer : layers) delete layer;
    layers.clear();
}

CError* CImage::read(CInputStream& stream) {
    destroyLayers();
    std::int16_t count;
    if (CError* error = stream.readInt16(count)) return CError::add(error, QOR_ERR_LOC);
    // A count of 0 or below gives an image without layers.
    for (std::int32_t i = 0; i < count; ++i) {
        auto* layer = new CImageLayer;
        if (!layer) {
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               CString("@qorstr_CImage_read_OutOfMemory Out of memory for layer %1."),
                               CString::fromInt64(i));
        }
        // Appended before its read, so a layer that fails is already owned and destroyLayers frees
        // it later.
        layers.append(layer);
        if (CError* error = layer->read(stream)) return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CImage::write(COutputStream& stream) const {
    if (CError* error = stream.writeInt16(static_cast<std::int16_t>(layers.count))) {
        return CError::add(error, QOR_ERR_LOC);
    }
    for (const CImageLayer* layer : layers) {
        if (CError* error = layer->write(stream)) return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

}  // namespace qor
