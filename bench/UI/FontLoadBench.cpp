// The editor's bitmap fonts as the module loads them: all nine from their
// embedded resources, and the scaled glyph copies text at scales 1 and 1.5
// needs on its first paint.
#include <benchmark/benchmark.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"

namespace {

using namespace qor;

const char* const kFonts[] = {"base", "base_b", "small", "compact", "compact-small",
                              "micro", "micro-sm", "micro-sm2", "title"};

std::string resourceName(const char* font) { return std::string("../../../Gfx/Fonts/") + font + ".fnt"; }

// Registered once under the names the shared document loads them by.
bool registerFonts() {
    static std::deque<std::vector<char>> kept;
    static const bool done = [] {
        for (const char* font : kFonts) {
            std::ifstream in(std::string(QOR_FONT_DIR) + "/" + font + ".fnt", std::ios::binary);
            kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (kept.back().empty()) return false;
            CResourceReader::registerResource(CString(resourceName(font).c_str()), kept.back().data(),
                                              static_cast<std::int32_t>(kept.back().size()));
        }
        return true;
    }();
    return done;
}

std::unique_ptr<CFont> load(const char* font) {
    auto loaded = std::make_unique<CFont>();
    if (CError* error = loaded->load(CString(resourceName(font).c_str()))) {
        CError::destroy(error);
        return nullptr;
    }
    return loaded;
}

void BM_LoadAllFonts(benchmark::State& state) {
    if (!registerFonts()) {
        state.SkipWithError("the built fonts are missing");
        return;
    }
    double payload = 0;
    for (auto _ : state) {
        payload = 0;
        for (const char* font : kFonts) {
            const std::unique_ptr<CFont> loaded = load(font);
            if (!loaded) {
                state.SkipWithError("a font does not load");
                return;
            }
            payload += loaded->payload.size();
            benchmark::DoNotOptimize(loaded.get());
        }
    }
    // The decompressed glyph data the fonts keep in memory.
    state.counters["payload KiB"] = payload / 1024.0;
}
BENCHMARK(BM_LoadAllFonts)->Unit(benchmark::kMillisecond);

// Every glyph of "base" copied to the scale (the argument / 100) on a
// freshly loaded font, as the first paint at that scale does.
void BM_FontScaledCopies(benchmark::State& state) {
    if (!registerFonts()) {
        state.SkipWithError("the built fonts are missing");
        return;
    }
    const double scale = state.range(0) / 100.0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CFont> font = load("base");
        state.ResumeTiming();
        for (std::int32_t id = 0; id < font->imageCount(); ++id) {
            if (const CImage* glyph = font->getGlyph(id)) benchmark::DoNotOptimize(glyph->layer(0)->getScaled(scale));
        }
        state.PauseTiming();
        font.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FontScaledCopies)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

}  // namespace
