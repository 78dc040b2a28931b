/*
 * Reads RIFF, RF64, Wave64 and AIFF sample files and writes RIFF files that turn into RF64 when
 * they grow large. Opening walks the chunks, collects format, metadata and the data range, and
 * picks converters for the stored sample type; reading and skipping then go through one block
 * buffer. Writing has a fixed order: createFile puts out a header with open sizes, writeSamples
 * dithers and buffers, and finalizeFile appends the metadata and fills in the sizes. Both
 * directions share the format record, the marker list and the sample buffer.
 */
#include "Other/CWaveFile.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Core/Application.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CPosStream.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/QorRounding.h"

namespace qor {

static_assert(std::endian::native == std::endian::little, "samples are copied in the host's byte order");

namespace {

constexpr std::uint32_t kRIFF = streamTag("RIFF");
constexpr std::uint32_t kRF64 = streamTag("RF64");
constexpr std::uint32_t kFORM = streamTag("FORM");
constexpr std::uint32_t kRiffLower = streamTag("riff");
constexpr std::uint32_t kWAVE = streamTag("WAVE");
constexpr std::uint32_t kFmt = streamTag("fmt ");
constexpr std::uint32_t kData = streamTag("data");
constexpr std::uint32_t kDs64 = streamTag("ds64");
constexpr std::uint32_t kCue = streamTag("cue ");
constexpr std::uint32_t kLIST = streamTag("LIST");
constexpr std::uint32_t kSmpl = streamTag("smpl");
constexpr std::uint32_t kBext = streamTag("bext");
constexpr std::uint32_t kAdtl = streamTag("adtl");
constexpr std::uint32_t kINFO = streamTag("INFO");
constexpr std::uint32_t kLabl = streamTag("labl");
constexpr std::uint32_t kLtxt = streamTag("ltxt");
constexpr std::uint32_t kRgn = streamTag("rgn ");
constexpr std::uint32_t kAIFF = streamTag("AIFF");
constexpr std::uint32_t kAIFC = streamTag("AIFC");
constexpr std::uint32_t kCOMM = streamTag("COMM");
constexpr std::uint32_t kSSND = streamTag("SSND");
constexpr std::uint32_t kNAME = streamTag("NAME");
constexpr std::uint32_t kAUTH = streamTag("AUTH");
constexpr std::uint32_t kCopy = streamTag("(c) ");
constexpr std::uint32_t kANNO = streamTag("ANNO");
constexpr std::uint32_t kNONE = streamTag("NONE");
constexpr std::uint32_t kSowt = streamTag("sowt");
constexpr std::uint32_t kFl32 = streamTag("fl32");
constexpr std::uint32_t kFL32 = streamTag("FL32");
constexpr std::uint32_t kFl64 = streamTag("fl64");
constexpr std::uint32_t kFL64 = streamTag("FL64");  // libsndfile's name for doubles

// Chunk kinds of the Wave64 lists, which have no four-character id.
constexpr std::uint64_t kKindSummary = 1;
constexpr std::uint64_t kKindMarkers = 2;

constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();

// The first byte is the low one: 34 12 gives 0x1234.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The bytes are widened to unsigned before the shift, since a set top bit shifted by 24 would not
// fit a signed int.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

// The largest value has 20 digits, so 24 characters hold it with its terminator.
CString decimal(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return CString(text);
}

// Text that reads back as the same double ("nan", "inf" included), as
// printf's "%.17g" writes it in the C locale.
CString decimal(double value) {
    char text[40];
    // One byte of the array is held back, because to_chars writes no terminator and the next line
    // adds it. Unlike printf it does not look at the locale, so the decimal separator stays a
    // point.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::general, 17);
    *r.ptr = 0;
    return CString(text);
}

// A four-character code as the file spells it ('RIFX'), or its bytes in
// hexadecimal when some are not printable.
CString tagText(std::uint32_t tag) {
    char text[24];
    // Tags are read with their first character in the low byte, so the bytes are taken apart from
    // the low end to get the spelling in the file.
    const unsigned char b[4] = {static_cast<unsigned char>(tag), static_cast<unsigned char>(tag >> 8),
                                static_cast<unsigned char>(tag >> 16), static_cast<unsigned char>(tag >> 24)};
    bool printable = true;
    for (unsigned char c : b) printable = printable && c >= 0x20 && c < 0x7F;
    if (printable) std::snprintf(text, sizeof text, "'%c%c%c%c'", b[0], b[1], b[2], b[3]);
    else std::snprintf(text, sizeof text, "bytes %02x %02x %02x %02x", b[0], b[1], b[2], b[3]);
    return CString(text);
}

// Rounded half away from zero and limited to the 64-bit range; NaN gives 0.
std::int64_t roundToInt64(double x) {
    if (x != x) return 0;
    const double r = roundHalfAwayWhole(x);
    // The constant is not representable as a double and becomes 2^63, the first value that no
    // longer fits. Comparing with >= therefore catches it before the cast, which would be
    // undefined for it.
    if (r >= 9223372036854775807.0) return kMaxInt64;
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// Limited to what a 32-bit size or position field holds, never wrapped.
std::uint32_t clamp32(std::int64_t value) {
    // For example -5 gives 0, and 5000000000 gives 4294967295.
    if (value < 0) return 0;
    return value > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// Builds the error for a failed size check. A negative requirement means the size field itself was
// impossible; otherwise the container simply has too few bytes left. The location comes from the
// caller, so the error points at the check that failed and not at this helper.
CError* dataError(const char* sourcePath, std::int32_t line, std::int64_t left, std::int64_t required) {
    if (required < 0)
        return CError::add(nullptr, sourcePath, line, CString::empty,
                           "@qorstr_CWaveFile_checkDataLeft_SizeError The file is damaged: a part of it declares an "
                           "impossible size (%1 bytes).",
                           CString::fromInt64(required));
    return CError::add(nullptr, sourcePath, line, CString::empty,
                       "@qorstr_CWaveFile_checkDataLeft_DataError The file is damaged or cut short: a part of it "
                       "needs %2 bytes where its container has %1 left.",
                       CString::fromInt64(left), CString::fromInt64(required));
}

CError* notOpenError(const char* sourcePath, std::int32_t line, const char* message) {
    return CError::add(nullptr, sourcePath, line, CString::empty, message);
}

// ---- Sample conversion ------------------------------------------------------

constexpr double kScale8 = 0x1p-7;
// Each scale is one over half the container's range, so full negative scale becomes exactly -1 and
// full positive scale stays just below 1.
constexpr double kScale16 = 0x1p-15;
constexpr double kScale24 = 0x1p-23;
constexpr double kScale32 = 0x1p-31;

// One sample of the stored type at s as a double: integers scaled by their
// container width, floats passed on bit for bit.
template <bool Unsigned>
struct CInt8 {
    static double at(const unsigned char* s) {
        // Unsigned bytes are centred on 128: 0 gives -128 and so -1.0, 128 gives 0, and 255 gives
        // 127/128. Signed bytes need only the sign kept.
        const int v = Unsigned ? static_cast<int>(*s) - 128 : static_cast<int>(static_cast<std::int8_t>(*s));
        return v * kScale8;
    }
};

// A word of the stored type T in the file's byte order.
template <class T, bool Big>
struct CWord {
    static double at(const unsigned char* s) {
        using U = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                     std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
        U u;
        // Copied instead of read through a cast pointer, because samples in an interleaved frame
        // need not be aligned for their type.
        std::memcpy(&u, s, sizeof u);
        // The bytes are swapped while the value is still an integer and are taken as T only
        // afterwards, so a float in the wrong order is never handled as a float.
        if constexpr (Big) {
            if constexpr (sizeof u == 2) u = __builtin_bswap16(u);
            if constexpr (sizeof u == 4) u = __builtin_bswap32(u);
            if constexpr (sizeof u == 8) u = __builtin_bswap64(u);
        }
        // Floats pass through unscaled. A 16-bit word of 0x4000 is 16384 and gives 16384 / 32768 =
        // 0.5.
        if constexpr (std::is_floating_point_v<T>)
            return std::bit_cast<T>(u);
        else
            return std::bit_cast<T>(u) * (sizeof(T) == 2 ? kScale16 : kScale32);
    }
};

template <bool Big>
struct CInt24 {
    static double at(const unsigned char* s) {
        // The three bytes are put at the top of the word, so that the arithmetic shift by 8
        // carries the sign down. FF FF FF becomes 0xFFFFFF00 and then -1; 00 00 40 in
        // little-endian order becomes 0x400000 and then 0.5.
        const std::uint32_t u = Big ? static_cast<std::uint32_t>(s[2]) << 8 | static_cast<std::uint32_t>(s[1]) << 16 |
                                          static_cast<std::uint32_t>(s[0]) << 24
                                    : static_cast<std::uint32_t>(s[0]) << 8 | static_cast<std::uint32_t>(s[1]) << 16 |
                                          static_cast<std::uint32_t>(s[2]) << 24;
        return (static_cast<std::int32_t>(u) >> 8) * kScale24;
    }
    // Two neighbouring samples (s and s + 3): two word loads that stay
    // within their six bytes instead of six byte loads.
    static void pairAt(const unsigned char* s, double& first, double& second) {
        // The two loads cover bytes 0 to 3 and 2 to 5. Each therefore holds one whole sample and
        // one byte of its neighbour, which the shifts below push out.
        std::uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + 2, 4);
        if constexpr (Big) {
            // a = s0 s1 s2 s3 read big-endian puts s0..s2 on top; b's low
            // three bytes (s3 s4 s5) are the second sample.
            first = (static_cast<std::int32_t>(__builtin_bswap32(a)) >> 8) * kScale24;
            // After the swap the word reads s2 s3 s4 s5 from the top; the left shift drops s2 and
            // brings s3 into the sign position.
            second = (static_cast<std::int32_t>(__builtin_bswap32(b) << 8) >> 8) * kScale24;
        } else {
            // In little-endian order a has s3 on top, which the left shift drops. In b the second
            // sample already lies at the top and the stray s2 at the bottom, so the right shift
            // alone is enough.
            first = (static_cast<std::int32_t>(a << 8) >> 8) * kScale24;
            second = (static_cast<std::int32_t>(b) >> 8) * kScale24;
        }
    }
};

template <class Sample>
void readOne(const unsigned char* s, std::int32_t stride, double* t, std::int32_t n) {
    // The stride is the size of a whole frame, so s steps over the other channels while the output
    // is written without gaps.
    for (std::int32_t i = 0; i < n; ++i, s += stride) t[i] = Sample::at(s);
}

// Two neighbouring channels in one pass over the frames.
template <class Sample, std::int32_t Bytes>
void readPair(const unsigned char* s, std::int32_t stride, double* first, double* second, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i, s += stride) {
        // Sample types that offer pairAt decode both channels from shared loads; the others are
        // read one by one, the second channel lying Bytes after the first.
        if constexpr (requires { Sample::pairAt(s, first[i], second[i]); }) {
            Sample::pairAt(s, first[i], second[i]);
        } else {
            first[i] = Sample::at(s);
            second[i] = Sample::at(s + Bytes);
        }
    }
}

template <class Sample, std::int32_t Bytes>
std::pair<CWaveFile::CReadConverter, CWaveFile::CReadPairConverter> converters() {
    return {&readOne<Sample>, &readPair<Sample, Bytes>};
}

std::pair<CWaveFile::CReadConverter, CWaveFile::CReadPairConverter> readConverters(const CWaveFormat& f,
                                                                                   bool littleEndian,
                                                                                   bool unsigned8Bit) {
    // Returns the converter for a single channel and the one for two neighbours. The format must
    // have passed checkFormat: a float that is not 32 bits wide is taken as a double, and an
    // integer of another width than 8, 16 or 24 as 32 bits, without a further test. Byte order
    // does not matter at 8 bits, where the signedness decides instead.
    if (f.isFloat) {
        if (f.physicalBits == 32) return littleEndian ? converters<CWord<float, false>, 4>() : converters<CWord<float, true>, 4>();
        return littleEndian ? converters<CWord<double, false>, 8>() : converters<CWord<double, true>, 8>();
    }
    switch (f.physicalBits) {
        case 8:
            return unsigned8Bit ? converters<CInt8<true>, 1>() : converters<CInt8<false>, 1>();
        case 16:
            return littleEndian ? converters<CWord<std::int16_t, false>, 2>() : converters<CWord<std::int16_t, true>, 2>();
        case 24:
            return littleEndian ? converters<CInt24<false>, 3>() : converters<CInt24<true>, 3>();
        default:
            return littleEndian ? converters<CWord<std::int32_t, false>, 4>() : converters<CWord<std::int32_t, true>, 4>();
    }
}

// v within [lo, hi]; NaN becomes 0.
inline double limit(double v, double lo, double hi) {
#if defined(__SSE2__)
    // Branch-free: a mask clears NaN, then the SSE minimum and maximum.
    __m128d x = _mm_set_sd(v);
    // Comparing a NaN with itself gives an all-zero mask, so the value becomes 0.0 before the
    // limits apply. Any other value keeps its bits. The order matters, since the SSE minimum and
    // maximum do not pass a NaN through in a symmetric way.
    x = _mm_and_pd(x, _mm_cmpord_sd(x, x));
    return _mm_cvtsd_f64(_mm_min_sd(_mm_max_sd(x, _mm_set_sd(lo)), _mm_set_sd(hi)));
#else
    if (v != v) return 0.0;
    return v < lo ? lo : v > hi ? hi : v;
#endif
}

// Integers: scaled, dithered, limited in double (NaN becomes 0), rounded
// half away from zero, shifted up to the container; little-endian. This is
// the form of one sample; the vector form below gives the same bits.
inline std::uint32_t ditheredCode(double x, CRandomGenerator& g, double scale, std::int32_t shift) {
    // With 16 real bits the scale is 32768. An input of 0.5 lands at 16384 plus less than one step
    // of noise, while 1.0 reaches about 32768 and is held at 32767. Limiting comes after the
    // noise, so the noise cannot push a code out of range.
    const double v = limit(x * scale + g.nextTriangular(), -scale, scale - 1.0);
    // Adding a half with the value's own sign and then truncating rounds half away from zero: 2.5
    // goes to 3 and -2.5 to -3.
    const auto q = static_cast<std::int64_t>(v + std::copysign(0.5, v));
    // The shift is done on an unsigned value, so a negative code keeps its two's complement
    // pattern. For 20 real bits in 24 the shift is 4: code -1 ends in FFFFF0.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(q) << shift);
}

// Rounded, the undithered value would leave the integer range.
inline bool clips(double x, double scale) {
    // Judged on the value before the noise, so the count depends on the signal and not on the
    // draws. For 16 bits the bounds are 32767.5 and -32768.5. A NaN fails both comparisons and is
    // not counted.
    const double v = x * scale;
    return v >= scale - 0.5 || v <= -scale - 0.5;
}

template <int Bytes>
inline void storeCode(unsigned char* p, std::uint32_t u) {
    // Eight-bit samples are stored unsigned: code -128 becomes 0, 0 becomes 128 and 127 becomes
    // 255. Only the low byte is kept, so the wrap of the unsigned sum does no harm.
    if constexpr (Bytes == 1) {
        p[0] = static_cast<unsigned char>(u + 128);
    } else if constexpr (Bytes == 3) {
        // Written byte by byte, as a four-byte copy would overwrite the first byte of the next
        // sample.
        p[0] = static_cast<unsigned char>(u);
        p[1] = static_cast<unsigned char>(u >> 8);
        p[2] = static_cast<unsigned char>(u >> 16);
    } else {
        std::memcpy(p, &u, Bytes);
    }
}

#if defined(__SSE2__)
// Two samples at once in the lanes of SSE2 registers, each lane with the
// operations of ditheredCode and clips in the same order.
class CDitherLanes {
public:
    // Computes the constants once per run. The top and bottom bounds are the ones clips uses, and
    // the low and high limits those of ditheredCode; a change to either scalar function has to be
    // made here and in the AVX2 form as well.
    CDitherLanes(double scale, std::int32_t shift)
        : mScale(_mm_set1_pd(scale)), mLo(_mm_set1_pd(-scale)), mHi(_mm_set1_pd(scale - 1.0)),
          mTop(_mm_set1_pd(scale - 0.5)), mBottom(_mm_set1_pd(-scale - 0.5)), mShift(_mm_cvtsi32_si128(shift)) {}

