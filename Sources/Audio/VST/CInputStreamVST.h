#pragma once
// The host's IBStream seen as a framework input stream, for one setState
// call on the host's main thread. Does not own the stream or add a
// reference. The exact-count read fails when the host delivers fewer bytes,
// so a cut stream is never read as data.
#include "Core/CInputStream.h"

namespace Steinberg {
class IBStream;
}

namespace qor {

class CInputStreamVST : public CInputStream {
public:
    explicit CInputStreamVST(Steinberg::IBStream* stream) : mStream(stream) {}
    ~CInputStreamVST() override = default;

    [[nodiscard]] CError* read(void* data, std::int32_t count) override;
    // Up to *count bytes; *count becomes the number delivered.
    [[nodiscard]] CError* read(void* data, std::int32_t* count) override;

private:
    Steinberg::IBStream* mStream;
};

}  // namespace qor
