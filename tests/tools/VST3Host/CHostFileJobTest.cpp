// The main job on real files, run on the product bundle: every container
// the reader takes comes out at its own format, time-aligned and whole; a
// job that fails leaves no output and an earlier output untouched.
#include "CHostFileJob.h"

#include <dirent.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CPinkNoise.h"
#include "HostProgramSupport.h"
#include "TempFolderSupport.h"

namespace qorhost {
namespace {

// What libsndfile reads back from a file. If the file can't be opened, readFile returns this with
// zeros and no frames, so that a size check fails. The vector has one entry per sample, not per
// frame: 4800 stereo frames give 9600 entries.
struct CAudio {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<double> frames;  // interleaved
};

// Works in the scratch folder dir of the base fixture. A typical test writes an input with
// writeFile, runs the job in this process through run or runReported, or starts the host program,
// and then reads the output and the folder back.
class CHostFileJobTest : public testsupport::CTempFolderTest {
protected:
    CHostFileJobTest() : CTempFolderTest("qor-filejob") {}

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // A 1 kHz sine on the left, a 440 Hz one on the right, at −12 dBFS.
    static std::vector<double> testSignal(int rate, int channels, int frames) {
        // A peak of 0.25 is 20·log10(0.25) = -12.04 dBFS, and a sine's RMS lies 3.01 dB lower, at
        // -15.05; the level test compares with both numbers. A mono signal holds the 1 kHz sine
        // alone, because c is then just 0.
        std::vector<double> out(static_cast<std::size_t>(frames * channels));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                out[static_cast<std::size_t>(i * channels + c)] =
                    0.25 * std::sin(2.0 * M_PI * (c ? 440.0 : 1000.0) * i / rate);
        return out;
    }

    // Returns void because ASSERT_NE needs that. A failed open ends this helper but not the
    // calling test, which goes on without its input.
    static void writeFile(const std::string& path, int format, int rate, int channels,
                          const std::vector<double>& frames) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // With normalisation on, 1.0 stands for full scale in integer formats too, so one signal
        // serves every sample type.
        sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
        // The vector counts samples, libsndfile counts frames, hence the division. An empty vector
        // writes zero frames and leaves a valid file with a header alone, which the test of inputs
        // without audio relies on.
        sf_writef_double(file, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
        sf_close(file);
    }

    static CAudio readFile(const std::string& path) {
        CAudio audio;
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) return audio;
        audio.rate = info.samplerate;
        audio.channels = info.channels;
        audio.format = info.format;
        audio.frames.resize(static_cast<std::size_t>(info.frames * info.channels));
        sf_readf_double(file, audio.frames.data(), info.frames);
        sf_close(file);
        return audio;
    }

    static bool exists(const std::string& path) {
        // stat follows links, so a link to a missing file counts as absent here. Tests that care
        // about the link itself call lstat.
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0;
    }

    CFileJobOptions options(const std::string& in, const std::string& out) const {
        CFileJobOptions o;
        o.bundle = QOR_PRODUCT_BUNDLE;
        o.input = in;
        o.output = out;
        return o;
    }

    bool run(const CFileJobOptions& o, std::string& error) {
        // The report is thrown away: callers of this form judge the return value, the error text
        // and the output file.
        std::FILE* sink = std::fopen("/dev/null", "w");
        const bool ok = CHostFileJob::run(o, sink, nullptr, error);
        std::fclose(sink);
        return ok;
    }

    // The job with its report kept in `report`.
    bool runReported(const CFileJobOptions& o, std::string& report, std::string& error,
                     CFileJobResult* result = nullptr) {
        // The report goes through a file in the scratch folder because the job prints to a FILE*.
        // It is closed before it is read, so that buffered text has reached it, and unlinked
        // before returning, so that it is not found among the job's own files.
        const std::string reportPath = path("report.txt");
        std::FILE* file = std::fopen(reportPath.c_str(), "w");
        const bool ok = CHostFileJob::run(o, file, nullptr, error, result);
        std::fclose(file);
        report = contents(reportPath);
        ::unlink(reportPath.c_str());
        return ok;
    }

    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::string lineStarting(const std::string& text, const std::string& start) {
        // Returns the first matching line without its newline, or an empty string when there is
        // none. rfind with position 0 can match at the start of the line only, which makes it a
        // prefix test.
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(start, 0) == 0) return line;
        return {};
    }

    // The rows of the per-second table: second, in peak, in RMS, out peak,
    // out RMS, meter-in, meter-out, meter-gr.
    static std::vector<std::vector<double>> rowsOf(const std::string& report) {
        // A line counts as a row when exactly eight numbers can be read from its start. Reading
        // stops at the first field that is not a number, so headings and summary lines yield fewer
        // and drop out.
        std::istringstream lines(report);
        std::vector<std::vector<double>> rows;
        for (std::string line; std::getline(lines, line);) {
            std::vector<double> row;
            std::istringstream fields(line);
            double value = 0.0;
            while (fields >> value) row.push_back(value);
            if (row.size() == 8) rows.push_back(row);
        }
        return rows;
    }

    // ls -A lists dot files too, and test -z succeeds when no name contains "part". It looks at
    // the top level of dir only, and no test may give a file of its own there a name with "part"
    // in it.
    bool noTemporaryFiles() const { return std::system(("test -z \"$(ls -A '" + dir + "' | grep part)\"").c_str()) == 0; }
};

TEST_F(CHostFileJobTest, EveryContainerComesOutAlignedAtItsOwnFormat) {
    struct CCase {
        const char* name;
        int format;     // of the input
        int outFormat;  // the writer's RIFF form of the same samples
        int rate;
        int channels;
        // One 16-bit step is 1/32768 = 3.05e-5, so 1e-4 allows about three steps for rounding the
        // input and dithering the output. One 24-bit step is 1.19e-7, which makes 1e-6 about eight
        // steps.
        double tolerance;  // dither of integers, in full scale
    } cases[] = {
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 1e-6},
        {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 1e-6},
        {"pcm16.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 96000, 1, 1e-4},
        {"double.rf64", SF_FORMAT_RF64 | SF_FORMAT_DOUBLE, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 48000, 2, 1e-9},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Not a whole number of blocks, so the last one is short.
        const int frames = c.rate + 777;
        const std::vector<double> signal = testSignal(c.rate, c.channels, frames);
        const std::string in = path(c.name);
        writeFile(in, c.format, c.rate, c.channels, signal);
        CFileJobOptions o = options(in, path(std::string(c.name) + ".out.wav"));
        o.params = {{"bypass", "On"}};
        std::string error;
        ASSERT_TRUE(run(o, error)) << error;
        const CAudio out = readFile(o.output);
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.channels, c.channels);
        // RIFF/WAVE, plain or extensible, of the input's sample type.
        EXPECT_TRUE((out.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ||
                    (out.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX);
        // The sample type alone is compared with the input's, because the container may change:
        // the Wave64 row goes in as W64 and has to come out as WAV or WAVEX with the same 16-bit
        // samples.
        EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, c.outFormat & SF_FORMAT_SUBMASK);
        // Has to stop the test on a mismatch, since the loop below indexes the output by the
        // input's size.
        ASSERT_EQ(out.frames.size(), signal.size());
        // Bypassed: the input itself, not delayed by the plug-in's latency.
        double worst = 0.0;
        for (std::size_t i = 0; i < signal.size(); ++i) worst = std::max(worst, std::fabs(out.frames[i] - signal[i]));
        EXPECT_LT(worst, c.tolerance);
    }
}

