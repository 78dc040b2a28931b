#include "Audio/Filters/CAudioFilterHBFGen.h"

#include <algorithm>

#include "Audio/Filters/CFilterProgram.h"
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"

namespace qor {

CObject* CAudioFilterHBFGen::create() { return new CAudioFilterHBFGen; }

CError* CAudioFilterHBFGen::init() {
    if (CError* error = CAudioFilterGen::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // A recursive design has no exact delay: the stored documents give the
    // whole samples its impulse response is taken to be late.
    mLatency = std::max(getAttrInt("latency"), 0);
    parseNumberList(getAttrString("a"), mA, 0.0);
    if (mA.count == 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioFilterHBFGen_init_NoCoeffsA Not enough 'a' coefficients defined.");
    }
    parseNumberList(getAttrString("b"), mB, 0.0);
    if (mB.count == 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioFilterHBFGen_init_NoCoeffsB Not enough 'b' coefficients defined.");
    }
    if (mA.count != mB.count) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioFilterHBFGen_init_CoeffsCountError Coefficient count should match in 'a' "
                           "and 'b' coefficient lists.");
    }
    // Kernel sets exist for 1 to 8 sections per branch; key k + 1 is no longer a half-band set.
    if (mA.count > CZOLMAFilterWorkspace::kMaxHalfBandCoefficients) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioFilterHBFGen_init_TooManyCoeffs At most 8 coefficients per list are "
                           "supported.");
    }
    return nullptr;
}

void CAudioFilterHBFGen::generate(CFilterProgram& program, const CFilterGenParams&, CBlockBufferArena* context,
                                  double) {
    // A generator whose init failed has no usable lists.
    if (mA.count == 0 || mA.count != mB.count || mA.count > CZOLMAFilterWorkspace::kMaxHalfBandCoefficients) return;
    appendStage(program, context, CZOLMAFilterWorkspace::kHalfBand1 - 1 + mA.count, mA.begin(), mA.count, mB.begin(),
                mB.count);
    program.latency += mLatency;
}

}  // namespace qor
