#pragma once
// A link state of a container definition: a parameter whose rounded value is
// the state number that selects which group of links is present. Read once
// while the document loads; the container keeps the last state per record
// and evaluates it on the audio thread before each block.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CString.h"

namespace qor {

class CAudioParamStorage;

class CAudioProcessLinkStateDef : public CObject {
public:
    // The state of a record that has not been evaluated, or of a parameter
    // without values.
    static constexpr std::int32_t kNoState = -99999;

    CAudioProcessLinkStateDef() = default;
    ~CAudioProcessLinkStateDef() override = default;

    static CObject* create();

    // Reads "param" (required).
    [[nodiscard]] CError* init() override;

    const CString& getParamName() const { return mParamName; }

    // The state a parameter's values give for the container's group: element
    // 0 of the group (group 0 for a single-group parameter; the defaults when
    // the group holds no element), rounded half away from zero. Values
    // without a layout (or a null storage, or a value that is not a number)
    // give kNoState; values beyond the i32 range are clamped to it.
    static std::int32_t readState(const CAudioParamStorage* values, std::int32_t group);
    // Evaluates the state into `lastState`; true when it changed.
    static bool updateState(std::int32_t& lastState, const CAudioParamStorage* values, std::int32_t group);

private:
    CString mParamName;
};

}  // namespace qor
