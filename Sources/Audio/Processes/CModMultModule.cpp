/*
 * Computes one channel's block in the mode initialize picked from the definition; updateParams
 * refreshes the second input that process then reads.
 */
#include "Audio/Processes/CModMultModule.h"

#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminalBase.h"

namespace qor {

void CModMultModule::initialize() {
    CAudioProcessDefBase* def = owner ? owner->def : nullptr;
    mOperation = kProduct;
    // Tested first, so the inverted product wins when both attributes are set.
    if (def && def->getAttrBool("is-inverted")) {
        mOperation = kInvertedProduct;
    } else if (def && def->getAttrBool("is-division")) {
        mOperation = kQuotient;
    }
}

void CModMultModule::updateParams() { mSecond.update(*this); }

void CModMultModule::process() {
    if (inputCount < 1 || outputCount < 1) return;
    const double* b = mSecond.data();
    if (!b) {
        shareInputBuffer(0, 0);
        return;
    }
    const double* a = inputData(0);
    double* out = newOutputBuffer(0);
    const std::int32_t n = blockLength;
    switch (mOperation) {
        case kInvertedProduct:
            // With a = 2 and b = 0.25 this gives 0.75 * 2 = 1.5; b = 0 leaves a as it is and b = 1
            // mutes it.
            for (std::int32_t i = 0; i < n; ++i) out[i] = (1.0 - b[i]) * a[i];
            break;
        case kQuotient:
            for (std::int32_t i = 0; i < n; ++i) out[i] = a[i] / b[i];
            break;
        default:
            for (std::int32_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
            break;
    }
}

}  // namespace qor