    // The codes of lanes 0 and 1 as the low and high 32 bits.
    std::uint64_t codes(__m128d x, std::uint64_t draw0, std::uint64_t draw1) {
        // Kept before the noise is added, because the clip test looks at the undithered value.
        const __m128d scaled = _mm_mul_pd(x, mScale);
        const __m128d clipped = _mm_or_pd(_mm_cmpge_pd(scaled, mTop), _mm_cmple_pd(scaled, mBottom));
        // A true comparison sets all bits of its lane, which read as an integer is -1. Subtracting
        // the mask therefore adds one for each clipped sample, with separate totals per lane.
        mClipped = _mm_sub_epi64(mClipped, _mm_castpd_si128(clipped));
        __m128d v = _mm_add_pd(scaled, triangular(draw0, draw1));
        v = _mm_and_pd(v, _mm_cmpord_pd(v, v));
        v = _mm_min_pd(_mm_max_pd(v, mLo), mHi);
        // Combines the sign bit of v with 0.5, which is what copysign does in the scalar form. At
        // 32 real bits the extremes become 2147483647.5 and -2147483648.5, and both truncate to a
        // valid 32-bit integer.
        const __m128d half = _mm_or_pd(_mm_and_pd(v, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5));
        // Limited to the integer range, the sum truncates within 32 bits.
        const __m128i q = _mm_sll_epi32(_mm_cvttpd_epi32(_mm_add_pd(v, half)), mShift);
        // The conversion leaves its two results in the low half of the register, so one 64-bit
        // move carries both codes out.
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(q));
    }

    std::int64_t clipped() const {
        // Adds the two lane totals; the upper one is first moved down to where it can be read.
        return _mm_cvtsi128_si64(mClipped) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(mClipped, mClipped));
    }

private:
    // nextTriangular of two draws: each 32-bit half is made a double
    // exactly (placed under the exponent of 2^52, which is then taken off),
    // and their difference is exact, as the scalar form's is.
    static __m128d triangular(std::uint64_t draw0, std::uint64_t draw1) {
        // With a low half of 3 and a high half of 1 the lanes hold 2^52 + 3 and 2^52 + 1. Their
        // difference is 2, scaled to 2 / 2^32. The high half is subtracted from the low one, as in
        // nextTriangular; the other way round would flip the noise and change the bytes.
        const __m128i v = _mm_set_epi64x(static_cast<long long>(draw1), static_cast<long long>(draw0));
        const __m128i exponent = _mm_set1_epi64x(0x4330000000000000LL);
        const __m128i low = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi64x(0xFFFFFFFFLL)), exponent);
        const __m128i high = _mm_or_si128(_mm_srli_epi64(v, 32), exponent);
        return _mm_mul_pd(_mm_sub_pd(_mm_castsi128_pd(low), _mm_castsi128_pd(high)), _mm_set1_pd(0x1p-32));
    }

    __m128d mScale, mLo, mHi, mTop, mBottom;
    __m128i mShift;
    __m128i mClipped = _mm_setzero_si128();
};
#endif

#if defined(__x86_64__)
// Lets single functions use AVX2 while the rest is built for the ordinary target. A function
// marked this way may be called only after hasAvx2 has said yes, since other processors stop at
// its first AVX2 instruction.
#define QOR_AVX2 __attribute__((target("avx2")))

// Four lanes of codes (32-bit words) into `Bytes`-byte samples laid side by
// side: one shuffle and at most two stores.
template <int Bytes>
QOR_AVX2 inline void storePacked4(unsigned char* t, __m128i q) {
    // Writes exactly four times Bytes and nothing beyond, so it can be used right up to the end of
    // the sample buffer.
    if constexpr (Bytes == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t), q);
    } else if constexpr (Bytes == 3) {
        // Drops the top byte of each word and closes the gaps. The resulting 12 bytes go out as 8
        // plus 4, since a 16-byte store would run over the following samples.
        const __m128i packed = _mm_shuffle_epi8(q, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(t), packed);
        const auto tail = static_cast<std::uint32_t>(_mm_extract_epi32(packed, 2));
        std::memcpy(t + 8, &tail, 4);
    } else if constexpr (Bytes == 2) {
        // Keeps the low two bytes of each lane, which gives 8 bytes for one store.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(t),
                         _mm_shuffle_epi8(q, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1)));
    } else {
        // Gathers the low byte of each lane. Adding -128 modulo 256 is the same as the + 128 of
        // storeCode and turns signed codes into unsigned bytes.
        const __m128i low = _mm_shuffle_epi8(q, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
        const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi8(low, _mm_set1_epi8(-128))));
        std::memcpy(t, &bytes, 4);
    }
}

// The per-sample work of CDitherLanes on four lanes (two frames of a pair,
// or four of one channel) with AVX2. The generators first fill a run of
// draws in their order, then the run converts without their chains in the
// way. Takes whole steps of two frames (Count 2) or four (Count 1) and
// returns how many frames it took; `clipped` counts the limited samples.
template <int Bytes, int Count>
QOR_AVX2 std::int32_t writeIntAvx2(const double* const* s, unsigned char* t, std::int32_t stride, std::int32_t n,
                                    CRandomGenerator* g, double scale, std::int32_t shift, std::int64_t& clipped) {
    // Either way a step fills the four lanes: two frames of two channels or four frames of one.
    constexpr std::int32_t kStep = Count == 2 ? 2 : 4;
    constexpr std::int32_t kRun = 256;  // frames a run
    // True when the file has no channels besides those converted here. The samples then lie side
    // by side and go out in one piece; otherwise they must be placed one at a time so that the
    // channels in between are left alone.
    const bool packed = stride == Count * Bytes;
    const __m256d vScale = _mm256_set1_pd(scale);
    const __m256d lo = _mm256_set1_pd(-scale);
    const __m256d hi = _mm256_set1_pd(scale - 1.0);
    const __m256d top = _mm256_set1_pd(scale - 0.5);
    const __m256d bottom = _mm256_set1_pd(-scale - 0.5);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256i exponent = _mm256_set1_epi64x(0x4330000000000000LL);
    const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFFLL);
    const __m256d unit = _mm256_set1_pd(0x1p-32);
    const __m128i vShift = _mm_cvtsi32_si128(shift);
    __m256i clips = _mm256_setzero_si256();
    alignas(32) std::uint64_t draws[kRun * Count];
    // Frames that do not fill a step are left to the caller. With one channel and 1027 frames,
    // 1024 are taken and 3 remain.
    const std::int32_t whole = n - n % kStep;
    for (std::int32_t base = 0; base < whole; base += kRun) {
        const std::int32_t m = whole - base < kRun ? whole - base : kRun;
        // Each generator is drawn once per frame, in frame order, so a channel gets the same noise
        // as in the scalar loop. The index i * Count + k also matches the lane order used below.
        for (std::int32_t i = 0; i < m; ++i)
            for (int k = 0; k < Count; ++k) draws[i * Count + k] = g[k].next();
        for (std::int32_t i = 0; i < m; i += kStep, t += kStep * stride) {
            __m256d x;
            if constexpr (Count == 2) {
                // a holds two frames of the first channel and b the same two of the second.
                // Unpacking gives a0 b0 a1 b1, the order in which the samples lie in the file and
                // in which the draws were stored.
                const __m128d a = _mm_loadu_pd(s[0] + base + i);
                const __m128d b = _mm_loadu_pd(s[1] + base + i);
                x = _mm256_set_m128d(_mm_unpackhi_pd(a, b), _mm_unpacklo_pd(a, b));
            } else {
                x = _mm256_loadu_pd(s[0] + base + i);
            }
            const __m256d scaled = _mm256_mul_pd(x, vScale);
            const __m256d over =
                _mm256_or_pd(_mm256_cmp_pd(scaled, top, _CMP_GE_OQ), _mm256_cmp_pd(scaled, bottom, _CMP_LE_OQ));
            // Counts by subtracting masks of -1, as CDitherLanes does, but in four totals.
            clips = _mm256_sub_epi64(clips, _mm256_castpd_si256(over));
            const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(draws + i * Count));
            // The steps from here to the shift follow ditheredCode one for one: noise, sum, NaN to
            // zero, limits, signed half, truncation. Reordering them would break the match between
            // the code paths.
            const __m256i low = _mm256_or_si256(_mm256_and_si256(v, low32), exponent);
            const __m256i high = _mm256_or_si256(_mm256_srli_epi64(v, 32), exponent);
            const __m256d noise =
                _mm256_mul_pd(_mm256_sub_pd(_mm256_castsi256_pd(low), _mm256_castsi256_pd(high)), unit);
            __m256d y = _mm256_add_pd(scaled, noise);
            y = _mm256_and_pd(y, _mm256_cmp_pd(y, y, _CMP_ORD_Q));
            y = _mm256_min_pd(_mm256_max_pd(y, lo), hi);
            y = _mm256_add_pd(y, _mm256_or_pd(_mm256_and_pd(y, sign), half));
            const __m128i q = _mm_sll_epi32(_mm256_cvttpd_epi32(y), vShift);
            if (packed) {
                storePacked4<Bytes>(t, q);
                continue;
            }
            const auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(q));
            const auto second = static_cast<std::uint64_t>(_mm_extract_epi64(q, 1));
            // For two channels the lanes are channel 0 and 1 of one frame, then of the next, so
            // with 3 bytes and a stride of 12 the places are 0, 3, 12 and 15. For one channel they
            // are four successive frames: 0, 12, 24 and 36.
            const std::int32_t at[4] = {0, Count == 2 ? Bytes : stride, Count == 2 ? stride : 2 * stride,
                                        Count == 2 ? stride + Bytes : 3 * stride};
            storeCode<Bytes>(t + at[0], static_cast<std::uint32_t>(first));
            storeCode<Bytes>(t + at[1], static_cast<std::uint32_t>(first >> 32));
            storeCode<Bytes>(t + at[2], static_cast<std::uint32_t>(second));
            storeCode<Bytes>(t + at[3], static_cast<std::uint32_t>(second >> 32));
        }
    }
    alignas(32) std::int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), clips);
    // Added to what the caller has, not assigned, because the remaining frames are counted into
    // the same total.
    clipped += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    return whole;
}

