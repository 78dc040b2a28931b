/*
 * Turns an analysed spectrum into a compact record of 12-bit level codes and back, and reads and
 * writes that record. A code has a level only together with the dB range, which is why scale and
 * step are set whenever the range is. fromVizSpectrum encodes dB or magnitude input, while
 * toVizSpectrum gives magnitudes back whichever kind came in. In the stream the codes come before
 * their range, so readFields takes them in as raw bytes and settles the range at the end. read
 * lets it work on a separate object, so a failure half way leaves the caller's data as it was.
 */
#include "UI/CSpectrumData.h"

#include <cmath>
#include <cstring>

#include "Audio/CAudioVizData.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/QorMath.h"

namespace qor {

namespace {

// First character of a stored name when window type and level range follow the bins. A record
// without it ends after the packed codes.
constexpr char kMarker = '`';
// Range of records written before the marked form existed.
constexpr double kUnmarkedLowestDb = -180.0;
constexpr double kUnmarkedHighestDb = 20.0;

}  // namespace

CSpectrumData::~CSpectrumData() = default;

// Scale is codes per dB and step is dB per code, each the inverse of the other. For -300 to 20 dB
// that is 4095 / 320 = 12.796875 and about 0.0781. The caller must pass highestDb above lowestDb,
// since equal limits would divide by zero.
void CSpectrumData::setRange(double lowestDb, double highestDb) {
    mLowestDb = lowestDb;
    mHighestDb = highestDb;
    mCodeScale = kMaxCode / (highestDb - lowestDb);
    mCodeStep = (highestDb - lowestDb) / kMaxCode;
}

void CSpectrumData::setDefault() {
    sampleRate = 44100.0;
    fftSize = kDefaultFftSize;
    mode = 0;
    windowType = 0;
    timeSpan = 0.5;
    name = "Stereo";
    channelText = "L+R";
    setRange(kLowestDb, kHighestDb);
    mBinCount = kDefaultFftSize / 2 + 1;
    mPacked.alloc(packedSize(mBinCount));
    // Code 0 stands for the lowest level, so zeroed bytes are silence. The 1025 bins take 1538
    // bytes: 512 pairs of three, and two for the last bin.
    std::memset(mPacked.data(), 0, static_cast<std::size_t>(mPacked.size()));
}

// A pair shares its middle byte: the even bin owns the low half, the odd bin the high half. Codes
// 0xABC and 0x123 lie as BC 3A 12, and the odd one comes back as 0x3 | 0x120. A last bin without a
// partner has an even index and touches two bytes only, which is all packedSize gives it.
std::int32_t CSpectrumData::getCode(std::int32_t bin) const {
    const unsigned char* p = mPacked.data() + (bin / 2) * 3;
    if (bin % 2 == 0) return p[0] | (p[1] & 0x0F) << 8;
    return p[1] >> 4 | p[2] << 4;
}

// Expects a code of 0 to kMaxCode. Each branch masks the middle byte so that the neighbour's four
// bits survive, and bins can be set in any order.
void CSpectrumData::setCode(std::int32_t bin, std::int32_t code) {
    unsigned char* p = mPacked.data() + (bin / 2) * 3;
    if (bin % 2 == 0) {
        p[0] = static_cast<unsigned char>(code & 0xFF);
        p[1] = static_cast<unsigned char>((p[1] & 0xF0) | code >> 8);
    } else {
        p[1] = static_cast<unsigned char>((p[1] & 0x0F) | (code & 0x0F) << 4);
        p[2] = static_cast<unsigned char>(code >> 4);
    }
}

// Rounds to the nearest code, so a level inside the range is off by at most half a step. In the
// default range -60 dB gives 240 * 12.796875 = 3071.25, so code 3071, which decodes to about
// -60.02 dB.
std::int32_t CSpectrumData::codeOf(double levelDb) const {
    const double x = (levelDb - mLowestDb) * mCodeScale;
    // Written so that NaN lands on 0.
    if (!(x > 0.0)) return 0;
    // Caps before the conversion, because casting infinity or a huge double to an integer is
    // undefined.
    if (x >= kMaxCode) return kMaxCode;
    return static_cast<std::int32_t>(std::round(x));
}

void CSpectrumData::fromVizSpectrum(const CAudioVizDataSpectrum& spectrum, const CString& spectrumName,
                                    const CString& channels, bool linear) {
    sampleRate = spectrum.sampleRate;
    fftSize = spectrum.fftSize;
    mode = spectrum.mode;
    windowType = spectrum.windowType;
    timeSpan = spectrum.timeSpan;
    name = spectrumName;
    channelText = channels;
    mLowestDb = kLowestDb;
    mHighestDb = kHighestDb;
    // These are 4095 / 320 and 320 / 4095, the values setRange would compute for kLowestDb and
    // kHighestDb. They hold for that range only.
    mCodeScale = 12.796875;
    mCodeStep = 0.07814407814407814;
    mBinCount = spectrum.getValueCount();
    mPacked.alloc(packedSize(mBinCount));
    // setCode keeps the other half of the middle byte, so an odd bin count would otherwise leave
    // four stray bits at the end of the record.
    if (mPacked.size() > 0) std::memset(mPacked.data(), 0, static_cast<std::size_t>(mPacked.size()));
    const double* values = spectrum.getValues();
    for (std::int32_t i = 0; i < mBinCount; ++i) {
        const double v = values[i];
        std::int32_t code = 0;
        if (!linear) {
            // Zero, negative and NaN magnitudes have no logarithm to encode and keep code 0.
            code = codeOf(v);
        } else if (v > 0.0) {
            code = codeOf(kDbPerNeper * std::log(v));
        }
        setCode(i, code);
    }
}

void CSpectrumData::toVizSpectrum(CAudioVizDataSpectrum& spectrum, CString& spectrumName, CString& channels) const {
    spectrum.sampleRate = sampleRate;
    spectrum.fftSize = fftSize;
    spectrum.mode = mode;
    spectrum.windowType = windowType;
    spectrum.timeSpan = timeSpan;
    // The record holds none of these five fields, so they are reset instead of keeping what the
    // target had before.
    spectrum.channel = 0;
    spectrum.group = 0;
    spectrum.element = 0;
    spectrum.time = 0.0;
    spectrum.exportSlot = -1;
    spectrumName = name;
    channels = channelText;
    if (spectrum.getValueCount() != mBinCount) spectrum.setValueCount(mBinCount);
    // Fetched after the resize, so that the pointer belongs to the values now in place.
    double* values = spectrum.getValues();
    for (std::int32_t i = 0; i < mBinCount; ++i)
        values[i] = std::exp((getCode(i) * mCodeStep + mLowestDb) * kNeperPerDb);
}

CError* CSpectrumData::read(CInputStream& stream) {
    CSpectrumData next;
    if (CError* err = next.readFields(stream)) return CError::add(err, QOR_ERR_LOC);
    *this = std::move(next);
    return nullptr;
}

CError* CSpectrumData::readFields(CInputStream& stream) {
    std::uint32_t version = 0;
    if (CError* err = stream.readUInt32(version)) return CError::add(err, QOR_ERR_LOC);
    // Nothing after the version is read in this case, since its layout is unknown.
    if (version != kVersion) {
        CConsole::printLine("Spectrum data version %u is not known; the default spectrum stands in for it.", version);
        setDefault();
        return nullptr;
    }
    std::uint32_t fft = 0;
    std::uint32_t analysisMode = 0;
    if (CError* err = stream.readDouble(sampleRate)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.readUInt32(fft)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.readUInt32(analysisMode)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.readDouble(timeSpan)) return CError::add(err, QOR_ERR_LOC);
    // A stored size above the int32 maximum turns negative here and is refused by the check below.
    fftSize = static_cast<std::int32_t>(fft);
    mode = static_cast<std::int32_t>(analysisMode);
    // The curve places bins by rate and size; without them it has no axis.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CSpectrumData_read_InvalidRate Spectrum sample rate %1 is not a positive number.",
                           CString::fromDouble(sampleRate, 3));
    }
    if (fftSize <= 0) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CSpectrumData_read_InvalidFftSize Spectrum FFT size %1 is not positive.",
                           CString::fromInt(fftSize));
    }
    if (CError* err = stream.readString(name)) return CError::add(err, QOR_ERR_LOC);
    const bool marked = !name.isEmpty() && name[0] == kMarker;
    // Removes exactly one marker, the one write puts in front, so a name that itself begins with
    // that character survives a round trip.
    if (marked) name = CString(name, 1, name.length() - 1);
    if (CError* err = stream.readString(channelText)) return CError::add(err, QOR_ERR_LOC);

    std::int32_t count = 0;
    if (CError* err = stream.readInt32(count)) return CError::add(err, QOR_ERR_LOC);
    if (count < 0 || count > kMaxBins) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CSpectrumData_read_TooManyBins Spectrum bin count %1 is outside 0 to 1048576.",
                           CString::fromInt(count));
    }
    mBinCount = count;
    const std::int32_t bytes = packedSize(mBinCount);
    std::int64_t left = 0;
    // Compares the need with what the stream still holds before allocating, so a damaged count
    // costs no memory. A stream that cannot tell its length skips this and fails in the read
    // instead.
    if (stream.bytesLeft(left) && bytes > left) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CSpectrumData_read_BinsTruncated Spectrum bin count %1 needs %2 bytes; %3 are left.",
                           CString::fromInt(mBinCount), CString::fromInt(bytes), CString::fromInt64(left));
    }
    if (CError* err = mPacked.allocOrFail(bytes)) return CError::add(err, QOR_ERR_LOC);
    if (bytes > 0) {
        if (CError* err = stream.read(mPacked.data(), bytes)) return CError::add(err, QOR_ERR_LOC);
    }

    // The codes stay as read; only the range that gives them a level differs, here 200 / 4095 or
    // about 0.049 dB a step.
    if (!marked) {
        windowType = 0;
        setRange(kUnmarkedLowestDb, kUnmarkedHighestDb);
        return nullptr;
    }
    std::uint32_t window = 0;
    double lowest = 0.0;
    double highest = 0.0;
    if (CError* err = stream.readUInt32(window)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.readDouble(lowest)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.readDouble(highest)) return CError::add(err, QOR_ERR_LOC);
    windowType = static_cast<std::int32_t>(window);
    // Also refuses NaN: the codes would have no level to stand for.
    if (!(highest > lowest) || !std::isfinite(highest - lowest)) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CSpectrumData_read_InvalidRange Spectrum level range %1 to %2 dB is empty.",
                           CString::fromDouble(lowest, 3), CString::fromDouble(highest, 3));
    }
    setRange(lowest, highest);
    return nullptr;
}

// The order must match readFields field by field. The marker in front of the name announces the
// three fields after the codes, so neither can be dropped without the other. An empty name is
// still written as the marker alone.
CError* CSpectrumData::write(COutputStream& stream) const {
    if (CError* err = stream.writeUInt32(kVersion)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeDouble(sampleRate)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeUInt32(static_cast<std::uint32_t>(fftSize))) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeUInt32(static_cast<std::uint32_t>(mode))) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeDouble(timeSpan)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeString(CString("`", name))) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeString(channelText)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeUInt32(static_cast<std::uint32_t>(mBinCount))) return CError::add(err, QOR_ERR_LOC);
    if (mPacked.size() > 0) {
        if (CError* err = stream.write(mPacked.data(), mPacked.size())) return CError::add(err, QOR_ERR_LOC);
    }
    if (CError* err = stream.writeUInt32(static_cast<std::uint32_t>(windowType))) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeDouble(mLowestDb)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeDouble(mHighestDb)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor
