#pragma once
// Input stream over a file, or standard input under the name "*". Used as a
// local object or created on the heap (pool storage); one thread at a time.
// The descriptor is closed with the object.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CFileBase.h"
#include "Core/CPosStream.h"

namespace qor {

class CError;
class CString;

class CFileReader : public CCheckedObject, public CPosInputStream, public CFileBase {
public:
    CFileReader() = default;
    ~CFileReader() override;

    // Closes the current file first; when that fails nothing is opened. With
    // `writable` the file is opened for reading and writing, and created
    // when missing.
    [[nodiscard]] CError* open(const CString& name, bool writable = false);

    // Moves by `count` bytes, backwards when negative; the file's length is
    // not checked.
    [[nodiscard]] CError* skip(std::int32_t count) override;
    // Exactly `count` bytes, across short reads and interruptions. At the
    // end of the file the bytes that were there stay in `data`.
    [[nodiscard]] CError* read(void* data, std::int32_t count) override;
    // What one read gives (0 at the end of the file), at most *count bytes.
    [[nodiscard]] CError* read(void* data, std::int32_t* count) override;
};

}  // namespace qor
