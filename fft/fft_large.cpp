// Blocked transform of the largest orders: bit-reverse the whole sequence,
// transform cache-sized runs with the block transform (or recursively), then
// combine the runs column tile by column tile in the work buffer.
//
// Byte offsets pass 2^31 at the largest orders: every count and offset here
// is 64-bit; only fftCopyBytes takes 32-bit pieces.
#include "fft_complex.h"

using namespace FFT_NS;

namespace FFT_NS {
namespace {

// Fixed at compile time per level; sizing, initialisation and transform must all use the same
// limits, or the table layout no longer matches its readers.
constexpr fftLargeParams kLarge = fftLargeParamsOfLevel(FFT_LEVEL);
// Eighth-turn constant of the column stages.
constexpr double kColumnC8 = 0.7071067811865476;

// A sequence of 2^m points is split into 2^s runs of 2^(m-s). A tile holds 2^b points, that is 2^s
// rows of 2^(b-s) neighbouring columns.
struct SplitRow {
    int s, b; // split and tile order
};

// Picks the split by level and order. At level 4, m = 22 gives {8, 13}: 256 runs of 2^14 points,
// combined in tiles of 256 rows by 32 columns. Changing a row changes twiddle layout and buffer
// sizes together, since largeSizes, fftInitLargeSpecLevel and largeLevel each call this again.
SplitRow splitRow(int m)
{
    if (kLevel <= 1) {
        if (m <= 15) return {4, 8};
        if (m <= 18) return {4, 10};
        if (m <= 20) return {6, 13};
        return {8, 14};
    }
    if (kLevel == 2) {
        if (m <= 19) return {6, 10};
        if (m == 20) return {7, 11};
        return {8, 13};
    }
    if (kLevel == 3) {
        if (m <= 18) return {6, 10};
        return {8, 13};
    }
    if (m <= 21) return {4, 9};
    return {8, 13};
}

int64_t pow2(int k) { return int64_t(1) << k; }

// Bytes for two square tiles of 2^tileBits by 2^tileBits points at 16 bytes each, the buffers A
// and B of permute.
int64_t permutationTileWork() { return 2 * 16 * pow2(2 * kLarge.tileBits); }
// One 32-bit entry per quarter of a tile's points plus the closing zero, as fftBuildSwapTable
// writes them.
int64_t swapTableBytes() { return r64(4 * (pow2(2 * kLarge.tileBits - 2) + 1)); }

// Follows the recursion of the transform down to the innermost run. Table bytes add up over the
// levels because each keeps its own twiddles, while work is a maximum because the levels use the
// same buffer one after another.
void largeSizes(int m, int64_t* table, int64_t* work)
{
    const SplitRow row = splitRow(m);
    const int r = m - row.s;
    if (r <= kLarge.innermostLimit) {
        *table = 16 * pow2(r) + 64;
        *work = 16 * pow2(r);
    } else {
        largeSizes(r, table, work);
    }
    *table += 16 * pow2(m - 1);
    if (16 * pow2(row.b) > *work)
        *work = 16 * pow2(row.b);
}

// Twiddles of the column stages of one split level, in the order in which
// the stages read them: tile after tile, stage after stage.
void writeLevelTwiddles(double* out, int md, const SplitRow& row, const double* S, int q)
{
    const int s = row.s, r = md - s;
    const int64_t L = pow2(r), w = pow2(row.b - s);
    for (int64_t c0 = 0; c0 < L; c0 += w) {
        int64_t G = 1;
        int done = 0;
        while (done < s) {
            const int rem = s - done;
            // The choice makes every split in use end in a radix-4 stage: 4 is 4·4, 6 is 4·4·4, 7
            // is 8·4·4 and 8 is 8·8·4. columnStages makes the same choice, and the two must stay
            // in step.
            const int R = (rem == 2 || rem == 4 || rem == 6) ? 4 : 8;
            const bool last = rem == 2;
            const int64_t d = L * G * R;
            // The last stage stores half of its rows with two powers, because lastColumnRadix4
            // derives the rest. For s = 4 that gives 3L + 4L = 7L complex values, within the 8L =
            // 2^(md-1) reserved.
            const int64_t rowsOf = last ? G / 2 : G;
            const int powers = last ? 2 : R - 1;
            for (int64_t k = 0; k < rowsOf; ++k)
                for (int64_t cg = c0; cg < c0 + w; cg += VW)
                    for (int p = 1; p <= powers; ++p) {
                        // A record holds VW first parts followed by VW second parts, so a stage
                        // can load each with one vector load.
                        for (int l = 0; l < VW; ++l)
                            sineLookup(S, q, d, p * (cg + l + k * L), out + l, out + VW + l);
                        out += 2 * VW;
                    }
            G *= R;
            done += R == 4 ? 2 : 3;
        }
    }
}

// Multiplies by g + ih, or by its conjugate for the inverse, so one twiddle table serves both
// directions. The old values are copied first because re and im are overwritten.
template <bool INV>
inline void cmulv(vd& re, vd& im, vd g, vd h)
{
    const vd r = re, i = im;
    if (!INV) {
        re = vsub(vmul(r, g), vmul(i, h));
        im = vadd(vmul(i, g), vmul(r, h));
    } else {
        re = vadd(vmul(r, g), vmul(i, h));
        im = vsub(vmul(i, g), vmul(r, h));
    }
}

// Last column stage (radix 4, one group of four super-rows of g points).
// Records cover the first half with t1 and t2; the second half derives its
// twiddles from them, and t3 = t1*t2 is never stored.
template <bool INV>
void lastColumnRadix4(double* tile, int64_t g, const double* tw)
{
    const vd c = vset1(kColumnC8), zero = vset1(0.0);
    for (int half = 0; half < 2; ++half) {
        for (int64_t u = 0; u < g / 2; u += VW) {
            const double* t = tw + (u / VW) * 4 * VW;
            vd t1r = vload(t), t1i = vload(t + VW), t2r = vload(t + 2 * VW), t2i = vload(t + 3 * VW);
            // Going g/2 points further turns t1 by an eighth of a circle and t2 by a quarter. From
            // t1 = t2 = 1 this gives t1 = (c, -c) and t2 = (0, -1).
            if (half) {
                const vd a = vmul(vadd(t1r, t1i), c), b = vmul(vsub(t1i, t1r), c);
                t1r = a;
                t1i = b;
                const vd nr = t2i, ni = vsub(zero, t2r);
                t2r = nr;
                t2i = ni;
            }
            const int64_t pos = half * (g / 2) + u;
            double* p[4];
            vd yr[4], yi[4];
            for (int k = 0; k < 4; ++k) {
                p[k] = tile + 2 * (k * g + pos);
                yr[k] = vload(p[k]);
                yi[k] = vload(p[k] + VW);
            }
            // The super-rows arrive in bit-reversed order, so y1 pairs with t2 and y2 with t1.
            // Multiplying y3 by t2 first, and then the sum and difference by t1, supplies the
            // factor t1*t2 without a third twiddle.
            vd ar = yr[3], ai = yi[3];
            cmulv<INV>(ar, ai, t2r, t2i);
            vd pr = vadd(yr[2], ar), pi = vadd(yi[2], ai); // y2 + t2*y3
            vd mr = vsub(yr[2], ar), mi = vsub(yi[2], ai); // y2 - t2*y3
            cmulv<INV>(pr, pi, t1r, t1i);                  // z1 + z3
            cmulv<INV>(mr, mi, t1r, t1i);                  // z1 - z3
            vd zr = yr[1], zi = yi[1];
            cmulv<INV>(zr, zi, t2r, t2i); // z2
            const vd sr = vadd(yr[0], zr), si = vadd(yi[0], zi);
            const vd dr = vsub(yr[0], zr), di = vsub(yi[0], zi);
            vstore(p[0], vadd(sr, pr));
            vstore(p[0] + VW, vadd(si, pi));
            vstore(p[2], vsub(sr, pr));
            vstore(p[2] + VW, vsub(si, pi));
            if (!INV) { // out1 = d - i*m, out3 = d + i*m
                vstore(p[1], vadd(dr, mi));
                vstore(p[1] + VW, vsub(di, mr));
                vstore(p[3], vsub(dr, mi));
                vstore(p[3] + VW, vadd(di, mr));
            } else {
                vstore(p[1], vsub(dr, mi));
                vstore(p[1] + VW, vadd(di, mr));
                vstore(p[3], vadd(dr, mi));
                vstore(p[3] + VW, vsub(di, mr));
            }
        }
    }
}

// The column stages of one tile of 2^s rows by w points; tw runs on.
template <bool INV>
void columnStages(double* tile, int s, int64_t w, const double*& tw)
{
    // The product f*g stays at 2^s * w: each stage divides the number of groups by its radix and
    // multiplies the group length by it.
    int64_t f = pow2(s), g = w;
    int done = 0;
    while (done < s) {
        const int rem = s - done;
        if (rem == 2 || rem == 4 || rem == 6) {
            f /= 4;
            // This happens exactly when two bits remain, so the shortened records are read by the
            // stage they were written for.
            if (f == 1) {
                lastColumnRadix4<INV>(tile, g, tw);
                // Half of g points with two complex twiddles each make 2g doubles; a full radix-4
                // stage uses three for all g points, hence 6g.
                tw += 2 * g;
            } else {
                runStage<INV, 4>(tile, f * 4 * g, g, tw, nullptr, Out::InPlace, kColumnC8);
                tw += 2 * 3 * g;
            }
            g *= 4;
            done += 2;
        } else {
            f /= 8;
            runStage<INV, 8>(tile, f * 8 * g, g, tw, nullptr, Out::InPlace, kColumnC8);
            tw += 2 * 7 * g;
            g *= 8;
            done += 3;
        }
    }
}

// Transforms data already in bit-reversed order: first the 2^s runs, by recursion or by the block
// transform, then the column stages that join them. All depths use the same work buffer, which is
// free again whenever a run returns.
template <bool INV>
void largeLevel(const fftSpec* spec, double* data, int md, int depth, byte* work)
{
    const SplitRow row = splitRow(md);
    const int s = row.s, r = md - s;
    const int64_t L = pow2(r), w = pow2(row.b - s), runs = pow2(s);
    const bool scale = INV ? spec->scaleInv : spec->scaleFwd;
    double* wk = reinterpret_cast<double*>(work);
    for (int64_t p = 0; p < runs; ++p) {
        double* run = data + 2 * p * L;
        if (r > kLarge.innermostLimit) {
            largeLevel<INV>(spec, run, r, depth + 1, work);
        } else {
            blockTransform<INV>(run, L, spec->twiddles, wk);
            // Scaling takes place in the innermost runs alone, so each point is scaled once
            // however deep the recursion goes. The transform is linear, so scaling before the
            // column stages gives the same result up to rounding.
            if (scale)
                FFT_FN(fftScale)(run, int(2 * L), spec->factor);
        }
    }
    // Each call restarts at the head of its depth's table, since sibling runs of equal length
    // share it. Within the call tw advances from tile to tile, so tiles must be visited in the
    // order of writeLevelTwiddles.
    const double* tw = spec->levelTwiddles[depth < 2 ? depth : 2];
    for (int64_t c0 = 0; c0 < L; c0 += w) {
        FFT_FN(fftGatherStrided)(data + 2 * c0, wk, L, runs, w);
        columnStages<INV>(wk, s, w, tw);
        // Only the outermost level converts to interleaved points. Deeper levels keep the split
        // vector format, because the next level out loads it directly.
        FFT_FN(fftInterleaveStrided)(data + 2 * c0, wk, L, runs, w, depth == 0 ? 1 : 0);
    }
}

// Each piece fits the int length of fftCopyBytes: at m = 28 the 2^32 bytes take 32 pieces of 128
// MiB at the higher levels.
void copyInChunks(const double* src, double* dst, int64_t bytes)
{
    const int64_t chunk = kLevel <= 1 ? 8388608 : kLevel == 2 ? 67108864 : 134217728;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    unsigned char* d = reinterpret_cast<unsigned char*>(dst);
    for (int64_t done = 0; done < bytes; done += chunk)
        FFT_FN(fftCopyBytes)(s + done, d + done, int(bytes - done < chunk ? bytes - done : chunk));
}

// dst[rev_m(i)] = src[i].
void permute(const double* src, double* dst, int m, const int32_t* table, byte* work)
{
    const int64_t n = pow2(m);
    if (m < kLarge.blockedPermutation) {
        if (src == dst) {
            FFT_FN(fftBitRevInPlace)(dst, n, table);
        } else if (kLevel <= 1 && m > 16) {
            copyInChunks(src, dst, 16 * n);
            FFT_FN(fftBitRevInPlace)(dst, n, table);
        } else {
            FFT_FN(fftBitRevCopy)(src, dst, n, table);
        }
        return;
    }
    const int t = kLarge.tileBits;
    // An index is read as t high bits, m - 2t middle bits and t low bits. For a fixed middle part
    // j, the high and low bits form a T by T tile starting at point T*j, with rows stride points
    // apart.
    const int64_t T = pow2(t), count = pow2(m - 2 * t), stride = pow2(m - t);
    const int32_t* X = table;
    const int32_t* Y = table + count;
    double* A = reinterpret_cast<double*>(work);
    double* B = A + 2 * T * T;
    if (src != dst) {
        const int gatherUpTo = kLevel <= 1 ? 0 : kLevel == 2 ? 21 : 22;
        if (m <= gatherUpTo) {
            for (int64_t j = 0; j < count; ++j) {
                // Bit reversal is its own inverse, so reading the tile at the reversed middle part
                // and writing it to tile j satisfies the same rule as scattering from src.
                FFT_FN(fftGatherStrided)(src + 2 * int64_t(X[j]), A, stride, T, T);
                FFT_FN(fftSwapPairs)(A, T * T, Y);
                FFT_FN(fftInterleaveStrided)(dst + 2 * T * j, A, stride, T, T, 0);
            }
            return;
        }
        // With the data now in dst, the out-of-place case continues as the in-place one below.
        copyInChunks(src, dst, 16 * n);
    }
    for (int64_t j = 0; j < count; ++j) {
        const int64_t x = X[j];
        // Each pair of tiles is exchanged once, from its lower member. With count = 8, j = 1 swaps
        // with tile 4, j = 4 is skipped, and j = 2 is its own partner. Both tiles are gathered
        // before either is written back, which is why two buffers are needed.
        if (x > T * j) {
            FFT_FN(fftGatherStrided)(dst + 2 * T * j, A, stride, T, T);
            FFT_FN(fftGatherStrided)(dst + 2 * x, B, stride, T, T);
            FFT_FN(fftSwapPairs)(A, T * T, Y);
            FFT_FN(fftSwapPairs)(B, T * T, Y);
            FFT_FN(fftInterleaveStrided)(dst + 2 * x, A, stride, T, T, 0);
            FFT_FN(fftInterleaveStrided)(dst + 2 * T * j, B, stride, T, T, 0);
        } else if (x == T * j) {
            FFT_FN(fftGatherStrided)(dst + 2 * x, A, stride, T, T);
            FFT_FN(fftSwapPairs)(A, T * T, Y);
            FFT_FN(fftInterleaveStrided)(dst + 2 * x, A, stride, T, T, 0);
        }
    }
}

// The order is fixed: largeLevel expects bit-reversed input in dst. src may equal dst, and the
// permutation and the stages use work in turn.
template <bool INV>
void largeTransform(const fftSpec* spec, const double* src, double* dst, int m, byte* work)
{
    permute(src, dst, m, spec->bitRevTable, work);
    largeLevel<INV>(spec, dst, m, 0, work);
}

inline int rev2(int x) { return ((x & 1) << 1) | (x >> 1); }

} // namespace
} // namespace FFT_NS

