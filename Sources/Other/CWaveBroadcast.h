#pragma once
// The broadcast-wave description of a sample file ("bext"). Owned by its
// `qor::CWaveFile`; one thread. Copies are deep.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace qor {

class CWaveBroadcast : public CCheckedObject {
public:
    static constexpr std::int32_t kUmidBytes = 64;
    static constexpr std::int32_t kReservedBytes = 190;

    CString description;             // 256 bytes in the file
    CString originator;              // 32
    CString originatorReference;     // 32
    CString originationDate;         // 10
    CString originationTime;         // 8
    std::int64_t timeReference = 0;  // frames
    std::uint16_t version = 0;
    unsigned char umid[kUmidBytes] = {};
    unsigned char reserved[kReservedBytes] = {};
    CString codingHistory;
};

}  // namespace qor
