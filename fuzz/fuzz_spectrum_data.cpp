// Stored spectra from outside bytes (a parameter's data or a spectrum file):
// a failed read leaves the set as it was, and a set that reads saves and
// reads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Audio/CAudioVizData.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "UI/CSpectrumData.h"
#include "FuzzCheckSupport.h"

using namespace qor;

namespace {

using qor::fuzz::fail;
using qor::fuzz::sameBytes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 22)) return 0;
    CByteBuffer input;
    input.assign(data, static_cast<std::int32_t>(size));

    CSpectrumData set;
    set.name = "before";
    CError* err = set.loadFromMemory(input);
    if (err) {
        CError::destroy(err);
        if (!(set.name == "before") || set.getBinCount() != 0) std::abort();
        return 0;
    }
    if (set.getPacked().size() != CSpectrumData::packedSize(set.getBinCount())) std::abort();

    CByteBuffer first;
    // A name that grows past the string limit with its marker cannot be saved.
    if (CError* e = set.saveToBuffer(first)) {
        CError::destroy(e);
        return 0;
    }
    CSpectrumData again;
    if (CError* e = again.loadFromMemory(first)) fail(e);
    CByteBuffer second;
    if (CError* e = again.saveToBuffer(second)) fail(e);
    if (!sameBytes(first, second)) std::abort();

    CAudioVizDataSpectrum viz;
    CString name;
    CString channels;
    again.toVizSpectrum(viz, name, channels);
    if (viz.getValueCount() != again.getBinCount()) std::abort();
    return 0;
}