bool hasAvx2() {
    // Asked once; a local static is set up safely even when several threads come here first
    // together.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

// Count neighbouring channels at once (their generators' chains overlap);
// returns how many samples clipped.
template <int Bytes, int Count>
std::int64_t writeInt(const double* const* s, unsigned char* t, std::int32_t stride, std::int32_t n,
                      CRandomGenerator* generators, double scale, std::int32_t shift) {
    // Works on copies of the generators, which are put back at the end. Leaving early without that
    // would make the next block repeat this block's noise.
    CRandomGenerator g[Count];
    for (int k = 0; k < Count; ++k) g[k] = generators[k];
    std::int64_t clipped = 0;
    std::int32_t i = 0;
#if defined(__x86_64__)
    // The three stages share i and t: AVX2 takes whole steps, SSE2 most of the rest, and the
    // scalar loop what is left. Each stage uses one draw per sample in frame order, so where one
    // stops and the next begins does not show in the output.
    if (hasAvx2()) {
        i = writeIntAvx2<Bytes, Count>(s, t, stride, n, g, scale, shift, clipped);
        t += static_cast<std::int64_t>(i) * stride;
    }
#endif
#if defined(__SSE2__)
    CDitherLanes lanes(scale, shift);
    if constexpr (Count == 2) {
        // Lanes: the two channels of a frame.
        const double* first = s[0];
        const double* second = s[1];
        // A frame fills both lanes, so this loop finishes the work and the scalar loop below finds
        // nothing to do.
        for (; i < n; ++i, t += stride) {
            const std::uint64_t draw0 = g[0].next();
            const std::uint64_t draw1 = g[1].next();
            const std::uint64_t both = lanes.codes(_mm_set_pd(second[i], first[i]), draw0, draw1);
            if constexpr (Bytes == 3) {
                // Joins two 24-bit codes into 48 bits and writes them as 4 plus 2 bytes. Codes
                // 0x123456 and 0xABCDEF come out as 56 34 12 EF CD AB, and no byte past the pair
                // is touched.
                const std::uint64_t bytes = (both & 0xFFFFFF) | (both >> 32 & 0xFFFFFF) << 24;
                const auto low = static_cast<std::uint32_t>(bytes);
                const auto high = static_cast<std::uint16_t>(bytes >> 32);
                std::memcpy(t, &low, 4);
                std::memcpy(t + 4, &high, 2);
            } else {
                storeCode<Bytes>(t, static_cast<std::uint32_t>(both));
                storeCode<Bytes>(t + Bytes, static_cast<std::uint32_t>(both >> 32));
            }
        }
    } else {
        // Lanes: two frames of the one channel, drawn in order.
        const double* source = s[0];
        // Both draws come from the one generator, the earlier frame's first. An odd last frame is
        // left to the scalar loop.
        for (; i + 2 <= n; i += 2, t += 2 * stride) {
            const std::uint64_t draw0 = g[0].next();
            const std::uint64_t draw1 = g[0].next();
            const std::uint64_t both = lanes.codes(_mm_loadu_pd(source + i), draw0, draw1);
            storeCode<Bytes>(t, static_cast<std::uint32_t>(both));
            storeCode<Bytes>(t + stride, static_cast<std::uint32_t>(both >> 32));
        }
    }
    clipped += lanes.clipped();
#endif
    // Does the remainder, or the whole run where no vector form is built in. The clip test gets
    // the source value again, since ditheredCode returns a code that is already limited.
    for (; i < n; ++i, t += stride) {
        for (int k = 0; k < Count; ++k) {
            storeCode<Bytes>(t + k * Bytes, ditheredCode(s[k][i], g[k], scale, shift));
            clipped += clips(s[k][i], scale);
        }
    }
    // Hands the advanced states back, so the noise runs on across blocks.
    for (int k = 0; k < Count; ++k) generators[k] = g[k];
    return clipped;
}

// Floats are never limited: nothing clips.
template <class Float, int Count>
std::int64_t writeFloat(const double* const* s, unsigned char* t, std::int32_t stride, std::int32_t n,
                        CRandomGenerator*, double, std::int32_t) {
    // Has the same parameters as the integer writers so that both fit one function pointer type;
    // generators, scale and shift stay unused. Values above 1 and NaN are stored as they are.
    for (std::int32_t i = 0; i < n; ++i, t += stride) {
        for (int k = 0; k < Count; ++k) {
            const auto v = static_cast<Float>(s[k][i]);
            std::memcpy(t + k * static_cast<int>(sizeof(Float)), &v, sizeof(Float));
        }
    }
    return 0;
}

template <int Count>
CWaveFile::CWriteConverter writeConverter(const CWaveFormat& f) {
    // Count must match the channels later passed in: index 0 of mWriteConvert holds the single
    // form and index 1 the pair form. The widths are those checkWriteFormat lets through, so the
    // last case stands for 32 bits.
    if (f.isFloat) return f.physicalBits == 32 ? &writeFloat<float, Count> : &writeFloat<double, Count>;
    switch (f.physicalBits) {
        case 8:
            return &writeInt<1, Count>;
        case 16:
            return &writeInt<2, Count>;
        case 24:
            return &writeInt<3, Count>;
        default:
            return &writeInt<4, Count>;
    }
}

// ---- Writing fields -----------------------------------------------------------

// Little-endian fields into a memory buffer; keeps the first failure (only
// a total of 2 GB fails) so a chunk is built without a test per field.
class CFieldWriter {
public:
    // Holds a reference to the buffer, which must live longer than the writer. Bytes reach the
    // buffer at once; only the error waits here.
    explicit CFieldWriter(CWriteSeqBuffer& out) : mOut(out) {}
    CFieldWriter(const CFieldWriter&) = delete;
    CFieldWriter& operator=(const CFieldWriter&) = delete;
    // An error nobody took is freed here without a word, so a caller that wants to know has to
    // call take before the writer goes.
    ~CFieldWriter() { CError::destroy(mError); }

    void bytes(const void* data, std::int32_t n) {
        // After a failure later fields are dropped, so a buffer with an error ends at the point of
        // failure and must not be used.
        if (!mError && n > 0) mError = mOut.write(data, n);
    }
    void tag(std::uint32_t id) { u32(id); }
    void u16(std::uint32_t v) {
        // Only the low 16 bits are kept; callers pass values that fit.
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        bytes(b, 2);
    }
    // Copies the value in host order, which is right for the file because of the little-endian
    // assertion at the top.
    void u32(std::uint32_t v) { bytes(&v, 4); }
    void u64(std::uint64_t v) { bytes(&v, 8); }
    void zeros(std::int64_t n) {
        // Goes out in pieces of at most 256 bytes: 600 zeros take 256, 256 and 88. A count of zero
        // or less writes nothing, so callers may pass a computed difference.
        static const unsigned char kZeros[256] = {};
        for (; n > 0 && !mError; n -= 256) bytes(kZeros, static_cast<std::int32_t>(n < 256 ? n : 256));
    }
    void guid(const CWaveFile::GUID& g) {
        // The first three parts are little-endian numbers and the last eight bytes are plain, the
        // mirror image of readGUID.
        u32(g.data1);
        u16(g.data2);
        u16(g.data3);
        bytes(g.data4, 8);
    }
    // The failure, handed over.
    CError* take() {
        // Clearing the member passes ownership to the caller and keeps the destructor from freeing
        // the same error. The writer can be used again afterwards.
        CError* e = mError;
        mError = nullptr;
        return e;
    }

private:
    CWriteSeqBuffer& mOut;
    CError* mError = nullptr;
};

// The bytes of a text for an 8-bit field: 8-bit texts byte for byte, texts
// with characters of 256 or more as UTF-8.
class CTextBytes {
public:
    explicit CTextBytes(const CString& text) {
        // A wide text is converted into a buffer held by this object. An 8-bit text is only
        // pointed at, so the CString must stay alive and unchanged while the bytes are in use.
        if (text.isWide()) {
            text.toUTF8(mUtf8);
            mData = mUtf8.data();
            mSize = mUtf8.size() - 1;
            mIsUtf8 = true;
        } else {
            mData = text.data8();
            mSize = text.length();
        }
    }
    const unsigned char* data() const { return mData; }
    std::int32_t size() const { return mSize; }
    // At most `width` bytes, not cutting a UTF-8 sequence.
    std::int32_t sizeWithin(std::int32_t width) const {
        if (mSize <= width) return mSize;
        // If the first byte left out continues a sequence (binary 10xxxxxx), the cut lies inside a
        // character and moves back to that character's first byte. With width 32 and a two-byte
        // character at offsets 31 and 32, 31 bytes are kept. An 8-bit text can be cut anywhere.
        std::int32_t n = width;
        if (mIsUtf8)
            while (n > 0 && (mData[n] & 0xC0) == 0x80) --n;
        return n;
    }

private:
    CByteBuffer mUtf8;
    const unsigned char* mData = nullptr;
    std::int32_t mSize = 0;
    bool mIsUtf8 = false;
};

// Fills exactly width bytes: longer texts are cut and shorter ones padded with zeros. A text that
// takes the full width has no terminator, which readText accepts.
void writeBWFString(CFieldWriter& w, const CString& text, std::int32_t width) {
    const CTextBytes bytes(text);
    const std::int32_t n = bytes.sizeWithin(width);
    w.bytes(bytes.data(), n);
    w.zeros(width - n);
}

// The fixed part adds up to 256 + 32 + 32 + 10 + 8 + 8 + 2 + 64 + 190 = 602 bytes, followed by the
// history. The order has to stay the one readWAVEbext reads, since the fields carry no names in
// the file.
void writeWAVEbext(CFieldWriter& w, const CWaveBroadcast& b) {
    writeBWFString(w, b.description, 256);
    writeBWFString(w, b.originator, 32);
    writeBWFString(w, b.originatorReference, 32);
    writeBWFString(w, b.originationDate, 10);
    writeBWFString(w, b.originationTime, 8);
    w.u64(static_cast<std::uint64_t>(b.timeReference));
    // The version goes out as 1 and the reserved bytes as zeros, whatever the description held;
    // the values read from another file are not passed on.
    w.u16(1);
    w.bytes(b.umid, CWaveBroadcast::kUmidBytes);
    w.zeros(CWaveBroadcast::kReservedBytes);
    // A NUL ends an odd history: the chunk's size stays even, as RF64
    // readers that skip no pad byte (libsndfile's) need.
    const CTextBytes history(b.codingHistory);
    w.bytes(history.data(), history.size());
    w.zeros(history.size() % 2);
}

// One INFO item; texts that are empty or have characters of 256 or more
// are left out.
void writeInfoText(CFieldWriter& w, const CString& id, const CString& text) {
    // An empty text would otherwise replace nothing with an item of one zero byte. When no item at
    // all is written, writeMetadata leaves out the whole list.
    if (text.isEmpty() || text.isWide()) return;
    unsigned char tag[4];
    // Ids shorter than four characters are filled with spaces and longer ones cut, so the tag has
    // its fixed width.
    for (std::int32_t i = 0; i < 4; ++i) tag[i] = i < id.length() ? static_cast<unsigned char>(id[i]) : ' ';
    w.bytes(tag, 4);
    // The size counts the terminator but not the pad byte, as chunk sizes do.
    w.u32(static_cast<std::uint32_t>(text.length()) + 1);
    w.bytes(text.data8(), text.length());
    // A text of 4 characters declares 5 bytes and is followed by a terminator and a pad; one of 5
    // declares 6 and needs the terminator alone. Both end on an even offset.
    w.zeros(text.length() % 2 == 0 ? 2 : 1);
}

}  // namespace

bool CWaveFile::GUID::operator==(const GUID& other) const {
    return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
           std::memcmp(data4, other.data4, 8) == 0;
}

CWaveFile::CWaveFile() = default;

// The markers, the sampler and the broadcast record are owned through raw pointers and go with the
// object.
CWaveFile::~CWaveFile() {
    clearMarkers();
    delete mSampler;
    delete mBroadcast;
}

// ---- Identification and the final computation ---------------------------------

