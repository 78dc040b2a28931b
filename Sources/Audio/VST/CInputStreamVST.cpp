/*
 * Reads from the host's stream through two overloads that differ on a shortfall: the exact one
 * makes it an error, the other lowers the count and returns no error. A null stream is handled as
 * a refused read in both.
 */
#include "Audio/VST/CInputStreamVST.h"

#include "Core/CError.h"
#include "pluginterfaces/base/ibstream.h"

namespace qor {

CError* CInputStreamVST::read(void* data, std::int32_t count) {
    if (count <= 0) return nullptr;
    Steinberg::int32 got = 0;
    const Steinberg::tresult result = mStream ? mStream->read(data, count, &got) : Steinberg::kInvalidArgument;
    if (result != Steinberg::kResultOk || got != count)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputStreamVST_read_ShortRead The host stream delivered %1 of %2 bytes.",
                           CString::fromInt(result == Steinberg::kResultOk ? got : 0), CString::fromInt(count));
    return nullptr;
}

CError* CInputStreamVST::read(void* data, std::int32_t* count) {
    if (*count <= 0) return nullptr;
    Steinberg::int32 got = 0;
    const Steinberg::tresult result = mStream ? mStream->read(data, *count, &got) : Steinberg::kInvalidArgument;
    // A refusing host delivered nothing, whatever it wrote into the count.
    *count = result == Steinberg::kResultOk && got > 0 ? (got < *count ? got : *count) : 0;
    return nullptr;
}

}  // namespace qor
