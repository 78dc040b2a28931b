#pragma once
// Shared by the factory-program tests: the program list's names as a host
// reads them through IUnitInfo.
#include <string>
#include <vector>

#include "CHostPlugin.h"
#include "CHostText.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace qorhost {

inline std::vector<std::string> programNames(CHostPlugin& plugin) {
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    std::vector<std::string> names;
    IUnitInfo* units = nullptr;
    if (plugin.controller()->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units)) != kResultOk) return names;
    ProgramListInfo list{};
    units->getProgramListInfo(0, list);
    for (int32 i = 0; i < list.programCount; ++i) {
        String128 name{};
        units->getProgramName(list.id, i, name);
        names.push_back(narrow(name));
    }
    units->release();
    return names;
}

}  // namespace qorhost