CError* CWaveFile::open(const CString& path) {
    // Uses the object's own reader. closeFile recognises it by address and closes it, whereas a
    // stream passed straight to openFile stays with its owner.
    if (CError* err = mReader.open(path, false)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = openFile(mReader)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CWaveFile::openFile(CPosInputStream& stream) {
    // The stream is only borrowed and is read again by each later sample call, so it must outlive
    // the reading. It has to stand at its beginning, because chunk positions are counted from
    // offset 0 and sought absolutely.
    mStream = &stream;
    // Stays false until the whole walk has succeeded, so after a failed open the sample functions
    // refuse to work instead of using half-filled state.
    mReadable = false;
    mIsWave64 = false;
    mFormatValid = false;
    mDataFound = false;
    mRF64SizesInDs64 = false;
    mDs64Found = false;
    mSizesUnknown = false;
    mDataToFileEnd = false;
    mDs64DataBytes = 0;
    mLittleEndian = true;
    mUnsigned8Bit = true;
    // Markers of an earlier open stay in the list until closeFile. Remembering where the new ones
    // begin keeps the conversion at the end from being applied to the old ones twice.
    const std::int32_t firstNewMarker = mMarkerCount;

    unsigned char id[4];
    if (CError* err = stream.read(id, 4)) return CError::add(err, QOR_ERR_LOC);
    const std::uint32_t tag = le32(id);
    CError* err = nullptr;
    std::int64_t declaredEnd = -1;  // the file's length by its header, when known
    if (tag == kRIFF || tag == kRF64) {
        std::uint32_t size;
        if ((err = readU32(size, false))) return CError::add(err, QOR_ERR_LOC);
        mChunkPos = 8;
        // An RF64 file may also carry a real 32-bit size. Only the placeholder sends the walk to
        // the "ds64" chunk for the true one.
        mRF64SizesInDs64 = tag == kRF64 && size == 0xFFFFFFFF;
        // A streaming writer that could not go back left no sizes: the file
        // ends where its bytes do, as other readers take it.
        mSizesUnknown = tag == kRIFF && size == 0xFFFFFFFF;
        std::int64_t left = size;
        if (mSizesUnknown) {
            if ((err = stream.getSize(left))) return CError::add(err, QOR_ERR_LOC);
            // The first 8 bytes, tag and size, lie outside the count, as they do for a size stored
            // in the header.
            left -= 8;
        } else if (!mRF64SizesInDs64) {
            // The stored size leaves out the tag and the size field, so 1000 stands for a file of
            // 1008 bytes. It is kept to tell a shortened file from a damaged one.
            declaredEnd = std::int64_t{size} + 8;
        }
        err = readWAVE(left);
    } else if (tag == kFORM) {
        std::uint32_t size;
        if ((err = readU32(size, true))) return CError::add(err, QOR_ERR_LOC);
        mChunkPos = 8;
        // AIFF is big-endian with signed 8-bit samples. The "COMM" chunk may still change the byte
        // order.
        mLittleEndian = false;
        mUnsigned8Bit = false;
        declaredEnd = std::int64_t{size} + 8;
        std::int64_t left = size;
        err = readAIFF(left);
    } else if (tag == kRiffLower) {
        GUID guid;
        // A Wave64 file starts with a 16-byte GUID whose first four bytes read "riff", so the
        // stream goes back to take the whole of it. If the rest differs, no walk takes place and
        // the open fails below for want of a format.
        if ((err = moveTo(0)) || (err = readGUID(guid))) return CError::add(err, QOR_ERR_LOC);
        if (guid == kGuidRiff) {
            std::uint64_t size;
            if ((err = readU64(size))) return CError::add(err, QOR_ERR_LOC);
            // Sizes below 24 or of 2^63 and more leave a negative count, which
            // every requirement of the walk refuses.
            std::int64_t left = static_cast<std::int64_t>(size - 24);
            if (left >= 0) declaredEnd = static_cast<std::int64_t>(size);
            mChunkPos = 24;
            mIsWave64 = true;
            err = readWAVE(left);
        }
    } else {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_openFile_UnrecognizedFileType Not a WAV, RF64, Wave64 or AIFF file: "
                           "it starts with %1 where 'RIFF', 'RF64', 'riff' or 'FORM' was expected.",
                           tagText(tag));
    }
    // A walk that fails in a file shorter than its header says: an
    // interrupted recording or copy, whichever read ran out first.
    if (err) return CError::add(cutShortOr(err, declaredEnd), QOR_ERR_LOC);
    // Both chunks are needed, in either order, so this is judged only after the walk.
    if (!mFormatValid || !mDataFound)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_openFile_InvalidFile File lacks recognized PCM sound data.");

    // Cue block starts are byte offsets in the file; markers of an earlier
    // open were converted then.
    for (std::int32_t i = firstNewMarker; i < mMarkerCount; ++i) mMarkers.data[i]->blockStart /= mFormat.blockAlign;
    // Counted from the data size, which also replaces the frame number an AIFF header gave. An
    // incomplete last frame is dropped: 1003 bytes of 4-byte frames make 250.
    mFormat.frameCount = mDataBytes / mFormat.blockAlign;
    std::tie(mConvert, mConvertPair) = readConverters(mFormat, mLittleEndian, mUnsigned8Bit);
    mReadable = true;
    // mReadable has to be set before this call, which refuses to work without it. It also
    // allocates the block buffer and moves the stream from the last chunk to the first sample.
    if ((err = setSamplePos(0))) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CWaveFile::checkFormat() {
    const double rate = mFormat.sampleRate;
    // The negated comparison refuses NaN along with zero and negative rates. AIFF stores its rate
    // as a floating-point number, so infinity has to be excluded as well.
    if (!(rate > 0) || !std::isfinite(rate))
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_checkFormat_SampleRateError Unsupported sample rate '%1'.",
                           decimal(rate));
    const std::int32_t real = mFormat.realBits;
    const std::int32_t physical = mFormat.physicalBits;
    if (mFormat.isFloat) {
        if (real != 32 && real != 64)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CWaveFile_checkFormat_BitDepthIEEEError Unsupported IEEE floating point bit "
                               "depth '%1'.",
                               CString::fromInt(real));
        // For WAV files the physical width comes from the frame size and the real width from its
        // own field, so the two can disagree. The converters go by the physical width.
        if (real != physical)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CWaveFile_checkFormat_BitDepthMismatch Real bit depth '%1' is not equal to "
                               "physical bit depth '%2'.",
                               CString::fromInt(real), CString::fromInt(physical));
    } else {
        if (physical != 8 && physical != 16 && physical != 24 && physical != 32)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CWaveFile_checkFormat_BitDepthError Unsupported physical bit depth '%1'.",
                               CString::fromInt(physical));
        // The real bits must fit in the container: 20 in 24 passes, 24 in 16 does not.
        if (real < 1 || real > 32 || real > physical)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CWaveFile_checkFormat_RealBitDepthError Unsupported real bit depth '%1' "
                               "(physical '%2').",
                               CString::fromInt(real), CString::fromInt(physical));
    }
    mFormatValid = true;
    return nullptr;
}

// Books bytes against what a container has left. On success left goes down by the requirement (10
// less 4 leaves 6); on failure it is unchanged. Negative requirements are refused, as subtracting
// one would raise the budget. The walkers call it before they read, so a chunk cannot reach beyond
// its parent.
CError* CWaveFile::checkDataLeft(std::int64_t& left, std::int64_t required) {
    if (required >= 0 && left >= required) {
        left -= required;
        return nullptr;
    }
    return dataError(QOR_ERR_LOC, left, required);
}

// ---- Stream helpers ---------------------------------------------------------

CError* CWaveFile::readU16(std::uint16_t& value, bool bigEndian) {
    unsigned char b[2];
    if (CError* err = mStream->read(b, 2)) return CError::add(err, QOR_ERR_LOC);
    value = bigEndian ? static_cast<std::uint16_t>(b[0] << 8 | b[1]) : le16(b);
    return nullptr;
}

CError* CWaveFile::readU32(std::uint32_t& value, bool bigEndian) {
    unsigned char b[4];
    if (CError* err = mStream->read(b, 4)) return CError::add(err, QOR_ERR_LOC);
    value = le32(b);
    // Numbers in AIFF files are swapped, but tags are read with bigEndian false there too, because
    // the tag constants have their first character in the low byte.
    if (bigEndian) value = __builtin_bswap32(value);
    return nullptr;
}

CError* CWaveFile::readU64(std::uint64_t& value) {
    unsigned char b[8];
    if (CError* err = mStream->read(b, 8)) return CError::add(err, QOR_ERR_LOC);
    value = le64(b);
    return nullptr;
}

CError* CWaveFile::moveTo(std::int64_t position) {
    if (CError* err = mStream->setPosition(position)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CWaveFile::readGUID(GUID& guid) {
    unsigned char b[16];
    if (CError* err = mStream->read(b, 16)) return CError::add(err, QOR_ERR_LOC);
    // Turns the stored bytes into the form in which the GUID constants are compared.
    guid.data1 = le32(b);
    guid.data2 = le16(b + 4);
    guid.data3 = le16(b + 6);
    std::memcpy(guid.data4, b + 8, 8);
    return nullptr;
}

// ---- RIFF, RF64 and Wave64 --------------------------------------------------------

CError* CWaveFile::readWAVE(std::int64_t& left) {
    // The size from the file header is kept, since left shrinks during the walk and the correction
    // from "ds64" is a difference against the original value.
    const std::int64_t declared = left;
    CError* err = nullptr;
    if (mIsWave64) {
        GUID guid;
        if ((err = checkDataLeft(left, 16)) || (err = readGUID(guid))) return CError::add(err, QOR_ERR_LOC);
        if (!(guid == kGuidWave))
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CWaveFile_readWAVE_InvalidHeader Invalid WAVE64 header.");
        mChunkPos += 16;
    } else {
        std::uint32_t form;
        if ((err = checkDataLeft(left, 4)) || (err = readU32(form, false))) return CError::add(err, QOR_ERR_LOC);
        if (form != kWAVE)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CWaveFile_readWAVE_InvalidHeader Not a WAVE file: its RIFF form is %1 "
                               "where 'WAVE' was expected.",
                               tagText(form));
        mChunkPos += 4;
    }

    // While a whole header fits: a last chunk may have an empty body. The
    // stream moves to each header first, so a last chunk may lack its pad.
    const std::int64_t header = mIsWave64 ? 24 : 8;
    while (left >= header) {
        std::uint64_t kind;
        std::int64_t size;
        std::int64_t next;
        if (mRF64SizesInDs64 && !mDs64Found) {
            // The true size of a placeholder RF64 file is unknown until its
            // "ds64": the stream's end ends the walk.
            std::int64_t streamSize;
            if ((err = mStream->getSize(streamSize))) return CError::add(err, QOR_ERR_LOC);
            // Fewer bytes than a header remain. The comparison is turned round so that nothing is
            // added to the position.
            if (mChunkPos > streamSize - header) break;
        }
        // Each pass seeks to its header from mChunkPos. A handler may therefore read as little of
        // its chunk as it likes, and unknown chunks are passed over without being read.
        if ((err = moveTo(mChunkPos)) || (err = readChunkHeader(left, kind, size, next, false)))
            return CError::add(err, QOR_ERR_LOC);
        switch (kind) {
            case kFmt:
                err = readWAVEFormat(size);
                break;
            case kData:
                // readChunkHeader has already moved mChunkPos to the body. The samples are only
                // located here, not read; if there are several data chunks the last one counts.
                mDataStart = mChunkPos;
                mDataBytes = size;
                mDataFound = true;
                break;
            case kDs64: {
                std::uint64_t riffSize;
                std::uint64_t dataSize;
                if ((err = readWAVEds64(size, riffSize, dataSize))) break;
                mDs64Found = true;
                if (mRF64SizesInDs64) {
                    mDs64DataBytes = dataSize;
                    // With a declared size of 4294967295 and a true one of 5000000000 the
                    // difference is 705032705, which is added to what is left after the chunks
                    // already passed. The sum stops at the 64-bit maximum instead of overflowing.
                    const std::int64_t delta =
                        static_cast<std::int64_t>(riffSize > std::uint64_t{kMaxInt64} ? kMaxInt64 : riffSize) -
                        declared;
                    left = delta > 0 && left > kMaxInt64 - delta ? kMaxInt64 : left + delta;
                }
                break;
            }
            case kCue:
                err = readWAVEcue(size);
                break;
            case kLIST:
                err = readWAVELIST(size);
                break;
            case kSmpl:
                err = readWAVEsmpl(size);
                break;
            case kBext:
                err = readWAVEbext(size);
                break;
            case kKindSummary:
                err = readWAVE64Summary(size);
                break;
            case kKindMarkers:
                err = readWAVE64Markers(size);
                break;
            default:
                break;
        }
        if (err) return CError::add(err, QOR_ERR_LOC);
        // Taken from the chunk header and not from where the handler stopped, because readWAVELIST
        // moves mChunkPos through its own items.
        mChunkPos = next;
    }
    // Without "ds64" the placeholder was never resolved, so the sizes cannot be relied on.
    // Withdrawing the format makes openFile refuse the file.
    if (mRF64SizesInDs64 && !mDs64Found) mFormatValid = false;
    return nullptr;
}

// Reads one header and books header, body and padding against left. Afterwards mChunkPos is at the
// body, size is the body's length without padding, and next is the following header. With
// strictPadding a missing pad is an error, as in lists; at the top level it is let pass.
CError* CWaveFile::readChunkHeader(std::int64_t& left, std::uint64_t& kind, std::int64_t& size, std::int64_t& next,
                                   bool strictPadding) {
    CError* err = nullptr;
    if (mIsWave64) {
        GUID guid;
        std::uint64_t total;
        if ((err = checkDataLeft(left, 24)) || (err = readGUID(guid)) || (err = readU64(total)))
            return CError::add(err, QOR_ERR_LOC);
        mChunkPos += 24;
        // A size below the header's own 24 bytes (or of 2^63 and more) would
        // move the walk backwards: refused as a negative requirement.
        size = static_cast<std::int64_t>(total - 24);
        // The second test keeps the sum below, including up to 7 bytes of padding, from
        // overflowing.
        if (size < 0 || size > kMaxInt64 - mChunkPos - 8) return dataError(QOR_ERR_LOC, left, size);
        if ((err = checkDataLeft(left, size))) return CError::add(err, QOR_ERR_LOC);
        next = mChunkPos + size;
        if (size % 8 != 0) {
            // Wave64 chunks start on multiples of 8 bytes. A body of 13 leaves a remainder of 5,
            // so 3 pad bytes follow and the next header is 16 bytes on.
            const std::int64_t pad = 8 - size % 8;
            // Common writers leave out the padding of the last chunk.
            if (strictPadding) {
                if ((err = checkDataLeft(left, pad))) return CError::add(err, QOR_ERR_LOC);
            } else {
                // Takes what is there and no more, so left stops at zero and the walk ends in the
                // normal way.
                left -= pad < left ? pad : left;
            }
            next += pad;
        }
        // The GUID is turned into the same codes RIFF chunks have, so that one switch serves both
        // forms. An unknown one becomes 0, which readWAVE passes over.
        if (guid == kGuidFmt)
            kind = kFmt;
        else if (guid == kGuidData)
            kind = kData;
        else if (guid == kGuidBext)
            kind = kBext;
        else if (guid == kGuidSummary)
            kind = kKindSummary;
        else if (guid == kGuidMarkers)
            kind = kKindMarkers;
        else
            kind = 0;
        return nullptr;
    }

    std::uint32_t id;
    std::uint32_t field;
    if ((err = checkDataLeft(left, 8)) || (err = readU32(id, false)) || (err = readU32(field, false)))
        return CError::add(err, QOR_ERR_LOC);
    std::uint64_t body = field;
    // Only the placeholder size of an RF64 file stands for the size in "ds64".
    if (mRF64SizesInDs64 && id == kData && field == 0xFFFFFFFF) {
        // The real data size is needed to find the next chunk, so "ds64" has to come first.
        if (!mDs64Found)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CWaveFile_readWAVE_DS64ChunkNotFound The required 'ds64' chunk not found "
                               "when loading sample data.");
        body = mDs64DataBytes;
    }
    if (mSizesUnknown && id == kData && field == 0xFFFFFFFF) {
        // The data then claims the rest of the file. This leaves nothing for later chunks and the
        // walk ends after it.
        body = static_cast<std::uint64_t>(left);
        mDataToFileEnd = true;
    }
    mChunkPos += 8;
    size = static_cast<std::int64_t>(body);
    // Sizes of 2^63 and more would move the walk backwards.
    if (size < 0 || size > kMaxInt64 - mChunkPos - 1) return dataError(QOR_ERR_LOC, left, size);
    // Runs after the range test, so the size is known to be non-negative and the addition below
    // cannot overflow.
    if ((err = checkDataLeft(left, size))) return CError::add(err, QOR_ERR_LOC);
    next = mChunkPos + size;
    if (size % 2 != 0) {
        // The pad byte counts in the container's size; a last chunk may lack it.
        if (strictPadding) {
            if ((err = checkDataLeft(left, 1))) return CError::add(err, QOR_ERR_LOC);
        } else if (left > 0) {
            --left;
        }
        next += 1;
    }
    kind = id;
    return nullptr;
}