// Oversampling delays the plug-in's output: the job trims what the plug-in
// reports, so clicks come out where they went in; bypassed, the file comes
// back as it went in.
TEST_F(CHostFileJobTest, AnOversampledFileComesBackAligned) {
    const int rate = 48000;
    const int frames = 20000;
    // The ends are the hard places. The click at 0 vanishes if too much is trimmed from the start,
    // and the one at 19990, nine frames before the last, vanishes if the plug-in's delayed tail is
    // not fetched after the input ends.
    const std::vector<int> clicks = {0, 700, 12345, 19990};
    std::vector<double> signal(static_cast<std::size_t>(frames * 2), 0.0);
    for (int at : clicks) signal[static_cast<std::size_t>(at * 2)] = signal[static_cast<std::size_t>(at * 2 + 1)] = 0.5;
    const std::string in = path("clicks.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2, signal);
    for (const char* os : {"4x", "8x"}) {
        SCOPED_TRACE(os);
        CFileJobOptions o = options(in, path(std::string("clicks-") + os + ".wav"));
        o.params = {{"bypass", "On"}, {"oversmp", os}};
        std::string error;
        ASSERT_TRUE(run(o, error)) << error;
        const CAudio out = readFile(o.output);
        ASSERT_EQ(out.frames.size(), signal.size());
        for (int c = 0; c < 2; ++c) {
            for (int at : clicks) {
                SCOPED_TRACE(at);
                // The loudest frame near each click is the click.
                int peak = std::max(at - 20, 0);
                // Searches from 20 frames before the click to 19 after it, cut off at the file's
                // ends. The strict comparison keeps the earliest of equally loud frames, so
                // silence would give the start of the window, 680 for the click at 700, and fail
                // the check.
                for (int i = peak; i < std::min(at + 20, frames); ++i)
                    if (std::fabs(out.frames[static_cast<std::size_t>(i * 2 + c)]) >
                        std::fabs(out.frames[static_cast<std::size_t>(peak * 2 + c)]))
                        peak = i;
                EXPECT_EQ(peak, at);
            }
        }
        // The peak search proves the position alone; this comparison over the whole file also
        // catches a wrong level or something added between the clicks.
        double worst = 0.0;
        for (std::size_t i = 0; i < signal.size(); ++i) worst = std::max(worst, std::fabs(out.frames[i] - signal[i]));
        EXPECT_LT(worst, 1e-9);
    }
}

TEST_F(CHostFileJobTest, AFailedJobLeavesNoOutputAndKeepsAnOlderOne) {
    const std::string good = path("good.wav");
    writeFile(good, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, testSignal(48000, 2, 4000));
    const std::string garbage = path("garbage.wav");
    // Begins with a real RIFF tag, so the first four bytes are not enough to turn it away. Bytes 8
    // to 11, where WAVE belongs, hold "s is".
    std::ofstream(garbage) << "RIFF this is not a wave file at all";
    struct CCase {
        const char* name;
        std::string input;
        std::string preset;
        std::vector<std::pair<std::string, std::string>> params;
        std::string expected;  // part of the error line
    } cases[] = {
        {"missing input", path("nothing-here.wav"), "", {}, "cannot read"},
        {"not a sample file", garbage, "", {}, "cannot read"},
        {"unknown preset", good, "Nowhere:Nothing", {}, "unknown preset \"Nowhere:Nothing\""},
        {"unknown parameter", good, "", {{"Loudness", "11"}}, "unknown parameter \"Loudness\""},
        {"unreadable value", good, "", {{"Bypass", "sideways"}}, "does not read \"sideways\""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each failure runs twice: with no file at OUT, where none may appear, and with an older
        // one, which must survive. The name is unlinked first so that a round does not depend on
        // the one before.
        for (const bool older : {false, true}) {
            const std::string out = path("out.wav");
            ::unlink(out.c_str());
            if (older) std::ofstream(out) << "older";
            CFileJobOptions o = options(c.input, out);
            o.preset = c.preset;
            o.params = c.params;
            std::string error;
            EXPECT_FALSE(run(o, error));
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
            if (older) {
                std::ifstream kept(out);
                std::string text;
                kept >> text;
                EXPECT_EQ(text, "older");
            } else {
                EXPECT_FALSE(exists(out));
            }
        }
        // No temporary file stays behind either.
        EXPECT_TRUE(noTemporaryFiles());
    }
}

TEST_F(CHostFileJobTest, EachSecondShowsTheHostsLevelsBesideThePluginsMeters) {
    const std::string in = path("sine.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, testSignal(48000, 2, 3 * 48000));
    const std::string reportPath = path("report.txt");
    std::FILE* report = std::fopen(reportPath.c_str(), "w");
    std::string error;
    const bool ok = CHostFileJob::run(options(in, path("sine-out.wav")), report, nullptr, error);
    std::fclose(report);
    ASSERT_TRUE(ok) << error;

    std::ifstream lines(reportPath);
    std::string line;
    std::vector<std::vector<double>> rows;
    bool header = false;
    while (std::getline(lines, line)) {
        header = header || line.find("meter-gr") != std::string::npos;
        std::vector<double> row;
        std::istringstream fields(line);
        double value = 0.0;
        while (fields >> value) row.push_back(value);
        if (row.size() == 8) rows.push_back(row);
    }
    EXPECT_TRUE(header);
    // The input is 3 * 48000 frames long, so the table must have one row for each of its three
    // seconds.
    ASSERT_EQ(rows.size(), 3u);
    // Starts at the second row: the first second also contains the compressor's attack from rest,
    // while the later ones are steady and can be compared with fixed numbers.
    for (std::size_t s = 1; s < rows.size(); ++s) {
        SCOPED_TRACE(s);
        const std::vector<double>& r = rows[s];  // second, in peak, in RMS, out peak, out RMS, in, out, gr
        EXPECT_EQ(r[0], static_cast<double>(s));
        EXPECT_NEAR(r[1], -12.04, 0.05);
        EXPECT_NEAR(r[2], -15.05, 0.05);
        // The plug-in's input meter reads the left channel's −12 dBFS sine.
        EXPECT_NEAR(r[5], -15.05, 0.1);
        // −12 dBFS is above the default −18 dB threshold: the output is the
        // input times the reduction the meter shows.
        EXPECT_LT(r[7], -0.5);
        EXPECT_NEAR(r[4] - r[2], r[7], 0.2);
    }
}

// A burst at the start of each second: by the second's end the reduction
// has released and the level fallen, yet the columns show the second's
// deepest reduction and highest level.
TEST_F(CHostFileJobTest, TheMeterColumnsShowTheExtremeOfEachSecond) {
    const int rate = 48000;
    std::vector<double> signal(static_cast<std::size_t>(3 * rate * 2));
    for (int i = 0; i < 3 * rate; ++i) {
        const double gain = i % rate < rate / 10 ? 0.5 : 0.001;  // -6 dBFS for 100 ms, then -60 dBFS
        signal[static_cast<std::size_t>(2 * i)] = signal[static_cast<std::size_t>(2 * i + 1)] =
            gain * std::sin(2.0 * M_PI * 1000.0 * i / rate);
    }
    const std::string in = path("bursts.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2, signal);
    std::string report, error;
    ASSERT_TRUE(runReported(options(in, path("bursts-out.wav")), report, error)) << error;
    const std::vector<std::vector<double>> rows = rowsOf(report);
    ASSERT_EQ(rows.size(), 3u) << report;
    // The burst fills a tenth of each second, and 10·log10(0.1) = -10, so an average over the
    // second would read near -19 dB instead of -9. The -10 limit on meter-in therefore tells a
    // held maximum from an average, as well as from the quiet end.
    for (std::size_t s = 1; s < rows.size(); ++s) {
        SCOPED_TRACE(s);
        // The burst's RMS is -9 dB; 12 dB over the default -18 dB threshold
        // at 4:1 takes about 9 dB off.
        EXPECT_GT(rows[s][5], -10.0) << "meter-in: the burst, not the quiet end";
        EXPECT_LT(rows[s][7], -6.0) << "meter-gr: the burst's reduction, not the release";
    }
}

TEST_F(CHostFileJobTest, ArgumentsNameTheFilesAndTheSettings) {
    CFileJobOptions o;
    std::string error;
    ASSERT_TRUE(CHostFileJob::parseArguments(
        {"b.vst3", "in/take.aiff", "--preset", "Bus:Glue", "--param", "Thresh=-24", "--param", "SC HP=100 Hz"}, o,
        error))
        << error;
    EXPECT_EQ(o.bundle, "b.vst3");
    EXPECT_EQ(o.input, "in/take.aiff");
    // With no OUT given, the name is made from IN: same folder, the extension dropped and
    // "-processed.wav" added, so in/take.aiff gives in/take-processed.wav.
    EXPECT_EQ(o.output, "in/take-processed.wav");
    EXPECT_EQ(o.preset, "Bus:Glue");
    ASSERT_EQ(o.params.size(), 2u);
    // The name is what stands before the equals sign and the value what follows it, and both keep
    // their inner spaces. The order of the command line is kept as well.
    EXPECT_EQ(o.params[1].first, "SC HP");
    EXPECT_EQ(o.params[1].second, "100 Hz");

    // After "--" names may start with dashes.
    CFileJobOptions named;
    ASSERT_TRUE(CHostFileJob::parseArguments({"b.vst3", "--strict", "--", "--in.wav", "--out.wav"}, named, error))
        << error;
    // "--strict" before the separator is still an option, whereas "--in.wav" after it is a file
    // name in spite of its dashes.
    EXPECT_EQ(named.input, "--in.wav");
    EXPECT_EQ(named.output, "--out.wav");
    EXPECT_TRUE(named.strict);

    CFileJobOptions profiled;
    ASSERT_TRUE(CHostFileJob::parseArguments({"b.vst3", "in.wav", "--profile", "declared-layout"}, profiled, error))
        << error;
    EXPECT_EQ(profiled.profile, "declared-layout");

    // Among the refusals: options whose value is missing, a --param without an equals sign or
    // without a name before it, a third file name after IN and OUT, and a profile name that is not
    // known. A lone "-" is no file name either, not even after "--".
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"b.vst3"}, {"b.vst3", "in.wav", "--param", "NoEquals"}, {"b.vst3", "in.wav", "--preset"},
             {"b.vst3", "in.wav", "--louder"}, {"b.vst3", "a", "b", "c"}, {"b.vst3", "in.wav", "--param", "=3"},
             {"b.vst3", "in.wav", "-"}, {"b.vst3", "--", "in.wav", "-"}, {"b.vst3", "in.wav", "--profile"},
             {"b.vst3", "in.wav", "--profile", "cubase"}}) {
        CFileJobOptions ignored;
        EXPECT_FALSE(CHostFileJob::parseArguments(bad, ignored, error)) << bad.back();
    }
}

TEST_F(CHostFileJobTest, ASettingGivenTwiceIsAnErrorAndHelpAndStrictAreOptions) {
    struct CCase {
        std::vector<std::string> args;
        std::string expected;  // part of the error
    } cases[] = {
        {{"b.vst3", "in.wav", "--param", "Thresh=-20", "--param", "thresh=-10"}, "thresh is given twice"},
        {{"b.vst3", "in.wav", "--param", "SC HP=100", "--param", "sc-hp=200"}, "given twice"},
        {{"b.vst3", "in.wav", "--preset", "Bus:Glue", "--preset", "Bus:Polish"}, "--preset is given twice"},
    };
    // Two spellings of one parameter count as the same setting: case is ignored, and "SC HP"
    // equals "sc-hp". This is settled from the arguments alone, as b.vst3 is just a name here and
    // no plug-in is loaded.
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.expected);
        CFileJobOptions o;
        std::string error;
        EXPECT_FALSE(CHostFileJob::parseArguments(c.args, o, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    // A request for help makes an otherwise incomplete command line valid: "b.vst3" alone is
    // refused in the test above, yet "b.vst3 -h" and a bare "--help" parse.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--help"}, {"b.vst3", "-h"}}) {
        CFileJobOptions o;
        std::string error;
        ASSERT_TRUE(CHostFileJob::parseArguments(args, o, error)) << error;
        EXPECT_TRUE(o.help);
    }
    EXPECT_NE(CHostFileJob::usage().find("--strict"), std::string::npos);
    CFileJobOptions o;
    std::string error;
    ASSERT_TRUE(CHostFileJob::parseArguments({"b.vst3", "in.wav", "--strict"}, o, error)) << error;
    EXPECT_TRUE(o.strict);
}

// What users type: any case, units, "inf"; the header echoes every value
// as the plug-in took it, and a value outside the range is refused with the
// range, never clamped.
TEST_F(CHostFileJobTest, SettingsAreTakenAsTypedEchoedOrRefusedWithTheirRange) {
    const std::string in = path("in.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, testSignal(48000, 2, 2000));
    struct CCase {
        std::string preset;
        std::vector<std::pair<std::string, std::string>> params;
        bool ok;
        // The settings line shows the plug-in's own text for a value, not the typed one, so the
        // rows also prove the unit conversion: "0.5 s" must come back as "500 ms" and "1.5 kHz" as
        // "1.50k Hz".
        std::string expected;  // part of the settings line, or of the error
    } cases[] = {
        {"", {}, true, "Settings: default"},
        {"", {{"Attack", "-5"}}, false, "Attack=-5 is out of range: Attack takes 0.10 to 300 ms"},
        {"", {{"Thresh", "+10"}}, false, "Thresh=+10 is out of range: Thresh takes -60.0 to 0.0 dB"},
        {"", {{"Ratio", "0.5"}}, false, "Ratio takes 1.0 to"},
        {"", {{"Ratio", "inf"}}, true, "Ratio \u221E"},
        {"", {{"ratio", "\u221E"}}, true, "Ratio \u221E"},
        {"", {{"Ratio", "4:1"}}, true, "Ratio 4.0:1"},
        {"", {{"Attack", "10 ms"}}, true, "Attack 10.0 ms"},
        {"", {{"Release", "0.5 s"}}, true, "Release 500 ms"},
        {"", {{"Thresh", "-20dB"}}, true, "Thresh -20.0 dB"},
        {"", {{"SC HP", "1.5 kHz"}}, true, "SC HP 1.50k Hz"},
        {"", {{"SC HP", "off"}}, true, "SC HP Off"},
        {"", {{"SC HP", "10"}}, false, "SC HP takes 16.1 to 2.00k Hz, or Off"},
        // Numbers the plug-in takes as its Off stop: taken, and said.
        {"", {{"SC LP", "24.9k"}}, true, "SC LP Off (24.9k is at the top stop, which is Off)"},
        {"", {{"SC HP", "16.05"}}, true, "SC HP Off (16.05 is at the bottom stop, which is Off)"},
        {"", {{"SC LP", "24.8k"}}, true, "Settings: SC LP 24.8k Hz\n"},
        {"", {{"mode", "peak"}}, true, "Mode Peak"},
        {"", {{"Mode", "Loud"}}, false, "does not read \"Loud\": Mode takes Smooth, Peak or Dual"},
        {"", {{"Auto", "on"}, {"oversmp", "4X"}}, true, "Auto On, Oversmp 4x"},
        {"Bus:Glue", {}, true, "Settings: preset Bus:Glue"},
        {"bus:glue", {}, true, "Settings: preset Bus:Glue"},
        {"GLUE", {{"Makeup", "+3"}}, true, "Settings: preset Bus:Glue, Makeup 3.0 dB"},
        // What the preset set shows, and a parameter over it as it ends up.
        {"Bus:Glue", {{"Makeup", "+3"}}, true, "; in effect: Thresh -14.0 dB, Ratio 2.0:1, Knee"},
        {"Bus:Glue", {{"Ratio", "3"}}, true, "; in effect: Thresh -14.0 dB, Ratio 3.0:1, Knee"},
        {"Glue:Bus", {}, false, "unknown preset \"Glue:Bus\""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.expected);
        CFileJobOptions o = options(in, path("out.wav"));
        o.preset = c.preset;
        o.params = c.params;
        std::string report, error;
        const bool ok = runReported(o, report, error);
        EXPECT_EQ(ok, c.ok) << error;
        // lineStarting drops the newline, so it is put back here. That lets a row demand the end
        // of the line: "Settings: SC LP 24.8k Hz\n" matches only when no remark about the Off stop
        // follows, unlike the row for 24.9k.
        const std::string shown = ok ? lineStarting(report, "Settings:") + "\n" : error;
        EXPECT_NE(shown.find(c.expected), std::string::npos) << shown;
        // Settings that are refused must leave no output. The file of a successful row is unlinked
        // afterwards, or the next refusal would find it.
        EXPECT_EQ(exists(o.output), c.ok);
        ::unlink(o.output.c_str());
    }
}

// Renaming the result over its own input would destroy the input; a folder
// or a name longer than the file system takes as OUT would fail only after
// all the processing.
TEST_F(CHostFileJobTest, TheOutputIsRefusedBeforeProcessingWhenItIsTheInputAFolderOrANameTooLong) {
    const std::string in = path("in.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, testSignal(48000, 2, 4000));
    const std::string original = contents(in);
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0700), 0);
    // A hard link is the same file under an unrelated name, so comparing path strings can't reveal
    // it; the job has to compare what the names lead to. The symbolic link below asks the same of
    // a link that must be followed.
    ASSERT_EQ(::link(in.c_str(), path("hard.wav").c_str()), 0);
    ASSERT_EQ(::symlink("in.wav", path("soft.wav").c_str()), 0);
    struct CCase {
        // The last row's name is 252 letters and ".wav", 256 bytes in all, one more than the 255
        // that common Linux file systems take for a name. The expected text is the system's own,
        // from strerror.
        std::string output;
        std::string expected;
    } cases[] = {
        {in, "it is the input file"},
        {path("sub/../in.wav"), "it is the input file"},
        {path("hard.wav"), "it is the input file"},
        {path("soft.wav"), "it is the input file"},
        {path("sub"), "it is a folder"},
        {path("sub/"), "it is a folder"},
        {path(std::string(252, 'n') + ".wav"), std::strerror(ENAMETOOLONG)},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.output);
        std::string report, error;
        EXPECT_FALSE(runReported(options(in, c.output), report, error));
        EXPECT_NE(error.find("cannot write " + c.output + ": " + c.expected), std::string::npos) << error;
        // The report's header is printed once a job gets going, so an empty report shows that the
        // refusal came before it.
        EXPECT_EQ(report, "") << "refused before processing";
        EXPECT_EQ(contents(in), original);
        EXPECT_TRUE(noTemporaryFiles());
    }
}

