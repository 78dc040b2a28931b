// Each factory program keeps the promise of its name on program material the
// test synthesizes (a drum loop, a vocal-like line and a mix of both with a
// bass and a pad), at the levels such material is recorded at: limiters keep
// peaks near their aim, the others keep the track's loudness within a few
// dB, run through the bundle as a host runs it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CHostPlugin.h"
#include "CVST3Module.h"
#include "FactoryProgramsSupport.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace qorhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kPi = 3.14159265358979323846;

double toDb(double x) { return x > 0 ? 20.0 * std::log10(x) : -400.0; }

// Deterministic white noise in [-1, 1).
class CNoise {
public:
    double next() {
        mState = mState * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(mState >> 11) * 0x1p-52 - 1.0;
    }

private:
    std::uint64_t mState = 0x853C49E6748FEA9Bull;
};

void scaleToPeak(std::vector<double>& x, double peakDb) {
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    const double gain = std::pow(10.0, peakDb / 20.0) / peak;
    for (double& v : x) v *= gain;
}

// 120 BPM: kick on 1 and 3, snare on 2 and 4, closed hats on the eighths.
std::vector<double> drumLoop(double seconds) {
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<double> x(n, 0.0);
    CNoise noise;
    double previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double inBar = std::fmod(t, 2.0);
        const double sinceBeat = std::fmod(t, 0.5);
        const double sinceEighth = std::fmod(t, 0.25);
        double s = 0;
        const double sinceKick = std::fmod(inBar, 1.0);
        // Pitch falling from 120 Hz to 50 Hz; its phase is the integral.
        const double phase = 2 * kPi * (50 * sinceKick + 70 * 0.03 * (1 - std::exp(-sinceKick / 0.03)));
        s += std::sin(phase) * std::exp(-sinceKick / 0.18);
        const bool snareBeat = static_cast<int>(inBar / 0.5) % 2 == 1;
        const double white = noise.next();
        if (snareBeat)
            s += (0.55 * white + 0.4 * std::sin(2 * kPi * 185 * sinceBeat)) * std::exp(-sinceBeat / 0.07);
        s += 0.25 * (white - previous) * std::exp(-sinceEighth / 0.02);
        previous = white;
        x[i] = s;
    }
    return x;
}

// A sung line: a gliding, vibrato-laden tone with vowel-like formants, in
// syllables of changing strength with short gaps.
std::vector<double> vocalLine(double seconds) {
    const auto n = static_cast<std::size_t>(seconds * kRate);
    std::vector<double> x(n, 0.0);
    CNoise noise;
    double phase = 0;
    double strength = 0.7;
    double syllableEnd = 0;
    double syllableStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        if (t >= syllableEnd + 0.07) {
            syllableStart = t;
            syllableEnd = t + 0.18 + 0.2 * (0.5 + 0.5 * noise.next());
            strength = 0.35 + 0.65 * (0.5 + 0.5 * noise.next());
        }
        const double f0 = 190 + 35 * std::sin(2 * kPi * 0.35 * t) + 4 * std::sin(2 * kPi * 5.5 * t);
        phase += 2 * kPi * f0 / kRate;
        double s = 0;
        for (int k = 1; k <= 24; ++k) {
            const double f = k * f0;
            if (f > 10000) break;
            const double formants = std::exp(-std::pow((f - 650) / 180, 2)) + 0.7 * std::exp(-std::pow((f - 1150) / 220, 2)) +
                                    0.35 * std::exp(-std::pow((f - 2700) / 400, 2)) + 0.05;
            s += formants / k * std::sin(k * phase);
        }
        double envelope = 0;
        if (t < syllableEnd) {
            const double in = t - syllableStart;
            const double out = syllableEnd - t;
            envelope = strength * std::min({1.0, in / 0.012, out / 0.03});
        }
        x[i] = s * envelope;
    }
    return x;
}

std::vector<double> mix(double seconds) {
    std::vector<double> drums = drumLoop(seconds);
    std::vector<double> vocal = vocalLine(seconds);
    scaleToPeak(drums, 0.0);
    scaleToPeak(vocal, 0.0);
    std::vector<double> x(drums.size());
    const double roots[] = {55.0, 55.0, 43.65, 49.0};  // A, A, F, G
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double root = roots[static_cast<int>(t / 2.0) % 4];
        const double bass = std::sin(2 * kPi * root * t) * (0.6 + 0.4 * std::exp(-std::fmod(t, 0.5) / 0.2));
        double pad = 0;
        for (const double ratio : {2.0, 2.52, 3.0, 4.0}) pad += std::sin(2 * kPi * root * ratio * t + ratio);
        x[i] = 0.55 * drums[i] + 0.35 * bass + 0.05 * pad + 0.35 * vocal[i];
    }
    return x;
}

