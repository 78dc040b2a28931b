#pragma once
// The host's program switch (id 999): a list over the factory programs of
// the instance's master registry. Setting it on the main thread activates
// the program; the value follows program changes made inside the plug-in
// (stored quietly on the main thread). Owned by the SDK parameter container.
#include <cstdint>

#include "public.sdk/source/vst/vstparameters.h"

namespace qor {

class CAudioParamRegistry;

class CAudioWrapperVST3ProgramParameter : public Steinberg::Vst::Parameter {
public:
    static constexpr Steinberg::Vst::ParamID kId = 999;

    // `source`: the plug-in core, named as the program change's source.
    CAudioWrapperVST3ProgramParameter(CAudioParamRegistry* registry, const void* source);

    // With one program (or none) every value is program 0.
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue valueNormalized) const override;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plainValue) const override;
    void toString(Steinberg::Vst::ParamValue valueNormalized, Steinberg::Vst::String128 string) const override;
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) const override;
    void changed(Steinberg::int32 message = kChanged) override;

    // The plug-in switched programs itself: no program change back.
    void setNormalizedQuietly(Steinberg::Vst::ParamValue v) { valueNormalized = v; }
    std::int32_t getProgramCount() const { return mProgramCount; }

    OBJ_METHODS(CAudioWrapperVST3ProgramParameter, Parameter)

private:
    std::int32_t indexOf(Steinberg::Vst::ParamValue valueNormalized) const;

    std::int32_t mProgramCount;
    CAudioParamRegistry* mRegistry;
    const void* mSource;
};

}  // namespace qor
