#include "CHostFileJob.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>

#include "CHostPlugin.h"
#include "CHostText.h"
#include "CLevelMeter.h"
#include "CMeterTap.h"
#include "CPinkNoise.h"
#include "CVST3Module.h"
#include "Core/CByteBuffer.h"
#include "Core/CClassicLocale.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "Other/CWaveFile.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace qorhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

qor::CString pathText(const std::string& path) {
    qor::CString text;
    text.assignUTF8(path.c_str(), static_cast<std::int32_t>(path.size()));
    return text;
}

// The record's first line (its message), freed.
std::string messageOf(qor::CError* error) {
    qor::CString text;
    qor::CError::takeText(error, text, false);
    qor::CByteBuffer bytes;
    text.trim().toUTF8(bytes);
    return bytes.size() > 1 ? std::string(reinterpret_cast<const char*>(bytes.data())) : std::string("unknown error");
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

SpeakerArrangement arrangementOf(int channels) {
    switch (channels) {
        case 1: return SpeakerArr::kMono;
        case 2: return SpeakerArr::kStereo;
        default: return 0;
    }
}

double toDb(double x) { return CLevelMeter::toDb(x); }

// The plug-in's input, output and gain-reduction meters, by source name.
const std::vector<std::string> kTappedSources = {"plugin.modMain.meter-in", "plugin.modMain.meter-out",
                                                 "plugin.modMain.meter-gr"};

// Sets the factory program of that name through the program list and its
// program-change parameter.
bool selectProgram(CHostPlugin& plugin, const std::string& name, std::string& error) {
    IUnitInfo* units = nullptr;
    if (plugin.controller()->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units)) != kResultOk || !units) {
        error = "the plug-in has no program list";
        return false;
    }
    ProgramListInfo list{};
    const bool listed = units->getProgramListCount() > 0 && units->getProgramListInfo(0, list) == kResultOk;
    std::string known;
    int found = -1;
    for (int32 i = 0; listed && i < list.programCount; ++i) {
        String128 text{};
        units->getProgramName(list.id, i, text);
        const std::string programName = narrow(text);
        if (found < 0 && programName == name) found = i;
        known += (known.empty() ? "" : ", ") + programName;
    }
    units->release();
    ParamID programId = 0;
    bool hasParam = false;
    for (int32 i = 0; i < plugin.controller()->getParameterCount(); ++i) {
        ParameterInfo info{};
        plugin.controller()->getParameterInfo(i, info);
        if (info.flags & ParameterInfo::kIsProgramChange) programId = info.id, hasParam = true;
    }
    if (found < 0 || !hasParam) {
        error = "unknown preset \"" + name + "\" (factory presets: " + known + ")";
        return false;
    }
    const double value = list.programCount > 1 ? static_cast<double>(found) / (list.programCount - 1) : 0.0;
    if (plugin.controller()->setParamNormalized(programId, value) != kResultOk) {
        error = "the plug-in refused preset \"" + name + "\"";
        return false;
    }
    return true;
}

// A host parameter by title (any case), its value read by the parameter's
// own text parsing.
bool setParameter(CHostPlugin& plugin, const std::string& name, const std::string& value, std::string& error) {
    IEditController* controller = plugin.controller();
    std::string known;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        if (info.flags & ParameterInfo::kIsProgramChange) continue;
        const std::string title = narrow(info.title);
        known += (known.empty() ? "" : ", ") + title;
        if (!sameName(title, name)) continue;
        String128 wide{};
        copyText(value, wide);
        ParamValue normalized = 0.0;
        if (controller->getParamValueByString(info.id, wide, normalized) != kResultTrue) {
            error = "parameter " + title + " does not read \"" + value + "\"";
            return false;
        }
        controller->setParamNormalized(info.id, normalized);
        return true;
    }
    error = "unknown parameter \"" + name + "\" (parameters: " + known + ")";
    return false;
}

