#pragma once
// Output stream into a file, or standard output ("*") and standard error
// ("*e"). Used as a local object or created on the heap (pool storage); one
// thread at a time. The descriptor is closed with the object.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CFileBase.h"
#include "Core/CPosStream.h"

namespace qor {

class CError;
class CString;

class CFileWriter : public CCheckedObject, public CPosOutputStream, public CFileBase {
public:
    CFileWriter() = default;
    ~CFileWriter() override;

    // Closes the current file first; when that fails nothing is opened. The
    // file is created when missing; without `append` it is cut to length 0,
    // with it every write goes to its end.
    [[nodiscard]] CError* open(const CString& name, bool append);
    // Creates a file that must not exist yet: when anything has the name
    // (a file, a folder, a link), nothing is opened and `taken` is set, with
    // no error.
    [[nodiscard]] CError* createNew(const CString& name, bool& taken);
    // The same for a name given as the system's bytes (which need not be
    // UTF-8), shown as `shownName` in messages.
    [[nodiscard]] CError* createNewNative(const char* nativePath, const CString& shownName, bool& taken);

    // All `count` bytes, across short writes and interruptions.
    [[nodiscard]] CError* write(const void* data, std::int32_t count) override;
    using COutputStream::writeText;
    // Forces the written bytes to the storage device.
    [[nodiscard]] CError* flush();
};

}  // namespace qor
