/*
 * Passes each write to the host's stream and turns a refusal, a null stream or a short count into
 * an error. A count of zero or less succeeds without touching the stream.
 */
#include "Audio/VST/COutputStreamVST.h"

#include "Core/CError.h"
#include "pluginterfaces/base/ibstream.h"

namespace qor {

CError* COutputStreamVST::write(const void* data, std::int32_t count) {
    if (count <= 0) return nullptr;
    Steinberg::int32 written = 0;
    // The cast is there because IBStream::write takes a non-const pointer.
    const Steinberg::tresult result =
        mStream ? mStream->write(const_cast<void*>(data), count, &written) : Steinberg::kInvalidArgument;
    if (result != Steinberg::kResultOk || written != count)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_COutputStreamVST_write_ShortWrite The host stream took %1 of %2 bytes.",
                           CString::fromInt(result == Steinberg::kResultOk ? written : 0), CString::fromInt(count));
    return nullptr;
}

}  // namespace qor
