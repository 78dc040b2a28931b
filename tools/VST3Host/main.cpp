// qorvst3host [--check] <bundle>: loads a VST 3 bundle as a host does and
// either runs the conformance sequence (--check) or plays stereo pink noise
// through it in level steps, printing what it measures. Exit status 0 only
// when every step worked.
#include <cstdio>
#include <cstring>
#include <string>

#include "CHostSession.h"

int main(int argc, char** argv) {
    bool check = false;
    std::string bundle;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--check") == 0) check = true;
        else if (bundle.empty()) bundle = argv[i];
        else bundle.clear(), argc = 0;
    }
    if (bundle.empty()) {
        std::fprintf(stderr, "usage: qorvst3host [--check] <bundle.vst3 | module.so>\n");
        return 2;
    }
    const bool ok = check ? qorhost::CHostSession::runCheck(bundle, stdout)
                          : qorhost::CHostSession::runPinkNoise(bundle, stdout);
    return ok ? 0 : 1;
}