extern "C" {

void FFT_FN(fftLargeSpecSizeLevel)(int m, int* tableBytes, int* initBytes, int* workBytes)
{
    int64_t table = 0, work = 0;
    largeSizes(m, &table, &work);
    *tableBytes = int(table);
    *initBytes = 0;
    *workBytes = int(work);
}

// Adds the permutation tables to the twiddles, and the two permutation tiles to the work maximum.
// The branch on blockedPermutation must match fftInitLargeSpec, which fills the table.
void FFT_FN(fftLargeSpecSize)(int m, int* tableBytes, int* initBytes, int* workBytes)
{
    int64_t table = 0, work = 0;
    largeSizes(m, &table, &work);
    if (m < kLarge.blockedPermutation) {
        table += pow2(m) + 64;
    } else {
        table += 4 * pow2(m - 2 * kLarge.tileBits) + swapTableBytes();
        if (permutationTileWork() > work)
            work = permutationTileWork();
    }
    *tableBytes = int(table);
    *initBytes = 0;
    *workBytes = int(work);
}

// Lists the index pairs and fixed points of a (k-2)-bit reversal, multiplied by 4, for
// fftSwapPairs. Pairs grow from the front, and fixed points from the back. For k = 4 the result is
// 4, 8, 0, 12, 0. For k below 2 nothing is written.
int32_t* FFT_FN(fftBuildSwapTable)(int k, int32_t* dst)
{
    if (k < 2)
        return dst;
    const int64_t n = pow2(k - 2);
    int64_t front = 0, back = n - 1, c = 0;
    for (int64_t i = 1; i < n; ++i) {
        // Adds one to a bit-reversed counter: leading ones are cleared from the top and the next
        // bit is set. With n = 8, c = 4 becomes 2, the reversal of 2.
        int64_t h = n / 2;
        while (h <= c) {
            c -= h;
            h /= 2;
        }
        c += h;
        if (i < c) {
            dst[front] = int32_t(4 * i);
            dst[front + 1] = int32_t(4 * c);
            front += 2;
        } else if (i == c) {
            dst[back--] = int32_t(4 * i);
        }
    }
    // This zero does two jobs: it ends the pairs and is itself the entry for fixed point 0. The
    // zero at dst[n] ends the fixed points.
    dst[front] = 0;
    dst[n] = 0;
    return alignUp64(dst + n + 1);
}

int32_t* FFT_FN(fftBuildBlockBitRevTables)(int m, int t, int32_t* dst)
{
    const int64_t count = pow2(m - 2 * t);
    dst[0] = 0;
    int64_t c = 0;
    for (int64_t j = 1; j < count; ++j) {
        int64_t h = count / 2;
        while (h <= c) {
            c -= h;
            h /= 2;
        }
        c += h;
        // The reversed middle part is stored as a point offset, already shifted by the t low bits,
        // so permute can use it without scaling by T.
        dst[j] = int32_t(c << t);
    }
    return FFT_FN(fftBuildSwapTable)(2 * t, dst + count);
}

// Writes the innermost twiddles first, then each level's table behind them on the way back out,
// and returns the first byte after the last one. The caller must provide the table bytes computed
// by largeSizes.
byte* FFT_FN(fftInitLargeSpecLevel)(fftSpec* spec, int md, const double* sines, int sineOrder, int depth, byte* dst)
{
    const SplitRow row = splitRow(md);
    const int r = md - row.s;
    byte* T;
    if (r <= kLarge.innermostLimit) {
        spec->twiddles = reinterpret_cast<double*>(dst);
        T = reinterpret_cast<byte*>(FFT_FN(fftInitTwiddles)(r, sines, sineOrder, spec->twiddles));
        // The innermost call sets workBytes afresh; the outer levels then only raise it to their
        // tile size.
        spec->workBytes = int(16 * pow2(r));
    } else {
        T = FFT_FN(fftInitLargeSpecLevel)(spec, r, sines, sineOrder, depth + 1, dst);
    }
    const int slot = depth < 2 ? depth : 2; // orders up to 30 need at most three levels
    spec->levelTwiddles[slot] = reinterpret_cast<double*>(T);
    writeLevelTwiddles(spec->levelTwiddles[slot], md, row, sines, sineOrder);
    if (16 * pow2(row.b) > spec->workBytes)
        spec->workBytes = int(16 * pow2(row.b));
    // Skips the full reserved size rather than the slightly smaller amount written, in step with
    // largeSizes.
    return T + 16 * pow2(md - 1);
}

byte* FFT_FN(fftInitLargeSpec)(fftSpec* spec, int m, const double* sines, int sineOrder, byte* dst)
{
    int32_t* table = reinterpret_cast<int32_t*>(dst);
    byte* P;
    if (m < kLarge.blockedPermutation)
        P = reinterpret_cast<byte*>(FFT_FN(fftBuildBitRevTable)(m, table));
    else
        P = reinterpret_cast<byte*>(FFT_FN(fftBuildBlockBitRevTables)(m, kLarge.tileBits, table));
    byte* E = FFT_FN(fftInitLargeSpecLevel)(spec, m, sines, sineOrder, 0, P);
    // Must come after the level initialisation, which would otherwise overwrite the larger size.
    if (m >= kLarge.blockedPermutation && permutationTileWork() > spec->workBytes)
        spec->workBytes = int(permutationTileWork());
    return E;
}

// Packs rows that lie stride points apart into one contiguous tile. Sizes count complex points,
// hence the factor 2, and width must be a multiple of VW because whole vector pairs are moved.
void FFT_FN(fftGatherStrided)(const double* src, double* dst, int64_t stride, int64_t rows, int64_t width)
{
    for (int64_t row = 0; row < rows; ++row) {
        const double* s = src + 2 * row * stride;
        double* d = dst + 2 * row * width;
        for (int64_t i = 0; i < 2 * width; i += 2 * VW) {
            vstoreu(d + i, vloadu(s + i));
            vstoreu(d + i + VW, vloadu(s + i + VW));
        }
    }
}

// Writes a packed tile back to its strided rows, the reverse of fftGatherStrided. With
// toInterleaved set, each pair of split vectors is also turned into interleaved complex points.
void FFT_FN(fftInterleaveStrided)(double* dst, const double* src, int64_t stride, int64_t rows, int64_t width,
                                  int toInterleaved)
{
    for (int64_t row = 0; row < rows; ++row) {
        const double* s = src + 2 * row * width;
        double* d = dst + 2 * row * stride;
        if (toInterleaved) {
            for (int64_t i = 0; i < 2 * width; i += 2 * VW)
                storeInterleaved(d + i, vloadu(s + i), vloadu(s + i + VW));
        } else {
            for (int64_t i = 0; i < 2 * width; i += 2 * VW) {
                vstoreu(d + i, vloadu(s + i));
                vstoreu(d + i + VW, vloadu(s + i + VW));
            }
        }
    }
}

// The m-bit reversal in groups of 4 x 4 points: point a*Q + 4j + c goes to
// rev2(c)*Q + partner + rev2(a), with the partner base from the table.
void FFT_FN(fftBitRevInPlace)(double* data, int64_t n, const int32_t* table)
{
    const int64_t Q = n / 4;
    for (int64_t j = n / 16 - 1; j >= 0; --j) {
        const int64_t pj = table[j] / 2;
        // A pair of groups is handled at its lower index, so the higher one is skipped here. For n
        // = 64, j = 1 has partner base 8, and point 22 (010110) goes to 26 (011010).
        if (pj < 4 * j)
            continue;
        c2 a[16], b[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                a[4 * r + c] = cload(data + 2 * (r * Q + 4 * j + c));
                b[4 * r + c] = cload(data + 2 * (r * Q + pj + c));
            }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                cstore(data + 2 * (rev2(c) * Q + pj + rev2(r)), a[4 * r + c]);
                // If a group is its own partner, both arrays hold the same points and the first
                // store has already placed them.
                if (pj != 4 * j)
                    cstore(data + 2 * (rev2(c) * Q + 4 * j + rev2(r)), b[4 * r + c]);
            }
    }
}

