// Element-wise vector kernels. The maximum and minimum are a > b ? a : b and
// a < b ? a : b in both paths (what the SSE2 instructions compute), so an
// unordered pair gives the second operand whichever path runs.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Audio/ZOLMA/ZOLMAVectorKernels.h"

namespace {

// The call record unpacked once, so that a kernel's scalar and pair lambdas read the same view.
// a[0..3] are args[1..4]; slots past the kernel's own inputs are copied but not read.
struct Args {
    double* out;
    const double* a[4];
    double s;
};

// An unaligned load, matched by unaligned stores in run, so buffers need no 16-byte alignment.
inline __m128d ld(const double* p) { return _mm_loadu_pd(p); }
// Equal zeros also fail the comparison and give b: maxOf(+0, −0) is −0. Swapping the operands
// would therefore change results.
inline double maxOf(double a, double b) { return a > b ? a : b; }
inline double minOf(double a, double b) { return a < b ? a : b; }

// True when the output keeps 32 bytes clear of each of the first `inputs`.
inline bool clearOf(const Args& c, int inputs) {
    // Only the start addresses are compared, whatever the count. With out = in + 4 elements the
    // distance is 32 bytes and passes, because each group reads in[i..i+3] before it writes
    // in[i+4..i+7]. With out = in + 1 it is 8 bytes and fails: a pair load would fetch an element
    // that the element-wise order has already replaced.
    const auto out = reinterpret_cast<std::uintptr_t>(c.out);
    for (int k = 0; k < inputs; ++k) {
        const auto in = reinterpret_cast<std::uintptr_t>(c.a[k]);
        // Subtracts the smaller address from the larger, as the unsigned difference would wrap
        // otherwise. An output equal to an input gives 0 and takes the element-wise path.
        if ((out > in ? out - in : in - out) < 32) return false;
    }
    return true;
}

// out[i] = scalar(c, i) for every element; with room, pairs by vector(c, i)
// four elements per iteration first.
template <int kInputs, class Scalar, class Vector>
inline void run(ZOLMAKernelCall* call, Scalar scalar, Vector vector) {
    const auto n = static_cast<std::int32_t>(call->count);
    if (n <= 0) return;
    const Args c{call->args[0], {call->args[1], call->args[2], call->args[3], call->args[4]}, call->sampleRate};
    std::int32_t i = 0;
    if (clearOf(c, kInputs)) {
        // With n = 10 this handles elements 0 to 7 and leaves i at 8; the loop below does 8 and 9.
        for (; i + 4 <= n; i += 4) {
            _mm_storeu_pd(c.out + i, vector(c, i));
            _mm_storeu_pd(c.out + i + 2, vector(c, i + 2));
        }
    }
    // Does the remainder, or everything when an input is too near. Both lambdas of a kernel must
    // keep the same order of operations, or an element's result would depend on its position and
    // on the buffer addresses.
    for (; i < n; ++i) c.out[i] = scalar(c, i);
}

inline __m128d scalarOf(const Args& c) { return _mm_set1_pd(c.s); }

}  // namespace

// Runs upwards, so it is no memmove: with out = a1 + 1 it reads what it has just written and
// spreads a1[0] over the whole output.
void ZOLMA_veccopy(ZOLMAKernelCall* call) {
    run<1>(
        call, [](const Args& c, std::int32_t i) { return c.a[0][i]; },
        [](const Args& c, std::int32_t i) { return ld(c.a[0] + i); });
}

void ZOLMA_vecadds(ZOLMAKernelCall* call) {
    run<1>(
        call, [](const Args& c, std::int32_t i) { return c.a[0][i] + c.s; },
        [](const Args& c, std::int32_t i) { return _mm_add_pd(ld(c.a[0] + i), scalarOf(c)); });
}

