#include "Audio/Processes/CModBypassModule.h"

#include <algorithm>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/ModConventions.h"

namespace qor {

namespace {

// A group is soloed when its stored element 0 is on; groups the parameter
// does not hold, and its defaults, solo nothing.
bool isSoloed(const CAudioParamStorage* solo, std::int32_t group) {
    if (!solo || !solo->isLayoutSet() || solo->getElementCount(group) <= 0) return false;
    return isSwitchOn(solo->getGroupValues(group)[0]);
}

}  // namespace

void CModBypassModule::bindParams() { mKeys.bind(*this); }

void CModBypassModule::initialize() {
    CAudioProcessDefBase* def = owner ? owner->def : nullptr;
    mHasLevel = def && def->hasAttr("bypass-level");
    mLevel = mHasLevel ? def->getAttrDouble("bypass-level") : 0.0;
}

void CModBypassModule::updateParams() {
    mBypassInput.update(*this);
    mSilent = false;
    if (!mKeys.hasValues(kBypass)) {
        mPassProcessed = true;
    } else {
        const double bypass = mKeys.read(*this, kBypass, 0.0);
        mPassProcessed = bypass < 0.5;
        if (!mPassProcessed && !mBypassInput.exists() && !mHasLevel) {
            mSilent = true;
            return;
        }
    }
    const CAudioParamStorage* solo = mKeys.values[kSolo];
    bool anySoloed = false;
    const std::int32_t groups = solo && solo->isLayoutSet() ? solo->getGroupCount() : 0;
    for (std::int32_t g = 0; g < groups && !anySoloed; ++g) anySoloed = isSoloed(solo, g);
    mSilent = anySoloed && !isSoloed(solo, channelGroup);
    if (mSilent) mPassProcessed = false;
}

void CModBypassModule::process() {
    if (inputCount < 1 || outputCount < 1) return;
    if (mPassProcessed) {
        shareInputBuffer(0, 0);
        return;
    }
    double* bypass = mBypassInput.data();
    if (!mSilent && !bypass && mHasLevel) {
        double* out = newOutputBuffer(0);
        for (std::int32_t i = 0; i < blockLength; ++i) out[i] = mLevel;
        return;
    }
    // Exact zeros: near-silent noise here reached the host, and its
    // generator made the output a function of how long the instance ran.
    if (mSilent || !bypass) {
        double* out = newOutputBuffer(0);
        std::fill(out, out + blockLength, 0.0);
        return;
    }
    shareBuffer(0, bypass);
}

}  // namespace qor
