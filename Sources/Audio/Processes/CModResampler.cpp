#include "Audio/Processes/CModResampler.h"

#include <algorithm>
#include <cstdlib>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Audio/Processes/ModConventions.h"
#include "Core/CError.h"

namespace qor {

CModResampler::CModResampler() { mNumberedNames = true; }

CError* CModResampler::init() {
    const CString& own = name ? *name : CString::empty;
    if (CError* error = CModProcessSeq::init()) return CError::add(error, QOR_ERR_LOC, own);
    if (!def) return nullptr;
    mUpsampler = def->getAttrBool("is-upsampler");
    const char* rateChanger =
        mUpsampler ? "shared::audio.modUpsamplerInterpolator" : "shared::audio.modDownsamplerDecimator";
    struct Lookup {
        const char* path;
        CAudioProcessDefBase** out;
    };
    const Lookup lookups[] = {
        {rateChanger, &mRateChanger},
        {"shared::audio.modUpsamplerFilterSteep", &mSteepUp},
        {"shared::audio.modDownsamplerFilterSteep", &mSteepDown},
        {"shared::audio.modResamplerFilterSoft", &mSoft},
    };
    for (const Lookup& lookup : lookups) {
        if (CError* error = def->findObjectChecked(lookup.path, *lookup.out)) return CError::add(error, QOR_ERR_LOC, own);
    }
    // Every pair the keys' ranges can ask for is made now; the audio thread
    // then only wires them. One that cannot be made is reported when asked.
    const std::int32_t stages = maxStages();
    for (std::int32_t i = 0; i < stages; ++i) {
        CAudioProcessDefBase* filter = i == 0 ? (mUpsampler ? mSteepUp : mSteepDown) : mSoft;
        if (mUpsampler) {
            if (!addSpare("modInterpInterp", mRateChanger) || !addSpare("modFilter", filter)) break;
        } else if (!addSpare("modInterpDecim", mRateChanger) || !addSpare("modFilter", filter)) {
            break;
        }
    }
    return nullptr;
}

bool CModResampler::keyRange(std::int32_t key, std::int32_t& lo, std::int32_t& hi) const {
    const CAudioParamAllocDef* entry = def ? def->findModuleParam(key) : nullptr;
    CAudioParamCollector* collector = context ? context->paramCollector : nullptr;
    if (!entry || !collector || !name) return false;
    CString fullName = *name;
    fullName.appendChar('.');
    fullName += entry->getParamName();
    // Only a renamed key is a parameter of its own; the others keep their default.
    if (!collector->isParamRemapped(fullName)) return false;
    const CAudioParamInfo* info = collector->getParamRemapped(fullName)->getInfo();
    if (!info) return false;
    // Past kMaxStages every value asks for the same.
    lo = std::clamp(roundKey(info->getMinValue(0)), -kMaxStages - 1, kMaxStages + 1);
    hi = std::clamp(roundKey(info->getMaxValue(0)), lo, kMaxStages + 1);
    return true;
}

std::int32_t CModResampler::maxStages() const {
    std::int32_t lo0 = 1, hi0 = 1, lo1 = 0, hi1 = 0;
    if (!keyRange(kStageSelector, lo0, hi0)) {
        lo0 = hi0 = roundKey(mKeys.read(kStageSelector, groupIndex, elementIndex, 1.0));
    }
    if (!keyRange(kStageCount, lo1, hi1)) {
        lo1 = hi1 = roundKey(mKeys.read(kStageCount, groupIndex, elementIndex, 0.0));
    }
    std::int32_t most = 0;
    for (std::int32_t k0 = lo0; k0 <= hi0; ++k0) {
        for (std::int32_t k1 = lo1; k1 <= hi1; ++k1) most = std::max(most, stagesFor(k0, k1));
    }
    return most;
}

void CModResampler::bindParams() { mKeys.bind(*this); }

std::int32_t CModResampler::stagesFor(std::int32_t k0, std::int32_t k1) {
    const std::int64_t stages = k0 != 0 && k1 >= 0 ? std::int64_t{k0} - 1 : std::llabs(k1);
    // A negative count (k0 below 0) asks for no stage.
    if (stages < 0) return 0;
    return stages > kMaxStages ? kMaxStages : static_cast<std::int32_t>(stages);
}

bool CModResampler::addPair() {
    const std::int32_t before = getCount();
    std::int32_t filter;
    if (mUpsampler) {
        if (!insert(before, "modInterpInterp", mRateChanger)) return false;
        filter = before + 1;
        if (!insert(filter, "modFilter", before == 0 ? mSteepUp : mSoft)) {
            remove(before);
            return false;
        }
    } else {
        if (!insert(0, "modInterpDecim", mRateChanger)) return false;
        filter = 0;
        if (!insert(0, "modFilter", before == 0 ? mSteepDown : mSoft)) {
            remove(0);
            return false;
        }
    }
    // Templates of other kinds simply run at the full rate.
    if (auto* iir = dynamic_cast<CModFilterIIR*>(getEntry(filter).process)) {
        iir->setRateRole(mUpsampler ? CModFilterIIRModule::RateRole::kAfterInterpolator
                                    : CModFilterIIRModule::RateRole::kBeforeDecimator);
    }
    return true;
}

void CModResampler::update() {
    const std::int32_t k0 = roundKey(mKeys.read(kStageSelector, groupIndex, elementIndex, 1.0));
    const std::int32_t k1 = roundKey(mKeys.read(kStageCount, groupIndex, elementIndex, 0.0));
    const std::int32_t children = 2 * stagesFor(k0, k1);
    while (getCount() > children) remove(mUpsampler ? getCount() - 1 : 0);
    // A pair that cannot be made stops the growth until the next update.
    while (getCount() < children && addPair()) {
    }
}

}  // namespace qor
