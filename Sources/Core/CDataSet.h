#pragma once
// Base of self-contained data that reads and writes itself through streams
// (image sets, fonts, spectrum data), with the four ways in and out: by
// resource or file name, from memory, to a file and to memory. Owned by its
// creator (pool storage on the heap); one thread at a time.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CInputStream.h"

namespace qor {

class CByteBuffer;
class CError;
class CFileWriter;
class COutputStream;
class CString;

class CDataSet : public CCheckedObject {
public:
    // Type codes of the program's data sets: the four characters in memory order.
    static constexpr std::uint32_t kTypeImageSet = streamTag("imgs");
    static constexpr std::uint32_t kTypeFont = streamTag("font");
    static constexpr std::uint32_t kTypeSpectrum = streamTag("aspc");

    CDataSet() = default;
    CDataSet(const CDataSet&) = default;
    CDataSet& operator=(const CDataSet&) = default;
    virtual ~CDataSet();

    virtual std::uint32_t getTypeId() const = 0;
    // The whole data set from or to a stream; a failed read may leave the
    // set partly replaced.
    [[nodiscard]] virtual CError* read(CInputStream& stream) = 0;
    [[nodiscard]] virtual CError* write(COutputStream& stream) const = 0;

    // Reads the embedded resource registered under `name`, else that file.
    [[nodiscard]] CError* load(const CString& name);
    // Reads the buffer's bytes in place.
    [[nodiscard]] CError* loadFromMemory(const CByteBuffer& buffer);
    // Writes a new file beside `name` and renames it over `name` once it is
    // complete and on the disk, so a failure (or a power loss) leaves the old
    // file as it was. "*" and "*e" write to standard output and standard
    // error.
    [[nodiscard]] CError* saveToFile(const CString& name) const;
    // `buffer` receives exactly the written bytes; it keeps its old content
    // when `write` fails.
    [[nodiscard]] CError* saveToBuffer(CByteBuffer& buffer) const;

private:
    // The data set through a buffered stream into the open file.
    [[nodiscard]] CError* writeInto(CFileWriter& writer) const;
};

}  // namespace qor
