#pragma once
// How one real host sets an instance up and drives it: whether it arranges
// the buses, which buses it switches on and passes to process, the process
// mode of an export, the calls it makes when the transport starts and what
// it does when the plug-in asks for a restart. Each profile names the
// public source its pattern was read from; a session or a file job plays
// one of them.
#include <cstdint>
#include <string>
#include <vector>

namespace qorhost {

class CHostProfile {
public:
    enum class Activation {
        defaultActive,  // the buses the plug-in flags kDefaultActive
        mainBuses,      // the main (kMain) buses
        routed,         // every bus the host routes a signal to
        none,           // no activateBus call: the plug-in's own defaults
    };
    enum class Passed {
        mainOnly,         // numInputs 1: the main bus alone
        declared,         // every bus with the channels its info declares
        emptySidechain,   // the sidechain bus with 0 channels and no buffers
    };

    const char* name;
    const char* source;  // where the pattern comes from
    bool arranges;       // setBusArrangements before the set-up
    Activation activation;
    Passed passed;
    bool offlineExports;    // kOffline for a render
    bool zeroFrameStart;    // a process call of 0 samples when the transport starts
    bool resetsForExport;   // processing and activation off and on before a render
    bool restartsOnRestart; // restarts processing inside restartComponent
    bool audioThread;       // blocks on an audio thread of its own, set-up calls on its main thread

    static const std::vector<CHostProfile>& all();
    // Null for a name no profile has.
    static const CHostProfile* find(const std::string& name);
    // The profiles' names, separated by ", ".
    static std::string names();
};

}  // namespace qorhost
