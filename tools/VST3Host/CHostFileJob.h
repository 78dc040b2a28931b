#pragma once
// The main job on a sample file: reads it with the framework's sample-file
// reader, runs it through the bundle offline in 512-sample blocks (a factory
// program and host parameters set by name first), writes the result at the
// input's format and prints per second of audio the levels and the
// plug-in's own meter readings (the extreme of each over the second). The
// output appears only when everything worked: it is written under a
// temporary name in its folder and renamed at the end, as CFileReplacer's
// rule has it (links written through, special files refused, mode and
// owner kept). Names are bytes: files are opened, checked and renamed by
// them, and shown escaped where they are not UTF-8. Integer output is
// dithered (triangular) and counts the samples it had to clip; input
// samples the plug-in takes as silence (NaN, infinite, beyond ±1e18) are
// counted too. An interrupted job removes its temporary file
// (CInterruptCleanup). Main thread only.
#include <cstdint>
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
    std::string profile;    // a host call profile's name; empty: the test host's own pattern
    bool generate = false;  // write the test signal to `input` first (only where no file is)
    bool strict = false;    // samples clipped on writing or silenced on reading, or no audio, fail the job
    bool help = false;      // print the usage, nothing else
};

struct CFileJobResult {
    std::int64_t clippedSamples = 0;        // limited to the output's integer range on writing
    bool clippingFailed = false;            // strict, and some were
    std::int64_t silencedInputSamples = 0;  // NaN, infinite or beyond ±1e18 in the input: silence
    bool silencedInputFailed = false;       // strict, and some were
    bool emptyInputFailed = false;          // strict, and the input holds no frames
    // What was asked was refused: a preset, parameter or value, OUT's type,
    // --generate where a file is.
    bool wrongArguments = false;
};

class CHostFileJob {
public:
    static constexpr int kBlock = 512;

    // "<bundle> IN [OUT] [--preset NAME] [--param NAME=VALUE]... [--generate]
    // [--strict]" or "--help" (arguments after the program name). False with
    // a message in `error`; a parameter or the preset given twice, an empty
    // preset name, or OUT "-" (standard output, where the writer cannot go
    // back) is an error. After "--" every argument is a name.
    static bool parseArguments(const std::vector<std::string>& args, CFileJobOptions& options, std::string& error);
    static std::string usage();

    // The test signal: stereo pink noise at 48 kHz, 24-bit, in 2-second steps
    // from −40 to 0 dBFS in 5 dB steps. Written only where no file is (not
    // even a link), also when one appears while it is written: `refused`
    // (may be null) is true when a file at `path` stopped it.
    static bool writeTestFile(const std::string& path, std::string& error, bool* refused = nullptr);

    // The whole job; false with one line in `error` (nothing written then).
    // `report` gets the table, `progress` (may be null) the progress of
    // long files, `result` (may be null) what the report's end says.
    // OUT is refused before any processing (with --generate, before IN is
    // written) when it is a folder, not a regular file, the input itself
    // under another name, write-protected (also for root) or named as a
    // type the writer does not write; so is a QOR_LOG_FILE that is IN or
    // OUT. A test file --generate made goes again when the job fails.
    static bool run(const CFileJobOptions& options, std::FILE* report, std::FILE* progress, std::string& error,
                    CFileJobResult* result = nullptr);

    static std::string defaultOutput(const std::string& input);

private:
    class CRun;  // one job's state through its steps: check, open, process, commit
};

}  // namespace qorhost
