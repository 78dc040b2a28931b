#pragma once
// Per-group bypass and solo: passes input channel 0 (the processed signal)
// or the matching channel of port 1 (the bypass signal), and outputs
// silence while another group is soloed or the bypass signal is missing;
// with "bypass-level" on its definition, a missing bypass signal is
// that constant instead (a gain path bypassed to unity gain). Owned by its
// terminal; audio thread.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CModSecondInput.h"
#include "Audio/Processes/CModuleKeys.h"

namespace qor {

class CModBypassModule : public CAudioModule {
public:
    enum Key : std::int32_t { kBypass = 0, kSolo = 1, kKeyCount = 2 };

    void initialize() override;
    void updateParams() override;
    void process() override;
    void bindParams() override;

    bool isPassingProcessed() const { return mPassProcessed; }
    bool isSilent() const { return mSilent; }

private:
    CModuleKeys<kKeyCount> mKeys;
    bool mPassProcessed = true;
    bool mSilent = false;
    bool mHasLevel = false;  // "bypass-level" given
    double mLevel = 0.0;
    CModSecondInput mBypassInput;
};

}  // namespace qor