// Reads the first two fields, the sizes of the file and of the data. What follows them is passed
// over, since the walk seeks to the next header anyway. size is a copy, so the caller's figure is
// unaffected.
CError* CWaveFile::readWAVEds64(std::int64_t size, std::uint64_t& riffSize, std::uint64_t& dataSize) {
    unsigned char b[16];
    CError* err = nullptr;
    if ((err = checkDataLeft(size, 16)) || (err = mStream->read(b, 16))) return CError::add(err, QOR_ERR_LOC);
    riffSize = le64(b);
    dataSize = le64(b + 8);
    return nullptr;
}

CError* CWaveFile::readWAVEFormat(std::int64_t size) {
    std::int64_t left = size;
    unsigned char b[22];
    CError* err = nullptr;
    // The tag and the channel count are read and tested first, because the count is a divisor
    // further down.
    if ((err = checkDataLeft(left, 14)) || (err = mStream->read(b, 4))) return CError::add(err, QOR_ERR_LOC);
    const std::uint16_t tag = le16(b);
    const std::int32_t channels = le16(b + 2);
    if (channels < 1 || channels > 256)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_readWAVEFormat_ChannelCountError Unsupported channel count '%1'.",
                           CString::fromInt(channels));
    if ((err = mStream->read(b, 10))) return CError::add(err, QOR_ERR_LOC);
    // The ten bytes now in b are the sample rate, the byte rate and the frame size. The byte rate
    // at offset 4 is not used.
    mFormat.channels = channels;
    mFormat.sampleRate = le32(b);
    mFormat.blockAlign = le16(b + 8);
    // The container width follows from the frame size: 6 bytes for 2 channels give 24 bits, even
    // if the bits field says 20. checkFormat later refuses widths that are not supported.
    mFormat.physicalBits = mFormat.blockAlign * 8 / channels;

    std::uint16_t bits;
    // Tag 1 is integer PCM and 3 is float. Neither has a speaker mask, so one left by an earlier
    // file is cleared.
    if (tag == 1 || tag == 3) {
        if ((err = checkDataLeft(left, 2)) || (err = readU16(bits, false))) return CError::add(err, QOR_ERR_LOC);
        mFormat.isFloat = tag == 3;
        mFormat.channelMask = 0;
        mFormat.realBits = bits;
    } else if (tag == 0xFFFE) {
        // In the extensible form this field is the container width. It is tested for zero, then
        // replaced below by the count of valid bits.
        if ((err = checkDataLeft(left, 2)) || (err = readU16(bits, false))) return CError::add(err, QOR_ERR_LOC);
        mFormat.realBits = bits;
        if (bits == 0)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CWaveFile_readWAVEFormat_WaveExtError Unsupported extensible WAVE format.");
        std::uint16_t extension;
        if ((err = checkDataLeft(left, 2)) || (err = readU16(extension, false))) return CError::add(err, QOR_ERR_LOC);
        // The extension must have at least 22 bytes: 2 for the valid bits, 4 for the speaker mask
        // and 16 for the GUID.
        if (extension <= 21)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CWaveFile_readWAVEFormat_WaveExtErrorSize Unsupported extensible WAVE format "
                               "(block size '%1').",
                               CString::fromInt(extension));
        // The six bytes go into the front of b, while readGUID uses a buffer of its own, so they
        // can still be decoded after it returns.
        if ((err = checkDataLeft(left, 22)) || (err = mStream->read(b, 6))) return CError::add(err, QOR_ERR_LOC);
        GUID subFormat;
        if ((err = readGUID(subFormat))) return CError::add(err, QOR_ERR_LOC);
        mFormat.realBits = le16(b);
        mFormat.channelMask = le32(b + 2);
        if (subFormat == kGuidPCM)
            mFormat.isFloat = false;
        else if (subFormat == kGuidFloat)
            mFormat.isFloat = true;
        else
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CWaveFile_readWAVEFormat_WaveExtFmtError Unsupported extensible WAVE format.");
    } else {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_readWAVEFormat_TagError Unsupported format tag '%1'.",
                           CString::fromInt(tag));
    }
    if ((err = checkFormat())) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

// ---- AIFF and AIFC -----------------------------------------------------------------

CError* CWaveFile::readAIFF(std::int64_t& left) {
    std::uint32_t form;
    CError* err = nullptr;
    // The form type is charged to left like a chunk's content, since the size in the header
    // includes it.
    if ((err = checkDataLeft(left, 4)) || (err = readU32(form, false))) return CError::add(err, QOR_ERR_LOC);
    if (form != kAIFF && form != kAIFC)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_readAIFF_InvalidHeader Not an AIFF file: its form is %1 where "
                           "'AIFF' or 'AIFC' was expected.",
                           tagText(form));
    mChunkPos += 4;
    while (left >= 8) {
        std::uint32_t id;
        std::int64_t size;
        std::int64_t next;
        CError* end = moveTo(mChunkPos);
        // The padding is not enforced, so a last chunk of odd length is accepted without its pad
        // byte.
        if (end || (end = readAIFFChunkHeader(left, id, size, next, false))) {
            // A header that cannot be read or a chunk past the form's end
            // only ends the walk; the open then judges what was found.
            CError::destroy(end);
            break;
        }
        // A text chunk only selects its target here and is read after the switch, so the length
        // test stands in one place. Chunks of the same kind replace one another.
        CString* text = nullptr;
        switch (id) {
            case kCOMM:
                err = readAIFFFormat(size, form);
                break;
            case kSSND: {
                std::int64_t body = size;
                std::uint32_t offset;
                // The body begins with two 32-bit fields, an offset and a block size. Both are
                // charged, but only the offset is read.
                if ((err = checkDataLeft(body, 8)) || (err = readU32(offset, true))) break;
                // The offset must stay inside the chunk: no negative data length.
                if ((err = checkDataLeft(body, offset))) break;
                // With the chunk body at 46 and an offset of 0 the samples begin at 54. The length
                // in body has already been reduced by the 8 bytes and the offset.
                mDataStart = mChunkPos + 8 + offset;
                mDataBytes = body;
                mDataFound = true;
                break;
            }
            case kNAME:
                text = &mName;
                break;
            case kAUTH:
                text = &mEngineer;
                break;
            case kCopy:
                text = &mCopyright;
                break;
            case kANNO:
                text = &mComment;
                break;
            default:
                break;
        }
        if (text) {
            // Tested before the cast to 32 bits, and before memory is taken for a length the file
            // merely claims.
            if (size > kMaxTextBytes)
                err = CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                  "@qorstr_CWaveFile_readAIFF_StringTooLong Invalid or unsupported textual string "
                                  "detected (l=%1).",
                                  CString::fromInt64(size));
            else
                err = readText(*text, static_cast<std::int32_t>(size));
        }
        if (err) return CError::add(err, QOR_ERR_LOC);
        mChunkPos = next;
    }
    return nullptr;
}

CError* CWaveFile::readAIFFChunkHeader(std::int64_t& left, std::uint32_t& id, std::int64_t& size, std::int64_t& next,
                                       bool strictPadding) {
    std::uint32_t field;
    CError* err = nullptr;
    if ((err = checkDataLeft(left, 8)) || (err = readU32(id, false)) || (err = readU32(field, true)))
        return CError::add(err, QOR_ERR_LOC);
    mChunkPos += 8;
    // An unsigned 32-bit size in a 64-bit variable cannot be negative, so the overflow tests of
    // the WAV form are not needed.
    size = field;
    next = mChunkPos + size;
    if ((err = checkDataLeft(left, size))) return CError::add(err, QOR_ERR_LOC);
    if (size % 2 != 0) {
        if (strictPadding) {
            if ((err = checkDataLeft(left, 1))) return CError::add(err, QOR_ERR_LOC);
        } else if (left > 0) {
            --left;
        }
        next += 1;
    }
    return nullptr;
}

CError* CWaveFile::readAIFFFormat(std::int64_t size, std::uint32_t formType) {
    std::int64_t left = size;
    std::uint16_t channels;
    CError* err = nullptr;
    // The 18 bytes are channels (2), frames (4), bits (2) and the rate as an 80-bit float (10). An
    // AIFC chunk continues with the compression type.
    if ((err = checkDataLeft(left, 18)) || (err = readU16(channels, true))) return CError::add(err, QOR_ERR_LOC);
    if (channels < 1 || channels > 256)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_readAIFFFormat_ChannelCountError Unsupported channel count '%1'.",
                           CString::fromInt(channels));
    std::uint32_t frames;
    std::uint16_t bits;
    double rate;
    if ((err = readU32(frames, true)) || (err = readU16(bits, true)) || (err = mStream->readFloat80BE(rate)))
        return CError::add(err, QOR_ERR_LOC);
    mFormat.channels = channels;
    // Provisional: openFile works the number out again from the data it found.
    mFormat.frameCount = frames;
    mFormat.realBits = bits;
    mFormat.sampleRate = rate;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        return CError::add(
            nullptr, QOR_ERR_LOC, CString::empty,
            "@qorstr_CWaveFile_readAIFFFormat_UnsupportedBitFormat Unsupported AIFF file format, bits %1.",
            CString::fromInt(bits));
    // AIFF gives one width, which serves as real and container width alike. Two channels of 24
    // bits make frames of 6 bytes.
    mFormat.physicalBits = bits;
    mFormat.blockAlign = bits * channels / 8;
    mFormat.isFloat = false;
    mFormat.channelMask = 0;
    // Each "COMM" says its own byte order: only "sowt" is little-endian.
    mLittleEndian = false;
    if (formType == kAIFC) {
        std::uint32_t compression;
        // The compression code is compared as a tag and therefore read in tag order, although the
        // numbers of the chunk are big-endian.
        if ((err = checkDataLeft(left, 4)) || (err = readU32(compression, false))) return CError::add(err, QOR_ERR_LOC);
        if (compression == kSowt)
            mLittleEndian = true;
        else if (compression == kFl32 || compression == kFL32 || compression == kFl64 || compression == kFL64)
            mFormat.isFloat = true;
        else if (compression != kNONE)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CWaveFile_readAIFFFormat_UnsupportedFormat Unsupported AIFF file format.");
    }
    if ((err = checkFormat())) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

// ---- Samples -------------------------------------------------------------------

CError* CWaveFile::cutShortOr(CError* err, std::int64_t declaredEnd) {
    // Owns err from here on: it is either returned or destroyed in favour of a clearer error. A
    // declaredEnd of zero or less means the length is not known, and then the original error
    // stands. So it does when the size cannot be found out.
    std::int64_t fileSize = 0;
    if (declaredEnd <= 0) return err;
    if (CError* sizeErr = mStream->getSize(fileSize)) {
        CError::destroy(sizeErr);
        return err;
    }
    // The file is as long as it claims, so the failure has another cause and its own error says
    // more.
    if (fileSize >= declaredEnd) return err;
    CError::destroy(err);
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_CWaveFile_cutShortOr_CutShort The file is cut short: its header declares %1 bytes, "
                       "the file has %2.",
                       CString::fromInt64(declaredEnd), CString::fromInt64(fileSize));
}

