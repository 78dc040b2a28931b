// CSV point files over outside bytes: the input is saved as a file and read
// by "perform-csv-load" into a two-component curve (table layout 1) and into
// eight bands (layout 2), as the editor's file dialog would ask. Whatever
// the file holds, every point that reaches the audio side lies within the
// layer's frequency range, the gains within theirs, and the band count
// within its maximum.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ControlSurfaceFuzzSupport.h"
#include "Core/CAttrMap.h"
#include "ScratchFuzzSupport.h"

using namespace qor;

namespace {

constexpr double kLow = 30.0;
constexpr double kHigh = 18000.0;

bool within(double value, double low, double high) {
    const double slack = 1e-6 * std::fabs(high);
    return std::isfinite(value) && value >= low - slack && value <= high + slack;
}

void load(CControlSurface* surface, const std::string& folder, const char* file) {
    CAttrMap args;
    args.setString("path", folder.c_str());
    args.setString("filename", file);
    CError* error = surface->runEvent("perform-csv-load", args);
    if (error) {
        CError::printToStdout(error);
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    static fuzz::CSilentConsole* console = [] {
        auto* quiet = new fuzz::CSilentConsole;
        CConsole::install(quiet);
        return quiet;
    }();
    (void)console;
    fuzz::CSurfaceBench* bench = fuzz::CSurfaceBench::get();
    static const std::string path = fuzz::scratchPath("csv-points") + ".csv";
    static const std::string folder = path.substr(0, path.rfind('/'));
    static const std::string file = path.substr(path.rfind('/') + 1);
    const fuzz::CScratchFile scratch(path);
    fuzz::putFile(path, data, size);

    load(bench->xySurface, folder, file.c_str());
    load(bench->bandSurface, folder, file.c_str());
    bench->drain();

    CUIParam* xy = bench->xySurface->getLayer(0)->uiParamXY;
    for (std::int32_t i = 0; i < xy->getElementCount(0); ++i) {
        if (!within(bench->audio("fzXY", i, 0), kLow, kHigh) || !within(bench->audio("fzXY", i, 1), -24.0, 24.0)) {
            __builtin_trap();
        }
    }
    const double count = bench->audio("fzCount", 0);
    if (!within(count, 0.0, 8.0)) __builtin_trap();
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(count); ++i) {
        if (!within(bench->audio("fzFreq", i), kLow, kHigh) || !within(bench->audio("fzGain", i), -24.0, 24.0)) {
            __builtin_trap();
        }
    }
    return 0;
}
