#pragma once
// The spotlight's row kernels: per-pixel weights interpolated from its
// weight table in doubles, and the pull of R, G and B toward the spot
// colour by those weights (X unchanged). Plain C++, or AVX2 and AVX-512
// where the processor has them; every level gives the same bytes. No
// allocation; any thread (the level is chosen once).
#include <cstdint>

namespace qor::spotlight {

// Table and slope arrays are padded on both sides (table = padded +
// kBefore), so that a window of four entries from any index up to 100,
// and one of sixteen from seven below it, stays inside.
inline constexpr std::int32_t kEntries = 101;
inline constexpr std::int32_t kBefore = 7;
inline constexpr std::int32_t kPadded = kBefore + kEntries + 8;

// (x - cx)² f of n columns from window column x0: the part of the squared
// distance step v that is the same in every row.
void columnTerms(double* out, std::int32_t n, std::int32_t x0, double cx, double f);

// Weights W within 0..32768, stored as W - 2^15 so that they fit 16 bits.
struct CRowKernels {
    const char* name;
    // out[i]: the weight at v = vy + terms[i].
    void (*weights)(std::int16_t* out, std::int32_t n, const double* terms, double vy, const double* table,
                    const double* slope);
    // out[j] = last[-j].
    void (*mirror)(std::int16_t* out, const std::int16_t* last, std::int32_t n);
    // n pixels of row p, and of row q unless null, pulled toward spot
    // (0x00BBGGRR): c + floor(W·(spot - c) / 2^15).
    void (*blend)(std::uint8_t* p, std::uint8_t* q, const std::int16_t* weights, std::int32_t n, std::uint32_t spot);
};

// Level 0 is plain C++, the reference of the wide levels.
std::int32_t rowKernelCount();
const CRowKernels& rowKernelsAt(std::int32_t level);
const CRowKernels& rowKernels();

// Any weights, clamped to ±1e9, over n pixels from window column x0: the
// products take 32 bits when narrow (strength up to 65536), else 64.
void anyWeightsRow(std::uint8_t* p, std::int32_t n, std::int32_t x0, double cx, double vy, double f,
                   const double* table, const double* slope, std::uint32_t spot, bool narrow);

}  // namespace qor::spotlight
