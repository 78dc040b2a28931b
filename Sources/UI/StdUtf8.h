#pragma once
// A CString as the UTF-8 std::string the platform layer takes.
#include <string>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"

namespace qor {

// The bytes without the terminating zero.
inline std::string utf8Of(const CString& text) {
    CByteBuffer bytes;
    text.toUTF8(bytes);
    return bytes.size() > 1
               ? std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size() - 1))
               : std::string();
}

}  // namespace qor
