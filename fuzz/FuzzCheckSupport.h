#pragma once
// Shared by the fuzz targets' round-trip checks: byte comparison, and a stop
// that prints the error record a round trip should never have produced.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"

namespace qor::fuzz {

[[noreturn]] inline void fail(CError* err) {
    CError::printToStdout(err);
    std::abort();
}

inline bool sameBytes(const CByteBuffer& a, const CByteBuffer& b) {
    return a.size() == b.size() &&
           (a.size() == 0 || std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size())) == 0);
}

}  // namespace qor::fuzz
