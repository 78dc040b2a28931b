#pragma once
// Reader and writer of sample files: RIFF/WAVE, RF64, Wave64 and AIFF/AIFC
// are read with their metadata and delivered as doubles per channel;
// RIFF/WAVE is written (with dither for integers) and becomes RF64 when it
// outgrows 32-bit sizes. Owned by its user and used by one thread at a time;
// only the writer's seeding touches shared state (the seed source's lock).
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringMap.h"
#include "Other/CRandomGenerator.h"
#include "Other/CWaveBroadcast.h"
#include "Other/CWaveFileBase.h"
#include "Other/CWaveMarker.h"
#include "Other/CWaveSampler.h"

namespace qor {

class CWriteSeqBuffer;
class CPosInputStream;
class CRandomSeedSource;

class CWaveFile : public CWaveFileBase {
public:
    // Frames loaded or written per block.
    static constexpr std::int32_t kBlockFrames = 16384;
    // Longest text read from a file, in bytes.
    static constexpr std::int32_t kMaxTextBytes = 0x20000;
    static constexpr std::int32_t kMaxLoops = 8192;
    static constexpr std::int32_t kMaxSamplerDataBytes = 1048576;
    // RIFF size from which a written file becomes RF64.
    static constexpr std::int64_t kRF64RiffSize = 0xFFFFFFFF;

