#pragma once
// Running RMS level of input channel 0 (one or two smoothing stages of the
// squared signal), kept strictly positive for the logarithms downstream.
// Owned by its terminal; audio thread.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CModuleKeys.h"

namespace qor {

class CModRMSModule : public CAudioModule {
public:
    enum Key : std::int32_t { kFrequency = 0, kStages = 1, kKeyCount = 2 };

    void reset() override;
    void updateParams() override;
    void process() override;
    void bindParams() override;

    double getCoefficient() const { return mK; }
    bool isTwoStage() const { return mTwoStages; }

private:
    CModuleKeys<kKeyCount> mKeys;
    double mK = 0.0;
    bool mTwoStages = false;
    double mM1 = 0.0;
    double mM2 = 0.0;
};

}  // namespace qor
