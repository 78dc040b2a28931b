#pragma once
// Crossfade from input channel 0 (a) to the matching channel of port 1 (b)
// with a raised-cosine law; the ends pass a or b on unchanged. Owned by its
// terminal; audio thread.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CModSecondInput.h"
#include "Audio/Processes/CModuleKeys.h"

namespace qor {

class CModMixModule : public CAudioModule {
public:
    enum Key : std::int32_t { kAmount = 0, kKeyCount = 1 };

    void updateParams() override;
    void process() override;
    void bindParams() override;

    double getWeight() const { return mWeight; }

private:
    CModuleKeys<kKeyCount> mKeys;
    double mWeight = 0.0;
    bool mPassFirst = true;
    bool mPassSecond = false;
    CModSecondInput mSecond;
};

}  // namespace qor