// The addend is read again for each element or pair, so it must lie outside the output if one
// value is meant for all. With out and a1 both {1, 2, 3} the result is {2, 4, 5}.
void ZOLMA_vecadd1i(ZOLMAKernelCall* call) {
    run<1>(
        call, [](const Args& c, std::int32_t i) { return c.out[i] + c.a[0][0]; },
        [](const Args& c, std::int32_t i) { return _mm_add_pd(ld(c.out + i), _mm_set1_pd(c.a[0][0])); });
}

void ZOLMA_vecadd2(ZOLMAKernelCall* call) {
    run<2>(
        call, [](const Args& c, std::int32_t i) { return c.a[0][i] + c.a[1][i]; },
        [](const Args& c, std::int32_t i) { return _mm_add_pd(ld(c.a[0] + i), ld(c.a[1] + i)); });
}

void ZOLMA_vecacci(ZOLMAKernelCall* call) {
    // Only a1 is tested for clearance. The output needs none against itself, since each pair is
    // loaded before it is stored at the same place.
    run<1>(
        call, [](const Args& c, std::int32_t i) { return c.out[i] + c.a[0][i]; },
        [](const Args& c, std::int32_t i) { return _mm_add_pd(ld(c.out + i), ld(c.a[0] + i)); });
}

void ZOLMA_vecadd3(ZOLMAKernelCall* call) {
    run<3>(
        call, [](const Args& c, std::int32_t i) { return c.a[0][i] + c.a[1][i] + c.a[2][i]; },
        [](const Args& c, std::int32_t i) {
            // Sums from the left, as the scalar lambda does, because rounding depends on the
            // order: 1e16, −1e16 and 1 give 1, while adding the last two first would give 0.
            return _mm_add_pd(_mm_add_pd(ld(c.a[0] + i), ld(c.a[1] + i)), ld(c.a[2] + i));
        });
}

void ZOLMA_vecadd4(ZOLMAKernelCall* call) {
    run<4>(
        call, [](const Args& c, std::int32_t i) { return c.a[0][i] + c.a[1][i] + c.a[2][i] + c.a[3][i]; },
        [](const Args& c, std::int32_t i) {
            return _mm_add_pd(_mm_add_pd(_mm_add_pd(ld(c.a[0] + i), ld(c.a[1] + i)), ld(c.a[2] + i)), ld(c.a[3] + i));
        });
}

// s scales a1 alone: a1 = 2, s = 0.5 and a2 = 3 give 4.
void ZOLMA_vecmuladds(ZOLMAKernelCall* call) {
    run<2>(
        call, [](const Args& c, std::int32_t i) { return c.a[0][i] * c.s + c.a[1][i]; },
        [](const Args& c, std::int32_t i) {
            return _mm_add_pd(_mm_mul_pd(ld(c.a[0] + i), scalarOf(c)), ld(c.a[1] + i));
        });
}

// Adds to what the output already holds, so the caller must have filled or cleared it before the
// first accumulation.
void ZOLMA_vecaccsi(ZOLMAKernelCall* call) {
    run<1>(
        call, [](const Args& c, std::int32_t i) { return c.out[i] + c.a[0][i] * c.s; },
        [](const Args& c, std::int32_t i) {
            return _mm_add_pd(ld(c.out + i), _mm_mul_pd(ld(c.a[0] + i), scalarOf(c)));
        });
}

void ZOLMA_vecsub(ZOLMAKernelCall* call) {
    run<2>(
        call, [](const Args& c, std::int32_t i) { return c.a[0][i] - c.a[1][i]; },
        [](const Args& c, std::int32_t i) { return _mm_sub_pd(ld(c.a[0] + i), ld(c.a[1] + i)); });
}

// The operand order decides what a NaN does: one in a1 yields a2, one in a2 is passed on.
void ZOLMA_vecmax2(ZOLMAKernelCall* call) {
    run<2>(
        call, [](const Args& c, std::int32_t i) { return maxOf(c.a[0][i], c.a[1][i]); },
        [](const Args& c, std::int32_t i) { return _mm_max_pd(ld(c.a[0] + i), ld(c.a[1] + i)); });
}

