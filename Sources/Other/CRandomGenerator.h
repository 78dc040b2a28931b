#pragma once
// Small fast generator of 64-bit values: the dither noise of the sample-file
// writer. Plain record (three words), private to its owner; one thread.
#include <cstdint>

namespace qor {

class CRandomSeedSource;

struct CRandomGenerator {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;

    CRandomGenerator() { seed(0); }

    // Starts the sequence of `value`; the first five outputs are dropped.
    void seed(std::uint64_t value) {
        a = value;
        b = 0;
        c = 0;
        for (int i = 0; i < 5; ++i) (void)next();
    }
    // Seeds with a fresh value of the shared source (takes its lock briefly).
    void seedFrom(CRandomSeedSource& source);

    std::uint64_t next() {
        const std::uint64_t t = a * (2 * b + 1);
        const std::uint64_t r = t >> 32 | t << 32;
        b += t + 0x5555555555555555ULL;
        c += r + 0xAAAAAAAAAAAAAAAAULL;
        a = t ^ c;
        return r ^ b;
    }

    // Triangular noise in (-1, 1): the difference of two uniform halves.
    double nextTriangular() {
        const std::uint64_t v = next();
        // The difference is exact in 64 bits: one conversion instead of two.
        const std::int64_t difference = static_cast<std::int64_t>(v & 0xFFFFFFFFu) - static_cast<std::int64_t>(v >> 32);
        return static_cast<double>(difference) * 0x1p-32;
    }
};

}  // namespace qor
