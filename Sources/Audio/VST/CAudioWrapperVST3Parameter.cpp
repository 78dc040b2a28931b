/*
 * Ties one host-visible parameter to its plug-in entry. The constructor fills the host's info
 * record from the entry, an edit goes from setNormalized through changed into the entry, and text
 * conversion in both directions is left to the entry.
 */
#include "Audio/VST/CAudioWrapperVST3Parameter.h"

#include <algorithm>

#include "Audio/CAudioExtParam.h"
#include "Audio/VST/CVST3Text.h"

namespace qor {

using namespace Steinberg;
using namespace Steinberg::Vst;

CAudioWrapperVST3Parameter::CAudioWrapperVST3Parameter(CAudioExtParam* entry, ParamID id) : mEntry(entry) {
    info.id = id;
    CVST3Text::copyOut(entry->getExtName(), info.title, 128);
    info.shortTitle[0] = 0;
    CVST3Text::copyOut(entry->getUnitLabel(), info.units, 128);
    // Exactly "Bypass" is the host's bypass switch.
    const bool bypass = entry->getExtName().narrowCopy().equals("Bypass");
    // One step gives the switch two states, 0 and 1; a step count of 0 marks a continuous
    // parameter.
    info.stepCount = bypass ? 1 : 0;
    info.defaultNormalizedValue = entry->getDefaultNormalizedValue();
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kCanAutomate | (bypass ? ParameterInfo::kIsBypass : 0);
    valueNormalized = entry->getNormalizedValue();
}

bool CAudioWrapperVST3Parameter::setNormalized(ParamValue v) {
    v = std::clamp(v, 0.0, 1.0);
    const bool differs = v != mEntry->getNormalizedValue();
    // Stored before changed() runs, because changed() takes the value for the entry from this
    // field.
    valueNormalized = v;
    if (differs) changed();
    return differs;
}

void CAudioWrapperVST3Parameter::changed(int32 message) {
    // The entry is written before the base class notifies dependents, so one that reads the entry
    // gets the new value.
    mEntry->setNormalizedValue(valueNormalized);
    Parameter::changed(message);
}

void CAudioWrapperVST3Parameter::toString(ParamValue valueNormalized, String128 string) const {
    CVST3Text::copyOut(mEntry->normalizedToText(valueNormalized), string, 128);
}

bool CAudioWrapperVST3Parameter::fromString(const TChar* string, ParamValue& valueNormalized) const {
    bool ok = false;
    valueNormalized = mEntry->textToNormalized(CVST3Text::copyIn(string, 128), &ok);
    return ok;
}

}  // namespace qor