struct CMaterial {
    const char* name;
    std::vector<double> samples;  // peaking at 0 dBFS
};

const std::vector<CMaterial>& materials() {
    static const std::vector<CMaterial> all = [] {
        std::vector<CMaterial> m{{"drums", drumLoop(8.0)}, {"vocal", vocalLine(8.0)}, {"mix", mix(8.0)}};
        for (CMaterial& each : m) scaleToPeak(each.samples, 0.0);
        return m;
    }();
    return all;
}

struct CResult {
    double outPeakDb = 0;
    double loudnessChangeDb = 0;  // output RMS over input RMS, after the first second
};

// Runs the material (the same on both channels) through a fresh instance
// with the program of that index, `key` (or silence) on the sidechain.
CResult render(CVST3Module& module, int program, int programCount, const std::vector<double>& in,
               const std::vector<double>* key) {
    CResult result;
    CHostPlugin plugin;
    std::string error;
    EXPECT_TRUE(plugin.create(module.factory(), error)) << error;
    plugin.arrange({SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo});
    IEditController* controller = plugin.controller();
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        if (info.flags & ParameterInfo::kIsProgramChange)
            controller->setParamNormalized(info.id, programCount > 1 ? static_cast<double>(program) / (programCount - 1) : 0.0);
    }
    EXPECT_TRUE(plugin.start(kRate, kBlock, true, true, error)) << error;
    const auto latency = static_cast<std::size_t>(plugin.processor()->getLatencySamples());
    const std::size_t total = in.size() + latency;
    std::vector<double> out;
    out.reserve(total + kBlock);
    std::vector<double> block(kBlock);
    std::vector<double> keyBlock(kBlock, 0.0);
    double peak = 0;
    for (std::size_t at = 0; at < total; at += kBlock) {
        for (int i = 0; i < kBlock; ++i) {
            block[i] = at + i < in.size() ? in[at + i] : 0.0;
            if (key) keyBlock[i] = at + i < key->size() ? (*key)[at + i] : 0.0;
        }
        for (int bus = 0; bus < plugin.component()->getBusCount(kAudio, kInput); ++bus)
            for (int c = 0; c < plugin.inputChannels(bus); ++c)
                plugin.setInput(bus, c, bus == 0 ? block.data() : keyBlock.data(), kBlock);
        EXPECT_EQ(plugin.process(kBlock), kResultOk);
        for (int i = 0; i < kBlock; ++i) {
            out.push_back(plugin.output(0, 0, i));
            peak = std::max({peak, std::fabs(plugin.output(0, 0, i)), std::fabs(plugin.output(0, 1, i))});
        }
    }
    plugin.stop();
    plugin.destroy();

    double inEnergy = 0;
    double outEnergy = 0;
    for (std::size_t i = static_cast<std::size_t>(kRate); i < in.size(); ++i) {
        inEnergy += in[i] * in[i];
        outEnergy += out[i + latency] * out[i + latency];
    }
    result.outPeakDb = toDb(peak);
    result.loudnessChangeDb = 10.0 * std::log10(outEnergy / inEnergy);
    return result;
}

std::vector<std::string> programNames(CVST3Module& module) {
    CHostPlugin plugin;
    std::string error;
    if (!plugin.create(module.factory(), error)) return {};
    const std::vector<std::string> names = programNames(plugin);
    plugin.destroy();
    return names;
}

