// startup_probe BUNDLE: the start-up of a file job, phase by phase,
// as the test host's file job goes through it: module load (dlopen and the
// module's entry), create (factory, initialize), set-up (buses, set-up,
// activation, processing on: 64-bit, offline, 512-sample blocks, stereo at
// 48 kHz) and the first block of pink noise. Each phase's process CPU time
// and wall time, in milliseconds, on one line:
//   load <cpu> <wall>  create <cpu> <wall>  setup <cpu> <wall>  first <cpu> <wall>
// A start-up is what a fresh process pays, so one process measures one:
// bench/compare-peers.sh --startup runs it in turns and takes medians.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CHostPlugin.h"
#include "CPinkNoise.h"
#include "CVST3Module.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace {

constexpr std::int32_t kBlock = 512;
constexpr double kRate = 48000.0;

double secondsOf(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// CPU and wall time since the last mark, printed under `name`.
class CPhaseClock {
public:
    CPhaseClock() : mCpu(secondsOf(CLOCK_PROCESS_CPUTIME_ID)), mWall(secondsOf(CLOCK_MONOTONIC)) {}
    void mark(const char* name) {
        const double cpu = secondsOf(CLOCK_PROCESS_CPUTIME_ID);
        const double wall = secondsOf(CLOCK_MONOTONIC);
        std::printf("%s%s %.3f %.3f", mFirst ? "" : "  ", name, 1e3 * (cpu - mCpu), 1e3 * (wall - mWall));
        mCpu = cpu, mWall = wall, mFirst = false;
    }

private:
    double mCpu;
    double mWall;
    bool mFirst = true;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: startup_probe BUNDLE\n");
        return 2;
    }
    using namespace Steinberg::Vst;
    std::string error;
    CPhaseClock clock;
    qorhost::CVST3Module module;
    if (!module.load(argv[1], error)) {
        std::fprintf(stderr, "startup_probe: %s\n", error.c_str());
        return 1;
    }
    clock.mark("load");
    bool ok = true;
    {
        qorhost::CHostPlugin plugin;
        ok = plugin.create(module.factory(), error);
        if (ok) clock.mark("create");
        if (ok) {
            const int inBuses = plugin.component()->getBusCount(kAudio, kInput);
            const std::vector<SpeakerArrangement> inputs(static_cast<std::size_t>(std::max(inBuses, 1)),
                                                         SpeakerArr::kStereo);
            ok = plugin.arrange(inputs, {SpeakerArr::kStereo}) == Steinberg::kResultTrue &&
                 plugin.start(kRate, kBlock, true, true, error);
        }
        if (ok) {
            clock.mark("setup");
            qorhost::CPinkNoise noise;
            std::vector<double> samples(kBlock);
            for (std::int32_t c = 0; c < plugin.inputChannels(0); ++c) {
                for (double& s : samples) s = 0.5 * noise.next();
                plugin.setInput(0, c, samples.data(), kBlock);
            }
            ok = plugin.process(kBlock) == Steinberg::kResultOk;
            if (ok) clock.mark("first");
            std::printf("\n");
            plugin.stop();
        }
        plugin.destroy();
    }
    if (!ok) std::fprintf(stderr, "startup_probe: %s\n", error.empty() ? "a call failed" : error.c_str());
    std::string ignored;
    (void)module.unload(ignored);
    return ok ? 0 : 1;
}
