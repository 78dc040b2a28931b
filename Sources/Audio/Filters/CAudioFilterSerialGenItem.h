#pragma once
// "audio:fltgen-serial-item": one generator of a serial chain and the
// factors and powers it applies to the parameter values by value index
// ("adjust", "adjust-pow"). Child of a serial generator; read once at init.
#include "Core/CObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioFilterGen;

class CAudioFilterSerialGenItem : public CObject {
public:
    static CObject* create();
    // Resolves "gen" (required) and parses "adjust" and "adjust-pow"
    // (pieces that are no number count as 1).
    [[nodiscard]] CError* init() override;

    CAudioFilterGen* getGen() const { return mGen; }
    // Factor and power for value i; 1 where the lists end.
    double getAdjust(std::int32_t i) const { return i < mAdjust.count ? mAdjust[i] : 1.0; }
    double getAdjustPow(std::int32_t i) const { return i < mAdjustPow.count ? mAdjustPow[i] : 1.0; }

private:
    CAudioFilterGen* mGen = nullptr;
    CPoolList<double> mAdjust;
    CPoolList<double> mAdjustPow;
};

}  // namespace qor