// The output is the first operand, so a NaN held there is replaced by a1, while a NaN in a1 enters
// the output.
void ZOLMA_vecmaxi(ZOLMAKernelCall* call) {
    run<1>(
        call, [](const Args& c, std::int32_t i) { return maxOf(c.out[i], c.a[0][i]); },
        [](const Args& c, std::int32_t i) { return _mm_max_pd(ld(c.out + i), ld(c.a[0] + i)); });
}

// A NaN in a2 discards the comparison so far: {5, NaN, 1} gives 1, not 5.
void ZOLMA_vecmax3(ZOLMAKernelCall* call) {
    run<3>(
        call, [](const Args& c, std::int32_t i) { return maxOf(maxOf(c.a[0][i], c.a[1][i]), c.a[2][i]); },
        [](const Args& c, std::int32_t i) {
            return _mm_max_pd(_mm_max_pd(ld(c.a[0] + i), ld(c.a[1] + i)), ld(c.a[2] + i));
        });
}

// Just a NaN in a4 reaches the output; one in a3 leaves a4 as the result, so {9, 4, NaN, 2} gives
// 2.
void ZOLMA_vecmax4(ZOLMAKernelCall* call) {
    run<4>(
        call,
        [](const Args& c, std::int32_t i) { return maxOf(maxOf(maxOf(c.a[0][i], c.a[1][i]), c.a[2][i]), c.a[3][i]); },
        [](const Args& c, std::int32_t i) {
            return _mm_max_pd(_mm_max_pd(_mm_max_pd(ld(c.a[0] + i), ld(c.a[1] + i)), ld(c.a[2] + i)), ld(c.a[3] + i));
        });
}

void ZOLMA_vecmin2(ZOLMAKernelCall* call) {
    run<2>(
        call, [](const Args& c, std::int32_t i) { return minOf(c.a[0][i], c.a[1][i]); },
        [](const Args& c, std::int32_t i) { return _mm_min_pd(ld(c.a[0] + i), ld(c.a[1] + i)); });
}

void ZOLMA_vecmin3(ZOLMAKernelCall* call) {
    run<3>(
        call, [](const Args& c, std::int32_t i) { return minOf(minOf(c.a[0][i], c.a[1][i]), c.a[2][i]); },
        [](const Args& c, std::int32_t i) {
            return _mm_min_pd(_mm_min_pd(ld(c.a[0] + i), ld(c.a[1] + i)), ld(c.a[2] + i));
        });
}

// The nesting must stay as it is. With a NaN in a3 it gives a4, whereas comparing (a1, a2) with
// (a3, a4) would give the smallest of a1, a2 and a4.
void ZOLMA_vecmin4(ZOLMAKernelCall* call) {
    run<4>(
        call,
        [](const Args& c, std::int32_t i) { return minOf(minOf(minOf(c.a[0][i], c.a[1][i]), c.a[2][i]), c.a[3][i]); },
        [](const Args& c, std::int32_t i) {
            return _mm_min_pd(_mm_min_pd(_mm_min_pd(ld(c.a[0] + i), ld(c.a[1] + i)), ld(c.a[2] + i)), ld(c.a[3] + i));
        });
}

// s is the weight of a1: 10 and 2 with s = 0.25 give 8 · 0.25 + 2 = 4. It is not limited to 0..1,
// so s = 1.5 goes past a1 to 14.
void ZOLMA_vecblends(ZOLMAKernelCall* call) {
    run<2>(
        call, [](const Args& c, std::int32_t i) { return (c.a[0][i] - c.a[1][i]) * c.s + c.a[1][i]; },
        [](const Args& c, std::int32_t i) {
            const __m128d b = ld(c.a[1] + i);
            return _mm_add_pd(_mm_mul_pd(_mm_sub_pd(ld(c.a[0] + i), b), scalarOf(c)), b);
        });
}

