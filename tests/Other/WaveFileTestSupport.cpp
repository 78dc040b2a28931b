/*
 * Builds sample files of known content and reads files back, so that tests can compare CWaveFile
 * with expected bytes and samples. Small append helpers write fields into a WaveBytes; chunk
 * builders wrap bodies made from them, and file builders wrap the joined chunks in a RIFF, Wave64
 * or AIFF header. Such bytes go to CWaveFile through MemoryWave, or to disk through
 * writeFileBytes. sndWrite and sndRead use libsndfile as an independent second implementation, fed
 * by the repeatable signals of testCodes and testFloats. Functions that return a message string
 * use an empty one for success.
 */
#include "Other/WaveFileTestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Core/CError.h"
#include "Core/CString.h"

namespace qor::test {

// Appends the low `bytes` bytes, least significant first: 0x1234 in 2 bytes gives 34 12. Higher
// bits are dropped without notice, and `bytes` must not exceed 8, the width of the shifted value.
void putLE(WaveBytes& b, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Same as putLE with the most significant byte first: 0x1234 in 2 bytes gives 12 34.
void putBE(WaveBytes& b, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Adds neither terminator nor length, so a four-character id takes exactly four bytes.
void putText(WaveBytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

void putBytes(WaveBytes& b, const WaveBytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// The three integer fields are little-endian while data4 is copied in array order; together they
// fill 16 bytes, which the sizes in w64Chunk and w64File count on.
void putGUID(WaveBytes& b, const CWaveFile::GUID& guid) {
    putLE(b, guid.data1, 4);
    putLE(b, guid.data2, 2);
    putLE(b, guid.data3, 2);
    b.insert(b.end(), guid.data4, guid.data4 + 8);
}

// The size field counts the body alone, without the 8 header bytes or the pad. A 3-byte body is
// stored with size 3 and takes 12 bytes, or 11 when `pad` is false, which leaves the next chunk at
// an odd offset.
WaveBytes riffChunk(const std::string& id, const WaveBytes& body, bool pad) {
    WaveBytes b;
    putText(b, id);
    putLE(b, body.size(), 4);
    putBytes(b, body);
    if (pad && body.size() % 2) b.push_back(0);
    return b;
}

WaveBytes riffFile(const WaveBytes& chunks, std::int64_t size, const std::string& id) {
    WaveBytes b;
    putText(b, id);
    // The computed size covers the four bytes of "WAVE" plus the chunks. Any value from 0 up is
    // written as given, so a test can state a size that disagrees with the content.
    putLE(b, size < 0 ? chunks.size() + 4 : static_cast<std::uint64_t>(size), 4);
    putText(b, "WAVE");
    putBytes(b, chunks);
    return b;
}

// Gives the 16-byte form. `blockAlign` is not derived from `channels` and `bits`, so a caller can
// combine values that do not fit each other.
WaveBytes fmtBody(int tag, int channels, std::uint32_t rate, int blockAlign, int bits) {
    WaveBytes b;
    putLE(b, static_cast<std::uint64_t>(tag), 2);
    putLE(b, static_cast<std::uint64_t>(channels), 2);
    putLE(b, rate, 4);
    // Bytes per second: 48000 Hz with 4-byte frames gives 192000. The product is formed in 64 bits
    // and its low 32 are stored.
    putLE(b, std::uint64_t{rate} * static_cast<std::uint64_t>(blockAlign), 4);
    putLE(b, static_cast<std::uint64_t>(blockAlign), 2);
    putLE(b, static_cast<std::uint64_t>(bits), 2);
    return b;
}

// Always 40 bytes: the 16 of fmtBody, 2 for the extension size and 22 of extension. `extSize` is
// only the number written, so a value other than 22 does not change what follows it.
WaveBytes fmtExtBody(int channels, std::uint32_t rate, int blockAlign, int bits, int extSize, int validBits,
                     std::uint32_t mask, const CWaveFile::GUID& subFormat) {
    WaveBytes b = fmtBody(0xFFFE, channels, rate, blockAlign, bits);
    putLE(b, static_cast<std::uint64_t>(extSize), 2);
    putLE(b, static_cast<std::uint64_t>(validBits), 2);
    putLE(b, mask, 4);
    putGUID(b, subFormat);
    return b;
}

WaveBytes w64Chunk(const CWaveFile::GUID& guid, const WaveBytes& body) {
    WaveBytes b;
    putGUID(b, guid);
    // Unlike RIFF, the size includes the 24 header bytes (16 of GUID, 8 of size) but not the
    // padding. A 5-byte body gives size 29 and a chunk of 32 bytes.
    putLE(b, body.size() + 24, 8);
    putBytes(b, body);
    while (b.size() % 8) b.push_back(0);
    return b;
}

WaveBytes w64File(const WaveBytes& chunks) {
    WaveBytes b;
    putGUID(b, CWaveFile::kGuidRiff);
    // The 40 bytes are the two GUIDs of 16 bytes each and this 8-byte field, so the stored size is
    // that of the whole file.
    putLE(b, chunks.size() + 40, 8);
    putGUID(b, CWaveFile::kGuidWave);
    putBytes(b, chunks);
    return b;
}

// Same layout as riffChunk with a big-endian size, again without the pad byte; here an odd body is
// always padded.
WaveBytes aiffChunk(const std::string& id, const WaveBytes& body) {
    WaveBytes b;
    putText(b, id);
    putBE(b, body.size(), 4);
    putBytes(b, body);
    if (body.size() % 2) b.push_back(0);
    return b;
}

WaveBytes aiffFile(const std::string& form, const WaveBytes& chunks, std::int64_t size) {
    WaveBytes b;
    putText(b, "FORM");
    // As in riffFile, 4 stands for the form type after the size, and a size from 0 up replaces the
    // computed one.
    putBE(b, size < 0 ? chunks.size() + 4 : static_cast<std::uint64_t>(size), 4);
    putText(b, form);
    putBytes(b, chunks);
    return b;
}

// Zero has no normalised mantissa, so it is written as ten zero bytes. Other values must be
// finite. Example: 44100 is 0.6729 * 2^16, so the exponent field is 16 - 1 + 16383 = 0x400E and
// the mantissa starts with AC 44.
WaveBytes float80(double value) {
    WaveBytes b;
    if (value == 0) {
        b.assign(10, 0);
        return b;
    }
    int exponent;
    const double mantissa = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    // The 80-bit format stores its leading 1 explicitly. Scaling [0.5, 1) by 2^64 puts that 1 in
    // the top bit and stays below 2^64, so the conversion cannot overflow.
    const auto bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 64));
    // frexp's mantissa is half of the 1.x form the format uses, hence the exponent less one before
    // the bias of 16383; the sign takes the top bit of the same 16.
    putBE(b, static_cast<std::uint64_t>(exponent - 1 + 16383) | (value < 0 ? 0x8000u : 0u), 2);
    putBE(b, bits, 8);
    return b;
}

// 18 bytes without a compression type. With a four-character type it is 24, as the two zero bytes
// are the length of an empty name and the pad that keeps the body even.
WaveBytes commBody(int channels, std::uint32_t frames, int bits, double rate, const std::string& compression) {
    WaveBytes b;
    putBE(b, static_cast<std::uint64_t>(channels), 2);
    putBE(b, frames, 4);
    putBE(b, static_cast<std::uint64_t>(bits), 2);
    putBytes(b, float80(rate));
    if (!compression.empty()) {
        putText(b, compression);
        b.push_back(0);  // empty compression name
        b.push_back(0);
    }
    return b;
}

std::string messageOf(CError* error) {
    CString text;
    if (!CError::takeText(error, text, false)) return "";
    std::string line = text.c_str();
    // Drops one line feed at most, so tests can compare with the plain text.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

std::string MemoryWave::open(const WaveBytes& content) {
    // The copy comes first because the reader is given a pointer into this object's own `bytes`,
    // which has to outlive the reading; the caller's `content` may be a temporary.
    bytes = content;
    reader.reset(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return messageOf(file.openFile(reader));
}

// Reads in blocks of `blockFrames` and appends just the frames each call reports. A read error
// marks the test as failed but still returns the frames gathered so far.
std::vector<std::vector<double>> readAll(CWaveFile& file, std::int32_t blockFrames) {
    const auto channels = static_cast<std::size_t>(file.channels());
    std::vector<std::vector<double>> out(channels);
    std::vector<std::vector<double>> block(channels, std::vector<double>(static_cast<std::size_t>(blockFrames)));
    std::vector<double*> pointers(channels);
    for (std::size_t c = 0; c < channels; ++c) pointers[c] = block[c].data();
    for (;;) {
        std::int32_t got = 0;
        CError* err = file.readSamples(pointers.data(), blockFrames, got);
        if (err) {
            CError::destroy(err);
            ADD_FAILURE() << "read failed";
            break;
        }
        // A negative count is what ends the loop; a count of zero appends nothing and reads again.
        if (got < 0) break;
        for (std::size_t c = 0; c < channels; ++c)
            out[c].insert(out[c].end(), block[c].begin(), block[c].begin() + got);
    }
    return out;
}

// QOR_TEST_TMP, when set and not empty, replaces /tmp as the parent folder and is created if
// needed. mkdtemp overwrites the X's in `pattern` with a unique name, so the path is kept only
// after the call; a failure ends the process.
WaveTempDir::WaveTempDir() {
    std::string base = "/tmp";
    if (const char* env = std::getenv("QOR_TEST_TMP"); env && env[0]) {
        std::filesystem::create_directories(env);
        base = env;
    }
    std::string pattern = base + "/qor-wave-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    mDir = pattern;
}

WaveTempDir::~WaveTempDir() { std::filesystem::remove_all(mDir); }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces existing content. The stream is a temporary, so the file is closed when the statement
// ends and can be opened by path right after.
void writeFileBytes(const std::string& path, const WaveBytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The output also holds standard error, through the appended redirection; in a compound command
// that applies to the last part only. `output` is filled even when the command fails, which helps
// in failure messages, but is left alone if the pipe cannot be opened.
bool runCommand(const std::string& command, std::string* output) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    const int status = ::pclose(pipe);
    if (output) *output = text;
    return status == 0;
}

// Even channels hold the ramp, odd ones the sine. With 8 bits and 5 frames, channel 0 is -128,
// -65, -1, 63, 127. Frame 0 is set apart, so a single frame never divides by frames - 1 = 0.
std::vector<std::int64_t> testCodes(int bits, int channels, int frames) {
    const std::int64_t lo = -(std::int64_t{1} << (bits - 1));
    const std::int64_t hi = (std::int64_t{1} << (bits - 1)) - 1;
    std::vector<std::int64_t> codes;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            std::int64_t v;
            if (i == 0)
                v = c % 2 ? hi : lo;  // both extremes first
            else if (c % 2 == 0)
                v = lo + (hi - lo) * i / (frames - 1) + c;  // ramp through the range
            else
                v = static_cast<std::int64_t>(std::lround(std::sin(i * 0.05 * (c + 1)) * static_cast<double>(hi)));
            // The channel offset can push the ramp past the top: in 8 bits the last frame of
            // channel 2 would be 127 + 2 = 129 and is held at 127.
            codes.push_back(v < lo ? lo : v > hi ? hi : v);
        }
    }
    return codes;
}

std::vector<double> testFloats(int channels, int frames, bool single) {
    std::vector<double> values;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            double v = std::sin(i * 0.01 + c) * (1.0 + c) + (i % 7 == 0 ? 1e-30 * i : 0.0);
            if (i == 3) v = 1.5;  // floats are not limited to ±1
            // Rounding to float here means a 32-bit float file holds the value exactly, so tests
            // can compare for equality.
            values.push_back(single ? static_cast<double>(static_cast<float>(v)) : v);
        }
    }
    return values;
}

namespace {

// With a null handle libsndfile reports the error of the last failed open, which is why both open
// failures pass nullptr.
std::string sndError(SNDFILE* file) { return sf_strerror(file); }

}  // namespace

// All metadata is set before the first sample is written, since libsndfile puts it in the header
// ahead of the audio. For integer formats `samples` holds whole codes, not values in [-1, 1].
std::string sndWrite(const std::string& path, int format, int channels, int rate, const std::vector<double>& samples,
                     const SndMetadata& meta) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return sndError(nullptr);
    // libsndfile adds a PEAK chunk to float files by default; switching it off keeps that extra
    // chunk out of the fixture.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (!meta.title.empty()) sf_set_string(file, SF_STR_TITLE, meta.title.c_str());
    if (!meta.artist.empty()) sf_set_string(file, SF_STR_ARTIST, meta.artist.c_str());
    if (!meta.copyright.empty()) sf_set_string(file, SF_STR_COPYRIGHT, meta.copyright.c_str());
    if (!meta.comment.empty()) sf_set_string(file, SF_STR_COMMENT, meta.comment.c_str());
    if (!meta.software.empty()) sf_set_string(file, SF_STR_SOFTWARE, meta.software.c_str());
    if (!meta.cues.empty()) {
        SF_CUES cues{};
        cues.cue_count = static_cast<std::uint32_t>(meta.cues.size());
        for (std::size_t i = 0; i < meta.cues.size(); ++i) {
            SF_CUE_POINT& p = cues.cue_points[i];
            p.indx = static_cast<std::int32_t>(meta.cues[i].id);
            p.position = meta.cues[i].position;
            // Copies the four characters in memory order, without the terminator.
            std::memcpy(&p.fcc_chunk, "data", 4);
            p.sample_offset = meta.cues[i].sampleOffset;
            std::snprintf(p.name, sizeof p.name, "%s", meta.cues[i].label.c_str());
        }
        if (sf_command(file, SFC_SET_CUE, &cues, sizeof cues) != SF_TRUE) return "cue not set";
    }
    if (!meta.loops.empty()) {
        SF_INSTRUMENT inst{};
        inst.basenote = 60;
        inst.velocity_hi = 127;
        inst.key_hi = 127;
        inst.loop_count = static_cast<int>(meta.loops.size());
        for (std::size_t i = 0; i < meta.loops.size(); ++i) {
            inst.loops[i].mode = SF_LOOP_FORWARD;
            inst.loops[i].start = meta.loops[i].first;
            inst.loops[i].end = meta.loops[i].second;
        }
        if (sf_command(file, SFC_SET_INSTRUMENT, &inst, sizeof inst) != SF_TRUE) return "instrument not set";
    }
    if (meta.bext) {
        SF_BROADCAST_INFO_VAR(1024) b{};
        std::snprintf(b.description, sizeof b.description, "%s", meta.description.c_str());
        std::snprintf(b.originator, sizeof b.originator, "%s", meta.originator.c_str());
        // The 64-bit sample count is stored as two 32-bit halves: 0x100000005 becomes low 5 and
        // high 1. sndRead joins them again.
        b.time_reference_low = static_cast<std::uint32_t>(meta.timeReference);
        b.time_reference_high = static_cast<std::uint32_t>(meta.timeReference >> 32);
        b.version = 1;
        b.coding_history_size = static_cast<std::uint32_t>(meta.codingHistory.size());
        std::memcpy(b.coding_history, meta.codingHistory.data(), meta.codingHistory.size());
        if (sf_command(file, SFC_SET_BROADCAST_INFO, &b, sizeof b) != SF_TRUE) return "broadcast not set";
    }
    const int sub = format & SF_FORMAT_SUBMASK;
    // Whole frames only: 7 samples in 2 channels write 3 frames, and the last sample is left out.
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    sf_count_t written;
    if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE) {
        written = sf_writef_double(file, samples.data(), frames);
    } else {
        // Integer codes at the top of 32 bits: libsndfile narrows by shifting,
        // so every code arrives exactly.
        const int bits = sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8 ? 8
                         : sub == SF_FORMAT_PCM_16                          ? 16
                         : sub == SF_FORMAT_PCM_24                          ? 24
                                                                            : 32;
        std::vector<int> ints;
        // The shift is done unsigned so that negative codes keep their bits: -1 in 16 bits becomes
        // 0xFFFF0000, which narrows back to -1. Unsigned 8-bit files take signed codes too.
        for (double v : samples)
            ints.push_back(static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int64_t>(v)) << (32 - bits)));
        written = sf_writef_int(file, ints.data(), frames);
    }
    // The message has to be fetched before sf_close, which ends the handle's life.
    std::string error = written == frames ? "" : sndError(file);
    sf_close(file);
    return error;
}