CError* CWaveFile::setSamplePos(std::int64_t frame) {
    if (!mReadable)
        return notOpenError(QOR_ERR_LOC, "@qorstr_CWaveFile_setSamplePos_NotOpen No sample data is open for reading.");
    // The position just behind the last frame is allowed; the next read there reports the end.
    if (frame < 0 || frame > mFormat.frameCount)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_setSamplePos_BeyondEndError Changing read position (%1) beyond "
                           "available sample data (%2) is not allowed.",
                           CString::fromInt64(frame), CString::fromInt64(mFormat.frameCount));
    // The buffer holds one block of whole frames and only grows, so a file with smaller frames
    // uses the larger buffer on.
    const std::int32_t bytes = mFormat.blockAlign * kBlockFrames;
    if (mSampleBuffer.size() < bytes) mSampleBuffer.alloc(bytes);
    // Empties the buffer, so that the next read loads from the new position. mFramesLoaded counts
    // the frames taken from the file, which includes those still waiting in the buffer; the
    // position of the next frame delivered is that count less the waiting ones.
    mBufferFrames = 0;
    mBufferIndex = 0;
    mFramesLoaded = frame;
    if (CError* err = moveTo(mDataStart + frame * mFormat.blockAlign)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

// Splits frames into one buffer per channel. framesRead is the number delivered, less than asked
// near the end, and -1 when nothing was left. In a file of 10 frames three requests for 8 give 8,
// 2 and -1. A negative request counts as zero. The caller's buffers need room for the whole
// request.
CError* CWaveFile::readSamples(double* const* channelBuffers, std::int32_t frames, std::int32_t& framesRead) {
    if (!mReadable)
        return notOpenError(QOR_ERR_LOC, "@qorstr_CWaveFile_readSamples_NotOpen No sample data is open for reading.");
    const std::int32_t align = mFormat.blockAlign;
    const std::int32_t sampleBytes = mFormat.physicalBits / 8;
    std::int32_t delivered = 0;
    std::int32_t left = frames > 0 ? frames : 0;
    for (;;) {
        // The refill comes before the test for completion. A request that ends exactly with the
        // buffer therefore loads the next block already, and a request for 0 frames can still
        // report the end with -1.
        if (mBufferIndex == mBufferFrames) {
            mBufferIndex = 0;
            const std::int64_t remaining = mFormat.frameCount - mFramesLoaded;
            const auto n = static_cast<std::int32_t>(remaining < kBlockFrames ? remaining : kBlockFrames);
            // Set to zero before the read, so a failed read leaves an empty buffer and not the
            // previous block's frames.
            mBufferFrames = 0;
            if (n == 0) {
                framesRead = delivered > 0 ? delivered : -1;
                return nullptr;
            }
            if (CError* err = mStream->read(mSampleBuffer.data(), n * align))
                return CError::add(cutShortOr(err, mDataStart + mDataBytes), QOR_ERR_LOC);
            mBufferFrames = n;
            mFramesLoaded += n;
        }
        if (left == 0) {
            framesRead = delivered;
            return nullptr;
        }
        const std::int32_t available = mBufferFrames - mBufferIndex;
        const std::int32_t m = left < available ? left : available;
        const unsigned char* frame = mSampleBuffer.data() + static_cast<std::int64_t>(mBufferIndex) * align;
        std::int32_t c = 0;
        // Channels are converted two at a time and an odd last one alone: three channels make the
        // pair 0 and 1, then 2. The offset delivered continues each output behind the blocks
        // already copied.
        for (; c + 1 < mFormat.channels; c += 2)
            mConvertPair(frame + c * sampleBytes, align, channelBuffers[c] + delivered, channelBuffers[c + 1] + delivered, m);
        if (c < mFormat.channels) mConvert(frame + c * sampleBytes, align, channelBuffers[c] + delivered, m);
        mBufferIndex += m;
        delivered += m;
        left -= m;
    }
}

// Advances as readSamples would, with the same result convention, but without converting anything.
// Buffered frames are used up first and the rest by seeking. With 30 frames buffered, skipping 100
// drops those 30 and moves the file position on by 70.
CError* CWaveFile::skipSamples(std::int32_t frames, std::int32_t& framesSkipped) {
    if (!mReadable)
        return notOpenError(QOR_ERR_LOC, "@qorstr_CWaveFile_skipSamples_NotOpen No sample data is open for reading.");
    if (frames < 0) frames = 0;
    std::int32_t count = 0;
    while (mBufferIndex < mBufferFrames) {
        if (frames == 0) {
            framesSkipped = count;
            return nullptr;
        }
        const std::int32_t available = mBufferFrames - mBufferIndex;
        const std::int32_t m = frames < available ? frames : available;
        mBufferIndex += m;
        count += m;
        frames -= m;
    }
    // Reached with the buffer empty, so nothing is left in the file either. What was dropped from
    // the buffer still counts; -1 is kept for no progress at all.
    if (mFramesLoaded == mFormat.frameCount) {
        framesSkipped = count > 0 ? count : -1;
        return nullptr;
    }
    const std::int64_t remaining = mFormat.frameCount - mFramesLoaded;
    // At most the number asked for, so it fits 32 bits even when far more frames remain.
    const auto n = static_cast<std::int32_t>(remaining < frames ? remaining : frames);
    // A position, not a relative skip: the byte count may pass 2^31.
    if (CError* err = moveTo(mDataStart + (mFramesLoaded + n) * mFormat.blockAlign))
        return CError::add(err, QOR_ERR_LOC);
    mFramesLoaded += n;
    framesSkipped = count + n;
    return nullptr;
}

// ---- Metadata chunks -------------------------------------------------------------

CWaveMarker* CWaveFile::addMarker() {
    // Only the array of pointers is moved when it grows. The markers themselves stay where they
    // are, so pointers held by the index or by a caller remain valid until clearMarkers.
    if (mMarkerCount == mMarkers.capacity) mMarkers.reserve(CPoolArray<CWaveMarker*>::grown(mMarkers.capacity));
    CWaveMarker* marker = new CWaveMarker;
    mMarkers.data[mMarkerCount++] = marker;
    return marker;
}

void CWaveFile::clearMarkers() {
    for (std::int32_t i = 0; i < mMarkerCount; ++i) delete mMarkers.data[i];
    mMarkerCount = 0;
    // The index points at the markers just deleted and has to go with them. The counter returns to
    // zero so that new markers are indexed from the start.
    mMarkerIndex.destroy();
    mIndexedMarkers = 0;
}

// Finds a marker by its id, or gives null. When ids repeat, the first marker in the list wins. A
// marker is indexed under the id it has at the first lookup after it was added, so a later change
// of its id is not seen.
CWaveMarker* CWaveFile::findMarker(std::int64_t id) {
    // Indexed as it is asked, so many labels against many cue points stay
    // cheap; markers only ever join at the end of the list.
    for (; mIndexedMarkers < mMarkerCount; ++mIndexedMarkers) {
        CWaveMarker* marker = mMarkers.data[mIndexedMarkers];
        bool inserted = false;
        auto* node = mMarkerIndex.findOrInsert(marker->id, &inserted);
        if (inserted) node->value = marker;
    }
    const auto* node = mMarkerIndex.find(id);
    return node ? node->value : nullptr;
}

// Sorts a text by its four-character id: five ids have members of their own, and the rest go into
// a map where a repeated id replaces the earlier text. RIFF lists and Wave64 summaries both come
// through here.
void CWaveFile::setInfoText(const CString& id, const CString& text) {
    if (id == "INAM")
        mName = text;
    else if (id == "IENG")
        mEngineer = text;
    else if (id == "ICOP")
        mCopyright = text;
    else if (id == "ICMT")
        mComment = text;
    else if (id == "ISFT")
        mSoftware = text;
    else
        mInfoFields.findOrInsert(id)->value = text;
}

// Replaces an existing record, so references from an earlier call are no longer valid.
CWaveSampler& CWaveFile::createSampler() {
    delete mSampler;
    mSampler = new CWaveSampler;
    return *mSampler;
}

CWaveBroadcast& CWaveFile::createBroadcast() {
    delete mBroadcast;
    mBroadcast = new CWaveBroadcast;
    return *mBroadcast;
}

CError* CWaveFile::readText(CString& target, std::int32_t n) {
    // Takes exactly n bytes from the stream, then cuts the text at the first zero byte. A field
    // without one keeps its full width. Callers limit n beforehand, since it is allocated as it
    // stands.
    target = CString::empty;
    target.resize(n, false);
    if (n > 0)
        if (CError* err = mStream->read(target.data8(), n)) return CError::add(err, QOR_ERR_LOC);
    const void* zero = std::memchr(target.data8(), 0, static_cast<std::size_t>(n));
    if (zero) target.resize(static_cast<std::int32_t>(static_cast<const unsigned char*>(zero) - target.data8()), true);
    return nullptr;
}

CError* CWaveFile::readBWFString(CString& target, std::int64_t width, std::int64_t& left) {
    // A width of zero is normal for a coding history that is absent, and gives an empty text
    // without touching the stream.
    if (width == 0) {
        target = CString::empty;
        return nullptr;
    }
    if (width > kMaxTextBytes)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_readBWFString_StringTooLong Invalid or unsupported textual string "
                           "detected (l=%1).",
                           CString::fromInt64(width));
    CError* err = nullptr;
    // The budget is charged first, so a field that would run past the chunk is refused before it
    // is read.
    if ((err = checkDataLeft(left, width)) || (err = readText(target, static_cast<std::int32_t>(width))))
        return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CWaveFile::readUnicodeString(CString& target, std::int64_t byteCount, std::int64_t& left) {
    if (byteCount > kMaxTextBytes)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_readUnicodeString_StringTooLong Invalid or unsupported textual string "
                           "detected (l=%1).",
                           CString::fromInt64(byteCount));
    // Charges all bytes of the field, even those behind a terminator, which keeps the following
    // fields in step.
    CError* err = checkDataLeft(left, byteCount);
    if (err) return CError::add(err, QOR_ERR_LOC);
    const auto n = static_cast<std::int32_t>(byteCount);
    CByteBuffer bytes;
    bytes.alloc(n);
    if (n > 0 && (err = mStream->read(bytes.data(), n))) return CError::add(err, QOR_ERR_LOC);
    target = CString::empty;
    // Reads little-endian 16-bit units up to a zero unit or the end. The bound i + 1 < n leaves
    // out a single odd byte at the end.
    for (std::int32_t i = 0; i + 1 < n; i += 2) {
        const std::uint16_t unit = le16(bytes.data() + i);
        if (unit == 0) break;
        target.appendCodePoint(unit);
    }
    return nullptr;
}

CError* CWaveFile::readWAVEcue(std::int64_t size) {
    std::int64_t left = size;
    std::uint32_t count;
    CError* err = nullptr;
    if ((err = checkDataLeft(left, 4)) || (err = readU32(count, false))) return CError::add(err, QOR_ERR_LOC);
    // The count is only the file's claim. Nothing is reserved for it, and the check on each entry
    // ends the loop with an error as soon as the chunk runs out.
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char b[24];
        if ((err = checkDataLeft(left, 24)) || (err = mStream->read(b, 24))) return CError::add(err, QOR_ERR_LOC);
        // Points that refer to another chunk are left out, so the list can be shorter than the
        // count.
        if (le32(b + 8) != kData) continue;
        CWaveMarker* marker = addMarker();
        marker->id = le32(b);
        marker->position = le32(b + 4);
        marker->chunkId = kData;
        // Still a byte offset here; openFile turns it into frames once the frame size is settled.
        marker->blockStart = le32(b + 16);
        marker->sampleOffset = le32(b + 20);
    }
    return nullptr;
}

CError* CWaveFile::readWAVELIST(std::int64_t size) {
    std::uint32_t type;
    CError* err = nullptr;
    // size is a copy and from here on serves as the budget of the items inside the list.
    if ((err = checkDataLeft(size, 4)) || (err = readU32(type, false))) return CError::add(err, QOR_ERR_LOC);
    // Other list types are passed over whole: the caller goes on at the chunk after the list.
    if (type != kAdtl && type != kINFO) return nullptr;
    mChunkPos += 4;
    while (size >= 8) {
        std::uint64_t id;
        std::int64_t body;
        std::int64_t next;
        // Padding is strict here, because every item of a list is followed by more of its parent's
        // bytes or ends it exactly.
        if ((err = moveTo(mChunkPos)) || (err = readChunkHeader(size, id, body, next, true)))
            return CError::add(err, QOR_ERR_LOC);
        if (type == kINFO) {
            if (body > kMaxTextBytes)
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CWaveFile_readWAVELIST_StringTooLong Invalid or unsupported textual "
                                   "string detected (l=%1).",
                                   CString::fromInt64(body));
            CString text;
            if ((err = readText(text, static_cast<std::int32_t>(body)))) return CError::add(err, QOR_ERR_LOC);
            CString key;
            key.resize(4, false);
            // Turns the code back into text from the low byte up, so the key reads as it does in
            // the file, for example INAM.
            for (std::int32_t i = 0; i < 4; ++i) key.data8()[i] = static_cast<unsigned char>(id >> (8 * i));
            setInfoText(key, text);
        } else if (id == kLabl) {
            err = readWAVEListADTLlabl(body);
        } else if (id == kLtxt) {
            err = readWAVEListADTLltxt(body);
        }
        if (err) return CError::add(err, QOR_ERR_LOC);
        // Items are passed over by their declared size, so one that is unknown or only partly read
        // does no harm to the next.
        mChunkPos = next;
    }
    return nullptr;
}

CError* CWaveFile::readWAVEListADTLlabl(std::int64_t size) {
    // After the check size is what follows the id, that is the length of the text.
    CError* err = checkDataLeft(size, 4);
    if (err) return CError::add(err, QOR_ERR_LOC);
    if (size < 2) return nullptr;
    std::uint32_t id;
    if ((err = readU32(id, false))) return CError::add(err, QOR_ERR_LOC);
    // The marker must already exist. A label whose id has no cue point is ignored, and so is one
    // in a list that precedes the cue chunk.
    CWaveMarker* marker = findMarker(id);
    if (!marker) return nullptr;
    if (size > kMaxTextBytes)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_readWAVEListADTLlabl_StringTooLong Invalid or unsupported textual "
                           "string detected (l=%1).",
                           CString::fromInt64(size));
    if ((err = readText(marker->label, static_cast<std::int32_t>(size)))) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CWaveFile::readWAVEListADTLltxt(std::int64_t size) {
    CError* err = checkDataLeft(size, 12);
    if (err) return CError::add(err, QOR_ERR_LOC);
    if (size < 2) return nullptr;
    unsigned char b[12];
    if ((err = mStream->read(b, 12))) return CError::add(err, QOR_ERR_LOC);
    // The 12 bytes are the id, the length in frames and a purpose code. Only entries marked as
    // regions give their marker a length.
    if (le32(b + 8) != kRgn) return nullptr;
    if (CWaveMarker* marker = findMarker(le32(b))) marker->length = le32(b + 4);
    return nullptr;
}

