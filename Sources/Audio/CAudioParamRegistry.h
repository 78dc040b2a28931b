#pragma once
// The preset unit of one name subtree of parameters ("audio:param-registry"):
// captures its parameters into presets and applies presets back. Parameters
// reach it when a selector parameter changes and when a user edit marks the
// preset name "User". An object of the instance's tree, owned by its parent.
#include "Core/CObject.h"

namespace qor {

class CAudioParam;
class CAudioParamChange;
struct CAudioParamChangeContext;

class CAudioParamRegistry : public CObject {
public:
    CAudioParamRegistry() = default;
    ~CAudioParamRegistry() override = default;

    static CObject* create();

    // A change of the selector parameter whose values pick this registry's
    // stored presets, inside that change.
    void selectStorePresets(const CAudioParamChange& change, CAudioParamChangeContext* context);

    // The string parameter that shows the loaded preset's name, or null.
    CAudioParam* getPresetNameParam() const { return presetNameParam; }
    void setPresetNameParam(CAudioParam* param) { presetNameParam = param; }
    // Parameters that are only global take part in presets too.
    bool isGlobalParamStorable() const { return globalParamStorable; }
    void setGlobalParamStorable(bool storable) { globalParamStorable = storable; }

private:
    CAudioParam* presetNameParam = nullptr;
    bool globalParamStorable = false;
};

}  // namespace qor
