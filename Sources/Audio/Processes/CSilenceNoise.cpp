#include "Audio/Processes/CSilenceNoise.h"

#include "Audio/CBlockBuffer.h"
#include "Core/Application.h"

namespace qor {

namespace {

constexpr double kFieldScale = 1.0 / 144115188075855872.0;  // 2^-57
constexpr double kOffset = 1.0 / 4398046511104.0;           // 2^-42

// The middle field would give an exact 0; it takes the next step up, so
// silence never reaches a logarithm downstream.
inline double fieldSample(std::uint64_t w, int field) {
    // A 16-bit field converts as a signed 32-bit number: one instruction,
    // where an unsigned 64-bit one takes a branch.
    auto v = static_cast<std::int32_t>((w >> (16 * field)) & 0xFFFFu);
    v += v == 32768;
    return static_cast<double>(v) * kFieldScale - kOffset;
}

}  // namespace

void CSilenceNoise::seed() { seedWith(getRandomSeedSource().next()); }

void CSilenceNoise::seedWith(std::uint64_t value) {
    s0 = value;
    s1 = 0;
    s2 = 0;
    for (int i = 0; i < 5; ++i) step();
}

namespace {

// Calls put(i, noise) for i = 0..n-1, four samples per step; a last group
// of 1 to 3 takes one more step and uses its first fields.
template <class Put>
inline void forEachNoise(CSilenceNoise& state, std::int32_t n, Put put) {
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint64_t w = state.step();
        put(i, fieldSample(w, 0));
        put(i + 1, fieldSample(w, 1));
        put(i + 2, fieldSample(w, 2));
        put(i + 3, fieldSample(w, 3));
    }
    if (i < n) {
        const std::uint64_t w = state.step();
        for (int field = 0; i < n; ++i, ++field) put(i, fieldSample(w, field));
    }
}

}  // namespace

void fillSilenceNoise(CSilenceNoise& state, double* buffer, std::int32_t n) {
    forEachNoise(state, n, [buffer](std::int32_t i, double v) { buffer[i] = v; });
}

void addSilenceNoise(CSilenceNoise& state, const float* source, double* destination, std::int32_t n) {
    forEachNoise(state, n,
                 [source, destination](std::int32_t i, double v) { destination[i] = static_cast<double>(source[i]) + v; });
}

void addSilenceNoise(CSilenceNoise& state, const double* source, double* destination, std::int32_t n) {
    forEachNoise(state, n, [source, destination](std::int32_t i, double v) { destination[i] = source[i] + v; });
}

double* newSilenceNoiseBuffer(CSilenceNoise& state, CBlockBufferRow* row, std::int32_t n) {
    if (n < 0) n = 0;
    double* buffer = allocBlockBuffer(row, n * static_cast<std::int32_t>(sizeof(double)));
    fillSilenceNoise(state, buffer, n);
    return buffer;
}

}  // namespace qor
