// qorvst3host --check <bundle>: loads a VST 3 bundle as a host does and runs
// the conformance sequence.
// qorvst3host <bundle> IN [OUT] [--preset NAME] [--param NAME=VALUE]...
// [--generate]: runs the sample file IN through the bundle into OUT (with
// --generate, IN is first written as a pink-noise test signal).
// Exit status 0 only when every step worked.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CHostFileJob.h"
#include "CHostSession.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0)
        return qorhost::CHostSession::runCheck(argv[2], stdout) ? 0 : 1;
    const std::vector<std::string> args(argv + 1, argv + argc);
    qorhost::CFileJobOptions options;
    std::string error;
    if (!qorhost::CHostFileJob::parseArguments(args, options, error)) {
        std::fprintf(stderr, "qorvst3host: %s\n(or: qorvst3host --check <bundle>)\n", error.c_str());
        return 2;
    }
    if (!qorhost::CHostFileJob::run(options, stdout, stderr, error)) {
        std::fflush(stdout);
        std::fprintf(stderr, "qorvst3host: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