// a3 holds two gains for the whole call, not one per element. They are reread as the loop runs, so
// the output must not cover them. They need not add up to 1.
void ZOLMA_vecmixg(ZOLMAKernelCall* call) {
    run<3>(
        call, [](const Args& c, std::int32_t i) { return c.a[0][i] * c.a[2][0] + c.a[1][i] * c.a[2][1]; },
        [](const Args& c, std::int32_t i) {
            return _mm_add_pd(_mm_mul_pd(ld(c.a[0] + i), _mm_set1_pd(c.a[2][0])),
                              _mm_mul_pd(ld(c.a[1] + i), _mm_set1_pd(c.a[2][1])));
        });
}

// Here a3 needs a weight for every element: with a1 = 4 and a2 = 2 throughout, weights {0, 0.5, 1}
// give {2, 3, 4}.
void ZOLMA_vecblend(ZOLMAKernelCall* call) {
    run<3>(
        call, [](const Args& c, std::int32_t i) { return (c.a[0][i] - c.a[1][i]) * c.a[2][i] + c.a[1][i]; },
        [](const Args& c, std::int32_t i) {
            const __m128d b = ld(c.a[1] + i);
            return _mm_add_pd(_mm_mul_pd(_mm_sub_pd(ld(c.a[0] + i), b), ld(c.a[2] + i)), b);
        });
}

// s applies after a2 is added back, so it scales the whole blend: 4 and 2 with weight 0.5 and s =
// 2 give 6.
void ZOLMA_vecblendscale(ZOLMAKernelCall* call) {
    run<3>(
        call, [](const Args& c, std::int32_t i) { return ((c.a[0][i] - c.a[1][i]) * c.a[2][i] + c.a[1][i]) * c.s; },
        [](const Args& c, std::int32_t i) {
            const __m128d b = ld(c.a[1] + i);
            return _mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(ld(c.a[0] + i), b), ld(c.a[2] + i)), b), scalarOf(c));
        });
}

// Adds before scaling, so s = 0.5 gives the average, but the sum can overflow to infinity even
// where the scaled result would fit.
void ZOLMA_vecsum2s(ZOLMAKernelCall* call) {
    run<2>(
        call, [](const Args& c, std::int32_t i) { return (c.a[0][i] + c.a[1][i]) * c.s; },
        [](const Args& c, std::int32_t i) {
            return _mm_mul_pd(_mm_add_pd(ld(c.a[0] + i), ld(c.a[1] + i)), scalarOf(c));
        });
}

void ZOLMA_vecsum3s(ZOLMAKernelCall* call) {
    run<3>(
        call, [](const Args& c, std::int32_t i) { return (c.a[0][i] + c.a[1][i] + c.a[2][i]) * c.s; },
        [](const Args& c, std::int32_t i) {
            return _mm_mul_pd(_mm_add_pd(_mm_add_pd(ld(c.a[0] + i), ld(c.a[1] + i)), ld(c.a[2] + i)), scalarOf(c));
        });
}

void ZOLMA_vecscale(ZOLMAKernelCall* call) {
    run<1>(
        call, [](const Args& c, std::int32_t i) { return c.a[0][i] * c.s; },
        [](const Args& c, std::int32_t i) { return _mm_mul_pd(ld(c.a[0] + i), scalarOf(c)); });
}

// Takes no inputs, so the clearance test passes at once and args[1..4] are not read. Scaling by 0
// does not clear the output: an infinity or NaN in it becomes NaN.
void ZOLMA_vecscalei(ZOLMAKernelCall* call) {
    run<0>(
        call, [](const Args& c, std::int32_t i) { return c.out[i] * c.s; },
        [](const Args& c, std::int32_t i) { return _mm_mul_pd(ld(c.out + i), scalarOf(c)); });
}

