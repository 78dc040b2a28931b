#pragma once
// One audio-side listener of a parameter: the flag byte and group mask a
// process reads on the audio thread, raised when a change of its group and
// element reaches the audio copy. Pooled by the collector, linked in the
// parameter's list; both guarded by the collector's watch lock.
#include <cstdint>

namespace qor {

class CAudioParam;

struct CAudioParamWatch {
    CAudioParam* param = nullptr;
    std::uint8_t* flag = nullptr;
    std::int32_t* groupMask = nullptr;
    std::int32_t group = -1;    // −1: any group
    std::int32_t element = -1;  // −1: any element
    CAudioParamWatch* prev = nullptr;
    CAudioParamWatch* next = nullptr;
};

}  // namespace qor
