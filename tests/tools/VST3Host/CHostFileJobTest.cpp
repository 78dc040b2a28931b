// The main job on real files, run on the product bundle: every container
// the reader takes comes out at its own format, time-aligned and whole; a
// job that fails leaves no output and an earlier output untouched.
#include "CHostFileJob.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qorhost {
namespace {

struct CAudio {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<double> frames;  // interleaved
};

class CHostFileJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/qor-filejob-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        dir = folder;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // A 1 kHz sine on the left, a 440 Hz one on the right, at −12 dBFS.
    static std::vector<double> testSignal(int rate, int channels, int frames) {
        std::vector<double> out(static_cast<std::size_t>(frames * channels));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                out[static_cast<std::size_t>(i * channels + c)] =
                    0.25 * std::sin(2.0 * M_PI * (c ? 440.0 : 1000.0) * i / rate);
        return out;
    }

    static void writeFile(const std::string& path, int format, int rate, int channels,
                          const std::vector<double>& frames) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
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
        std::FILE* sink = std::fopen("/dev/null", "w");
        const bool ok = CHostFileJob::run(o, sink, nullptr, error);
        std::fclose(sink);
        return ok;
    }

    std::string dir;
};

TEST_F(CHostFileJobTest, EveryContainerComesOutAlignedAtItsOwnFormat) {
    struct CCase {
        const char* name;
        int format;     // of the input
        int outFormat;  // the writer's RIFF form of the same samples
        int rate;
        int channels;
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
        EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, c.outFormat & SF_FORMAT_SUBMASK);
        ASSERT_EQ(out.frames.size(), signal.size());
        // Bypassed: the input itself, not delayed by the plug-in's latency.
        double worst = 0.0;
        for (std::size_t i = 0; i < signal.size(); ++i) worst = std::max(worst, std::fabs(out.frames[i] - signal[i]));
        EXPECT_LT(worst, c.tolerance);
    }
}

// Oversampling delays the plug-in's output: the job trims what the plug-in
// reports, so clicks come out where they went in.
TEST_F(CHostFileJobTest, AnOversampledFileComesBackAligned) {
    const int rate = 48000;
    const int frames = 20000;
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
                for (int i = peak; i < std::min(at + 20, frames); ++i)
                    if (std::fabs(out.frames[static_cast<std::size_t>(i * 2 + c)]) >
                        std::fabs(out.frames[static_cast<std::size_t>(peak * 2 + c)]))
                        peak = i;
                EXPECT_EQ(peak, at);
            }
        }
    }
}

TEST_F(CHostFileJobTest, AFailedJobLeavesNoOutputAndKeepsAnOlderOne) {
    const std::string good = path("good.wav");
    writeFile(good, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, testSignal(48000, 2, 4000));
    const std::string garbage = path("garbage.wav");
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
        EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir + "' | grep part)\"").c_str()), 0);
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
    ASSERT_EQ(rows.size(), 3u);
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

TEST_F(CHostFileJobTest, ArgumentsNameTheFilesAndTheSettings) {
    CFileJobOptions o;
    std::string error;
    ASSERT_TRUE(CHostFileJob::parseArguments(
        {"b.vst3", "in/take.aiff", "--preset", "Bus:Glue", "--param", "Thresh=-24", "--param", "SC HP=100 Hz"}, o,
        error))
        << error;
    EXPECT_EQ(o.bundle, "b.vst3");
    EXPECT_EQ(o.input, "in/take.aiff");
    EXPECT_EQ(o.output, "in/take-processed.wav");
    EXPECT_EQ(o.preset, "Bus:Glue");
    ASSERT_EQ(o.params.size(), 2u);
    EXPECT_EQ(o.params[1].first, "SC HP");
    EXPECT_EQ(o.params[1].second, "100 Hz");

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"b.vst3"}, {"b.vst3", "in.wav", "--param", "NoEquals"}, {"b.vst3", "in.wav", "--preset"},
             {"b.vst3", "in.wav", "--louder"}, {"b.vst3", "a", "b", "c"}}) {
        CFileJobOptions ignored;
        EXPECT_FALSE(CHostFileJob::parseArguments(bad, ignored, error)) << bad.back();
    }
}

TEST_F(CHostFileJobTest, GeneratedTestSignalStepsUpFiveDecibelsEveryTwoSeconds) {
    const std::string in = path("steps.wav");
    std::string error;
    ASSERT_TRUE(CHostFileJob::writeTestFile(in, error)) << error;
    const CAudio audio = readFile(in);
    ASSERT_EQ(audio.rate, 48000);
    ASSERT_EQ(audio.channels, 2);
    const std::size_t step = 2 * 48000 * 2;
    ASSERT_EQ(audio.frames.size(), 9 * step);
    double previous = 0.0;
    for (std::size_t s = 0; s < 9; ++s) {
        double squares = 0.0;
        for (std::size_t i = s * step; i < (s + 1) * step; ++i) squares += audio.frames[i] * audio.frames[i];
        const double rms = 10.0 * std::log10(squares / step);
        if (s > 0) {
            EXPECT_NEAR(rms - previous, 5.0, 0.3) << "step " << s;
        }
        previous = rms;
    }
}

}  // namespace
}  // namespace qorhost
