/*
 * Keeps a byte block and passes it through the stream's data block calls, adding its own location
 * to stream errors.
 */
#include "Audio/CAudioParamDataItemRaw.h"

#include <utility>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace qor {

CAudioParamDataItemRaw::~CAudioParamDataItemRaw() = default;

CAudioParamDataItem* CAudioParamDataItemRaw::clone() const {
    auto* item = new CAudioParamDataItemRaw();
    item->mBytes = mBytes;
    return item;
}

CError* CAudioParamDataItemRaw::save(COutputStream& stream) const {
    if (CError* err = stream.writeDataBlock(mBytes)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CAudioParamDataItemRaw::load(CInputStream& stream) {
    if (CError* err = stream.readDataBlock(mBytes)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

void CAudioParamDataItemRaw::takeBytes(CByteBuffer& bytes) {
    mBytes = std::move(bytes);
    // Empties the source explicitly, so the caller finds no bytes there whatever state the move
    // left it in.
    bytes.alloc(0);
}

}  // namespace qor
