// qorvst3host --check <bundle> [--profile NAME]: loads a VST 3 bundle as a
// host does and runs the conformance sequence, closed by a session of every
// host call profile (or of the one named).
// qorvst3host <bundle> IN [OUT] [--preset NAME] [--param NAME=VALUE]...
// [--profile NAME] [--generate] [--strict]: runs the sample file IN through the bundle into
// OUT (with --generate, IN is first written as a pink-noise test signal,
// only where no file is).
// qorvst3host --help: the usage.
// Exit status 0 only when every step worked; 1 when one failed; 2 for wrong
// arguments (also a preset, parameter or value the plug-in does not take);
// 3 when --strict refused clipped output, silenced input or an input
// without audio; 128 + the
// signal's number when interrupted (INT, TERM, HUP, QUIT; nothing left
// behind; once OUT has its new content a signal no longer changes the
// outcome). A closed report (`| head`) is no failure: the job goes on.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CHostFileJob.h"
#include "CHostProfile.h"
#include "CHostSession.h"
#include "CInterruptCleanup.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--check") == 0) {
        std::string bundle, profile;
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc && profile.empty()) {
                profile = argv[++i];
            } else if (bundle.empty()) {
                bundle = argv[i];
            } else {
                bundle.clear();
                break;
            }
        }
        if (bundle.empty() || (!profile.empty() && !qorhost::CHostProfile::find(profile))) {
            std::fprintf(stderr, "qorvst3host: usage: qorvst3host --check <bundle> [--profile NAME] (profiles: %s)\n",
                         qorhost::CHostProfile::names().c_str());
            return 2;
        }
        return qorhost::CHostSession::runCheck(bundle, stdout, profile) ? 0 : 1;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    qorhost::CFileJobOptions options;
    std::string error;
    if (!qorhost::CHostFileJob::parseArguments(args, options, error)) {
        std::fprintf(stderr, "qorvst3host: %s\n(or: qorvst3host --check <bundle>; qorvst3host --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(qorhost::CHostFileJob::usage().c_str(), stdout);
        return 0;
    }
    // Past a file-size limit a write fails (and the job cleans up) instead
    // of the process being killed with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // Writes to a closed report fail instead; the output is still written.
    std::signal(SIGPIPE, SIG_IGN);
    qorhost::CInterruptCleanup::install();
    qorhost::CFileJobResult result;
    if (!qorhost::CHostFileJob::run(options, stdout, stderr, error, &result)) {
        std::fflush(stdout);
        std::fprintf(stderr, "qorvst3host: %s\n", error.c_str());
        if (result.wrongArguments) return 2;
        return result.clippingFailed || result.silencedInputFailed || result.emptyInputFailed ? 3 : 1;
    }
    return 0;
}
