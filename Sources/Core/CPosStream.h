#pragma once
// Position and size of a stream that has them: files, resources and memory
// readers. Only ever a virtual base, so a class that derives from two
// positioned bases (a file reader) has one position. One thread at a time.
#include <cstdint>

#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace qor {

class CError;

class CPosStream {
public:
    virtual ~CPosStream();

    [[nodiscard]] virtual CError* getPosition(std::int64_t& position) = 0;
    [[nodiscard]] virtual CError* setPosition(std::int64_t position) = 0;
    [[nodiscard]] virtual CError* getSize(std::int64_t& size) = 0;

    // The same as 32-bit values; 2^31 or more (or a negative value) fails.
    [[nodiscard]] CError* getPositionInt(std::int32_t& position);
    [[nodiscard]] CError* getSizeInt(std::int32_t& size);
};

// An input stream with a position: the base of memory, resource and file
// readers.
class CPosInputStream : public CInputStream, public virtual CPosStream {};

// An output stream with a position: the base of file writers.
class CPosOutputStream : public COutputStream, public virtual CPosStream {};

}  // namespace qor