// Uses the same mapping as the in-place version, but every group is written directly. src and dst
// must not overlap, since nothing is buffered beyond one point.
void FFT_FN(fftBitRevCopy)(const double* src, double* dst, int64_t n, const int32_t* table)
{
    const int64_t Q = n / 4;
    for (int64_t j = 0; j < n / 16; ++j) {
        const int64_t pj = table[j] / 2;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                cstore(dst + 2 * (rev2(c) * Q + pj + rev2(r)), cload(src + 2 * (r * Q + 4 * j + c)));
    }
}

void FFT_FN(fftSwapPairs)(double* tile, int64_t count, const int32_t* swapTable)
{
    // One or two points are already in bit-reversed order.
    if (count < 4)
        return;
    const int64_t H = count / 2;
    auto at = [tile](int64_t p) { return tile + 2 * p; };
    int64_t idx = 0;
    for (; swapTable[idx] != 0; idx += 2) {
        const int64_t i = swapTable[idx] / 4, c = swapTable[idx + 1] / 4;
        // All eight points are loaded before the first store, as the stores overwrite them. Top
        // and bottom index bits trade places while i and c exchange the middle ones.
        const c2 o2i = cload(at(2 * i)), o2i1 = cload(at(2 * i + 1)), oH2i = cload(at(H + 2 * i)),
                 oH2i1 = cload(at(H + 2 * i + 1));
        const c2 o2c = cload(at(2 * c)), o2c1 = cload(at(2 * c + 1)), oH2c = cload(at(H + 2 * c)),
                 oH2c1 = cload(at(H + 2 * c + 1));
        cstore(at(2 * i), o2c);
        cstore(at(2 * i + 1), oH2c);
        cstore(at(2 * c), o2i);
        cstore(at(2 * c + 1), oH2i);
        cstore(at(H + 2 * i), o2c1);
        cstore(at(H + 2 * i + 1), oH2c1);
        cstore(at(H + 2 * c), o2i1);
        cstore(at(H + 2 * c + 1), oH2i1);
    }
    // The test comes last because the first fixed point is entry 0, which looks like the
    // terminator. With 16 points and the table 4, 8, 0, 12, 0, this loop swaps points 1 and 8,
    // then 7 and 14.
    do {
        const int64_t i = swapTable[idx] / 4;
        const c2 x = cload(at(2 * i + 1)), y = cload(at(H + 2 * i));
        cstore(at(2 * i + 1), y);
        cstore(at(H + 2 * i), x);
        ++idx;
    } while (swapTable[idx] != 0);
}

void FFT_FN(fftComplexFwdBlock)(double* data, int64_t n, const double* twiddles, byte* work)
{
    blockTransform<false>(data, n, twiddles, reinterpret_cast<double*>(work));
}

void FFT_FN(fftComplexInvBlock)(double* data, int64_t n, const double* twiddles, byte* work)
{
    blockTransform<true>(data, n, twiddles, reinterpret_cast<double*>(work));
}

void FFT_FN(fftComplexFwdLarge)(const fftSpec* spec, const double* src, double* dst, int m, byte* work)
{
    largeTransform<false>(spec, src, dst, m, work);
}

void FFT_FN(fftComplexInvLarge)(const fftSpec* spec, const double* src, double* dst, int m, byte* work)
{
    largeTransform<true>(spec, src, dst, m, work);
}

} // extern "C"
