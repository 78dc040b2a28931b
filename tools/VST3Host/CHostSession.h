#pragma once
// The two runs of the test host over one bundle, printed to a stream: the
// conformance sequence (every step a host takes, a failure fails the run)
// and the default pink-noise run with the host's own level readings.
// Main thread; the runs load and unload the module themselves.
#include <cstdio>
#include <string>

namespace qorhost {

class CHostSession {
public:
    // False at the first step that fails (the reason is printed).
    static bool runCheck(const std::string& bundle, std::FILE* out);
    // Stereo pink noise, 48 kHz, 512-sample blocks, one second per level
    // from −40 to 0 dBFS in 5 dB steps.
    static bool runPinkNoise(const std::string& bundle, std::FILE* out);
};

}  // namespace qorhost
