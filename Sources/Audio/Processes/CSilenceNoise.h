#pragma once
// Generator of the near-silent noise (within +-2.28e-13, never exactly 0)
// that modules output instead of digital silence, so that the logarithms
// and filters downstream never see zeros. Each module or routing process
// owns one, seeds it when made and again on every reset. The seed is fixed,
// never drawn from the time, an address or a count of instances: the same
// input and settings then give the same bits in every instance and run,
// which null tests against earlier bounces and hosts' render caches rely on.
// Audio thread, except seeding.
#include <cstdint>

namespace qor {

struct CBlockBufferRow;

struct CSilenceNoise {
    // The sequence every generator starts with.
    static constexpr std::uint64_t kSeed = 0x9E3779B97F4A7C15ull;

    // Starts at (kSeed + stream, 0, 0) and discards five steps. A generator
    // serving one channel of several passes its channel's stream, so that
    // neighbouring channels carry different noise.
    void seed(std::uint64_t stream = 0) { seedWith(kSeed + stream); }
    // Starts at (value, 0, 0) and discards five steps.
    void seedWith(std::uint64_t value);
    // One generator step; returns the word whose four 16-bit fields give
    // the next four samples. Inline: the noise loops call it for every four
    // samples.
    std::uint64_t step() {
        const std::uint64_t e = s0 * (2 * s1 + 1);
        const std::uint64_t r = (e << 32) | (e >> 32);
        s2 = s2 + 0xAAAAAAAAAAAAAAAAull + r;
        s1 = s1 + 0x5555555555555555ull + e;
        s0 = e ^ s2;
        return r ^ s1;
    }

    std::uint64_t s0 = 0;
    std::uint64_t s1 = 0;
    std::uint64_t s2 = 0;
};

// Writes `n` noise samples, four per step (lowest field first, field v
// giving v * 2^-57 - 2^-42, the field 32768 counted as 32769); a last group
// of 1 to 3 samples takes one more step and uses its first fields.
void fillSilenceNoise(CSilenceNoise& state, double* buffer, std::int32_t n);

// destination[i] = source[i] + the noise fillSilenceNoise would write;
// `destination` may be `source` (double form).
void addSilenceNoise(CSilenceNoise& state, const float* source, double* destination, std::int32_t n);
void addSilenceNoise(CSilenceNoise& state, const double* source, double* destination, std::int32_t n);
// A new block buffer from `row` holding `n` noise samples.
double* newSilenceNoiseBuffer(CSilenceNoise& state, CBlockBufferRow* row, std::int32_t n);

}  // namespace qor