    // 16-byte identifier: Wave64 chunk ids and extensible sub-formats.
    struct GUID {
        std::uint32_t data1;
        std::uint16_t data2;
        std::uint16_t data3;
        unsigned char data4[8];
        bool operator==(const GUID& other) const;
    };
    static constexpr GUID kGuidRiff{0x66666972, 0x912E, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
    static constexpr GUID kGuidWave{0x65766177, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
    static constexpr GUID kGuidFmt{0x20746D66, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
    static constexpr GUID kGuidData{0x61746164, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
    static constexpr GUID kGuidBext{0x74786562, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
    static constexpr GUID kGuidMarkers{0xABF76256, 0x392D, 0x11D2, {0x86, 0xC7, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
    static constexpr GUID kGuidSummary{0x925F94BC, 0x525A, 0x11D2, {0x86, 0xDC, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
    static constexpr GUID kGuidPCM{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    static constexpr GUID kGuidFloat{0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

    CWaveFile();
    ~CWaveFile() override;

    // ---- reading
    // Opens the file read-only and reads it as openFile does.
    [[nodiscard]] CError* open(const CString& path);
    // Identifies the container, walks its chunks and stands at frame 0.
    // `stream` (not owned) stays in use until the next open or closeFile and
    // must stand at its first byte. Metadata already held is added to.
    [[nodiscard]] CError* openFile(CPosInputStream& stream);
    // 0..frameCount; the next frame delivered is `frame`.
    [[nodiscard]] CError* setSamplePos(std::int64_t frame);
    [[nodiscard]] CError* readSamples(double* const* channelBuffers, std::int32_t frames,
                                      std::int32_t& framesRead) override;
    // framesSkipped: the frames passed over, or -1 at the end of the data.
    [[nodiscard]] CError* skipSamples(std::int32_t frames, std::int32_t& framesSkipped);
    // Closes our own file (a stream given to openFile stays open) and clears
    // every text, marker and record.
    [[nodiscard]] CError* closeFile();

    // Validates the format record; sets the valid flag.
    [[nodiscard]] CError* checkFormat();
    // left ≥ required: left -= required; otherwise the data-composition
    // error, left unchanged. Signed: a negative left fails any requirement.
    [[nodiscard]] static CError* checkDataLeft(std::int64_t& left, std::int64_t required);

    // Reader state, for owners that look below the samples.
    std::int64_t dataStart() const { return mDataStart; }
    std::int64_t dataBytes() const { return mDataBytes; }
    bool isLittleEndian() const { return mLittleEndian; }
    bool isWave64() const { return mIsWave64; }
    // A RIFF file whose RIFF and data sizes are 0xFFFFFFFF (what a writer
    // that cannot go back leaves): its data was taken to the end of the file.
    bool isDataToFileEnd() const { return mDataToFileEnd; }

    // ---- metadata
    const CString& name() const { return mName; }
    const CString& engineer() const { return mEngineer; }
    const CString& copyright() const { return mCopyright; }
    const CString& comment() const { return mComment; }
    const CString& software() const { return mSoftware; }
    // INFO entries other than the five texts, by four-character id.
    const CStringMap& infoFields() const { return mInfoFields; }
    // "INAM", "IENG", "ICOP", "ICMT", "ISFT" set the five texts; any other id
    // an entry of infoFields. The text replaces an earlier one.
    void setInfoText(const CString& id, const CString& text);

    std::int32_t markerCount() const { return mMarkerCount; }
    const CWaveMarker& marker(std::int32_t index) const { return *mMarkers.data[index]; }
    // Appends a zeroed marker for the caller to fill; the object owns it.
    CWaveMarker* addMarker();

    // Null when the file has none.
    const CWaveSampler* sampler() const { return mSampler; }
    const CWaveBroadcast* broadcast() const { return mBroadcast; }
    // Replace the record by a new empty one and return it for filling.
    CWaveSampler& createSampler();
    CWaveBroadcast& createBroadcast();

    // The five texts and the INFO entries become copies of the other's.
    void copyInfo(const CWaveFile& other);
    // Markers, and the sampler and broadcast records the other has, become
    // copies of the other's, positions rescaled to this object's rate.
    void copyMarkers(const CWaveFile& other);

    // ---- writing
    // Rate, channels, sample type, widths and mask of the other (not its length).
    void copyFormat(const CWaveFile& other);
    void setFormat(const CWaveFormat& format) { mFormat = format; }
    // Refuses formats it cannot write, then creates (or truncates) the file
    // and writes everything up to the sample data; a broadcast record gets
    // one coding-history line appended.
    [[nodiscard]] CError* createFile(const CString& path);
    // channelData[c][i] is frame i of channel c (full scale ±1).
    [[nodiscard]] CError* writeSamples(const double* const* channelData, std::int32_t frames);
    // Writes the rest and the metadata, patches the sizes (RF64 when needed)
    // and closes the file.
    [[nodiscard]] CError* finalizeFile();
    // Integer output: samples of the file being written (or last written)
    // that lay beyond full scale and were limited to the integer range.
    // Float output is never limited.
    std::int64_t clippedSamples() const { return mClippedSamples; }

    // Seams for tests: the seed source the dither draws from (null: the
    // process-wide one), and the RIFF size from which files become RF64.
    void setSeedSource(CRandomSeedSource* source) { mSeedSource = source; }
    void setRF64RiffSize(std::int64_t riffSize) { mRF64RiffSize = riffSize; }

    // Converts n frames between file bytes (frames stride bytes apart) and
    // doubles: reading one channel, writing one or two neighbouring ones.
    using CReadConverter = void (*)(const unsigned char* source, std::int32_t stride, double* target, std::int32_t n);
    using CReadPairConverter = void (*)(const unsigned char* source, std::int32_t stride, double* first, double* second,
                                        std::int32_t n);
    // A write converter returns how many samples it limited to the integer range.
    using CWriteConverter = std::int64_t (*)(const double* const* sources, unsigned char* target, std::int32_t stride,
                                             std::int32_t n, CRandomGenerator* generators, double scale,
                                             std::int32_t shift);

private:
    // container walks
    [[nodiscard]] CError* readWAVE(std::int64_t& left);
    [[nodiscard]] CError* readChunkHeader(std::int64_t& left, std::uint64_t& kind, std::int64_t& size,
                                          std::int64_t& next, bool strictPadding);
    [[nodiscard]] CError* readGUID(GUID& guid);
    [[nodiscard]] CError* readWAVEds64(std::int64_t size, std::uint64_t& riffSize, std::uint64_t& dataSize);
    [[nodiscard]] CError* readWAVEFormat(std::int64_t size);
    [[nodiscard]] CError* readAIFF(std::int64_t& left);
    [[nodiscard]] CError* readAIFFChunkHeader(std::int64_t& left, std::uint32_t& id, std::int64_t& size,
                                              std::int64_t& next, bool strictPadding);
    [[nodiscard]] CError* readAIFFFormat(std::int64_t size, std::uint32_t formType);
    [[nodiscard]] CError* readU16(std::uint16_t& value, bool bigEndian);
    [[nodiscard]] CError* readU32(std::uint32_t& value, bool bigEndian);
    [[nodiscard]] CError* readU64(std::uint64_t& value);
    [[nodiscard]] CError* moveTo(std::int64_t position);
    // `err`, or in its place (destroyed) the cut-short error when the stream
    // ends before `declaredEnd` (not known: 0 or less).
    [[nodiscard]] CError* cutShortOr(CError* err, std::int64_t declaredEnd);

    // metadata chunks
    [[nodiscard]] CError* readWAVEcue(std::int64_t size);
    [[nodiscard]] CError* readWAVELIST(std::int64_t size);
    [[nodiscard]] CError* readWAVEListADTLlabl(std::int64_t size);
    [[nodiscard]] CError* readWAVEListADTLltxt(std::int64_t size);
    [[nodiscard]] CError* readWAVEsmpl(std::int64_t size);
    [[nodiscard]] CError* readWAVEbext(std::int64_t size);
    [[nodiscard]] CError* readWAVE64Summary(std::int64_t size);
    [[nodiscard]] CError* readWAVE64Markers(std::int64_t size);
    [[nodiscard]] CError* readText(CString& target, std::int32_t n);
    [[nodiscard]] CError* readBWFString(CString& target, std::int64_t width, std::int64_t& left);
    [[nodiscard]] CError* readUnicodeString(CString& target, std::int64_t byteCount, std::int64_t& left);
    // The first marker in list order with the id, or null.
    CWaveMarker* findMarker(std::int64_t id);
    void clearMarkers();

    // writer
    [[nodiscard]] CError* checkWriteFormat() const;
    void addCodingHistory();
    void writeWAVEFormat(CWriteSeqBuffer& out) const;
    void initDither();
    void convertSamples(std::int32_t channel, std::int32_t count, const double* const* sources, std::int32_t frame,
                        std::int32_t n);
    [[nodiscard]] CError* writeBuffered(std::int32_t frames);
    [[nodiscard]] CError* writeMetadata(CWriteSeqBuffer& out) const;
    [[nodiscard]] CError* patchSizes();
    // Frame positions as 32-bit fields: 0 when negative or nothing was
    // written, else at most the last frame written and at most 0xFFFFFFFF.
    std::uint32_t limitedPosition(std::int64_t position) const;

    // descriptive texts and metadata records
    CString mName;
    CString mEngineer;
    CString mCopyright;
    CString mComment;
    CString mSoftware;
    CStringMap mInfoFields;
    CPoolArray<CWaveMarker*> mMarkers;  // 8 inline
    std::int32_t mMarkerCount = 0;
    CWaveSampler* mSampler = nullptr;
    CWaveBroadcast* mBroadcast = nullptr;
    // First marker of each id, for labels and region lengths; covers the
    // first mIndexedMarkers markers.
    COrderedMap<std::int64_t, CWaveMarker*> mMarkerIndex;
    std::int32_t mIndexedMarkers = 0;

    // reader state
    std::int64_t mDataStart = 0;
    std::int64_t mDataBytes = 0;
    std::int64_t mDs64DataBytes = 0;
    bool mLittleEndian = false;
    bool mUnsigned8Bit = false;
    bool mFormatValid = false;
    bool mDataFound = false;
    bool mRF64SizesInDs64 = false;
    bool mDs64Found = false;
    bool mSizesUnknown = false;  // RIFF size 0xFFFFFFFF
    bool mDataToFileEnd = false;
    bool mIsWave64 = false;
    CFileReader mReader;
    CPosInputStream* mStream = nullptr;
    std::int64_t mChunkPos = 0;
    std::int64_t mFramesLoaded = 0;
    CByteBuffer mSampleBuffer;
    std::int32_t mBufferFrames = 0;
    std::int32_t mBufferIndex = 0;
    CReadConverter mConvert = nullptr;
    CReadPairConverter mConvertPair = nullptr;
    bool mReadable = false;  // a successful open stands; cleared by the next open and closeFile

    // writer state
    CFileWriter mWriter;
    bool mWriting = false;
    std::int64_t mDataHeaderPos = 0;
    std::int64_t mFramesWritten = 0;
    std::int32_t mBufferedFrames = 0;
    CPoolArray<CRandomGenerator> mDitherStates;  // 2 inline, one per channel
    std::int32_t mDitherCount = 0;
    double mDitherScale = 0.0;
    std::int32_t mDitherShift = 0;
    std::int64_t mClippedSamples = 0;
    CWriteConverter mWriteConvert[2] = {nullptr, nullptr};  // one channel, two channels
    CRandomSeedSource* mSeedSource = nullptr;
    std::int64_t mRF64RiffSize = kRF64RiffSize;
};

}  // namespace qor
