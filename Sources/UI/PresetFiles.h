#pragma once
// The user's preset and bank files: one compressed block each. Read from
// the file only, so a resource of the same name never stands in for it,
// and written through a replacement, so a failed write keeps the old file.
// Any thread; no shared state.
#include <cstdint>

namespace qor {

class CByteBuffer;
class CError;
class CString;

// The block `blockId` of the file at `path`.
[[nodiscard]] CError* readPresetFileBlock(const CString& path, std::uint32_t blockId, CByteBuffer& bytes);
// Replaces the file at `path` by `bytes` as the block `blockId`; a
// write-protected file is refused. On failure `systemError` (when given)
// receives the errno of the step that failed, 0 when it had none.
[[nodiscard]] CError* writePresetFileBlock(const CString& path, const CByteBuffer& bytes, std::uint32_t blockId,
                                           int* systemError = nullptr);

}  // namespace qor
