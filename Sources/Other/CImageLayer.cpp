/*
 * Puts a 16-bit colour slot in front of the base record when a layer is read or written.
 */
#include "Other/CImageLayer.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace qor {

CError* CImageLayer::read(CInputStream& stream) {
    std::int16_t slot;
    if (CError* error = stream.readInt16(slot)) return CError::add(error, QOR_ERR_LOC);
    // Widened from a signed 16-bit value, so -1 stays -1; it is set even when the record after it
    // fails.
    colorSlot = slot;
    if (CError* error = CImageLayerData::read(stream)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

CError* CImageLayer::write(COutputStream& stream) const {
    if (CError* error = stream.writeInt16(static_cast<std::int16_t>(colorSlot))) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = CImageLayerData::write(stream)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor
