// The sample-file reader over any bytes: open, read every frame in blocks
// of changing sizes, move and skip as the input says, close. A file that
// opens is also written again with its format and metadata, and that copy
// must open with the same length.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Application.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Other/CWaveFile.h"
#include "ScratchFuzzSupport.h"

using namespace qor;

namespace {

const std::string& scratchPath() {
    static const std::string path = fuzz::scratchPath("wave") + ".wav";
    return path;
}

void mustSucceed(CError* err) {
    if (!err) return;
    CError::printToStdout(err);
    std::abort();
}

// Writes what `source` holds into a new file and opens that again.
void writeBack(CWaveFile& source, const std::vector<std::vector<double>>& samples) {
    const fuzz::CScratchFile scratch(scratchPath());
    CWaveFile copy;
    copy.copyFormat(source);
    copy.copyInfo(source);
    copy.copyMarkers(source);
    if (CError* err = copy.createFile(scratchPath().c_str())) {
        CError::destroy(err);  // formats the writer refuses (odd block aligns, rates below one)
        return;
    }
    std::vector<const double*> channels;
    for (const auto& c : samples) channels.push_back(c.data());
    mustSucceed(copy.writeSamples(channels.data(), static_cast<std::int32_t>(samples[0].size())));
    mustSucceed(copy.finalizeFile());
    CWaveFile again;
    mustSucceed(again.open(scratchPath().c_str()));
    if (again.frameCount() != static_cast<std::int64_t>(samples[0].size()) || again.channels() != source.channels())
        std::abort();
    if (again.markerCount() != source.markerCount()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    CMemoryReader reader(data, static_cast<std::int32_t>(size));
    CWaveFile file;
    if (CError* err = file.openFile(reader)) {
        CError::destroy(err);
        mustSucceed(file.closeFile());
        return 0;
    }
    const std::int32_t channels = file.channels();
    const std::int64_t frames = file.frameCount();
    if (channels < 1 || channels > 256 || frames < 0) std::abort();

    // Every frame, in blocks whose sizes the input picks. Sample data
    // declared longer than the bytes present fails with the read error.
    std::vector<std::vector<double>> all(static_cast<std::size_t>(channels));
    std::vector<std::vector<double>> block(static_cast<std::size_t>(channels), std::vector<double>(300));
    std::vector<double*> pointers;
    for (auto& b : block) pointers.push_back(b.data());
    for (std::size_t step = 0;; ++step) {
        const std::int32_t want = static_cast<std::int32_t>(data[step % size] % 300);
        std::int32_t got = 0;
        if (CError* err = file.readSamples(pointers.data(), want, got)) {
            CError::destroy(err);
            mustSucceed(file.closeFile());
            return 0;
        }
        if (got < 0) break;
        if (got > want) std::abort();
        for (std::size_t c = 0; c < all.size(); ++c)
            all[c].insert(all[c].end(), block[c].begin(), block[c].begin() + got);
    }
    if (static_cast<std::int64_t>(all[0].size()) != frames) std::abort();

    // Moves and skips: what is read afterwards matches the first pass.
    for (std::size_t i = 0; i + 1 < size && i < 64; i += 2) {
        const std::int64_t target = frames ? data[i] % (frames + 1) : 0;
        mustSucceed(file.setSamplePos(target));
        std::int32_t skipped = 0;
        mustSucceed(file.skipSamples(data[i + 1] % 64, skipped));
        std::int32_t got = 0;
        mustSucceed(file.readSamples(pointers.data(), 1, got));
        const std::int64_t at = target + (skipped > 0 ? skipped : 0);
        if (at < frames) {
            if (got != 1) std::abort();
            for (std::size_t c = 0; c < all.size(); ++c) {
                const double a = block[c][0];
                const double b = all[c][static_cast<std::size_t>(at)];
                if (!(a == b || (a != a && b != b))) std::abort();
            }
        } else if (got != -1) {
            std::abort();
        }
    }

    if (frames > 0 && frames <= 4096) writeBack(file, all);
    mustSucceed(file.closeFile());
    if (file.markerCount() != 0 || file.sampler() || file.broadcast()) std::abort();
    return 0;
}
