#pragma once
// The host's IBStream seen as a framework output stream, for one getState
// call on the host's main thread. Does not own the stream. A write the host
// refuses or cuts short is an error, so a damaged state is never reported
// as saved.
#include "Core/COutputStream.h"

namespace Steinberg {
class IBStream;
}

namespace qor {

class COutputStreamVST : public COutputStream {
public:
    explicit COutputStreamVST(Steinberg::IBStream* stream) : mStream(stream) {}
    ~COutputStreamVST() override = default;

    [[nodiscard]] CError* write(const void* data, std::int32_t count) override;

private:
    Steinberg::IBStream* mStream;
};

}  // namespace qor
