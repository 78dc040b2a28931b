/*
 * Times PAKT and zlib on three generated inputs of the same size: image-like, text-like and noise.
 * The generators use fixed seeds, so each run works on the same bytes. sample() builds the inputs
 * once and keeps them, and the benchmark argument selects one. The decode benchmarks pack their
 * input before the timed loop and check the outcome of each pass, while the encode benchmarks time
 * the packing itself.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <zlib.h>

#include "Core/CPaktDecoder.h"
#include "Core/CPaktEncoder.h"

namespace {

// PAKT decoding next to zlib inflating the same data (deflated at level 5,
// as the stored records are), in bytes of output per second. PAKT is what
// the image sets are stored in, so the image-like data is the one that counts.

using Bytes = std::vector<unsigned char>;

std::uint32_t nextRandom(std::uint32_t& seed) {
    // A linear congruential generator; the unsigned arithmetic wraps at 32 bits by definition. The
    // low bits of such a generator repeat after short periods, so the lowest eight are dropped and
    // 24 remain.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// 32-bit RGBX frames of knobs and meters: flat backgrounds, gradients,
// anti-aliased discs with a little noise, and repeated frames that differ
// in a small part, like the frames of an image strip.
Bytes imageLike(std::size_t bytes) {
    // One frame is 128 x 128 pixels of 4 bytes, 65536 bytes, so the 4 MiB sample holds exactly 64
    // frames.
    const int w = 128;
    const int h = 128;
    Bytes out;
    std::uint32_t seed = 7;
    for (int frame = 0; out.size() < bytes; ++frame) {
        // Only the disc's shading turns with the frame; the background and the rim are identical
        // in every frame, which gives the packers long matches one frame back.
        const double angle = frame * 0.1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The half pixel centres the disc between the two middle pixels: x runs from -63.5
                // to 63.5.
                const double dx = x - w / 2 + 0.5;
                const double dy = y - h / 2 + 0.5;
                const double r = std::sqrt(dx * dx + dy * dy);
                double shade = 40 + y / 4.0;
                // Inside the disc the shade swings between 60 and 180 around the centre.
                if (r < 50) shade = 120 + 60 * std::cos(std::atan2(dy, dx) - angle);
                // The rim is one pixel wide and fades outwards: 255 at a radius of 50, 127.5 at
                // 50.5 and close to 0 at 51.
                if (r >= 50 && r < 51) shade = 255 * (51 - r);
                // The generator advances only for pixels inside the disc, and its seed carries
                // over from frame to frame, so the noise of 0 to 2 differs between frames.
                const int noise = r < 50 ? static_cast<int>(nextRandom(seed) % 3) : 0;
                const auto v = static_cast<unsigned char>(std::clamp(static_cast<int>(shade) + noise, 0, 255));
                out.push_back(v);
                // The channels are fixed fractions of the first: a value of 120 gives 120, 90, 60
                // and then the constant 255.
                out.push_back(static_cast<unsigned char>(v * 3 / 4));
                out.push_back(static_cast<unsigned char>(v / 2));
                out.push_back(255);
            }
        }
    }
    out.resize(bytes);
    return out;
}

Bytes textLike(std::size_t bytes) {
    const char* words[] = {"knob ",    "meter ",     "ratio ",  "attack ", "release ", "threshold ",
                           "makeup ",  "sidechain ", "stereo ", "link ",   "knee ",    "lookahead\n"};
    Bytes out;
    std::uint32_t seed = 3;
    while (out.size() < bytes) {
        // The 12 must equal the number of entries in words.
        const std::string w = words[nextRandom(seed) % 12];
        out.insert(out.end(), w.begin(), w.end());
    }
    // The last word may overshoot the requested size and is cut here.
    out.resize(bytes);
    return out;
}

Bytes noise(std::size_t bytes) {
    Bytes out(bytes);
    std::uint32_t seed = 11;
    for (auto& b : out) b = static_cast<unsigned char>(nextRandom(seed) >> 16);  // the top bits: full period
    return out;
}

// 4 MiB, well within the 32-bit sizes the PAKT calls take.
constexpr std::size_t kSize = 4 << 20;

const Bytes& sample(int kind) {
    // All three inputs are built on the first call, whichever kind is asked for. Callers fetch
    // their reference before the timed loop, so that cost is not measured.
    static const Bytes image = imageLike(kSize);
    static const Bytes text = textLike(kSize);
    static const Bytes random = noise(kSize);
    return kind == 0 ? image : (kind == 1 ? text : random);
}

const char* kindName(int kind) { return kind == 0 ? "image" : (kind == 1 ? "text" : "noise"); }

Bytes paktOf(const Bytes& in) {
    // Sized for the bound the encoder gives for this input, then shrunk to the length it reports.
    Bytes out(static_cast<std::size_t>(qor::CPaktEncoder::paktCompressBound(static_cast<std::int64_t>(in.size()))));
    const std::int32_t m = qor::CPaktEncoder::paktCompress(in.data(), static_cast<std::int32_t>(in.size()), out.data(),
                                                           static_cast<std::int64_t>(out.size()));
    out.resize(static_cast<std::size_t>(m));
    return out;
}

Bytes zlibOf(const Bytes& in) {
    // compress2 reads size as the room available and overwrites it with the packed length, which
    // the resize below relies on.
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    Bytes out(size);
    compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 5);
    out.resize(size);
    return out;
}

void BM_PaktDecode(benchmark::State& state) {
    const Bytes& in = sample(static_cast<int>(state.range(0)));
    const Bytes packed = paktOf(in);
    Bytes out(in.size());
    for (auto _ : state) {
        const std::int32_t n = qor::CPaktDecoder::paktDecompress3(packed.data(), static_cast<std::int32_t>(packed.size()),
                                                                  out.data(), static_cast<std::int32_t>(out.size()));
        // The length is compared, not the content: a pass counts as good when it yields as many
        // bytes as went in.
        if (n != static_cast<std::int32_t>(in.size())) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
    // The ratio is packed size over original size, so smaller is better: 0.25 means 4 MiB became 1
    // MiB.
    state.SetLabel(std::string(kindName(static_cast<int>(state.range(0)))) + ", ratio " +
                   std::to_string(static_cast<double>(packed.size()) / static_cast<double>(in.size())));
}

void BM_ZlibInflate(benchmark::State& state) {
    const Bytes& in = sample(static_cast<int>(state.range(0)));
    const Bytes packed = zlibOf(in);
    Bytes out(in.size());
    for (auto _ : state) {
        // Set again in each pass because uncompress replaces the capacity with the length it
        // produced.
        uLongf size = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
    state.SetLabel(std::string(kindName(static_cast<int>(state.range(0)))) + ", ratio " +
                   std::to_string(static_cast<double>(packed.size()) / static_cast<double>(in.size())));
}

void BM_PaktEncode(benchmark::State& state) {
    const Bytes& in = sample(static_cast<int>(state.range(0)));
    Bytes out(static_cast<std::size_t>(qor::CPaktEncoder::paktCompressBound(static_cast<std::int64_t>(in.size()))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qor::CPaktEncoder::paktCompress(in.data(), static_cast<std::int32_t>(in.size()),
                                                                 out.data(), static_cast<std::int64_t>(out.size())));
    }
    // Counts bytes of input. The decoders count the same number as output, so the rates of both
    // directions share one scale.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
    state.SetLabel(kindName(static_cast<int>(state.range(0))));
}

void BM_ZlibDeflate5(benchmark::State& state) {
    const Bytes& in = sample(static_cast<int>(state.range(0)));
    // zlibOf makes its buffer anew in each pass, so that allocation is part of the time;
    // BM_PaktEncode reuses one buffer.
    for (auto _ : state) benchmark::DoNotOptimize(zlibOf(in).size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
    state.SetLabel(kindName(static_cast<int>(state.range(0))));
}

// The arguments 0, 1 and 2 are the kinds that sample() and kindName() know.
BENCHMARK(BM_PaktDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaktEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate5)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
