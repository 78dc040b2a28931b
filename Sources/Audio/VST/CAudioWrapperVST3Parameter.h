#pragma once
// One host-visible parameter as the VST 3 controller shows it, over an entry
// of the instance's host-visible list. The entry keeps the value (host
// automation writes it on the audio thread through the plug-in core); this
// object gives the host its info, texts and main-thread edits. Owned by the
// SDK parameter container of the component.
#include "public.sdk/source/vst/vstparameters.h"

namespace qor {

class CAudioExtParam;

class CAudioWrapperVST3Parameter : public Steinberg::Vst::Parameter {
public:
    CAudioWrapperVST3Parameter(CAudioExtParam* entry, Steinberg::Vst::ParamID id);

    // The entry's kept value decides whether this is a change, so a value
    // the host sets back after automation moved the entry is not lost.
    bool setNormalized(Steinberg::Vst::ParamValue v) override;
    void changed(Steinberg::int32 message = kChanged) override;
    void toString(Steinberg::Vst::ParamValue valueNormalized, Steinberg::Vst::String128 string) const override;
    // False for text the converter cannot read (the value is its default).
    bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) const override;

    CAudioExtParam* getEntry() const { return mEntry; }

    OBJ_METHODS(CAudioWrapperVST3Parameter, Parameter)

private:
    CAudioExtParam* mEntry;
};

}  // namespace qor
