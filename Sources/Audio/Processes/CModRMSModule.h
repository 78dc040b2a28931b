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
    // This module's block and `other`'s in the two lanes of one vector, the
    // samples bit for bit those of two lone runs; false, with nothing run,
    // when the two differ in stage count or block.
    bool processPair(CModRMSModule& other);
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