CError* CWaveFile::readWAVEsmpl(std::int64_t size) {
    std::int64_t left = size;
    unsigned char b[36];
    // The fixed part is nine 32-bit fields: seven that are kept, then the number of loops and the
    // size of the extra data.
    CError* err = checkDataLeft(left, 36);
    if (err) return CError::add(err, QOR_ERR_LOC);
    // A second such chunk replaces the record of the first.
    CWaveSampler& sampler = createSampler();
    if ((err = mStream->read(b, 36))) return CError::add(err, QOR_ERR_LOC);
    sampler.manufacturer = le32(b);
    sampler.product = le32(b + 4);
    sampler.samplePeriod = le32(b + 8);
    sampler.midiUnityNote = le32(b + 12);
    sampler.midiPitchFraction = le32(b + 16);
    sampler.smpteFormat = le32(b + 20);
    sampler.smpteOffset = le32(b + 24);
    const std::uint32_t loops = le32(b + 28);
    const std::uint32_t dataBytes = le32(b + 32);
    if (static_cast<std::int32_t>(loops) > kMaxLoops)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_readWAVEsmpl_TooManyLoops Invalid or unsupported number of sample "
                           "loops detected (c=%1).",
                           decimal(std::uint64_t{loops}));
    if (static_cast<std::int32_t>(dataBytes) > kMaxSamplerDataBytes)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWaveFile_readWAVEsmpl_SamplerDataTooLong Invalid or unsupported sampler data "
                           "detected (l=%1).",
                           decimal(std::uint64_t{dataBytes}));
    // The whole loop table is checked before room is made for it, so a false count cannot cause a
    // large allocation. The product is computed in 64 bits.
    if ((err = checkDataLeft(left, std::int64_t{24} * loops))) return CError::add(err, QOR_ERR_LOC);
    sampler.resizeLoops(static_cast<std::int32_t>(loops));
    for (std::int32_t i = 0; i < sampler.loopCount(); ++i) {
        unsigned char l[24];
        if ((err = mStream->read(l, 24))) return CError::add(err, QOR_ERR_LOC);
        CWaveSampleLoop& loop = sampler.loop(i);
        loop.cuePointId = le32(l);
        loop.type = le32(l + 4);
        loop.start = le32(l + 8);
        loop.end = le32(l + 12);
        loop.fraction = le32(l + 16);
        loop.playCount = le32(l + 20);
    }
    const auto d = static_cast<std::int32_t>(dataBytes);
    // The extra bytes are kept as they are, behind the loops; without any the buffer is left
    // alone.
    if (d >= 1) {
        if ((err = checkDataLeft(left, d))) return CError::add(err, QOR_ERR_LOC);
        sampler.samplerData.alloc(d);
        if ((err = mStream->read(sampler.samplerData.data(), d))) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CWaveFile::readWAVEbext(std::int64_t size) {
    std::int64_t left = size;
    CWaveBroadcast& b = createBroadcast();
    CError* err = nullptr;
    unsigned char fixed[10];
    // The fields have fixed widths and no names, so they must be read in exactly this order. A
    // chunk that ends before the fixed part is complete is refused, since each step charges left
    // before it reads.
    if ((err = readBWFString(b.description, 256, left)) || (err = readBWFString(b.originator, 32, left)) ||
        (err = readBWFString(b.originatorReference, 32, left)) || (err = readBWFString(b.originationDate, 10, left)) ||
        (err = readBWFString(b.originationTime, 8, left)) || (err = checkDataLeft(left, 8)) ||
        (err = mStream->read(fixed, 8)) || (err = checkDataLeft(left, 2)) || (err = mStream->read(fixed + 8, 2)))
        return CError::add(err, QOR_ERR_LOC);
    // The eight bytes of the time reference and the two of the version share one small array.
    b.timeReference = static_cast<std::int64_t>(le64(fixed));
    b.version = le16(fixed + 8);
    if ((err = checkDataLeft(left, CWaveBroadcast::kUmidBytes)) ||
        (err = mStream->read(b.umid, CWaveBroadcast::kUmidBytes)) ||
        (err = checkDataLeft(left, CWaveBroadcast::kReservedBytes)) ||
        (err = mStream->read(b.reserved, CWaveBroadcast::kReservedBytes)))
        return CError::add(err, QOR_ERR_LOC);
    // Whatever remains is the history: a chunk of 700 bytes leaves 700 - 602 = 98 for it.
    const std::int64_t history = left;
    if ((err = readBWFString(b.codingHistory, history, left))) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CWaveFile::readWAVE64Summary(std::int64_t size) {
    std::uint32_t count;
    CError* err = nullptr;
    if ((err = checkDataLeft(size, 4)) || (err = readU32(count, false))) return CError::add(err, QOR_ERR_LOC);
    // Each entry is a four-byte id, a length in bytes and a 16-bit text of that length. As with
    // cue points, a false count ends in an error at the first entry that is not there.
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char b[8];
        if ((err = checkDataLeft(size, 8)) || (err = mStream->read(b, 8))) return CError::add(err, QOR_ERR_LOC);
        CString text;
        if ((err = readUnicodeString(text, le32(b + 4), size))) return CError::add(err, QOR_ERR_LOC);
        CString key;
        key.resize(4, false);
        // The id is already in file order and is copied straight into the key, so the ids known
        // from RIFF lists reach the same members.
        std::memcpy(key.data8(), b, 4);
        setInfoText(key, text);
    }
    return nullptr;
}

CError* CWaveFile::readWAVE64Markers(std::int64_t size) {
    std::uint32_t count;
    CError* err = nullptr;
    if ((err = checkDataLeft(size, 4)) || (err = readU32(count, false))) return CError::add(err, QOR_ERR_LOC);
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char b[32];
        // Of the 32 bytes the id, the position at 8, the length at 16 and the label's size at 24
        // are used; the rest is not read.
        if ((err = checkDataLeft(size, 32)) || (err = mStream->read(b, 32))) return CError::add(err, QOR_ERR_LOC);
        CWaveMarker* marker = addMarker();
        marker->id = le32(b);
        marker->position = static_cast<std::int64_t>(le64(b + 8));
        marker->chunkId = kData;
        const auto length = static_cast<std::int64_t>(le64(b + 16));
        // A negative length is stored as 0, which writeMetadata treats as a marker without a
        // region.
        marker->length = length > 0 ? length : 0;
        if ((err = readUnicodeString(marker->label, le32(b + 24), size))) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

// ---- Copying and closing ------------------------------------------------------------

void CWaveFile::copyInfo(const CWaveFile& other) {
    // Takes over the texts alone; format, markers, sampler and broadcast data are not touched.
    if (&other == this) return;
    mName = other.mName;
    mEngineer = other.mEngineer;
    mCopyright = other.mCopyright;
    mComment = other.mComment;
    mSoftware = other.mSoftware;
    mInfoFields = other.mInfoFields;
}

void CWaveFile::copyMarkers(const CWaveFile& other) {
    // Without this test clearMarkers would delete the very list that is to be copied.
    if (&other == this) return;
    const double factor = 1.0 / other.mFormat.sampleRate;
    const double rate = mFormat.sampleRate;
    // Keeps times, not frame numbers: frame 44100 at 44100 Hz becomes 48000 at 48000 Hz. Both
    // formats must have their sample rate set before the copy.
    const auto rescale = [&](std::int64_t v) { return roundToInt64(static_cast<double>(v) * rate * factor); };

    clearMarkers();
    for (std::int32_t i = 0; i < other.mMarkerCount; ++i) {
        CWaveMarker* marker = addMarker();
        *marker = *other.mMarkers.data[i];
        marker->position = rescale(marker->position);
        marker->blockStart = rescale(marker->blockStart);
        marker->sampleOffset = rescale(marker->sampleOffset);
        marker->length = rescale(marker->length);
    }
    // A record the other file lacks leaves this object's own in place.
    if (other.mSampler) {
        auto* copy = new CWaveSampler(*other.mSampler);
        // Only the loop bounds are positions in frames; the other loop fields are copied
        // unchanged.
        for (std::int32_t i = 0; i < copy->loopCount(); ++i) {
            copy->loop(i).start = rescale(copy->loop(i).start);
            copy->loop(i).end = rescale(copy->loop(i).end);
        }
        delete mSampler;
        mSampler = copy;
    }
    if (other.mBroadcast) {
        auto* copy = new CWaveBroadcast(*other.mBroadcast);
        // The time reference is counted in frames too, so a recording moved to another rate keeps
        // its place in time.
        copy->timeReference = roundToInt64(static_cast<double>(copy->timeReference) * rate / other.mFormat.sampleRate);
        delete mBroadcast;
        mBroadcast = copy;
    }
}

CError* CWaveFile::closeFile() {
    // Only the object's own reader is closed. A stream that came from the caller is just
    // forgotten.
    if (mStream == &mReader)
        if (CError* err = mReader.close()) return CError::add(err, QOR_ERR_LOC);
    mStream = nullptr;
    mReadable = false;
    // The metadata is dropped here and not when a file is opened, so a further open without
    // closing would add to it.
    mName = CString::empty;
    mEngineer = CString::empty;
    mCopyright = CString::empty;
    mComment = CString::empty;
    mSoftware = CString::empty;
    mInfoFields.destroy();
    clearMarkers();
    delete mSampler;
    mSampler = nullptr;
    delete mBroadcast;
    mBroadcast = nullptr;
    return nullptr;
}

// ---- Writer ------------------------------------------------------------------------

void CWaveFile::copyFormat(const CWaveFile& other) {
    // The frame count belongs to this object's own samples and is kept when the rest of the format
    // is replaced.
    const std::int64_t frames = mFormat.frameCount;
    mFormat = other.mFormat;
    mFormat.frameCount = frames;
}

CError* CWaveFile::checkWriteFormat() const {
    const CWaveFormat& f = mFormat;
    // The rate is judged as it will be written, as a whole number in 32 bits: 0.5 rounds to 1 and
    // passes, 0.4 does not. A NaN fails the comparisons.
    const double rate = roundHalfAwayWhole(f.sampleRate);
    bool ok = rate >= 1 && rate <= 4294967295.0 && f.channels >= 1 && f.channels <= 256;
    if (f.isFloat)
        ok = ok && f.physicalBits == f.realBits && (f.physicalBits == 32 || f.physicalBits == 64);
    else
        ok = ok && (f.physicalBits == 8 || f.physicalBits == 16 || f.physicalBits == 24 || f.physicalBits == 32) &&
             f.realBits >= 1 && f.realBits <= f.physicalBits;
    // Frames are spaced by blockAlign and samples within a frame by physicalBits, so the two have
    // to agree or channels would overlap in the buffer.
    ok = ok && f.blockAlign == f.channels * f.physicalBits / 8;
    if (ok) return nullptr;
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_CWaveFile_createFile_FormatError Unsupported format for writing.");
}

// Adds one line such as A=PCM,F=48000,W=24,M=stereo, followed by the software name if there is
// one. mBroadcast must exist. The line is appended to the stored history, so each file created
// from the same object adds another.
void CWaveFile::addCodingHistory() {
    CString& history = mBroadcast->codingHistory;
    history += "A=PCM,F=";
    history += CString::fromInt64(static_cast<std::int64_t>(roundHalfAwayWhole(mFormat.sampleRate)));
    history += ",W=";
    history += CString::fromInt(mFormat.physicalBits);
    history += mFormat.channels == 2 ? ",M=stereo" : mFormat.channels == 1 ? ",M=mono" : ",M=multi";
    if (!mSoftware.isEmpty()) {
        history += ",T=";
        history += mSoftware;
    }
    history += "\r\n";
}

void CWaveFile::writeWAVEFormat(CWriteSeqBuffer& out) const {
    CFieldWriter w(out);
    // Rounded the same way as in checkWriteFormat, which has made sure that the result fits.
    const auto rate = static_cast<std::uint32_t>(roundHalfAwayWhole(mFormat.sampleRate));
    // Containers wider than their significant bits need the extensible form:
    // plain readers take the bits per sample for the container.
    const bool extensible = mFormat.channelMask != 0 || mFormat.realBits != mFormat.physicalBits;
    w.tag(kFmt);
    // The plain form has 16 bytes. The extensible one adds a 2-byte extension size and 22 bytes of
    // extension, 40 in all.
    w.u32(extensible ? 40 : 16);
    w.u16(extensible ? 0xFFFE : mFormat.isFloat ? 3 : 1);
    w.u16(static_cast<std::uint32_t>(mFormat.channels));
    w.u32(rate);
    w.u32(rate * static_cast<std::uint32_t>(mFormat.blockAlign));
    w.u16(static_cast<std::uint32_t>(mFormat.blockAlign));
    w.u16(static_cast<std::uint32_t>(mFormat.physicalBits));
    if (extensible) {
        w.u16(22);
        // Here physicalBits has gone out as the container width, so the true resolution, say 20
        // bits in 24, is stored in the extension.
        w.u16(static_cast<std::uint32_t>(mFormat.realBits));
        w.u32(static_cast<std::uint32_t>(mFormat.channelMask));
        w.guid(mFormat.isFloat ? kGuidFloat : kGuidPCM);
    }
    CError::destroy(w.take());  // a header never nears the buffer's 2 GB limit
}

void CWaveFile::initDither() {
    // The index is the channel count less one, as convertSamples uses it.
    mWriteConvert[0] = writeConverter<1>(mFormat);
    mWriteConvert[1] = writeConverter<2>(mFormat);
    mClippedSamples = 0;
    if (mFormat.isFloat) return;
    // For 20 real bits in a 24-bit container the scale is 524288 and the shift 4: the codes run
    // from -524288 to 524287 and fill the upper 20 bits. Float formats have returned by now and
    // need neither.
    mDitherScale = std::ldexp(1.0, mFormat.realBits - 1);
    mDitherShift = mFormat.physicalBits - mFormat.realBits;
    if (mDitherCount < mFormat.channels) {
        // The array only grows, so a later file with fewer channels uses the front part of it.
        mDitherStates.ensure(mDitherCount, mFormat.channels);
        mDitherCount = mFormat.channels;
    }
    CRandomSeedSource& source = mSeedSource ? *mSeedSource : getRandomSeedSource();
    // Each channel draws its own seed, which keeps the noise of the channels apart. This happens
    // anew for each file.
    for (std::int32_t c = 0; c < mFormat.channels; ++c) mDitherStates.data[c].seedFrom(source);
}

CError* CWaveFile::createFile(const CString& path) {
    // Stays false until the header is out, so a failure on the way leaves the object refusing
    // samples.
    mWriting = false;
    CError* err = checkWriteFormat();
    // The format is checked before the path is opened, so an unsupported one leaves an existing
    // file untouched.
    if (err || (err = mWriter.open(path, false))) return CError::add(err, QOR_ERR_LOC);
    mIsWave64 = false;
    mLittleEndian = true;
    mUnsigned8Bit = true;

    CWriteSeqBuffer head;
    {
        CFieldWriter w(head);
        w.tag(kRIFF);
        // Zero stands in for the file size until patchSizes fills it in; the data size below is
        // handled alike.
        w.u32(0);
        w.tag(kWAVE);
        // Reserves 8 + 28 bytes at offset 12, exactly the size of the "ds64" chunk patchSizes puts
        // here if the file becomes RF64. Nothing may be placed before it and its length may not
        // change.
        w.tag(streamTag("junk"));
        w.u32(28);
        w.zeros(28);
        if (mBroadcast) {
            // Has to come before the chunk is built, so that the new history line is part of it.
            addCodingHistory();
            // Built in a buffer of its own because its size precedes it and depends on the length
            // of the history.
            CWriteSeqBuffer body;
            CFieldWriter b(body);
            writeWAVEbext(b, *mBroadcast);
            if ((err = b.take())) return CError::add(err, QOR_ERR_LOC);
            w.tag(kBext);
            w.u32(static_cast<std::uint32_t>(body.getSize()));
            // The tag and size are already in head, so the body lands right behind them. The error
            // is taken first, as a body without its header would be useless.
            if ((err = w.take()) || (err = body.writeTo(head))) return CError::add(err, QOR_ERR_LOC);
            w.zeros(body.getSize() % 2);
        }
        if ((err = w.take())) return CError::add(err, QOR_ERR_LOC);
    }
    writeWAVEFormat(head);
    // Remembers where the data header begins; its size field, four bytes on, is patched at the
    // end. Nothing may be inserted ahead of it after this point.
    mDataHeaderPos = head.getSize();
    {
        CFieldWriter w(head);
        w.tag(kData);
        w.u32(0);
        if ((err = w.take())) return CError::add(err, QOR_ERR_LOC);
    }
    if ((err = head.writeTo(mWriter))) return CError::add(err, QOR_ERR_LOC);

    mFramesWritten = 0;
    mBufferedFrames = 0;
    const std::int32_t bytes = mFormat.blockAlign * kBlockFrames;
    if (mSampleBuffer.size() < bytes) mSampleBuffer.alloc(bytes);
    initDither();
    mWriting = true;
    return nullptr;
}

// Converts one or two neighbouring channels into the block buffer, starting at the given frame.
// The sources point at the first sample to take. Each channel has its generator at its own index,
// so a pair uses two successive ones.
void CWaveFile::convertSamples(std::int32_t channel, std::int32_t count, const double* const* sources,
                               std::int32_t frame, std::int32_t n) {
    unsigned char* target = mSampleBuffer.data() + static_cast<std::int64_t>(frame) * mFormat.blockAlign +
                            channel * (mFormat.physicalBits / 8);
    CRandomGenerator* generators = mFormat.isFloat ? nullptr : mDitherStates.data + channel;
    mClippedSamples +=
        mWriteConvert[count - 1](sources, target, mFormat.blockAlign, n, generators, mDitherScale, mDitherShift);
}

CError* CWaveFile::writeBuffered(std::int32_t frames) {
    if (CError* err = mWriter.write(mSampleBuffer.data(), frames * mFormat.blockAlign))
        return CError::add(err, QOR_ERR_LOC);
    // Counted only after the write succeeded, since the patched sizes and the limits for positions
    // rely on this number.
    mFramesWritten += frames;
    mBufferedFrames = 0;
    return nullptr;
}

// Takes any number of frames and writes whole blocks. A partial block waits in the buffer for the
// next call or for finalizeFile, so the file is not complete before that.
CError* CWaveFile::writeSamples(const double* const* channelData, std::int32_t frames) {
    if (!mWriting)
        return notOpenError(QOR_ERR_LOC, "@qorstr_CWaveFile_writeSamples_NotCreated No file is open for writing.");
    if (frames <= 0) return nullptr;
    std::int32_t done = 0;
    for (;;) {
        // The space is at least one frame, because a full buffer is written out at the end of the
        // same pass.
        const std::int32_t room = kBlockFrames - mBufferedFrames;
        const std::int32_t n = frames - done < room ? frames - done : room;
        // Five channels go as 0 and 1, 2 and 3, then 4 alone. This pairing has no influence on the
        // noise, which depends on the channel's own generator.
        for (std::int32_t c = 0; c < mFormat.channels; c += 2) {
            const std::int32_t count = c + 1 < mFormat.channels ? 2 : 1;
            const double* sources[2] = {channelData[c] + done, count == 2 ? channelData[c + 1] + done : nullptr};
            convertSamples(c, count, sources, mBufferedFrames, n);
        }
        mBufferedFrames += n;
        if (mBufferedFrames == kBlockFrames)
            if (CError* err = writeBuffered(kBlockFrames)) return CError::add(err, QOR_ERR_LOC);
        done += n;
        if (done == frames) return nullptr;
    }
}

std::uint32_t CWaveFile::limitedPosition(std::int64_t position) const {
    // With 100 frames written, position 250 becomes 99 and -1 becomes 0. Right only after the last
    // block is out, which finalizeFile sees to.
    if (position < 0 || mFramesWritten == 0) return 0;
    return clamp32(position < mFramesWritten ? position : mFramesWritten - 1);
}

// Writes the chunks that follow the samples: cue points, their lengths and labels, the texts, then
// the sampler data. Parts without content are left out. Each chunk has even length, so no further
// padding is needed between them.
CError* CWaveFile::writeMetadata(CWriteSeqBuffer& out) const {
    CFieldWriter w(out);
    CError* err = nullptr;
    if (mMarkerCount > 0) {
        w.tag(kCue);
        // A count of 4 bytes and 24 for each point: two markers make 52.
        w.u32(4 + 24 * static_cast<std::uint32_t>(mMarkerCount));
        w.u32(static_cast<std::uint32_t>(mMarkerCount));
        for (std::int32_t i = 0; i < mMarkerCount; ++i) {
            const CWaveMarker& m = *mMarkers.data[i];
            w.u32(static_cast<std::uint32_t>(m.id));
            w.u32(limitedPosition(m.position));
            w.u32(static_cast<std::uint32_t>(m.chunkId));
            w.u32(0);
            // Frames are turned back into a byte offset, the reverse of what openFile did.
            w.u32(clamp32(m.blockStart * mFormat.blockAlign));
            // Counted in frames, as other readers and writers of cue points do.
            w.u32(clamp32(m.sampleOffset));
        }

        // The list's size stands before its items and is unknown until they exist, so they are
        // collected in a second buffer.
        CWriteSeqBuffer list;
        CFieldWriter l(list);
        for (std::int32_t i = 0; i < mMarkerCount; ++i) {
            const CWaveMarker& m = *mMarkers.data[i];
            if (m.length <= 0) continue;
            l.tag(kLtxt);
            // The 20 bytes are id, length, purpose and two further words, which are zero here.
            l.u32(20);
            l.u32(static_cast<std::uint32_t>(m.id));
            l.u32(clamp32(m.length));
            l.tag(kRgn);
            l.u32(0);
            l.u32(0);
        }
        // Every marker gets a label entry, even an empty one, so the labels match the cue points
        // one to one.
        for (std::int32_t i = 0; i < mMarkerCount; ++i) {
            const CWaveMarker& m = *mMarkers.data[i];
            const CTextBytes label(m.label);
            l.tag(kLabl);
            // The size counts 4 bytes of id, the text and its terminator: a label of 3 bytes
            // declares 8. The pad byte after an odd total is not counted.
            l.u32(static_cast<std::uint32_t>(label.size()) + 5);
            l.u32(static_cast<std::uint32_t>(m.id));
            l.bytes(label.data(), label.size());
            l.zeros(label.size() % 2 == 0 ? 2 : 1);
        }
        w.tag(kLIST);
        // The extra 4 are the list type, which belongs to the list's content.
        w.u32(static_cast<std::uint32_t>(list.getSize()) + 4);
        w.tag(kAdtl);
        // Both writers are asked for errors before the items are appended, so they go straight
        // behind their list header.
        if ((err = l.take()) || (err = w.take()) || (err = list.writeTo(out))) return CError::add(err, QOR_ERR_LOC);
    }

    CWriteSeqBuffer info;
    CFieldWriter t(info);
    writeInfoText(t, "INAM", mName);
    writeInfoText(t, "IENG", mEngineer);
    writeInfoText(t, "ICOP", mCopyright);
    writeInfoText(t, "ICMT", mComment);
    writeInfoText(t, "ISFT", mSoftware);
    for (const auto& entry : mInfoFields) writeInfoText(t, entry.key, entry.value);
    if ((err = t.take())) return CError::add(err, QOR_ERR_LOC);
    // Items that writeInfoText left out add nothing, so without a usable text there is no list.
    if (info.getSize() > 0) {
        w.tag(kLIST);
        w.u32(static_cast<std::uint32_t>(info.getSize()) + 4);
        w.tag(kINFO);
        if ((err = w.take()) || (err = info.writeTo(out))) return CError::add(err, QOR_ERR_LOC);
    }

    if (mSampler) {
        const CWaveSampler& s = *mSampler;
        const std::int32_t loops = s.loopCount();
        const std::int32_t data = s.samplerData.size();
        // Odd sampler data gets a zero inside the chunk, for the same readers.
        w.tag(kSmpl);
        // With one loop and 3 bytes of extra data the size is 36 + 24 + 4 = 64, while the field
        // for the extra data still says 3.
        w.u32(36 + 24 * static_cast<std::uint32_t>(loops) + static_cast<std::uint32_t>(data + data % 2));
        for (std::int64_t v : {s.manufacturer, s.product, s.samplePeriod, s.midiUnityNote, s.midiPitchFraction,
                               s.smpteFormat, s.smpteOffset})
            w.u32(static_cast<std::uint32_t>(v));
        w.u32(static_cast<std::uint32_t>(loops));
        w.u32(static_cast<std::uint32_t>(data));
        for (std::int32_t i = 0; i < loops; ++i) {
            const CWaveSampleLoop& loop = s.loop(i);
            w.u32(static_cast<std::uint32_t>(loop.cuePointId));
            w.u32(static_cast<std::uint32_t>(loop.type));
            // Loop bounds are held within the frames written, as cue positions are, so a player
            // does not run past the end of the samples.
            w.u32(limitedPosition(loop.start));
            w.u32(limitedPosition(loop.end));
            w.u32(static_cast<std::uint32_t>(loop.fraction));
            w.u32(static_cast<std::uint32_t>(loop.playCount));
        }
        w.bytes(s.samplerData.data(), data);
        w.zeros(data % 2);
    }
    if ((err = w.take())) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

// Fills in the sizes left open by createFile. It measures the file, so everything else must have
// been written, and it leaves the writer in the middle of the file, so only closing may follow.
CError* CWaveFile::patchSizes() {
    std::int64_t fileSize;
    CError* err = mWriter.getSize(fileSize);
    if (err) return CError::add(err, QOR_ERR_LOC);
    const std::int64_t riffSize = fileSize - 8;
    const std::int64_t dataSize = std::int64_t{mFormat.blockAlign} * mFramesWritten;
    // Overwrites four bytes at an absolute position, in host order, which is the file's.
    const auto writeU32At = [this](std::int64_t position, std::uint32_t value) -> CError* {
        CError* e = mWriter.setPosition(position);
        if (!e) e = mWriter.write(&value, 4);
        return e;
    };
    // Below the limit both sizes go into their 32-bit fields and the reserved chunk stays as it
    // is.
    if (riffSize < mRF64RiffSize) {
        if ((err = writeU32At(4, static_cast<std::uint32_t>(riffSize))) ||
            (err = writeU32At(mDataHeaderPos + 4, static_cast<std::uint32_t>(dataSize))))
            return CError::add(err, QOR_ERR_LOC);
        return nullptr;
    }
    // Sets the placeholders that readWAVE looks for, then changes the file's first tag from RIFF
    // to RF64.
    if ((err = writeU32At(4, 0xFFFFFFFF)) || (err = writeU32At(mDataHeaderPos + 4, 0xFFFFFFFF)) ||
        (err = writeU32At(0, kRF64)))
        return CError::add(err, QOR_ERR_LOC);
    CWriteSeqBuffer ds64;
    CFieldWriter w(ds64);
    w.tag(kDs64);
    // 28 bytes: three 64-bit numbers and a table count of zero. With the 8-byte header this covers
    // the reserved chunk exactly, so the format chunk behind it keeps its place.
    w.u32(28);
    w.u64(static_cast<std::uint64_t>(riffSize));
    w.u64(static_cast<std::uint64_t>(dataSize));
    w.u64(static_cast<std::uint64_t>(mFramesWritten));
    w.u32(0);
    if ((err = w.take()) || (err = mWriter.setPosition(12)) || (err = ds64.writeTo(mWriter)))
        return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CWaveFile::finalizeFile() {
    if (!mWriting)
        return notOpenError(QOR_ERR_LOC, "@qorstr_CWaveFile_finalizeFile_NotCreated No file is open for writing.");
    // One attempt: after a failure the file stays as it is until the next
    // createFile or the object's end closes it.
    mWriting = false;
    CError* err = nullptr;
    // Writes the last partial block. It must go out before the metadata, both for the order in the
    // file and because mFramesWritten limits the positions.
    if (mBufferedFrames > 0 && (err = writeBuffered(mBufferedFrames))) return CError::add(err, QOR_ERR_LOC);
    CWriteSeqBuffer tail;
    // Chunks start at even offsets. Five frames of 8-bit mono take 5 bytes and need one more; the
    // data size written by patchSizes stays 5.
    if ((mFramesWritten * mFormat.blockAlign) % 2 != 0) {
        const unsigned char pad = 0;
        if ((err = tail.write(&pad, 1))) return CError::add(err, QOR_ERR_LOC);
    }
    // The order matters: the metadata must be in the file before patchSizes measures it, and the
    // sizes must be right before the file is closed.
    if ((err = writeMetadata(tail)) || (err = tail.writeTo(mWriter)) || (err = patchSizes()) || (err = mWriter.close()))
        return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor
