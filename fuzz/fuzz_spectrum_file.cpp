// Spectrum files of any bytes: the reader either refuses the file or hands
// over an item that a static view loads and draws.
#include <cstddef>
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "SpectrumFuzzSupport.h"
#include "UI/SpectrumFiles.h"

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 22)) return 0;
    static const std::string path = fuzz::scratchPath("spectrum-file") + ".aspc";
    const fuzz::CScratchFile scratch(path);
    fuzz::putFile(path, data, size);
    CByteBuffer item;
    if (CError* err = readSpectrumFileBytes(nullptr, path.c_str(), item)) {
        CError::destroy(err);
        if (item.size() != 0) std::abort();
        return 0;
    }
    fuzz::showStored(item, size > 0 ? data[size - 1] | (size > 1 ? data[size - 2] : 0) << 8 : 0);
    return 0;
}
