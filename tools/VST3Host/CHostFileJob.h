#pragma once
// The main job on a sample file: reads it with the framework's sample-file
// reader, runs it through the bundle offline in 512-sample blocks (a factory
// program and host parameters set by name first), writes the result at the
// input's format and prints per second of audio the levels and the
// plug-in's own meter readings. The output appears only when everything
// worked: it is written under a temporary name in its folder and renamed
// at the end. Main thread only.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace qorhost {

struct CFileJobOptions {
    std::string bundle;
    std::string input;
    std::string output;  // empty: beside the input, "-processed.wav" added to its stem
    std::string preset;  // a factory program's full name
    std::vector<std::pair<std::string, std::string>> params;  // host title, value as display text
    bool generate = false;  // write the test signal to `input` first
};

class CHostFileJob {
public:
    static constexpr int kBlock = 512;

    // "<bundle> [IN [OUT]] [--preset NAME] [--param NAME=VALUE]... [--generate]"
    // (arguments after the program name). False with a message in `error`.
    static bool parseArguments(const std::vector<std::string>& args, CFileJobOptions& options, std::string& error);

    // The test signal: stereo pink noise at 48 kHz, 24-bit, in 2-second steps
    // from −40 to 0 dBFS in 5 dB steps.
    static bool writeTestFile(const std::string& path, std::string& error);

    // The whole job; false with one line in `error` (nothing written then).
    // `report` gets the table, `progress` (may be null) the progress of
    // long files.
    static bool run(const CFileJobOptions& options, std::FILE* report, std::FILE* progress, std::string& error);

    static std::string defaultOutput(const std::string& input);
};

}  // namespace qorhost
