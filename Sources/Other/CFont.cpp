/*
 * Stores a font as a version number, its image set and four metrics; read and write must keep the
 * same order, since the fields carry no tags.
 */
#include "Other/CFont.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace qor {

CError* CFont::read(CInputStream& stream) {
    std::uint32_t version;
    if (CError* error = stream.readUInt32(version)) return CError::add(error, QOR_ERR_LOC);
    // Another version counts as success, not as an error; the stream then stands just past the
    // number.
    if (version != 1) return nullptr;
    if (CError* error = CImageSet::read(stream)) return CError::add(error, QOR_ERR_LOC);
    for (double* metric : {&ascent, &descent, &spareMetric, &fontHeight}) {
        if (CError* error = stream.readDouble(*metric)) return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CFont::write(COutputStream& stream) const {
    if (CError* error = stream.writeUInt32(1)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = CImageSet::write(stream)) return CError::add(error, QOR_ERR_LOC);
    for (double metric : {ascent, descent, spareMetric, fontHeight}) {
        if (CError* error = stream.writeDouble(metric)) return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

}  // namespace qor
