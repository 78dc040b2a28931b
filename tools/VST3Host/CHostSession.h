#pragma once
// The test host's conformance sequence over one bundle, printed to a stream
// (every step a host takes; a failure fails the run). Main thread; the run
// loads and unloads the module itself.
#include <cstdio>
#include <string>

namespace qorhost {

class CHostSession {
public:
    // False at the first step that fails (the reason is printed). The
    // sessions of every host call profile close it, or of the one named.
    static bool runCheck(const std::string& bundle, std::FILE* out, const std::string& profile = {});
};

}  // namespace qorhost