// Removes the temporary output unless the job got to the rename.
class CTemporaryFile {
public:
    explicit CTemporaryFile(std::string path) : mPath(std::move(path)) {}
    ~CTemporaryFile() {
        if (!mPath.empty()) ::unlink(mPath.c_str());
    }
    const std::string& path() const { return mPath; }
    bool commit(const std::string& target) {
        if (std::rename(mPath.c_str(), target.c_str()) != 0) return false;
        mPath.clear();
        return true;
    }

private:
    std::string mPath;
};

std::string temporaryNameFor(const std::string& output) {
    const std::size_t slash = output.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    return folder + "." + name + "." + std::to_string(::getpid()) + ".part";
}

// The latest reading of each tapped source, folded per second.
struct CTapColumns {
    std::map<std::string, double> level;  // linear, over channels
    void take(const std::vector<CMeterTap::CReading>& readings) {
        std::map<std::string, double> now;
        for (const auto& r : readings) {
            // Gain reduction: the deepest channel; levels: the loudest.
            const bool gr = r.source == kTappedSources[2];
            auto [it, added] = now.emplace(r.source, r.level);
            if (!added) it->second = gr ? std::min(it->second, r.level) : std::max(it->second, r.level);
        }
        for (auto& [source, value] : now) level[source] = value;
    }
};

}  // namespace

bool CHostFileJob::parseArguments(const std::vector<std::string>& args, CFileJobOptions& options, std::string& error) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--preset" || a == "--param") {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            const std::string& value = args[++i];
            if (a == "--preset") {
                options.preset = value;
                continue;
            }
            const std::size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) {
                error = "--param takes NAME=VALUE, not \"" + value + "\"";
                return false;
            }
            options.params.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else if (a == "--generate") {
            options.generate = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.empty() || positional.size() > 3) {
        error = "usage: qorvst3host <bundle> IN [OUT] [--preset NAME] [--param NAME=VALUE]... [--generate]";
        return false;
    }
    options.bundle = positional[0];
    if (positional.size() > 1) options.input = positional[1];
    if (positional.size() > 2) options.output = positional[2];
    if (options.input.empty()) {
        error = "no input file given";
        return false;
    }
    if (options.output.empty()) options.output = defaultOutput(options.input);
    return true;
}

std::string CHostFileJob::defaultOutput(const std::string& input) {
    const std::size_t slash = input.find_last_of('/');
    const std::size_t dot = input.find_last_of('.');
    const std::size_t stemEnd = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : input.size();
    return input.substr(0, stemEnd) + "-processed.wav";
}

bool CHostFileJob::writeTestFile(const std::string& path, std::string& error) {
    constexpr double kRate = 48000.0;
    constexpr int kStepSeconds = 2;
    qor::CWaveFile file;
    qor::CWaveFormat format;
    format.sampleRate = kRate;
    format.channels = 2;
    format.physicalBits = 24;
    format.realBits = 24;
    format.blockAlign = 6;
    file.setFormat(format);
    file.setInfoText("ICMT", "Stereo pink noise, 2 s per step from -40 to 0 dBFS");
    CTemporaryFile temporary(temporaryNameFor(path));
    if (qor::CError* e = file.createFile(pathText(temporary.path()))) {
        error = "cannot write " + path + ": " + messageOf(e);
        return false;
    }
    CPinkNoise left(1), right(2);
    std::vector<double> l(kBlock), r(kBlock);
    const double* channels[2] = {l.data(), r.data()};
    for (int db = -40; db <= 0; db += 5) {
        const double gain = std::pow(10.0, db / 20.0);
        const int stepFrames = kStepSeconds * static_cast<int>(kRate);
        for (int done = 0; done < stepFrames; done += kBlock) {
            const int n = std::min(kBlock, stepFrames - done);
            for (int i = 0; i < n; ++i) l[i] = gain * left.next(), r[i] = gain * right.next();
            if (qor::CError* e = file.writeSamples(channels, n)) {
                error = "cannot write " + path + ": " + messageOf(e);
                return false;
            }
        }
    }
    if (qor::CError* e = file.finalizeFile()) {
        error = "cannot write " + path + ": " + messageOf(e);
        return false;
    }
    if (!temporary.commit(path)) {
        error = "cannot rename the test file to " + path;
        return false;
    }
    return true;
}

