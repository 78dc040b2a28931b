/*
 * Chains generators by running them in child order on the same program. Every item starts again
 * from the caller's values, so adjustments do not build up along the chain.
 */
#include "Audio/Filters/CAudioFilterSerialGen.h"

#include <cmath>

#include "Audio/Filters/CAudioFilterSerialGenItem.h"
#include "Audio/Filters/CFilterGenParams.h"

namespace qor {

CObject* CAudioFilterSerialGen::create() { return new CAudioFilterSerialGen; }

CError* CAudioFilterSerialGen::initChilds() {
    if (CError* error = CAudioFilterGen::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Keeps a repeated call from listing the items twice.
    mItems.clear();
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        if (auto* item = dynamic_cast<CAudioFilterSerialGenItem*>(getChild(i))) mItems.append(item);
    }
    return nullptr;
}

void CAudioFilterSerialGen::generate(CFilterProgram& program, const CFilterGenParams& params,
                                     CBlockBufferArena* context, double sampleRate) {
    CPoolList<double> adjusted;
    adjusted.array.reserve(params.valueCount > 0 ? params.valueCount : 0);
    adjusted.count = params.valueCount > 0 ? params.valueCount : 0;
    CFilterGenParams itemParams = params;
    // Names and value count stay those of the caller; only the values are redirected to the local
    // copy, which is refilled before each generator reads it.
    itemParams.values = adjusted.begin();
    for (const CAudioFilterSerialGenItem* item : mItems) {
        if (!item->getGen()) continue;
        // The power comes before the factor: value 4 with power 0.5 and factor 0.5 gives 1.
        for (std::int32_t i = 0; i < adjusted.count; ++i)
            adjusted[i] = item->getAdjust(i) * std::pow(params.values[i], item->getAdjustPow(i));
        item->getGen()->generate(program, itemParams, context, sampleRate);
    }
}

}  // namespace qor
