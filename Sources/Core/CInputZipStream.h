#pragma once
// Inflates a zlib stream read from another input stream (not owned).
// Normally a local object of CInputStream::readCompressedData; one thread.
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CInputStream.h"
#include "Core/CZipStream.h"

namespace qor {

class CInputZipStream : public virtual CInputStream, public virtual CZipStream {
public:
    static constexpr std::int32_t kBufferBytes = 32768;

    CInputZipStream();
    // Closes; a close failure can only be logged here.
    ~CInputZipStream() override;

    // Closes any earlier source, then reads the first input and starts inflating.
    [[nodiscard]] CError* open(CInputStream& source);
    // Fails when the zlib data ends before `count` bytes came out.
    [[nodiscard]] CError* read(void* data, std::int32_t count) override;
    using CInputStream::read;
    // The end of the zlib data after everything was read: its Adler-32
    // trailer must arrive and check, and no byte may come out beyond those
    // read (a block's stated size is all of it).
    [[nodiscard]] CError* readEnd();
    [[nodiscard]] CError* close();

    bool isOpen() const { return mSource != nullptr; }

private:
    CByteBuffer mInput;
    CInputStream* mSource = nullptr;
    bool mEnded = false;  // inflate reported the end of the zlib data
    // Refills the input when it ran dry; an empty refill is a premature end.
    [[nodiscard]] CError* refill();
};

}  // namespace qor
