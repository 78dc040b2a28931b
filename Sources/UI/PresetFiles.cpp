/*
 * Moves one compressed block between a byte buffer and a file. Reading goes through CFileReader;
 * writing goes through CFileReplacer, where commit comes last and is skipped once the open or the
 * write has failed.
 */
#include "UI/PresetFiles.h"

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CFileReplacer.h"

namespace qor {

CError* readPresetFileBlock(const CString& path, std::uint32_t blockId, CByteBuffer& bytes) {
    CFileReader file;
    if (CError* error = file.open(path, false)) return CError::add(error, QOR_ERR_LOC);
    CError* error = file.readCompressedData(bytes, blockId);
    // A close error is dropped, so the result tells only how the read went.
    CError::destroy(file.close());
    return error ? CError::add(error, QOR_ERR_LOC) : nullptr;
}

CError* writePresetFileBlock(const CString& path, const CByteBuffer& bytes, std::uint32_t blockId,
                             int* systemError) {
    CFileReplacer replacer;
    CError* error = replacer.open(path);
    if (!error) error = replacer.writer().writeCompressedData(bytes, blockId);
    if (!error) error = replacer.commit();
    if (!error) return nullptr;
    if (systemError) *systemError = replacer.getSystemError();
    return CError::add(error, QOR_ERR_LOC);
}

}  // namespace qor
