// Checked zero fill, copy and scale with their kernels. Counts inside the
// kernels are 64-bit, so byte counts derived from element counts cannot wrap.
#include "fft_level.h"

#include <cstring>

using namespace FFT_NS;

namespace FFT_NS {
namespace {

// Data need not be 8-byte aligned: scalar accesses go through memcpy.
inline void mulAt(double* p, double f)
{
    double v;
    std::memcpy(&v, p, 8);
    v *= f;
    std::memcpy(p, &v, 8);
}

// A fixed-size memcpy puts no alignment demand on p, so these stores work at odd addresses, which
// the tail code below produces.
inline void put8(unsigned char* p) { const uint64_t z = 0; std::memcpy(p, &z, 8); }
inline void put4(unsigned char* p) { const uint32_t z = 0; std::memcpy(p, &z, 4); }
inline void put2(unsigned char* p) { const uint16_t z = 0; std::memcpy(p, &z, 2); }

#if FFT_LEVEL < 4
// Fewer than 16 bytes, with overlapping stores.
inline void zeroSmall(unsigned char* p, int64_t n)
{
    // For 8 to 15 bytes two words cover the range: with n = 11 they write bytes 0-7 and 3-10. A
    // length of exactly 8 skips the second store because it would repeat the first.
    if (n >= 8) {
        put8(p);
        if (n != 8)
            put8(p + n - 8);
    } else if (n >= 4) {
        put4(p);
        if (n != 4)
            put4(p + n - 4);
    } else {
        // Zero or negative n passes all three tests without a store, so callers may hand over an
        // empty tail.
        if (n > 0) p[0] = 0;
        if (n > 1) p[1] = 0;
        if (n > 2) p[2] = 0;
    }
}

// Fewer than 64 bytes from a copy, last bytes first.
inline void copySmall(const unsigned char* s, unsigned char* d, int64_t n)
{
    if (n < 8) {
        for (int64_t i = n - 1; i >= 0; --i)
            d[i] = s[i];
        return;
    }
    // The last word is stored unaligned first, so the loop below can start at a lower, aligned
    // offset without leaving a gap at the end.
    uint64_t v;
    std::memcpy(&v, s + n - 8, 8);
    std::memcpy(d + n - 8, &v, 8);
    // Downwards on 8-byte boundaries of d, then the first word; the stores
    // overlap instead of falling back to bytes.
    int64_t i = int64_t((addrOf(d) + uintptr_t(n - 8)) & ~uintptr_t(7)) - int64_t(addrOf(d));
    // With d % 8 = 4 and n = 20, i starts at 12 and the loop stores at offsets 12 and 4; the word
    // at offset 0 then closes the gap. For n = 8 at an unaligned d, i is negative and the loop is
    // skipped.
    for (; i > 0; i -= 8) {
        std::memcpy(&v, s + i, 8);
        std::memcpy(d + i, &v, 8);
    }
    std::memcpy(&v, s, 8);
    std::memcpy(d, &v, 8);
}

// Streams 16-byte units with non-temporal stores, reading each source piece
// ahead one line in `touchStride` bytes first.
void copyStreamed(const unsigned char* s, unsigned char* d, int64_t n, int64_t touchStride)
{
    // The volatile sink keeps the compiler from dropping the read-ahead loops, whose values are
    // otherwise unused.
    volatile unsigned char sink = 0;
    while (n >= 16) {
        // Pieces are 256 KiB, and the last one is rounded down to a multiple of 16, so fewer than
        // 16 bytes remain for copySmall. Rounding also keeps d on the 16-byte boundary the
        // streaming store demands; the caller must align d first.
        const int64_t piece = n >= 262144 ? 262144 : (n & ~int64_t(15));
        if (piece == 262144) {
            for (int64_t i = 0; i < piece; i += touchStride)
                sink = s[i];
        } else {
            // A short last piece is touched from its final byte downwards, so that no read falls
            // beyond the piece.
            for (int64_t i = piece - 1; i >= 0; i -= touchStride)
                sink = s[i];
        }
        for (int64_t i = 0; i < piece; i += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        s += piece;
        d += piece;
        n -= piece;
    }
    (void)sink;
    // Non-temporal stores are weakly ordered; the fence makes them visible ahead of the ordinary
    // stores that follow.
    _mm_sfence();
    copySmall(s, d, n);
    // Relaxed order is enough for a plain event count; nothing is published through it.
    __atomic_add_fetch(&fftStreamCounters.copyStreamed, 1, __ATOMIC_RELAXED);
}
#endif

} // namespace
} // namespace FFT_NS

extern "C" {

#if FFT_LEVEL < 4

// Zeroes n bytes at any alignment and returns the original pointer. The head is brought to a
// 16-byte boundary, the body uses aligned or streaming stores, and zeroSmall finishes the last 0
// to 15 bytes.
void* FFT_FN(fftZeroBytesKernel)(void* dstv, int64_t n)
{
    unsigned char* p = static_cast<unsigned char*>(dstv);
    if (n < 16) {
        zeroSmall(p, n);
        return dstv;
    }
    // The distance to the next boundary is written by its binary digits, smallest first, so that
    // each store starts on a multiple of its own size. With mis = 5, a = 11 = 1 + 2 + 8, and p
    // moves through offsets 6, 8 and 16. The head fits because n is at least 16 and a at most 15.
    if (const int64_t mis = int64_t(addrOf(p) % 16)) {
        const int64_t a = 16 - mis;
        if (a & 1) { p[0] = 0; p += 1; }
        if (a & 2) { put2(p); p += 2; }
        if (a & 4) { put4(p); p += 4; }
        if (a & 8) { put8(p); p += 8; }
        n -= a;
        if (n == 0)
            return dstv;
    }
    const __m128i z = _mm_setzero_si128();
    if (n >= 64 && n > 524288) {
        const int64_t cache = fftLeaf2CacheBytes(false);
        // Streaming bypasses the cache, so it is kept for fills at least as large as the reported
        // cache. A size of zero or less falls through to ordinary stores.
        if (cache > 0 && n >= cache) {
            for (; n >= 16; n -= 16, p += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(p), z);
            // The fence orders the weakly ordered stores before the tail and before the return to
            // the caller.
            _mm_sfence();
            zeroSmall(p, n);
            __atomic_add_fetch(&fftStreamCounters.zeroStreamed, 1, __ATOMIC_RELAXED);
            return dstv;
        }
    }
    for (; n >= 64; n -= 64, p += 64) {
        _mm_store_si128(reinterpret_cast<__m128i*>(p), z);
        _mm_store_si128(reinterpret_cast<__m128i*>(p + 16), z);
        _mm_store_si128(reinterpret_cast<__m128i*>(p + 32), z);
        _mm_store_si128(reinterpret_cast<__m128i*>(p + 48), z);
    }
    for (; n >= 16; n -= 16, p += 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(p), z);
    zeroSmall(p, n);
    return dstv;
}

// Copies n bytes and returns the original destination. Alignment is arranged for the destination
// alone; the source is read with unaligned loads unless it happens to be aligned as well.
void* FFT_FN(fftCopyKernel)(const void* srcv, void* dstv, int64_t n)
{
    const unsigned char* s = static_cast<const unsigned char*>(srcv);
    unsigned char* d = static_cast<unsigned char*>(dstv);
    if (n < 64) {
        copySmall(s, d, n);
        return dstv;
    }
    // Sixteen bytes are stored unaligned, but the pointers advance just to the boundary. With mis
    // = 12 they move by 4, and the next store rewrites the other 12 bytes with the same data.
    if (const int64_t mis = int64_t(addrOf(d) % 16)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        const int64_t adv = 16 - mis;
        s += adv;
        d += adv;
        n -= adv;
        // The head step can drop n below the 64 bytes checked above, for example from 64 to 60.
        if (n < 64) {
            copySmall(s, d, n);
            return dstv;
        }
    }
    // Level 1 streams from 512 KiB on (against its core's share of the
    // cache), levels 2 and 3 from 1 MiB.
    const int64_t floor = kLevel <= 1 ? 524288 : 1048576;
    if (n >= floor) {
        const int64_t cache = fftLeaf2CacheBytes(kLevel <= 1);
        // A copy touches 2n bytes, so at half the cache size source and destination together
        // already fill it.
        if (cache > 0 && n >= cache / 2) {
            copyStreamed(s, d, n, kLevel <= 1 ? 128 : 64);
            return dstv;
        }
    }
    // The loop steps by 64, so one test of s decides for the whole loop whether aligned loads are
    // allowed.
    if (addrOf(s) % 16 == 0) {
        for (; n >= 64; n -= 64, s += 64, d += 64)
            for (int i = 0; i < 64; i += 16)
                _mm_store_si128(reinterpret_cast<__m128i*>(d + i),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(s + i)));
    } else {
        for (; n >= 64; n -= 64, s += 64, d += 64)
            for (int i = 0; i < 64; i += 16)
                _mm_store_si128(reinterpret_cast<__m128i*>(d + i),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    }
    for (; n >= 16; n -= 16, s += 16, d += 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    copySmall(s, d, n);
    return dstv;
}

// Multiplies n doubles in place and returns data. Here n counts elements, not bytes as in the
// other kernels.
double* FFT_FN(fftScaleKernel)(double* data, int64_t n, double factor)
{
    if (n < 5) {
        for (int64_t i = 0; i < n; ++i)
            mulAt(data + i, factor);
        return data;
    }
    const __m128d f = _mm_set1_pd(factor);
    double* p = data;
    int64_t left = n;
    // Whole-element steps reach a 16-byte boundary only if data is 8-byte aligned; otherwise the
    // unaligned branch is used throughout.
    const bool aligned8 = addrOf(p) % 8 == 0;
    // An 8-byte aligned address off the 16-byte boundary is exactly one double short of it, so a
    // single scalar step suffices.
    if (aligned8 && addrOf(p) % 16 != 0) {
        mulAt(p++, factor);
        --left;
    }
    // The vector loop takes groups of four: with left = 10 it handles 8, and the scalar loop at
    // the end takes 2.
    const int64_t grouped = left & ~int64_t(3);
    // The limit of 131072 doubles is 1 MiB. On the last group the prefetch address lies past the
    // data, which does not fault.
    const bool prefetch = grouped > 131072;
    for (int64_t i = 0; i < grouped; i += 4, p += 4) {
        if (prefetch)
            _mm_prefetch(reinterpret_cast<const char*>(p + 4), _MM_HINT_NTA);
        if (aligned8) {
            _mm_store_pd(p, _mm_mul_pd(_mm_load_pd(p), f));
            _mm_store_pd(p + 2, _mm_mul_pd(_mm_load_pd(p + 2), f));
        } else {
            _mm_storeu_pd(p, _mm_mul_pd(_mm_loadu_pd(p), f));
            _mm_storeu_pd(p + 2, _mm_mul_pd(_mm_loadu_pd(p + 2), f));
        }
    }
    for (int64_t i = grouped; i < left; ++i)
        mulAt(p++, factor);
    return data;
}

// Gives the entry points below one name for the fill, whichever level is compiled.
static void* zeroKernel(void* dst, int64_t n) { return FFT_FN(fftZeroBytesKernel)(dst, n); }

#else // level 4

// Zeroes n bytes with ordinary stores, without streaming. Three ranges are handled: below 256 by
// size digits, from 32768 on downwards in 64-byte blocks, and between them upwards in 256-byte
// blocks.
void* fftZeroBytesBlockAvx(void* dstv, int64_t n)
{
    unsigned char* p = static_cast<unsigned char*>(dstv);
    const __m256d z = _mm256_setzero_pd();
    // Writes m bytes by the binary digits of m, so 200 becomes 128 + 64 + 8. Bits above 128 are
    // ignored, hence m must be below 256.
    auto bySize = [&z](unsigned char* q, int64_t m) {
        if (m & 128) { for (int i = 0; i < 128; i += 32) _mm256_storeu_pd(reinterpret_cast<double*>(q + i), z); q += 128; }
        if (m & 64) { _mm256_storeu_pd(reinterpret_cast<double*>(q), z); _mm256_storeu_pd(reinterpret_cast<double*>(q + 32), z); q += 64; }
        if (m & 32) { _mm256_storeu_pd(reinterpret_cast<double*>(q), z); q += 32; }
        if (m & 16) { _mm_storeu_pd(reinterpret_cast<double*>(q), _mm_setzero_pd()); q += 16; }
        if (m & 8) { put8(q); q += 8; }
        if (m & 4) { put4(q); q += 4; }
        if (m & 2) { put2(q); q += 2; }
        if (m & 1) { q[0] = 0; }
    };
    if (n < 256) {
        bySize(p, n);
        return dstv;
    }
    if (const int64_t mis = int64_t(addrOf(p) % 32)) {
        _mm256_storeu_pd(reinterpret_cast<double*>(p), z);
        p += 32 - mis;
        n -= 32 - mis;
    }
    if (n >= 32768) {
        // The last 64 bytes are written unaligned so that n can drop to a multiple of 64. For n =
        // 32800 this covers 32736 to 32799 and leaves 32768 for the aligned loop.
        if (n % 64) {
            _mm256_storeu_pd(reinterpret_cast<double*>(p + n - 64), z);
            _mm256_storeu_pd(reinterpret_cast<double*>(p + n - 32), z);
            n -= n % 64;
        }
        const __m128d z2 = _mm_setzero_pd();
        for (int64_t i = n - 64; i >= 0; i -= 64)
            for (int j = 0; j < 64; j += 16)
                _mm_store_pd(reinterpret_cast<double*>(p + i + j), z2);
        return dstv;
    }
    for (; n >= 256; n -= 256, p += 256)
        for (int i = 0; i < 256; i += 32)
            _mm256_store_pd(reinterpret_cast<double*>(p + i), z);
    bySize(p, n);
    return dstv;
}

// Streams fills that exceed both 2 MiB and the reported cache size; if the size query fails or
// yields nothing positive, the block version does the work.
void* fftZeroBytesKernelAvx(void* dstv, int64_t n)
{
    int cache = 0;
    if (n > 2097152 && fftGetCacheSize(&cache) == fftOk && cache > 0 && n > cache) {
        unsigned char* p = static_cast<unsigned char*>(dstv);
        const __m256d z = _mm256_setzero_pd();
        // Two unaligned stores cover the first 64 bytes, then p moves to the next 64-byte
        // boundary. Some bytes are zeroed twice, which is harmless to the result.
        if (const int64_t mis = int64_t(addrOf(p) % 64)) {
            for (int i = 0; i < 64; i += 32)
                _mm256_storeu_pd(reinterpret_cast<double*>(p + i), z);
            p += 64 - mis;
            n -= 64 - mis;
        }
        for (; n >= 64; n -= 64, p += 64) {
            _mm256_stream_pd(reinterpret_cast<double*>(p), z);
            _mm256_stream_pd(reinterpret_cast<double*>(p + 32), z);
        }
        // Fewer than 64 bytes remain and p is 64-byte aligned. Going from large to small units
        // keeps the 32- and 16-byte streaming stores on their required boundaries.
        if (n & 32) { _mm256_stream_pd(reinterpret_cast<double*>(p), z); p += 32; }
        if (n & 16) { _mm_stream_pd(reinterpret_cast<double*>(p), _mm_setzero_pd()); p += 16; }
        if (n & 8) { put8(p); p += 8; }
        if (n & 4) { put4(p); p += 4; }
        if (n & 2) { put2(p); p += 2; }
        if (n & 1) { p[0] = 0; }
        _mm_sfence();
        __atomic_add_fetch(&fftStreamCounters.zeroStreamed, 1, __ATOMIC_RELAXED);
        return dstv;
    }
    return fftZeroBytesBlockAvx(dstv, n);
}

void* fftCopyKernelAvx(const void* srcv, void* dstv, int64_t n)
{
    const unsigned char* s = static_cast<const unsigned char*>(srcv);
    unsigned char* d = static_cast<unsigned char*>(dstv);
    // Copies m bytes by binary digits, widest first; as with the fill, m must be below 256.
    auto bySize = [](const unsigned char* a, unsigned char* b, int64_t m) {
        for (int w = 128; w >= 1; w /= 2) {
            if (m & w) {
                std::memcpy(b, a, size_t(w));
                a += w;
                b += w;
            }
        }
    };
    if (n < 256) {
        bySize(s, d, n);
        return dstv;
    }
    if (const int64_t mis = int64_t(addrOf(d) % 32)) {
        _mm256_storeu_pd(reinterpret_cast<double*>(d), _mm256_loadu_pd(reinterpret_cast<const double*>(s)));
        s += 32 - mis;
        d += 32 - mis;
        n -= 32 - mis;
    }
    if (n >= 16384) {
        if (n % 64) {
            // Both halves of the tail are loaded before either is stored. Afterwards n is a
            // multiple of 64 and the downward loop can end exactly at offset 0.
            const __m256d x = _mm256_loadu_pd(reinterpret_cast<const double*>(s + n - 64));
            const __m256d y = _mm256_loadu_pd(reinterpret_cast<const double*>(s + n - 32));
            _mm256_storeu_pd(reinterpret_cast<double*>(d + n - 64), x);
            _mm256_storeu_pd(reinterpret_cast<double*>(d + n - 32), y);
            n -= n % 64;
        }
        for (int64_t i = n - 64; i >= 0; i -= 64)
            for (int j = 0; j < 64; j += 16)
                _mm_store_pd(reinterpret_cast<double*>(d + i + j), _mm_loadu_pd(reinterpret_cast<const double*>(s + i + j)));
        return dstv;
    }
    if (addrOf(s) % 16 == 0) {
        for (; n >= 256; n -= 256, s += 256, d += 256)
            for (int i = 0; i < 256; i += 32)
                _mm256_store_pd(reinterpret_cast<double*>(d + i), _mm256_loadu_pd(reinterpret_cast<const double*>(s + i)));
    } else {
        for (; n >= 64; n -= 64, s += 64, d += 64)
            for (int i = 0; i < 64; i += 16)
                _mm_store_pd(reinterpret_cast<double*>(d + i), _mm_loadu_pd(reinterpret_cast<const double*>(s + i)));
    }
    bySize(s, d, n);
    return dstv;
}

// String moves of the widest unit by which both addresses agree.
void* fftCopyLargeKernelAvx(const void* srcv, void* dstv, int64_t n)
{
    const unsigned char* s = static_cast<const unsigned char*>(srcv);
    unsigned char* d = static_cast<unsigned char*>(dstv);
    // The exclusive or shows the low bits in which the addresses differ. With s ending in 6 and d
    // in 2 the difference is 4, so they can share 4-byte but not 8-byte alignment.
    const uintptr_t diff = addrOf(s) ^ addrOf(d);
    int unit = (diff & 7) == 0 ? 8 : (diff & 3) == 0 ? 4 : (diff & 1) == 0 ? 2 : 1;
    // Aligning d also aligns s, since they agree in the bits concerned. With unit 8 and d % 8 = 3
    // the steps are 1, then 4.
    while (unit > 1 && addrOf(d) % unsigned(unit) && n > 0) {
        const int step = (addrOf(d) & 1) ? 1 : (addrOf(d) & 2) ? 2 : 4;
        std::memcpy(d, s, size_t(step));
        d += step;
        s += step;
        n -= step;
    }
    size_t count = size_t(n) / size_t(unit);
    switch (unit) {
    // The string instruction moves upwards only with the direction flag clear, hence cld. The
    // registers are read-write operands, so d and s come out past the moved units, where the tail
    // copy continues.
    case 8: __asm__ volatile("cld\n\trep movsq" : "+D"(d), "+S"(s), "+c"(count) : : "memory"); break;
    case 4: __asm__ volatile("cld\n\trep movsl" : "+D"(d), "+S"(s), "+c"(count) : : "memory"); break;
    case 2: __asm__ volatile("cld\n\trep movsw" : "+D"(d), "+S"(s), "+c"(count) : : "memory"); break;
    default: __asm__ volatile("cld\n\trep movsb" : "+D"(d), "+S"(s), "+c"(count) : : "memory"); break;
    }
    // Less than one unit, at most 7 bytes, is left, so widths 4, 2 and 1 suffice.
    n %= unit;
    for (int w = 4; w >= 1; w /= 2) {
        if (n & w) {
            std::memcpy(d, s, size_t(w));
            d += w;
            s += w;
        }
    }
    __atomic_add_fetch(&fftStreamCounters.copyStringMoves, 1, __ATOMIC_RELAXED);
    return dstv;
}

static void* zeroKernel(void* dst, int64_t n)
{
    return n > 2097152 ? fftZeroBytesKernelAvx(dst, n) : fftZeroBytesBlockAvx(dst, n);
}

#endif

int FFT_FN(fftZeroBytes)(void* dst, int n)
{
    if (!dst)
        return fftErrNullPointer;
    if (n <= 0)
        return fftErrBadLength;
    zeroKernel(dst, n);
    return fftOk;
}

// The count is widened before the multiplication: 2^28 doubles are 2^31 bytes, which an int cannot
// hold. All-zero bytes represent +0.0.
int FFT_FN(fftZeroDoubles)(double* dst, int n)
{
    if (!dst)
        return fftErrNullPointer;
    if (n <= 0)
        return fftErrBadLength;
    zeroKernel(dst, int64_t(n) * 8);
    return fftOk;
}

int FFT_FN(fftCopyBytes)(const void* src, void* dst, int n)
{
    if (!src || !dst)
        return fftErrNullPointer;
    if (n <= 0)
        return fftErrBadLength;
#if FFT_LEVEL == 4
    // From 32 KiB on the string moves take over; both kernels accept any alignment of the two
    // pointers.
    if (n < 32768)
        fftCopyKernelAvx(src, dst, n);
    else
        fftCopyLargeKernelAvx(src, dst, n);
#else
    FFT_FN(fftCopyKernel)(src, dst, n);
#endif
    return fftOk;
}

int FFT_FN(fftScale)(double* data, int n, double factor)
{
    if (!data)
        return fftErrNullPointer;
    if (n <= 0)
        return fftErrBadLength;
    if (factor == 1.0)
        return fftOk;
    // Filling is not the same as multiplying: NaN and infinite elements become 0 too, and a factor
    // of -0.0 also takes this path and yields +0.0.
    if (factor == 0.0)
        return FFT_FN(fftZeroDoubles)(data, n);
#if FFT_LEVEL == 4
    int64_t i = 0;
    // Only 8-byte aligned data can reach a 32-byte boundary in whole doubles, which takes at most
    // three scalar steps. Otherwise i stays 0 and the last loop scales everything.
    if (n >= 16 && addrOf(data) % 8 == 0) {
        for (; i < n && addrOf(data + i) % 32; ++i)
            mulAt(data + i, factor);
        const __m256d f = _mm256_set1_pd(factor);
        for (; i + 16 <= n; i += 16)
            for (int j = 0; j < 16; j += 4)
                _mm256_store_pd(data + i + j, _mm256_mul_pd(_mm256_load_pd(data + i + j), f));
    }
    for (; i < n; ++i)
        mulAt(data + i, factor);
#else
    FFT_FN(fftScaleKernel)(data, n, factor);
#endif
    return fftOk;
}

} // extern "C"