// Integer output limits what lies past full scale: the job counts it and
// says so, and fails under --strict; float output keeps it.
TEST_F(CHostFileJobTest, ClippingOnWritingIsCountedAndFailsUnderStrict) {
    const int rate = 48000, frames = 4800;
    std::vector<double> loud(static_cast<std::size_t>(frames * 2));
    for (int i = 0; i < frames; ++i) loud[static_cast<std::size_t>(2 * i)] = loud[static_cast<std::size_t>(2 * i + 1)] =
        0.9 * std::sin(2.0 * M_PI * 1000.0 * i / rate);
    struct CCase {
        const char* name;
        int format;
        std::string output;  // the Output parameter
        bool strict;
        // Whether samples pass full scale when written. The job fails only when strict and clips
        // are both set: the 16-bit row at +12 dB still succeeds and writes a clipped file, while
        // the 24-bit row writes none.
        bool clips;
    } cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "+12", false, true},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "+12", true, true},
        {"quiet.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "-6", true, false},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "+12", true, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = path(c.name);
        writeFile(in, c.format, rate, 2, loud);
        CFileJobOptions o = options(in, path(std::string("out-") + c.name));
        // No reduction: the output is the input times the Output gain.
        o.params = {{"Ratio", "1"}, {"Output", c.output}};
        o.strict = c.strict;
        std::string report, error;
        CFileJobResult result;
        const bool ok = runReported(o, report, error, &result);
        EXPECT_EQ(ok, !(c.strict && c.clips)) << error;
        EXPECT_EQ(result.clippingFailed, c.strict && c.clips);
        EXPECT_EQ(result.clippedSamples > 0, c.clips) << result.clippedSamples;
        EXPECT_EQ(report.find("Clipped ") != std::string::npos, c.clips) << report;
        // A gain of 12 dB is a factor of 3.98, so the sine peaks at 3.58 and passes 1.0 wherever
        // its phase is more than 16.2 degrees from a zero crossing. At 48 samples per cycle, 7.5
        // degrees each, that is 38 of 48, or about 7600 of the 9600 samples, well inside the two
        // bounds.
        if (c.clips) {
            // +12 dB on a 0.9 sine: over full scale for most of each cycle.
            EXPECT_GT(result.clippedSamples, frames * 2 / 2);
            EXPECT_LE(result.clippedSamples, frames * 2);
        }
        if (c.strict && c.clips) {
            EXPECT_FALSE(exists(o.output)) << "a strict job that clipped writes nothing";
            EXPECT_NE(error.find("not written (--strict): " + std::to_string(result.clippedSamples) + " samples clip"),
                      std::string::npos)
                << error;
        } else {
            const CAudio out = readFile(o.output);
            double peak = 0.0;
            for (double x : out.frames) peak = std::max(peak, std::fabs(x));
            if (c.format == (SF_FORMAT_WAV | SF_FORMAT_FLOAT)) {
                // The gain takes the 0.9 sine to about 3.58. A writer that limited float samples
                // would leave the peak at 1.0.
                EXPECT_GT(peak, 3.0) << "float output is never clipped";
            }
        }
        EXPECT_TRUE(noTemporaryFiles());
    }
}

