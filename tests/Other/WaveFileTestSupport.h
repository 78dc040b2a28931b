#pragma once
// Shared pieces of the sample-file tests: byte builders for hand-made
// containers, opening bytes from memory, reading every frame, and fixtures
// made at test time by sox and by libsndfile (a small generator here).
#include <cstdint>
#include <string>
#include <vector>

#include "Core/CMemoryReader.h"
#include "Other/CWaveFile.h"

namespace qor::test {

using WaveBytes = std::vector<unsigned char>;

// ---- building containers byte by byte
void putLE(WaveBytes& b, std::uint64_t value, int bytes);
void putBE(WaveBytes& b, std::uint64_t value, int bytes);
void putText(WaveBytes& b, const std::string& text);
void putBytes(WaveBytes& b, const WaveBytes& more);
void putGUID(WaveBytes& b, const CWaveFile::GUID& guid);
// id, 32-bit size, body and the pad byte of an odd body (unless told not to).
WaveBytes riffChunk(const std::string& id, const WaveBytes& body, bool pad = true);
// "RIFF"/"RF64", size (computed when -1), "WAVE", chunks.
WaveBytes riffFile(const WaveBytes& chunks, std::int64_t size = -1, const std::string& id = "RIFF");
// A "fmt " body of the plain form.
WaveBytes fmtBody(int tag, int channels, std::uint32_t rate, int blockAlign, int bits);
// An extensible "fmt " body.
WaveBytes fmtExtBody(int channels, std::uint32_t rate, int blockAlign, int bits, int extSize, int validBits,
                     std::uint32_t mask, const CWaveFile::GUID& subFormat);
// Wave64: GUID, 64-bit size with the header, body, padding to 8.
WaveBytes w64Chunk(const CWaveFile::GUID& guid, const WaveBytes& body);
WaveBytes w64File(const WaveBytes& chunks);
// Big-endian AIFF pieces.
WaveBytes aiffChunk(const std::string& id, const WaveBytes& body);
WaveBytes aiffFile(const std::string& form, const WaveBytes& chunks, std::int64_t size = -1);
// "COMM" body; the compression type only for AIFC (empty: none).
WaveBytes commBody(int channels, std::uint32_t frames, int bits, double rate, const std::string& compression = "");
// 80-bit extended float as stored in "COMM".
WaveBytes float80(double value);

// The message line of a record without its line feed ("" for null); frees it.
std::string messageOf(CError* error);

// ---- opening and reading
// An object reading from bytes in memory (which it keeps).
struct MemoryWave {
    WaveBytes bytes;
    CMemoryReader reader;
    CWaveFile file;
    // Opens and returns the message line ("" on success).
    std::string open(const WaveBytes& content);
};
// Every frame from the current position, per channel.
std::vector<std::vector<double>> readAll(CWaveFile& file, std::int32_t blockFrames = 4096);

// ---- files
// A private folder for the test's files, removed afterwards.
class WaveTempDir {
public:
    WaveTempDir();
    ~WaveTempDir();
    WaveTempDir(const WaveTempDir&) = delete;
    WaveTempDir& operator=(const WaveTempDir&) = delete;
    std::string path(const std::string& name) const { return mDir + "/" + name; }

private:
    std::string mDir;
};
std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const WaveBytes& bytes);
// Runs a shell command; its standard output, and whether it exited with 0.
bool runCommand(const std::string& command, std::string* output = nullptr);

// Interleaved integer codes of a ramp through the full range and a sine,
// the same for every run.
std::vector<std::int64_t> testCodes(int bits, int channels, int frames);
// Doubles with exact float32 / float64 values.
std::vector<double> testFloats(int channels, int frames, bool single);

// ---- libsndfile
struct SndMarker {
    std::uint32_t id;
    std::uint32_t position;
    std::uint32_t sampleOffset;
    std::string label;
};
struct SndMetadata {
    std::vector<SndMarker> cues;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> loops;  // start, end
    std::string title, artist, copyright, comment, software;
    bool bext = false;
    std::string description, originator, codingHistory;
    std::uint64_t timeReference = 0;
};
// Writes `codes` (integers; floats given as doubles) with libsndfile in the
// major and sub format given (SF_FORMAT_*), with the metadata. Empty on
// success, else libsndfile's message.
std::string sndWrite(const std::string& path, int format, int channels, int rate, const std::vector<double>& samples,
                     const SndMetadata& meta = {});
// Reads every frame as doubles (normalised), per channel; rate and
// channels out. Empty on success.
std::string sndRead(const std::string& path, std::vector<std::vector<double>>& channels, int* rate = nullptr,
                    SndMetadata* meta = nullptr);

}  // namespace qor::test