// Splits the interleaved frames by channel: with 2 channels, frame 3 of channel 1 comes from index
// 7. Samples are scaled to full range, so 16-bit code -32768 reads as -1.0, unlike the codes given
// to sndWrite. After a short read `channels` still holds the frames obtained.
std::string sndRead(const std::string& path, std::vector<std::vector<double>>& channels, int* rate, SndMetadata* meta) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return sndError(nullptr);
    std::vector<double> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_double(file, interleaved.data(), info.frames);
    channels.assign(static_cast<std::size_t>(info.channels), {});
    for (sf_count_t i = 0; i < got; ++i)
        for (int c = 0; c < info.channels; ++c)
            channels[static_cast<std::size_t>(c)].push_back(
                interleaved[static_cast<std::size_t>(i * info.channels + c)]);
    if (rate) *rate = info.samplerate;
    if (meta) {
        *meta = SndMetadata{};
        SF_CUES cues{};
        if (sf_command(file, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE) {
            // The second bound is the size of the fixed cue_points array, so a larger reported
            // count cannot run past it; the loops below are held to 16 in the same way.
            for (std::uint32_t i = 0; i < cues.cue_count && i < 100; ++i) {
                const SF_CUE_POINT& p = cues.cue_points[i];
                meta->cues.push_back({static_cast<std::uint32_t>(p.indx), p.position, p.sample_offset, p.name});
            }
        }
        SF_INSTRUMENT inst{};
        if (sf_command(file, SFC_GET_INSTRUMENT, &inst, sizeof inst) == SF_TRUE)
            for (int i = 0; i < inst.loop_count && i < 16; ++i)
                meta->loops.emplace_back(inst.loops[i].start, inst.loops[i].end);
        const auto text = [file](int id) {
            // libsndfile returns null for a string the file does not have; it becomes an empty
            // one.
            const char* s = sf_get_string(file, id);
            return std::string(s ? s : "");
        };
        meta->title = text(SF_STR_TITLE);
        meta->artist = text(SF_STR_ARTIST);
        meta->copyright = text(SF_STR_COPYRIGHT);
        meta->comment = text(SF_STR_COMMENT);
        meta->software = text(SF_STR_SOFTWARE);
        SF_BROADCAST_INFO_VAR(16384) b{};
        if (sf_command(file, SFC_GET_BROADCAST_INFO, &b, sizeof b) == SF_TRUE) {
            meta->bext = true;
            // These fields have a fixed width and may be filled without a terminator, so the
            // length is bounded by the field. The coding history is taken by its stated size
            // instead.
            meta->description = std::string(b.description, strnlen(b.description, sizeof b.description));
            meta->originator = std::string(b.originator, strnlen(b.originator, sizeof b.originator));
            meta->codingHistory = std::string(b.coding_history, b.coding_history_size);
            meta->timeReference = b.time_reference_low | static_cast<std::uint64_t>(b.time_reference_high) << 32;
        }
    }
    sf_close(file);
    return got == info.frames ? "" : "short read";
}

}  // namespace qor::test
