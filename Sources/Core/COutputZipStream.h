#pragma once
// Deflates into another output stream (not owned) through a 32768-byte
// buffer. Normally a local object of COutputStream::writeCompressedData;
// one thread.
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/COutputStream.h"
#include "Core/CZipStream.h"

namespace qor {

class COutputZipStream : public virtual COutputStream, public virtual CZipStream {
public:
    static constexpr std::int32_t kBufferBytes = 32768;

    COutputZipStream();
    // Closes; a close failure can only be logged here.
    ~COutputZipStream() override;

    // Closes any earlier target, then starts deflating at `level`.
    [[nodiscard]] CError* open(COutputStream& target, int level);
    [[nodiscard]] CError* write(const void* data, std::int32_t count) override;
    // Finishes the zlib stream and writes what is left to the target.
    [[nodiscard]] CError* close();

    bool isOpen() const { return mTarget != nullptr; }

private:
    // Hands `count` bytes of the output buffer to the target; all room is free again.
    CError* writeOutput(COutputStream& target, std::int32_t count);

    CByteBuffer mOutput;
    COutputStream* mTarget = nullptr;
};

}  // namespace qor