bool CHostFileJob::run(const CFileJobOptions& options, std::FILE* report, std::FILE* progress, std::string& error) {
    const qor::CClassicLocale classic;  // the report's numbers read the same under every locale
    if (options.generate && !writeTestFile(options.input, error)) return false;

    qor::CWaveFile in;
    if (qor::CError* e = in.open(pathText(options.input))) {
        error = "cannot read " + options.input + ": " + messageOf(e);
        return false;
    }
    const qor::CWaveFormat format = in.format();
    const int channels = format.channels;
    const SpeakerArrangement arrangement = arrangementOf(channels);
    if (!arrangement) {
        error = options.input + " has " + std::to_string(channels) + " channels; the job takes mono or stereo files";
        return false;
    }

    CVST3Module module;
    if (!module.load(options.bundle, error)) return false;
    bool ok = true;
    {
        CHostPlugin plugin;
        if (!plugin.create(module.factory(), error)) return false;
        const int inBuses = plugin.component()->getBusCount(kAudio, kInput);
        std::vector<SpeakerArrangement> inputs(static_cast<std::size_t>(std::max(inBuses, 1)), arrangement);
        if (plugin.arrange(inputs, {arrangement}) != kResultTrue) {
            error = "the plug-in does not take " + std::to_string(channels) + "-channel audio";
            return false;
        }
        if (!options.preset.empty() && !selectProgram(plugin, options.preset, error)) return false;
        for (const auto& [name, value] : options.params)
            if (!setParameter(plugin, name, value, error)) return false;
        const bool is64 = plugin.processor()->canProcessSampleSize(kSample64) == kResultTrue;
        if (!plugin.start(format.sampleRate, kBlock, is64, true, error)) return false;
        plugin.host().runDueTimers();

        std::unique_ptr<CMeterTap> tap = CMeterTap::open(module, plugin.component(), kTappedSources);
        CTapColumns tapped;

        qor::CWaveFile out;
        out.copyFormat(in);
        out.copyInfo(in);
        out.copyMarkers(in);
        CTemporaryFile temporary(temporaryNameFor(options.output));
        if (qor::CError* e = out.createFile(pathText(temporary.path()))) {
            error = "cannot write " + options.output + ": " + messageOf(e);
            return false;
        }

        const std::int64_t total = format.frameCount;
        const std::int64_t latency = plugin.processor()->getLatencySamples();
        const auto perSecond = static_cast<std::int64_t>(std::llround(format.sampleRate));
        std::fprintf(report, "%s: %d ch, %.0f Hz, %lld frames; latency %lld; %s\n", options.input.c_str(), channels,
                     format.sampleRate, static_cast<long long>(total), static_cast<long long>(latency),
                     options.preset.empty() ? "default settings" : options.preset.c_str());
        std::fprintf(report, "%7s  %8s %8s  %8s %8s%s\n", "second", "in peak", "in RMS", "out peak", "out RMS",
                     tap ? "  meter-in meter-out  meter-gr" : "");

        std::vector<std::vector<double>> block(static_cast<std::size_t>(channels), std::vector<double>(kBlock));
        std::vector<double*> readTargets;
        for (auto& b : block) readTargets.push_back(b.data());
        std::vector<std::vector<double>> result(static_cast<std::size_t>(channels), std::vector<double>(kBlock));
        std::vector<const double*> writeSources;
        for (auto& b : result) writeSources.push_back(b.data());
        const std::vector<double> silence(kBlock, 0.0);

        // The input runs `latency` frames ahead of the output: its finished
        // seconds wait for theirs.
        CLevelMeter inMeter, outMeter;
        std::deque<CLevelMeter> inSeconds;
        std::int64_t read = 0, written = 0, fed = 0, second = 0, inFrames = 0, outFrames = 0;
        int lastPercent = -1;
        auto printSecond = [&] {
            if (inSeconds.empty()) inSeconds.push_back(inMeter);
            const CLevelMeter inSecond = inSeconds.front();
            inSeconds.pop_front();
            std::fprintf(report, "%7lld  %8.2f %8.2f  %8.2f %8.2f", static_cast<long long>(second), inSecond.peakDb(),
                         inSecond.rmsDb(), outMeter.peakDb(), outMeter.rmsDb());
            if (tap) {
                for (const std::string& source : kTappedSources) {
                    const auto it = tapped.level.find(source);
                    if (it == tapped.level.end()) std::fprintf(report, " %9s", "-");
                    else std::fprintf(report, " %9.2f", toDb(it->second));
                }
            }
            std::fprintf(report, "\n");
            outMeter.reset();
            ++second, outFrames = 0;
        };

        while (written < total) {
            const int n = kBlock;
            int got = 0;
            if (read < total) {
                if (qor::CError* e = in.readSamples(readTargets.data(), kBlock, got)) {
                    error = "cannot read " + options.input + ": " + messageOf(e);
                    return false;
                }
                got = std::max(got, 0);
                read += got;
                for (int i = 0; i < got; ++i) {
                    for (int c = 0; c < channels; ++c) inMeter.add(block[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)]);
                    if (++inFrames == perSecond) inSeconds.push_back(inMeter), inMeter.reset(), inFrames = 0;
                }
                if (read < total && got < kBlock) {
                    error = "cannot read " + options.input + ": the data ends early";
                    return false;
                }
            }
            for (int c = 0; c < channels; ++c) {
                std::fill(block[static_cast<std::size_t>(c)].begin() + got, block[static_cast<std::size_t>(c)].end(), 0.0);
                plugin.setInput(0, c, block[static_cast<std::size_t>(c)].data(), n);
            }
            for (int bus = 1; bus < inBuses; ++bus)
                for (int c = 0; c < plugin.inputChannels(bus); ++c) plugin.setInput(bus, c, silence.data(), n);
            if (plugin.process(n) != kResultOk) {
                error = "the plug-in failed a process call";
                return false;
            }
            plugin.host().runDueTimers();
            if (tap) tapped.take(tap->drain());

            // The first `latency` frames out are the plug-in's delay, not the file.
            const std::int64_t skip = std::clamp<std::int64_t>(latency - fed, 0, n);
            fed += n;
            const int keep = static_cast<int>(std::min<std::int64_t>(n - skip, total - written));
            for (int i = 0; i < keep; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const double y = plugin.output(0, c, static_cast<int>(skip) + i);
                    if (!std::isfinite(y)) {
                        error = "the plug-in gave a non-finite sample at frame " + std::to_string(written + i);
                        return false;
                    }
                    result[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = y;
                    outMeter.add(y);
                }
                if (++outFrames == perSecond) printSecond();
            }
            if (keep > 0) {
                if (qor::CError* e = out.writeSamples(writeSources.data(), keep)) {
                    error = "cannot write " + options.output + ": " + messageOf(e);
                    return false;
                }
                written += keep;
            }
            const int percent = total ? static_cast<int>(100 * written / total) : 100;
            if (progress && total > 60 * perSecond && percent != lastPercent && percent % 5 == 0) {
                std::fprintf(progress, "  %3d %%\r", percent);
                std::fflush(progress);
                lastPercent = percent;
            }
        }
        if (outFrames > 0) {
            if (inFrames > 0) inSeconds.push_back(inMeter);
            printSecond();
        }
        if (progress && lastPercent >= 0) std::fprintf(progress, "\n");
        plugin.stop();

        if (qor::CError* e = out.finalizeFile()) {
            error = "cannot write " + options.output + ": " + messageOf(e);
            return false;
        }
        tap.reset();
        plugin.destroy();
        if (!temporary.commit(options.output)) {
            error = "cannot rename the result to " + options.output;
            return false;
        }
        std::fprintf(report, "Wrote %s (%lld frames)\n", options.output.c_str(), static_cast<long long>(written));
    }
    ok = module.unload(error);
    return ok;
}

}  // namespace qorhost
