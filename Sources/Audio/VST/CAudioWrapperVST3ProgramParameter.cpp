/*
 * Maps normalized host values to the registry's programs and back. The program count is read once,
 * in the constructor, and scales both conversions; indexOf adds the rounding that the text and the
 * program switch need. With a null registry the count is 0, the text is empty and no switch is
 * made.
 */
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"

#include <cmath>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/VST/CVST3Text.h"

namespace qor {

using namespace Steinberg;
using namespace Steinberg::Vst;

CAudioWrapperVST3ProgramParameter::CAudioWrapperVST3ProgramParameter(CAudioParamRegistry* registry,
                                                                     const void* source)
    : mProgramCount(registry ? registry->getProgramCount() : 0), mRegistry(registry), mSource(source) {
    info.id = kId;
    CVST3Text::copyOut("Program", info.title, 128);
    info.shortTitle[0] = 0;
    info.units[0] = 0;
    // One step fewer than programs: 5 programs give 4 steps, at 0, 0.25, 0.5, 0.75 and 1.
    info.stepCount = mProgramCount > 1 ? mProgramCount - 1 : 0;
    info.defaultNormalizedValue = 0.0;
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
    valueNormalized = registry ? toNormalized(registry->getCurrentProgram()) : 0.0;
}

ParamValue CAudioWrapperVST3ProgramParameter::toPlain(ParamValue valueNormalized) const {
    return mProgramCount > 1 ? valueNormalized * (mProgramCount - 1) : 0.0;
}

ParamValue CAudioWrapperVST3ProgramParameter::toNormalized(ParamValue plainValue) const {
    // The test also keeps a single program from dividing by zero.
    return mProgramCount > 1 ? plainValue / (mProgramCount - 1) : 0.0;
}

std::int32_t CAudioWrapperVST3ProgramParameter::indexOf(ParamValue valueNormalized) const {
    // Halves away from zero.
    return static_cast<std::int32_t>(std::round(toPlain(valueNormalized)));
}

void CAudioWrapperVST3ProgramParameter::toString(ParamValue valueNormalized, String128 string) const {
    CString name = mRegistry ? mRegistry->getProgramName(indexOf(valueNormalized)) : CString();
    CString category;
    CString shown;
    // The category is left out here and in fromString alike, so a text shown to the host can be
    // found again.
    CAudioPreset::splitName(name, category, shown);
    CVST3Text::copyOut(shown, string, 128);
}

// The first program shown as `string` (names may repeat across categories).
bool CAudioWrapperVST3ProgramParameter::fromString(const TChar* string, ParamValue& valueNormalized) const {
    if (!mRegistry || !string) return false;
    const CString text = CVST3Text::copyIn(string, 128);
    for (std::int32_t i = 0; i < mProgramCount; ++i) {
        CString category;
        CString shown;
        CAudioPreset::splitName(mRegistry->getProgramName(i), category, shown);
        if (shown.equals(text)) {
            valueNormalized = toNormalized(i);
            return true;
        }
    }
    // Without a match valueNormalized stays as the caller passed it.
    return false;
}

void CAudioWrapperVST3ProgramParameter::changed(int32 message) {
    // Works from the value already stored in valueNormalized, and switches the registry before
    // dependents are notified.
    if (mRegistry) mRegistry->setCurrentProgram(indexOf(valueNormalized), mSource);
    Parameter::changed(message);
}

}  // namespace qor
