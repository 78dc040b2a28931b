#pragma once
// The "audio:param" object of a stored document: declares one parameter and
// parses its attributes into the information it holds by value. Lives in the
// object tree (under a process definition), read-only once initialised, so
// any thread reads its information.
#include "Audio/CAudioParamInfo.h"
#include "Core/CObject.h"

namespace qor {

class CAudioParamDef : public CObject {
public:
    CAudioParamDef() = default;
    ~CAudioParamDef() override = default;

    static CObject* create();

    // Parses every attribute into the information; the first failure ends
    // it and leaves what was parsed before.
    [[nodiscard]] CError* init() override;

    CAudioParamInfo& getInfo() { return info; }
    const CAudioParamInfo& getInfo() const { return info; }

private:
    // "switch-values" and "switch-names"; a bad value drops every switch.
    void parseSwitches();

    CAudioParamInfo info;
};

}  // namespace qor