void ZOLMA_vecmul(ZOLMAKernelCall* call) {
    run<2>(
        call, [](const Args& c, std::int32_t i) { return c.a[0][i] * c.a[1][i]; },
        [](const Args& c, std::int32_t i) { return _mm_mul_pd(ld(c.a[0] + i), ld(c.a[1] + i)); });
}

// Passing the output as a1 squares it, since both factors are read before the store.
void ZOLMA_vecmuli(ZOLMAKernelCall* call) {
    run<1>(
        call, [](const Args& c, std::int32_t i) { return c.out[i] * c.a[0][i]; },
        [](const Args& c, std::int32_t i) { return _mm_mul_pd(ld(c.out + i), ld(c.a[0] + i)); });
}

void ZOLMA_vecmaci(ZOLMAKernelCall* call) {
    run<2>(
        call, [](const Args& c, std::int32_t i) { return c.out[i] + c.a[0][i] * c.a[1][i]; },
        [](const Args& c, std::int32_t i) {
            return _mm_add_pd(ld(c.out + i), _mm_mul_pd(ld(c.a[0] + i), ld(c.a[1] + i)));
        });
}

// Zero divisors are not filtered: 1 / 0 gives infinity and 0 / 0 gives NaN.
void ZOLMA_vecdiv(ZOLMAKernelCall* call) {
    run<2>(
        call, [](const Args& c, std::int32_t i) { return c.a[0][i] / c.a[1][i]; },
        [](const Args& c, std::int32_t i) { return _mm_div_pd(ld(c.a[0] + i), ld(c.a[1] + i)); });
}

void ZOLMA_vecabs(ZOLMAKernelCall* call) {
    run<1>(
        call,
        [](const Args& c, std::int32_t i) {
            std::uint64_t bits;
            std::memcpy(&bits, &c.a[0][i], sizeof bits);
            // Clearing bit 63 also turns −0 into +0, which a test for x < 0 would miss, and
            // matches the mask in the pair lambda.
            bits &= ~(std::uint64_t{1} << 63);
            double v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        },
        [](const Args& c, std::int32_t i) { return _mm_andnot_pd(_mm_set1_pd(-0.0), ld(c.a[0] + i)); });
}

// Negative elements give NaN, but −0 stays −0.
void ZOLMA_vecsqrt(ZOLMAKernelCall* call) {
    run<1>(
        call, [](const Args& c, std::int32_t i) { return std::sqrt(c.a[0][i]); },
        [](const Args& c, std::int32_t i) { return _mm_sqrt_pd(ld(c.a[0] + i)); });
}

// Stores without reading, so it also clears NaN and infinity.
void ZOLMA_veczero(ZOLMAKernelCall* call) {
    run<0>(
        call, [](const Args&, std::int32_t) { return 0.0; },
        [](const Args&, std::int32_t) { return _mm_setzero_pd(); });
}

void ZOLMA_vecfills(ZOLMAKernelCall* call) {
    run<0>(
        call, [](const Args& c, std::int32_t) { return c.s; }, [](const Args& c, std::int32_t) { return scalarOf(c); });
}

// The output may cover a1[0], as the value written there is the one it already holds.
void ZOLMA_vecfill1(ZOLMAKernelCall* call) {
    run<1>(
        call, [](const Args& c, std::int32_t) { return c.a[0][0]; },
        [](const Args& c, std::int32_t) { return _mm_set1_pd(c.a[0][0]); });
}

// min(x, s) gives s for NaN x (the second operand), then max(·, −s).
void ZOLMA_vecclip(ZOLMAKernelCall* call) {
    // s must be 0 or more: with s = 0.5, −2 becomes −0.5, but with s = −1 the limits cross and
    // every element becomes 1.
    run<1>(
        call, [](const Args& c, std::int32_t i) { return maxOf(minOf(c.a[0][i], c.s), -c.s); },
        [](const Args& c, std::int32_t i) {
            return _mm_max_pd(_mm_min_pd(ld(c.a[0] + i), scalarOf(c)), _mm_set1_pd(-c.s));
        });
}
