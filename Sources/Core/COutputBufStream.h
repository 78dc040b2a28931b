#pragma once
// Collects small writes in a 32768-byte buffer in front of another output
// stream (usually a file writer) and passes large writes straight through.
// Does not own its target; one thread at a time.
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/COutputStream.h"

namespace qor {

class COutputBufStream : public COutputStream {
public:
    static constexpr std::int32_t kBufferBytes = 32768;

    COutputBufStream() = default;
    // Flushes; a flush failure can only be logged here.
    ~COutputBufStream() override;

    // Fails while bytes of an earlier target are still held (no flush).
    [[nodiscard]] CError* open(COutputStream& target);
    [[nodiscard]] CError* write(const void* data, std::int32_t count) override;
    [[nodiscard]] CError* writeText(const char* text, bool withTerminator) override;
    [[nodiscard]] CError* writeText(const std::int32_t* text, bool withTerminator) override;
    // Hands the held bytes to the target with one write.
    [[nodiscard]] CError* flush();

    std::int32_t fill() const { return mFill; }
    std::int32_t capacity() const { return mBuffer.size(); }

private:
    template <class Char, int Reserve>
    CError* appendText(const Char* text, bool withTerminator);
    // Writes the held bytes (fill becomes 0 first).
    CError* writeHeld();

    COutputStream* mTarget = nullptr;
    CByteBuffer mBuffer;
    std::int32_t mFill = 0;
};

}  // namespace qor