TEST(CFactoryPrograms, EachProgramKeepsWhatItsNamePromisesOnProgramMaterial) {
    // Bounds per program and material at a peak level: the output's sample
    // peak between minPeakDb and maxPeakDb (dBFS), and its loudness (RMS
    // after the first second) changed by between minChangeDb and
    // maxChangeDb. Vocals are recorded anywhere from about -18 to -1 dBFS
    // peak: a vocal program keeps its loudness within 3 dB at every level,
    // and lifts a near-silent passage (the noise between phrases) by its
    // makeup only. The detector reads levels as RMS (a sine peaks 3 dB above
    // its reading) and looks at no samples ahead, so the limiter's threshold
    // sits 3 dB below its -1 dBFS aim, and where its peaks land depends on
    // the material's transients. Compressors with makeup keep loudness, not
    // peaks: the drum programs let their transients through by design.
    struct Case {
        const char* program;
        const char* material;
        double peakDb;    // the material's peak, dBFS
        const char* key;  // on the sidechain (at 0 dBFS); null: silence
        double minPeakDb;
        double maxPeakDb;
        double minChangeDb;
        double maxChangeDb;
    };
    constexpr double kAny = -400.0;
    const Case cases[] = {
        // Every default: 4:1 from -18 dB without makeup, so quieter.
        {"Init:Default", "mix", 0.0, nullptr, kAny, 0.0, -8.0, 0.0},
        {"Drums:Kick Punch", "drums", 0.0, nullptr, kAny, 3.0, -3.0, 3.0},
        {"Drums:Snare Snap", "drums", 0.0, nullptr, kAny, 4.0, -3.0, 3.0},
        {"Bus:Glue", "mix", 0.0, nullptr, kAny, 1.5, -3.0, 3.0},
        {"Bus:Polish", "mix", 0.0, nullptr, kAny, 1.5, -3.0, 3.0},
        {"Vocals:Smooth", "vocal", -40.0, nullptr, kAny, -37.0, 1.0, 3.0},
        {"Vocals:Smooth", "vocal", -12.0, nullptr, kAny, -9.0, -3.0, 3.0},
        {"Vocals:Smooth", "vocal", -6.0, nullptr, kAny, -3.0, -3.0, 3.0},
        {"Vocals:Smooth", "vocal", -1.0, nullptr, kAny, 0.0, -3.0, 3.0},
        {"Vocals:Upfront", "vocal", -40.0, nullptr, kAny, -37.0, 1.0, 3.0},
        {"Vocals:Upfront", "vocal", -12.0, nullptr, kAny, -9.0, -3.0, 3.0},
        {"Vocals:Upfront", "vocal", -6.0, nullptr, kAny, -3.0, -3.0, 3.0},
        {"Vocals:Upfront", "vocal", -1.0, nullptr, kAny, 0.0, -3.0, 3.0},
        {"Master:Gentle", "mix", 0.0, nullptr, kAny, 1.5, -3.0, 3.0},
        {"Master:Limit", "mix", 0.0, nullptr, -3.0, -0.5, -3.0, 0.0},
        {"Master:Limit", "drums", 0.0, nullptr, -3.0, -0.5, -3.0, 0.0},
        {"Master:Limit", "vocal", 0.0, nullptr, -3.0, -0.5, -3.0, 0.0},
        {"Master:Limit", "mix", 6.0, nullptr, -3.0, -0.5, -9.0, 0.0},  // a float track past full scale
        // The README's "from -3 to +2 dBFS" for the rest of the set.
        {"Master:Limit", "drums", 6.0, nullptr, -3.0, 2.0, -9.0, 0.0},
        {"Master:Limit", "vocal", 6.0, nullptr, -3.0, 2.0, -9.0, 0.0},
        {"Sidechain:Ducking", "vocal", -3.0, nullptr, kAny, -2.5, -1.0, 1.0},
        {"Sidechain:Ducking", "vocal", -3.0, "drums", kAny, -2.5, -40.0, -3.0},
        {"Special:Noise Tamer", "vocal", -3.0, nullptr, kAny, -2.5, -1.5, 0.5},
    };
    const auto find = [](const char* name) {
        const auto at = std::find_if(materials().begin(), materials().end(),
                                     [&](const CMaterial& m) { return std::string(m.name) == name; });
        return at == materials().end() ? nullptr : &at->samples;
    };
    CVST3Module module;
    std::string error;
    ASSERT_TRUE(module.load(QOR_PRODUCT_BUNDLE, error)) << error;
    const std::vector<std::string> names = programNames(module);
    ASSERT_FALSE(names.empty());
    std::vector<std::string> covered;
    for (const Case& c : cases) {
        char level[32];
        std::snprintf(level, sizeof level, " at %+.0f dBFS", c.peakDb);
        SCOPED_TRACE(std::string(c.program) + " on " + c.material + level + (c.key ? std::string(", key ") + c.key : ""));
        const auto at = std::find(names.begin(), names.end(), c.program);
        ASSERT_NE(at, names.end()) << "no such factory program";
        covered.push_back(c.program);
        const std::vector<double>* material = find(c.material);
        ASSERT_NE(material, nullptr);
        std::vector<double> in = *material;
        scaleToPeak(in, c.peakDb);
        const CResult r = render(module, static_cast<int>(at - names.begin()), static_cast<int>(names.size()), in,
                                 c.key ? find(c.key) : nullptr);
        std::printf("%-20s %-5s %+4.0f dBFS %-5s peak %6.2f dBFS, loudness %+6.2f dB\n", c.program, c.material,
                    c.peakDb, c.key ? c.key : "", r.outPeakDb, r.loudnessChangeDb);
        EXPECT_GE(r.outPeakDb, c.minPeakDb) << "output peak";
        EXPECT_LE(r.outPeakDb, c.maxPeakDb) << "output peak";
        EXPECT_GE(r.loudnessChangeDb, c.minChangeDb) << "loudness change";
        EXPECT_LE(r.loudnessChangeDb, c.maxChangeDb) << "loudness change";
    }
    for (const std::string& name : names)
        EXPECT_NE(std::find(covered.begin(), covered.end(), name), covered.end()) << name << " has no bounds";
    EXPECT_TRUE(module.unload(error)) << error;
}

}  // namespace
}  // namespace qorhost
