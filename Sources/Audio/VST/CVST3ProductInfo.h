#pragma once
// The factory and class information the module announces, read from the
// shared "project" object's attributes. Called by the module entry on the
// host's thread, once per module.
#include "pluginterfaces/base/ipluginbase.h"

namespace qor {

class CObject;

class CVST3ProductInfo {
public:
    // Absent attributes (or no project) give empty texts.
    static void readFactoryInfo(CObject* project, Steinberg::PFactoryInfo& info);
    // False when "plugin-uuid" is not a UUID text; `info` is then untouched.
    static bool readClassInfo(CObject* project, Steinberg::PClassInfo2& info);
};

}  // namespace qor