// Integer output is dithered, so silence becomes hiss and a bypassed render
// is not bit-transparent: the header says so, and how to avoid it.
TEST_F(CHostFileJobTest, TheHeaderSaysHowTheOutputIsWritten) {
    struct CCase {
        const char* name;
        int format;
        std::string expected;
    } cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         "16-bit PCM out, triangular dither; float input gives float output"},
        {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
         "24-bit PCM out, triangular dither; float input gives float output"},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "32-bit float out, not dithered"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = path(c.name);
        writeFile(in, c.format, 48000, 1, testSignal(48000, 1, 1000));
        std::string report, error;
        ASSERT_TRUE(runReported(options(in, path("out.wav")), report, error)) << error;
        // The expected text must stand in the report's first line, so everything from the first
        // newline on is cut off before searching.
        const std::string header = report.substr(0, report.find('\n'));
        EXPECT_NE(header.find(c.expected), std::string::npos) << header;
    }
}

// Every message names the file, what was expected and the system's
// reason, never an error number or the hidden temporary name.
TEST_F(CHostFileJobTest, FailuresNameTheFileWhatWasExpectedAndTheSystemsReason) {
    const std::string good = path("good.wav");
    writeFile(good, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, testSignal(48000, 2, 48000));
    const std::string rifx = path("rifx.wav");
    std::ofstream(rifx) << "RIFX\x08\x00\x00\x00WAVE";
    const std::string avi = path("avi.wav");
    // The length is given because the size field contains zero bytes, at which a plain C string
    // would end. The literal is split before "AVI " because A is a hexadecimal digit and would be
    // taken into the escape \x00.
    std::ofstream(avi) << std::string("RIFF\x04\x00\x00\x00" "AVI ", 12);
    const std::string damaged = path("damaged.wav");
    {
        // A format chunk that claims more than its RIFF form holds.
        std::string bytes("RIFF\x0e\x00\x00\x00WAVEfmt \x28\x00\x00\x00\x01\x00", 22);
        // The RIFF size 0x0e is 14: 4 bytes for WAVE, 8 for the chunk's header and the 2 bytes of
        // content present. The format chunk claims 0x28 = 40 bytes, which is the number the
        // message must name.
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    // An interrupted copy.
    const std::string cut = path("cut.wav");
    // Keeps the first 1000 bytes of a file whose header still declares the full length. The
    // expected message is built from both numbers, the real size of the whole file and 1000.
    std::ofstream(cut, std::ios::binary) << contents(good).substr(0, 1000);
    struct CCase {
        const char* what;
        std::string input;
        std::string output;
        std::string expected;
    } cases[] = {
        {"missing input", path("none.wav"), path("out.wav"),
         "cannot read " + path("none.wav") + ": No such file or directory"},
        {"a folder as input", dir, path("out.wav"), "cannot read " + dir + ": it is a folder, not a sample file"},
        {"another container", rifx, path("out.wav"),
         "cannot read " + rifx + ": Not a WAV, RF64, Wave64 or AIFF file: it starts with 'RIFX' where"},
        {"another RIFF form", avi, path("out.wav"), "its RIFF form is 'AVI ' where 'WAVE' was expected"},
        {"a damaged file", damaged, path("out.wav"),
         "cannot read " + damaged + ": The file is damaged or cut short: a part of it needs 40 bytes"},
        {"a file cut short", cut, path("out.wav"),
         "cannot read " + cut + ": The file is cut short: its header declares " +
             std::to_string(contents(good).size()) + " bytes, the file has 1000."},
        {"no output folder", good, path("none/out.wav"),
         "cannot write " + path("none/out.wav") + ": folder " + path("none") + ": No such file or directory"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(run(options(c.input, c.output), error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(error.find("(error "), std::string::npos) << error;
    }

    CFileJobOptions noBundle = options(good, path("out.wav"));
    noBundle.bundle = path("none.vst3");
    std::string loadError;
    EXPECT_FALSE(run(noBundle, loadError));
    // rfind with position 0 makes this a prefix test: the message must begin with the plug-in's
    // path, and the system's reason may stand anywhere after it.
    EXPECT_EQ(loadError.rfind("cannot load the plug-in " + path("none.vst3") + ": ", 0), 0u) << loadError;
    EXPECT_NE(loadError.find("No such file or directory"), std::string::npos) << loadError;

    // A write that fails part-way (here past a file-size limit, as on a full
    // disk): the output's own name and the system's reason.
    struct rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with EFBIG instead, so this has to come before the limit is
    // lowered. Only the soft limit changes, which lets it be raised again without privileges.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    // The output needs 48000 * 2 * 4 = 384000 bytes and stops at 65536. The result is kept and
    // checked after the limit and the handler are restored, because both hold for the whole test
    // process, its own files included.
    const bool ok = run(options(good, path("big.wav")), error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("cannot write " + path("big.wav") + ": "), std::string::npos) << error;
    EXPECT_NE(error.find("'" + path("big.wav") + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    EXPECT_EQ(error.find(".part"), std::string::npos) << error;
    EXPECT_FALSE(exists(path("big.wav")));
    EXPECT_TRUE(noTemporaryFiles());
}

// What a script sees: 0 done, 1 failed, 2 wrong arguments, 3 clipped under
// --strict (with nothing written).
TEST_F(CHostFileJobTest, TheProgramsExitStatusSaysWhatHappened) {
    const int rate = 48000, frames = 4800;
    std::vector<double> loud(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) loud[static_cast<std::size_t>(i)] = 0.9 * std::sin(2.0 * M_PI * 1000.0 * i / rate);
    const std::string in = path("loud.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, loud);
    const std::string out = path("out.wav");
    const std::string job = std::string("'") + QOR_HOST_PROGRAM + "' '" + QOR_PRODUCT_BUNDLE + "' '" + in + "' '" + out +
                            "' --param Ratio=1 --param Output=+12";
    struct CCase {
        const char* what;
        // For the two clipping rows this is added to the full job command; the other rows give the
        // whole command line here. The unknown-option row names a bundle that does not exist and
        // still expects 2, so the arguments are judged before anything is loaded.
        std::string arguments;
        int status;
        std::string expected;  // part of what the program printed
        bool written;
    } cases[] = {
        {"help", "--help", 0, "usage: qorvst3host <bundle> IN [OUT]", false},
        {"unknown option", "x.vst3 in.wav --louder", 2, "unknown option --louder", false},
        {"missing input", std::string("'") + QOR_PRODUCT_BUNDLE + "' '" + path("none.wav") + "'", 1,
         "No such file or directory", false},
        {"clipped", "", 0, "Clipped ", true},
        {"clipped under --strict", "--strict", 3, "not written (--strict)", false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(out.c_str());
        const std::string printed = path("printed.txt");
        const bool isJob = c.arguments.empty() || c.arguments == "--strict";
        const std::string command = (isJob ? job + " " + c.arguments
                                           : std::string("'") + QOR_HOST_PROGRAM + "' " + c.arguments) +
                                    " > '" + printed + "' 2>&1";
        const int status = std::system(command.c_str());
        // system returns a wait status, not an exit code. WEXITSTATUS has a meaning only after
        // WIFEXITED has confirmed a normal end.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        const std::string text = contents(printed);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_EQ(exists(out), c.written);
        ::unlink(printed.c_str());
    }
}

// A render repeats: two jobs in one process (two instances) and a job run
// as its own program (another process) give the same bytes from the same
// float or 24-bit file and settings, integer dither and all, at the base
// rate and oversampled.
TEST_F(CHostFileJobTest, TheSameFileAndSettingsGiveTheSameBytesInEveryRun) {
    struct CCase {
        const char* name;
        int format;
        int rate;
    } cases[] = {
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100},
    };
    for (const CCase& c : cases) {
        const int frames = c.rate / 2 + 333;
        std::vector<double> signal = testSignal(c.rate, 2, frames);
        CPinkNoise noise;
        // Noise makes every sample different, so a deviation between runs has little chance to
        // hide. The runs share one input file, so the noise itself need not repeat.
        for (double& s : signal) s += 0.2 * noise.next();
        const std::string in = path(c.name);
        writeFile(in, c.format, c.rate, 2, signal);
        for (const char* os : {"1x", "4x"}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << os);
            const std::vector<std::pair<std::string, std::string>> params = {
                {"thresh", "-30"}, {"ratio", "4"}, {"oversmp", os}, {"mix", "80"}};
            std::vector<std::string> outputs;
            for (int job = 0; job < 2; ++job) {
                CFileJobOptions o = options(in, path("out" + std::to_string(job) + ".wav"));
                o.params = params;
                std::string error;
                ASSERT_TRUE(run(o, error)) << error;
                outputs.push_back(contents(o.output));
            }
            std::string command = std::string("'") + QOR_HOST_PROGRAM + "' '" + QOR_PRODUCT_BUNDLE + "' '" + in +
                                  "' '" + path("out2.wav") + "'";
            // Names and values go to the shell without quotes, so params may hold no spaces or
            // shell characters.
            for (const auto& [name, value] : params) command += " --param " + name + "=" + value;
            const int status = std::system((command + " > /dev/null 2>&1").c_str());
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
            outputs.push_back(contents(path("out2.wav")));
            // Two empty files would be equal as well. The bound is the sample data at 3 bytes
            // each: 22383 frames of stereo at 44.1 kHz make 134298 bytes, and float output is
            // larger still.
            ASSERT_GT(outputs[0].size(), static_cast<std::size_t>(frames) * 2 * 3);
            EXPECT_TRUE(outputs[1] == outputs[0]) << "a second instance in the same process";
            EXPECT_TRUE(outputs[2] == outputs[0]) << "another process";
        }
    }
}

TEST_F(CHostFileJobTest, GeneratedTestSignalStepsUpFiveDecibelsEveryTwoSeconds) {
    const std::string in = path("steps.wav");
    std::string error;
    ASSERT_TRUE(CHostFileJob::writeTestFile(in, error)) << error;
    const CAudio audio = readFile(in);
    ASSERT_EQ(audio.rate, 48000);
    ASSERT_EQ(audio.channels, 2);
    // Two seconds at 48000 frames with two channels are 192000 samples. Nine such steps last 18
    // seconds.
    const std::size_t step = 2 * 48000 * 2;
    ASSERT_EQ(audio.frames.size(), 9 * step);
    double previous = 0.0;
    for (std::size_t s = 0; s < 9; ++s) {
        double squares = 0.0;
        for (std::size_t i = s * step; i < (s + 1) * step; ++i) squares += audio.frames[i] * audio.frames[i];
        // The mean is taken over both channels together. Only the rise from step to step is
        // checked, not the absolute level, so the first step serves as the reference for the
        // second.
        const double rms = 10.0 * std::log10(squares / step);
        if (s > 0) {
            EXPECT_NEAR(rms - previous, 5.0, 0.3) << "step " << s;
        }
        previous = rms;
    }
}


// A recording under IN's name never becomes the test signal: --generate
// writes only where no name is, and otherwise exits 2 with every file's
// bytes as they were.
TEST_F(CHostFileJobTest, GenerateWritesOnlyWhereNoFileIs) {
    enum EAtInput { kNothing, kRecording, kProtectedRecording, kLinkToNothing, kFolder };
    const std::string recording = "RIFF a recorded take, not to be lost";
    const std::string older = "an earlier output";
    struct CCase {
        const char* what;
        EAtInput atInput;
        int status;
    } cases[] = {
        {"no file", kNothing, 0},
        {"a recording", kRecording, 2},
        {"a write-protected recording", kProtectedRecording, 2},
        {"a link to no file", kLinkToNothing, 2},
        {"a folder", kFolder, 2},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's number goes into the name, so each case starts with a name of its own and
        // what an earlier one left, such as a read-only file or a folder, is not in the way.
        const std::string in = path(std::string("take-") + std::to_string(c.atInput) + ".wav");
        const std::string out = path("out.wav");
        std::ofstream(out, std::ios::binary) << older;
        if (c.atInput == kRecording || c.atInput == kProtectedRecording)
            std::ofstream(in, std::ios::binary) << recording;
        if (c.atInput == kProtectedRecording) { ASSERT_EQ(::chmod(in.c_str(), 0444), 0); }
        // A check that follows links would call this name free, and opening it for writing would
        // create nowhere.wav. The job must see the link itself.
        if (c.atInput == kLinkToNothing) { ASSERT_EQ(::symlink("nowhere.wav", in.c_str()), 0); }
        if (c.atInput == kFolder) { ASSERT_EQ(::mkdir(in.c_str(), 0755), 0); }

        const std::string printed = path("printed.txt");
        EXPECT_EQ(testsupport::runHost({QOR_PRODUCT_BUNDLE, in, out, "--generate"}, printed), c.status);
        const std::string text = contents(printed);
        struct stat after{};
        // lstat looks at the name itself, so a dangling link still counts as present. In the first
        // case it finds the generated file.
        ASSERT_EQ(::lstat(in.c_str(), &after), 0);
        if (c.status == 0) {
            EXPECT_EQ(readFile(in).frames.size(), 9u * 2 * 48000 * 2) << "the test signal at IN";
            EXPECT_EQ(readFile(out).frames.size(), 9u * 2 * 48000 * 2) << "OUT replaced by the result";
        } else {
            EXPECT_NE(text.find(in + " exists: it is left as it is"), std::string::npos) << text;
            EXPECT_TRUE(contents(out) == older) << "OUT keeps its bytes";
            if (c.atInput == kRecording || c.atInput == kProtectedRecording) {
                EXPECT_TRUE(contents(in) == recording) << "IN keeps its bytes";
                // A new file gets 0666 less the umask, so 0644 for the plain recording expects a
                // umask of 022.
                EXPECT_EQ(after.st_mode & 07777, c.atInput == kProtectedRecording ? 0444u : 0644u);
            }
            if (c.atInput == kLinkToNothing) {
                EXPECT_TRUE(S_ISLNK(after.st_mode));
                EXPECT_FALSE(exists(path("nowhere.wav"))) << "nothing written through the link";
            }
            if (c.atInput == kFolder) { EXPECT_TRUE(S_ISDIR(after.st_mode)); }
        }
        ::unlink(printed.c_str());
        EXPECT_TRUE(noTemporaryFiles());
    }
}

// The mode bits are the user's "keep this", also for root, whom access()
// lets write anything: such an OUT is refused and keeps its bytes and mode.
TEST_F(CHostFileJobTest, AWriteProtectedOutputIsNeverReplaced) {
    const std::string in = path("in.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, testSignal(48000, 2, 2000));
    const std::string older = "an earlier output";
    struct CCase {
        mode_t mode;  // of the existing OUT
        int status;
    } cases[] = {{0444, 1}, {0400, 1}, {0555, 1}, {0644, 0}, {0600, 0}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.mode);
        // The file of the round before may have no write bit, and opening it again would then
        // fail. It is unlinked instead, which needs write access to the folder, not to the file.
        const std::string out = path("out.wav");
        ::unlink(out.c_str());
        std::ofstream(out, std::ios::binary) << older;
        ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
        const std::string printed = path("printed.txt");
        EXPECT_EQ(testsupport::runHost({QOR_PRODUCT_BUNDLE, in, out}, printed), c.status);
        if (c.status != 0) {
            const std::string text = contents(printed);
            EXPECT_NE(text.find("cannot write " + out + ": the file is write-protected"), std::string::npos) << text;
            EXPECT_TRUE(contents(out) == older) << "OUT keeps its bytes";
            struct stat after{};
            ASSERT_EQ(::stat(out.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & 07777, c.mode);
        } else {
            EXPECT_EQ(readFile(out).frames.size(), 2u * 2000);
        }
        ::unlink(printed.c_str());
        EXPECT_TRUE(noTemporaryFiles());
    }
}

// What is at a name in the scratch folders: type, mode, owner, bytes, and
// where a link points.
struct CNode {
    char type = '?';  // f file, l link, c character device, p FIFO, d folder
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    off_t bytes = 0;
    std::string target;
    // Compares every member, so a change of mode, owner, size or link target shows even when the
    // name is still there.
    bool operator==(const CNode&) const = default;
    // GoogleTest finds this through the argument's type and uses it to print the maps when they
    // differ, with the mode in octal.
    friend void PrintTo(const CNode& n, std::ostream* os) {
        *os << n.type << " " << std::oct << n.mode << std::dec << " " << n.owner << ":" << n.group << " " << n.bytes
            << (n.target.empty() ? "" : " -> " + n.target);
    }
};

// Takes a snapshot of the top level of each folder, keyed by full path, so that a file created,
// removed or altered between two calls makes the maps differ. A folder that can't be opened adds
// nothing.
std::map<std::string, CNode> nodesIn(const std::vector<std::string>& folders) {
    std::map<std::string, CNode> nodes;
    for (const std::string& folder : folders) {
        DIR* listing = ::opendir(folder.c_str());
        if (!listing) continue;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string full = folder + "/" + name;
            struct stat info{};
            // lstat records a link as a link. With stat a dangling one would fail and be left out
            // of the snapshot.
            if (::lstat(full.c_str(), &info) != 0) continue;
            CNode node;
            node.type = S_ISREG(info.st_mode)   ? 'f'
                        : S_ISLNK(info.st_mode) ? 'l'
                        : S_ISCHR(info.st_mode) ? 'c'
                        : S_ISFIFO(info.st_mode) ? 'p'
                        : S_ISDIR(info.st_mode)  ? 'd'
                                                 : '?';
            node.mode = info.st_mode & 07777;
            node.owner = info.st_uid;
            node.group = info.st_gid;
            // Sizes are kept for regular files only: a folder's size depends on the file system
            // and may change with its entries.
            node.bytes = S_ISREG(info.st_mode) ? info.st_size : 0;
            if (node.type == 'l') {
                char target[4096];
                const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
                // readlink adds no terminating zero and returns -1 on failure, so the length comes
                // from n, and a failure gives an empty target.
                node.target.assign(target, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            }
            nodes[full] = node;
        }
        ::closedir(listing);
    }
    return nodes;
}

// OUT as users meet it: devices and FIFOs are never replaced; a link is
// written through (the file it names is replaced, the link stays); a
// replaced file keeps its mode, and as root its owner; names are bytes and
// may be as long as the system allows. Each row checks every node of the
// scratch folders before and after.
TEST_F(CHostFileJobTest, SpecialFilesLinksModesOwnersAndRawNamesAtOut) {
    const bool root = ::geteuid() == 0;
    const std::string in = path("in.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, testSignal(48000, 2, 4800));
    const std::string scratch = path("scratch"), other = path("other");
    const std::string older = "an earlier output";
    enum EAt { kDevice, kFifo, kLink, kDanglingLink, kPrivate, kOtherOwner, kRawName, kLongName, kRawInput };
    struct CCase {
        const char* what;
        EAt at;
        std::string out;       // in the scratch folder
        int status;
        std::string message;   // part of what the program printed; "{out}" stands for OUT as shown
        // For a link this is the file it points to, not OUT: the link must stay a link in the
        // snapshot while its target gets the result.
        std::string replaced;  // the node that gets the result: "" none, else its path
        mode_t mode;           // of the result
    } cases[] = {
        {"a device node", kDevice, "null.wav", 1, "cannot write {out}: it is not a regular file", "", 0},
        {"a FIFO", kFifo, "fifo.wav", 1, "cannot write {out}: it is not a regular file", "", 0},
        {"a link to a file in another folder", kLink, "mix.wav", 0, "Wrote {out}", other + "/mix-v3.wav", 0640},
        {"a dangling link", kDanglingLink, "gone.wav", 0, "Wrote {out}", other + "/new.wav", 0644},
        {"a private file", kPrivate, "private.wav", 0, "Wrote {out}", scratch + "/private.wav", 0600},
        {"another user's file", kOtherOwner, "theirs.wav", 0, "Wrote {out}", scratch + "/theirs.wav", 0660},
        {"a name that is not UTF-8", kRawName, "o\xff.wav", 0, "Wrote " + scratch + "/o\\xff.wav",
         scratch + "/o\xff.wav", 0644},
        {"a 250-byte name", kLongName, std::string(246, 'n') + ".wav", 0, "Wrote {out}",
         scratch + "/" + std::string(246, 'n') + ".wav", 0644},
        {"a Latin-1 input name", kRawInput, "out.wav", 0, "S\\xe4ngerin.wav: 2 ch", scratch + "/out.wav", 0644},
    };
    // Fixes the mode of newly created files at 0666 less 022 = 0644, which the rows without an
    // earlier file expect. The old mask is restored at the end, since it belongs to the whole
    // process.
    const mode_t mask = ::umask(022);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf '" + scratch + "' '" + other + "'").c_str());
        ASSERT_EQ(::mkdir(scratch.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
        const std::string out = scratch + "/" + c.out;
        std::string input = in;
        switch (c.at) {
            case kDevice:
                // Leaves the switch and goes on with the next row, so without root this row is
                // passed over and not counted as a failure.
                if (!root) continue;  // mknod needs root
                ASSERT_EQ(::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                break;
            case kFifo: ASSERT_EQ(::mkfifo(out.c_str(), 0644), 0); break;
            case kLink:
                std::ofstream(other + "/mix-v3.wav", std::ios::binary) << older;
                ASSERT_EQ(::chmod((other + "/mix-v3.wav").c_str(), 0640), 0);
                // The target is relative to the link's own folder, scratch, and not to the working
                // directory, so the job must resolve it from there.
                ASSERT_EQ(::symlink("../other/mix-v3.wav", out.c_str()), 0);
                break;
            case kDanglingLink: ASSERT_EQ(::symlink("../other/new.wav", out.c_str()), 0); break;
            case kPrivate:
                std::ofstream(out, std::ios::binary) << older;
                ASSERT_EQ(::chmod(out.c_str(), 0600), 0);
                break;
            case kOtherOwner:
                if (!root) continue;  // only root gives a file away
                std::ofstream(out, std::ios::binary) << older;
                ASSERT_EQ(::chmod(out.c_str(), 0660), 0);
                ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
                break;
            case kRawInput:
                input = scratch + "/S\xe4ngerin.wav";
                // Gives the input a second name containing the byte 0xE4, which is not valid UTF-8
                // in that place. The program must open it by its bytes and print it as \xe4.
                ASSERT_EQ(::link(in.c_str(), input.c_str()), 0);
                break;
            case kRawName:
            case kLongName: break;
        }
        // Taken after the row's files are set up, so that any difference later comes from the
        // program. Its printed text goes to dir itself, outside the two folders compared.
        const std::map<std::string, CNode> before = nodesIn({scratch, other});
        const std::string printed = path("printed.txt");
        EXPECT_EQ(testsupport::runHost({QOR_PRODUCT_BUNDLE, input, out}, printed), c.status);
        const std::string text = contents(printed);
        std::string message = c.message;
        // Only names that print unchanged use the placeholder; the row with the byte 0xFF spells
        // out the escaped form the program shows.
        if (const std::size_t at = message.find("{out}"); at != std::string::npos) message.replace(at, 5, out);
        EXPECT_NE(text.find(message), std::string::npos) << text;

        std::map<std::string, CNode> expected = before;
        if (!c.replaced.empty()) {
            // Creates the entry when no file was there. Its type is then '?', and the result
            // belongs to the running user; an existing regular file passes its owner and group on.
            CNode& result = expected[c.replaced];
            const CNode old = result;
            result.type = 'f';
            result.mode = c.mode;
            result.owner = old.type == 'f' ? old.owner : ::geteuid();
            result.group = old.type == 'f' ? old.group : ::getegid();
            // Stands in as header plus 16-bit stereo data, 19244 bytes. It decides nothing,
            // because the snapshot taken afterwards gets the same number below and the samples are
            // checked by reading them.
            result.bytes = 44 + 4800 * 2 * 2;
        }
        std::map<std::string, CNode> after = nodesIn({scratch, other});
        // The result's exact size depends on the header's chunks: its
        // samples are read back instead.
        if (!c.replaced.empty() && after.count(c.replaced)) {
            EXPECT_EQ(readFile(c.replaced).frames.size(), 2u * 4800);
            after[c.replaced].bytes = expected[c.replaced].bytes;
        }
        EXPECT_EQ(after, expected);
        ::unlink(printed.c_str());
    }
    ::umask(mask);
}

// --generate checks OUT before it writes IN: a refused OUT leaves the
// folder as it was, with no test file to stand in the way of a rerun.
TEST_F(CHostFileJobTest, GenerateWithARefusedOutputWritesNothing) {
    const std::string in = path("made.wav");
    struct CCase {
        const char* what;
        // IN does not exist in any row, so the job can't recognise "./made.wav" or
        // "folder/../made.wav" by comparing files and has to resolve the paths.
        std::string out;
        std::string message;
    } cases[] = {
        {"OUT is IN", in, "it is the input file"},
        {"OUT is IN spelled with ./", dir + "/./made.wav", "it is the input file"},
        {"OUT is IN spelled through a folder and ..", path("folder/../made.wav"), "it is the input file"},
        {"OUT a folder", path("folder"), "it is a folder"},
        {"OUT write-protected", path("kept.wav"), "the file is write-protected"},
        {"OUT a FIFO", path("fifo.wav"), "it is not a regular file"},
    };
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
    std::ofstream(path("kept.wav"), std::ios::binary) << "kept";
    ASSERT_EQ(::chmod(path("kept.wav").c_str(), 0444), 0);
    ASSERT_EQ(::mkfifo(path("fifo.wav").c_str(), 0644), 0);
    // Lies outside dir, because the snapshots of dir would otherwise report it as a change. The
    // process id keeps parallel test runs apart.
    const std::string printed = "/tmp/qor-generate-refused-" + std::to_string(::getpid()) + ".txt";
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, CNode> before = nodesIn({dir});
        EXPECT_EQ(testsupport::runHost({QOR_PRODUCT_BUNDLE, in, c.out, "--generate"}, printed), 1);
        const std::string text = contents(printed);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(nodesIn({dir}), before);
    }
    ::unlink(printed.c_str());
}

// A streaming writer that could not go back leaves 0xFFFFFFFF as the RIFF
// and data sizes: all the data is there, read to the end of the file.
TEST_F(CHostFileJobTest, AWavWithoutSizesIsReadToTheEndOfTheFile) {
    const std::string in = path("streamed.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, testSignal(48000, 2, 4800));
    std::string bytes = contents(in);
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    // The RIFF size stands at byte 4, right after the tag, and the data size right after the four
    // letters "data". Both are overwritten in place, so the file's length and its samples stay as
    // they were.
    for (const std::size_t at : {std::size_t{4}, data + 4}) bytes.replace(at, 4, "\xff\xff\xff\xff");
    std::ofstream(in, std::ios::binary | std::ios::trunc) << bytes;
    const std::string out = path("out.wav");
    std::string report, error;
    ASSERT_TRUE(runReported(options(in, out), report, error)) << error;
    EXPECT_NE(report.find("Sizes: the header gives none (0xFFFFFFFF"), std::string::npos) << report;
    EXPECT_EQ(readFile(out).frames.size(), 2u * 4800);
}

// The plug-in appends its log to QOR_LOG_FILE: a log naming IN or OUT is
// refused before anything is written, however it spells the name, also
// while the file is not there yet.
TEST_F(CHostFileJobTest, ALogFileThatIsTheInputOrTheOutputIsRefused) {
    const std::string in = path("in.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, testSignal(48000, 1, 480));
    const std::string out = path("out.wav");
    const std::string generated = path("made.wav");
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
    struct CCase {
        std::string log;
        std::string input;
        // IN does not exist in the row that sets this, so the log's name must be matched with a
        // file that is still to be made.
        bool generate;
        const char* names;
    } cases[] = {
        {in, in, false, "input"},
        {out, in, false, "output"},
        {dir + "/./out.wav", in, false, "output"},
        {path("sub/../out.wav"), in, false, "output"},
        {dir + "/./made.wav", generated, true, "input"},
    };
    const std::string printed = "/tmp/qor-log-refused-" + std::to_string(::getpid()) + ".txt";
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.log);
        const std::map<std::string, CNode> before = nodesIn({dir});
        std::vector<std::string> args{QOR_PRODUCT_BUNDLE, c.input, out};
        if (c.generate) args.push_back("--generate");
        ::setenv("QOR_LOG_FILE", c.log.c_str(), 1);
        EXPECT_EQ(testsupport::runHost(args, printed), 2);
        ::unsetenv("QOR_LOG_FILE");
        EXPECT_NE(contents(printed).find("QOR_LOG_FILE names the " + std::string(c.names)), std::string::npos)
            << contents(printed);
        EXPECT_EQ(nodesIn({dir}), before);
    }
    ::unlink(printed.c_str());
}

// NaN, infinities and magnitudes past 1e18 reach the plug-in as silence:
// the job counts them and says so, as for clipping, and --strict fails.
TEST_F(CHostFileJobTest, InputSamplesTakenAsSilenceAreCountedAndFailUnderStrict) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct CSample {
        int frame;
        int channel;
        double value;
    };
    struct CCase {
        const char* what;
        int format;
        // The first entry must be the earliest sample that is silenced, because the summary's
        // frame is compared with it. In the 1e18 row that is frame 601, and frame 600, which is
        // kept, is therefore listed after it.
        std::vector<CSample> samples;  // put into a stereo sine
        bool strict;
        std::int64_t silenced;
    } cases[] = {
        {"finite", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, true, 0},
        {"NaN and infinities", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {{100, 0, nan}, {200, 1, inf}, {3000, 0, -inf}}, false,
         3},
        {"1e30 in a float file", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {{400, 0, 1e30}, {400, 1, -1e30}}, false, 2},
        {"1e17 is a number the plug-in keeps", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {{500, 0, 1e17}}, false, 0},
        {"a double file under --strict", SF_FORMAT_RF64 | SF_FORMAT_DOUBLE, {{10, 0, nan}, {4799, 1, 1e300}}, true, 2},
        // The block's vector pass flags a neighbourhood of the limit; the
        // samples are then judged exactly.
        {"1e18 is kept, the next double is not", SF_FORMAT_RF64 | SF_FORMAT_DOUBLE,
         {{601, 1, std::nextafter(1e18, HUGE_VAL)}, {600, 0, 1e18}, {602, 0, -1e18}}, false, 1},
        {"an integer file is never checked", SF_FORMAT_WAV | SF_FORMAT_PCM_24, {}, true, 0},
    };
    const int frames = 4800;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> signal = testSignal(48000, 2, frames);
        for (const CSample& x : c.samples) signal[static_cast<std::size_t>(x.frame * 2 + x.channel)] = x.value;
        const std::string in = path("in.wav");
        writeFile(in, c.format, 48000, 2, signal);
        const std::string original = contents(in);
        CFileJobOptions o = options(in, path("out.wav"));
        o.params = {{"Bypass", "On"}};
        o.strict = c.strict;
        std::string report, error;
        CFileJobResult result;
        const bool ok = runReported(o, report, error, &result);
        const bool fails = c.strict && c.silenced > 0;
        EXPECT_EQ(ok, !fails) << error;
        EXPECT_EQ(result.silencedInputSamples, c.silenced);
        EXPECT_EQ(result.silencedInputFailed, fails);
        EXPECT_TRUE(contents(in) == original) << "IN keeps its bytes";
        const std::string line = lineStarting(report, "Silenced ");
        if (c.silenced > 0) {
            // The total counts samples, not frames: 4800 stereo frames are 9600. The mono file
            // further down gives 4800.
            EXPECT_EQ(line.rfind("Silenced " + std::to_string(c.silenced) + " of 9600 input samples", 0), 0u) << report;
            EXPECT_NE(line.find("the first at frame " + std::to_string(c.samples[0].frame)), std::string::npos) << line;
        } else {
            EXPECT_EQ(line, "") << report;
        }
        // The meters read what the plug-in heard.
        EXPECT_EQ(report.find("nan"), std::string::npos) << report;
        if (fails) {
            EXPECT_FALSE(exists(o.output));
            EXPECT_NE(error.find("not written (--strict): " + std::to_string(c.silenced) + " input samples"),
                      std::string::npos)
                << error;
        } else {
            // Bypassed: the input, with silence where those samples were.
            const CAudio out = readFile(o.output);
            ASSERT_EQ(out.frames.size(), signal.size());
            for (std::size_t i = 0; i < signal.size(); ++i) {
                // Negating the comparison catches NaN too, since every comparison with NaN is
                // false. The form "> 1e18" would take NaN for a normal sample.
                const bool silenced = !(std::fabs(signal[i]) <= 1e18);
                // The tolerance grows with the sample: 1e-6 up to full scale, but 1e11 for the
                // 1e17 sample, because a float holds only about seven digits.
                ASSERT_NEAR(out.frames[i], silenced ? 0.0 : signal[i], 1e-6 * std::max(1.0, std::fabs(signal[i])))
                    << "sample " << i;
            }
        }
        ::unlink(o.output.c_str());
        EXPECT_TRUE(noTemporaryFiles());
    }

    // What a script sees: the summary's line, and 3 under --strict.
    std::vector<double> signal = testSignal(48000, 1, frames);
    signal[7] = nan;
    const std::string in = path("mono.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, signal);
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "program, --strict" : "program");
        const std::string out = path("mono-out.wav");
        const std::string printed = path("printed.txt");
        std::vector<std::string> args = {QOR_PRODUCT_BUNDLE, in, out};
        if (strict) args.push_back("--strict");
        EXPECT_EQ(testsupport::runHost(args, printed), strict ? 3 : 0);
        EXPECT_NE(contents(printed).find("Silenced 1 of 4800 input samples"), std::string::npos) << contents(printed);
        EXPECT_EQ(exists(out), !strict);
        ::unlink(out.c_str());
        ::unlink(printed.c_str());
    }
}

// The module log of a normal run holds no error: every oversampling
// factor's filters find what they ask for.
TEST_F(CHostFileJobTest, AnOversampledRunLogsNoError) {
    const std::string in = path("in.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, testSignal(48000, 2, 4800));
    const std::string log = path("module.log"), printed = path("printed.txt");
    const std::vector<std::vector<std::string>> settings = {
        {"--param", "Oversmp=2x"}, {"--param", "Oversmp=4x"},  {"--param", "Oversmp=8x"},
        {"--param", "Oversmp=Auto"}, {"--preset", "Master:Gentle"},
    };
    for (const std::vector<std::string>& setting : settings) {
        SCOPED_TRACE(setting[1]);
        ::unlink(log.c_str());
        // The log is unlinked before each run because the plug-in appends to it, and a line from
        // an earlier setting would be blamed on this one.
        std::vector<std::string> args = {QOR_PRODUCT_BUNDLE, in, path("out.wav")};
        args.insert(args.end(), setting.begin(), setting.end());
        ::setenv("QOR_LOG_FILE", log.c_str(), 1);
        EXPECT_EQ(testsupport::runHost(args, printed), 0) << contents(printed);
        ::unsetenv("QOR_LOG_FILE");
        const std::string text = contents(log);
        // Without this check a log that was never written would pass the search for "error" below.
        EXPECT_NE(text.find("Initializing application"), std::string::npos) << "the log is written";
        EXPECT_EQ(text.find("error"), std::string::npos) << text;
    }
}

// An input without a frame would quietly replace OUT with a WAV of no
// samples: the summary says so, and --strict refuses it (exit 3, OUT as it
// was).
TEST_F(CHostFileJobTest, AnInputWithoutAudioIsSaidAndRefusedUnderStrict) {
    const std::string in = path("empty.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, {});
    const std::string out = path("out.wav");
    const std::string printed = path("printed.txt");
    const std::string older = "an earlier output";
    struct CCase {
        bool strict;
        int status;
        std::string message;
        bool replaced;
    } cases[] = {
        {false, 0, "Empty: " + in + " holds no audio (0 frames)", true},
        {true, 3, out + " not written (--strict): " + in + " holds no audio (0 frames)", false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.strict ? "--strict" : "default");
        // Put back for each row, since the first one replaces it and the strict one must find an
        // earlier output to leave alone.
        std::ofstream(out, std::ios::binary) << older;
        std::vector<std::string> args = {QOR_PRODUCT_BUNDLE, in, out};
        if (c.strict) args.push_back("--strict");
        EXPECT_EQ(testsupport::runHost(args, printed), c.status);
        EXPECT_NE(contents(printed).find(c.message), std::string::npos) << contents(printed);
        EXPECT_EQ(contents(out) != older, c.replaced);
        EXPECT_TRUE(noTemporaryFiles());
    }
    ::unlink(printed.c_str());
}

// Wrong arguments exit 2 wherever they are found, the plug-in's refusals
// included, and leave IN and an earlier OUT byte for byte.
TEST_F(CHostFileJobTest, WrongArgumentsExitTwoAndLeaveEveryFileAsItWas) {
    const std::string in = path("in.wav");
    writeFile(in, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, testSignal(48000, 2, 2000));
    const std::string original = contents(in);
    const std::string older = "an earlier output";
    struct CCase {
        const char* what;
        std::string output;  // the name given as OUT
        std::vector<std::string> options;
        std::string expected;  // part of what the program printed
    } cases[] = {
        {"a value out of range", "out.wav", {"--param", "Thresh=+10"}, "Thresh=+10 is out of range"},
        {"an unknown parameter", "out.wav", {"--param", "Loudness=11"}, "unknown parameter \"Loudness\""},
        {"a value that is not one", "out.wav", {"--param", "Mode=Loud"}, "does not read \"Loud\""},
        {"an unknown preset", "out.wav", {"--preset", "Nowhere"}, "unknown preset \"Nowhere\""},
        {"an empty preset", "out.wav", {"--preset", ""}, "--preset needs a preset's name"},
        {"a blank preset", "out.wav", {"--preset", "  "}, "--preset needs a preset's name"},
        {"a setting given twice", "out.wav", {"--param", "Thresh=-20", "--param", "thresh=-10"}, "given twice"},
        {"FLAC named", "out.flac", {}, "the job writes WAV files (RIFF/WAVE, RF64 when large), not .flac"},
        {"AIFF named", "out.AIFF", {}, "not .AIFF; give OUT a .wav name"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Written in every row, also when OUT has another name. A job that changed out.flac into
        // out.wav by itself would show in the comparison below.
        std::ofstream(path("out.wav"), std::ios::binary) << older;
        const std::string printed = path("printed.txt");
        std::vector<std::string> args = {QOR_PRODUCT_BUNDLE, in, path(c.output.c_str())};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(testsupport::runHost(args, printed), 2);
        EXPECT_NE(contents(printed).find(c.expected), std::string::npos) << contents(printed);
        EXPECT_TRUE(contents(in) == original) << "IN keeps its bytes";
        EXPECT_TRUE(contents(path("out.wav")) == older) << "OUT keeps its bytes";
        if (c.output != "out.wav") { EXPECT_FALSE(exists(path(c.output.c_str()))); }
        EXPECT_TRUE(noTemporaryFiles());
    }
    // The names the writer's files go under.
    for (const char* output : {"out.WAV", "out.wave", "rendered"}) {
        SCOPED_TRACE(output);
        // The extension is accepted in either case, as .wav or .wave, and a name without one is
        // used as it stands: the result is read back under the very name given.
        EXPECT_EQ(testsupport::runHost({QOR_PRODUCT_BUNDLE, in, path(output)}, path("printed.txt")), 0);
        EXPECT_EQ(readFile(path(output)).frames.size(), 2u * 2000);
        ::unlink(path(output).c_str());
    }
}

}  // namespace
}  // namespace qorhost
