// Spectrum CSV tables of any bytes: the import either refuses the table or
// makes an item that a static view loads and draws.
#include <cstddef>
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "SpectrumFuzzSupport.h"
#include "UI/SpectrumFiles.h"

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static const std::string path = fuzz::scratchPath("spectrum-csv") + ".csv";
    const fuzz::CScratchFile scratch(path);
    fuzz::putFile(path, data, size);
    CByteBuffer item;
    if (CError* err = readSpectrumCSVBytes(nullptr, path.c_str(), item)) {
        CError::destroy(err);
        return 0;
    }
    fuzz::showStored(item, static_cast<unsigned>(size));
    return 0;
}
