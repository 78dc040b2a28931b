/*
 * Builds small RIFF and Wave64 files in memory and checks what CWaveFile takes from the chunks
 * around the samples: markers, labels, info texts, and sampler and broadcast records. The builders
 * nest: record helpers return bytes, chunk helpers put a header around them, and fileWith sets the
 * result behind a format and a data chunk. MemoryWave then opens the bytes and returns the error
 * text, which is empty on success, so one comparison covers both outcomes. Later tests cover
 * repeated opens, copying between objects, closing, cut files and counts larger than the data.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/ParamTestSupport.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Other/CWaveFile.h"
#include "Other/WaveFileTestSupport.h"

namespace qor {
namespace {

using test::fmtBody;
using test::MemoryWave;
using test::putBytes;
using test::putLE;
using test::putText;
using test::riffChunk;
using test::riffFile;
using test::str;
using test::WaveBytes;

// Gives the 24 bytes of one cue entry. The chunk name is written without padding or terminator, so
// it must have exactly four characters or the block start and the offset behind it shift.
WaveBytes cuePoint(std::uint32_t id, std::uint32_t position, const std::string& chunk, std::uint32_t blockStart,
                   std::uint32_t offset) {
    WaveBytes b;
    putLE(b, id, 4);
    putLE(b, position, 4);
    putText(b, chunk);
    putLE(b, 0, 4);
    putLE(b, blockStart, 4);
    putLE(b, offset, 4);
    return b;
}

// The count is taken from the vector and so agrees with the entries that follow. A test that needs
// a false count has to build the body itself, as HugeCountsEndAtTheData does.
WaveBytes cueChunk(const std::vector<WaveBytes>& points) {
    WaveBytes body;
    putLE(body, points.size(), 4);
    for (const WaveBytes& p : points) putBytes(body, p);
    return riffChunk("cue ", body);
}

WaveBytes listChunk(const std::string& type, const std::vector<WaveBytes>& subChunks) {
    WaveBytes body;
    putText(body, type);
    for (const WaveBytes& s : subChunks) putBytes(body, s);
    return riffChunk("LIST", body);
}

// The body is 4 bytes of id, the text and one zero byte, so "one" gives 8 bytes. With terminate
// set to false the end of the chunk is the only end of the text.
WaveBytes labl(std::uint32_t id, const std::string& text, bool terminate = true) {
    WaveBytes body;
    putLE(body, id, 4);
    putText(body, text);
    if (terminate) body.push_back(0);
    return riffChunk("labl", body);
}

// The fields written take 12 bytes, and size then pads the body with zeros or cuts it. The default
// of 20 leaves eight zero bytes for the remaining fields, while 11 cuts the last character off the
// purpose.
WaveBytes ltxt(std::uint32_t id, std::uint32_t length, const std::string& purpose, std::size_t size = 20) {
    WaveBytes body;
    putLE(body, id, 4);
    putLE(body, length, 4);
    putText(body, purpose);
    body.resize(size, 0);
    return riffChunk("ltxt", body);
}

// Stereo 16-bit (block align 4) with 100 frames, then the given chunks.
WaveBytes fileWith(const std::vector<WaveBytes>& chunks, int channels = 2) {
    WaveBytes all = riffChunk("fmt ", fmtBody(1, channels, 44100, 2 * channels, 16));
    // 200 * channels bytes at 2 * channels bytes a frame make 100 frames for any channel count, so
    // a test can change the frame size without changing the length in frames.
    putBytes(all, riffChunk("data", WaveBytes(static_cast<std::size_t>(200 * channels), 0)));
    for (const WaveBytes& c : chunks) putBytes(all, c);
    return riffFile(all);
}

// Four points go in and three markers come out, because point 2 names "slnt" instead of "data".
// The markers therefore have the ids 1, 3 and 3. The labels for ids 2 and 9 find no marker and
// must be passed over without an error.
TEST(CWaveFileMetadata, CuePointsLabelsAndRegions) {
    MemoryWave w;
    ASSERT_EQ(w.open(fileWith({
                  cueChunk({cuePoint(1, 10, "data", 40, 10), cuePoint(2, 20, "slnt", 0, 0),
                            cuePoint(3, 30, "data", 0, 30), cuePoint(3, 31, "data", 0, 31)}),
                  listChunk("adtl", {labl(2, "skipped"), labl(1, "one"), labl(3, "three"), ltxt(3, 25, "rgn "),
                                     ltxt(1, 99, "note"), labl(9, "nobody")}),
              })),
              "");
    ASSERT_EQ(w.file.markerCount(), 3) << "the point in another chunk leaves no marker";
    const CWaveMarker& first = w.file.marker(0);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.position, 10);
    EXPECT_EQ(first.blockStart, 10) << "40 bytes of 4-byte frames";
    EXPECT_EQ(first.sampleOffset, 10) << "sample offsets count frames already";
    EXPECT_EQ(str(first.label), "one");
    EXPECT_EQ(first.length, 0) << "a purpose other than rgn changes nothing";
    EXPECT_EQ(str(w.file.marker(1).label), "three") << "the first marker of an id takes label and length";
    EXPECT_EQ(w.file.marker(1).length, 25);
    EXPECT_EQ(str(w.file.marker(2).label), "");
    EXPECT_EQ(w.file.marker(2).length, 0);
}

// Walks the sizes at which the reader changes its behaviour. A labl needs 4 bytes for its id, is
// ignored at 5 and gives text from 6. An ltxt needs 12 bytes, is ignored at 12 and 13 and sets the
// length from 14. Below the minimum the whole open fails.
TEST(CWaveFileMetadata, ShortAdtlSubChunks) {
    struct Case {
        const char* what;
        WaveBytes sub;
        std::string error;
        std::string label;
        std::int64_t length;
    };
    const Case cases[] = {
        {"labl of 5 bytes is ignored", labl(1, ""), "", "", 0},
        {"labl of 6 bytes gives one character", labl(1, "x"), "", "x", 0},
        {"labl without a terminator", labl(1, "abc", false), "", "abc", 0},
        {"labl of 3 bytes", riffChunk("labl", {1, 0, 0}), "The file is damaged or cut short: a part of it needs "
            "4 bytes where its container has 3 left.", "", 0},
        {"ltxt of 12 bytes is ignored", ltxt(1, 5, "rgn ", 12), "", "", 0},
        {"ltxt of 13 bytes is ignored", ltxt(1, 5, "rgn ", 13), "", "", 0},
        {"ltxt of 14 bytes is read", ltxt(1, 5, "rgn ", 14), "", "", 5},
        {"ltxt of 11 bytes", ltxt(1, 5, "rgn ", 11), "The file is damaged or cut short: a part of it needs "
            "12 bytes where its container has 11 left.", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryWave w;
        EXPECT_EQ(w.open(fileWith({cueChunk({cuePoint(1, 0, "data", 0, 0)}), listChunk("adtl", {c.sub})})), c.error);
        // Rows that expect an error stop here; their label and length columns are only
        // placeholders.
        if (!c.error.empty()) continue;
        EXPECT_EQ(str(w.file.marker(0).label), c.label);
        EXPECT_EQ(w.file.marker(0).length, c.length);
    }
}

// INAM comes twice and the later text wins. The INAM in the list of type "junk" must not replace
// it, although that list comes last in the file.
TEST(CWaveFileMetadata, InfoTexts) {
    // Several zeros after the text: the value must end at the first one and not take the padding
    // with it.
    WaveBytes padded = {'a', 'b', 'c', 0, 0, 0, 0, 0};
    MemoryWave w;
    ASSERT_EQ(
        w.open(fileWith(
            {listChunk("INFO", {riffChunk("INAM", {'o', 'l', 'd', 0}), riffChunk("INAM", {'n', 'e', 'w', 0}),
                                riffChunk("IENG", padded), riffChunk("ICOP", {'c', 0}), riffChunk("ICMT", {'m', 0}),
                                riffChunk("ISFT", {'s', 0}), riffChunk("IGNR", {'g', 0}), riffChunk("ICRD", {'2', 0})}),
             listChunk("junk", {riffChunk("INAM", {'x', 0})})})),
        "");
    EXPECT_EQ(str(w.file.name()), "new");
    EXPECT_EQ(str(w.file.engineer()), "abc");
    EXPECT_EQ(str(w.file.copyright()), "c");
    EXPECT_EQ(str(w.file.comment()), "m");
    EXPECT_EQ(str(w.file.software()), "s");
    // Only IGNR and ICRD are counted. The five texts with accessors of their own are kept out of
    // this collection.
    ASSERT_EQ(w.file.infoFields().count(), 2);
    EXPECT_EQ(str(w.file.infoFields().find("IGNR")->value), "g");
    EXPECT_EQ(str(w.file.infoFields().find("ICRD")->value), "2");

    // One byte above the limit: the message gives 131073, so 131072 is the largest text size
    // accepted.
    MemoryWave big;
    EXPECT_EQ(
        big.open(fileWith({listChunk("INFO", {riffChunk("INAM", WaveBytes(CWaveFile::kMaxTextBytes + 1, 'x'))})})),
        "Invalid or unsupported textual string detected (l=131073).");
}

// The declared counts and the amounts really written are separate arguments, so that a chunk can
// claim more than it holds.
WaveBytes smplChunk(std::uint32_t loops, std::uint32_t dataBytes, std::size_t actualLoops, std::size_t actualData) {
    WaveBytes body;
    // The seven fields before the loop count hold 1 to 7, so each checked value tells its place:
    // the manufacturer is 1 and the SMPTE offset is 7.
    for (int i = 0; i < 7; ++i) putLE(body, static_cast<std::uint64_t>(i + 1), 4);
    putLE(body, loops, 4);
    putLE(body, dataBytes, 4);
    // Field f of loop i holds i * 10 + f. Loop 1 thus has 10 as cue point id, 12 as start and 15
    // as play count, and a field read from the wrong place shows up as a wrong number.
    for (std::size_t i = 0; i < actualLoops; ++i)
        for (int f = 0; f < 6; ++f) putLE(body, i * 10 + static_cast<std::size_t>(f), 4);
    body.resize(body.size() + actualData, 0xAB);
    return riffChunk("smpl", body);
}

// Each limit is tried at its last accepted value and one above. For 2^31 loops of 24 bytes the
// need is 51539607552 bytes, which requires 64-bit arithmetic. That row reports damage and not a
// bad loop count, so the bytes present are checked before the limit.
TEST(CWaveFileMetadata, SamplerLimits) {
    struct Case {
        const char* what;
        WaveBytes chunk;
        std::string expected;
    };
    const Case cases[] = {
        {"8192 loops", smplChunk(8192, 0, 8192, 0), ""},
        {"8193 loops", smplChunk(8193, 0, 8193, 0), "Invalid or unsupported number of sample loops detected (c=8193)."},
        {"2^31 loops", smplChunk(0x80000000u, 0, 1, 0), "The file is damaged or cut short: a part of it needs "
            "51539607552 bytes where its container has 24 left."},
        {"1048576 data bytes", smplChunk(1, 1048576, 1, 1048576), ""},
        {"1048577 data bytes", smplChunk(1, 1048577, 1, 1048577),
         "Invalid or unsupported sampler data detected (l=1048577)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each row, so that a sampler left by an earlier row cannot satisfy the
        // checks below.
        MemoryWave w;
        EXPECT_EQ(w.open(fileWith({c.chunk})), c.expected);
        ASSERT_NE(w.file.sampler(), nullptr) << "installed before the failure";
        EXPECT_EQ(w.file.sampler()->smpteOffset, 7);
    }
    MemoryWave w;
    ASSERT_EQ(w.open(fileWith({smplChunk(2, 3, 2, 3)})), "");
    const CWaveSampler& s = *w.file.sampler();
    EXPECT_EQ(s.manufacturer, 1);
    ASSERT_EQ(s.loopCount(), 2);
    EXPECT_EQ(s.loop(1).cuePointId, 10);
    EXPECT_EQ(s.loop(1).start, 12);
    EXPECT_EQ(s.loop(1).playCount, 15);
    EXPECT_EQ(s.samplerData.size(), 3);
}

// Lays the fields out at fixed offsets: description at 0, originator at 256, time reference at
// 338, version at 346, UMID at 348 and coding history at 602. Each resize pads up to the next
// known offset, and would also cut a longer text there.
WaveBytes bextChunk(const std::string& description, const std::string& history) {
    WaveBytes body;
    putText(body, description);
    body.resize(256, 0);
    putText(body, "origin");
    body.resize(338, 0);
    // The value needs more than 32 bits, so a reader that drops the upper half fails the check.
    putLE(body, 0x123456789ULL, 8);
    putLE(body, 2, 2);
    body.resize(602, 0x11);
    putText(body, history);
    return riffChunk("bext", body);
}

TEST(CWaveFileMetadata, BroadcastRecord) {
    MemoryWave w;
    ASSERT_EQ(w.open(fileWith({bextChunk(std::string(256, 'd'), "")})), "");
    const CWaveBroadcast& b = *w.file.broadcast();
    EXPECT_EQ(b.description.length(), 256) << "a full field without a zero byte is read whole";
    EXPECT_EQ(str(b.originator), "origin");
    EXPECT_EQ(b.timeReference, 0x123456789LL);
    EXPECT_EQ(b.version, 2);
    EXPECT_EQ(b.umid[0], 0x11);
    EXPECT_EQ(str(b.codingHistory), "");

    // The zero is added as a separate character because a literal converted to std::string would
    // end at it. What follows it, "junk", must not reach the coding history. The record is fetched
    // again after this open instead of going through b.
    ASSERT_EQ(w.open(fileWith({bextChunk("short", std::string("A=PCM\r\n") + '\0' + "junk")})), "");
    EXPECT_EQ(str(w.file.broadcast()->description), "short");
    EXPECT_EQ(str(w.file.broadcast()->codingHistory), "A=PCM\r\n");

    // The coding history has no size field of its own; its length is what remains of the chunk
    // after 602 bytes, and it falls under the same limit as the info texts.
    ASSERT_EQ(w.open(fileWith({bextChunk("x", std::string(CWaveFile::kMaxTextBytes + 1, 'h'))})),
              "Invalid or unsupported textual string detected (l=131073).");
}

// Wave64 marker list entries.
WaveBytes w64Marker(std::uint32_t id, std::int64_t position, std::int64_t length,
                    const std::vector<std::uint16_t>& name, std::size_t nameBytes) {
    // An entry is a 32-byte head followed by the name in 16-bit units. The name length stands at
    // byte 24 of the head and counts bytes, not units.
    WaveBytes b;
    putLE(b, id, 4);
    putLE(b, 0, 4);
    putLE(b, static_cast<std::uint64_t>(position), 8);
    putLE(b, static_cast<std::uint64_t>(length), 8);
    putLE(b, nameBytes, 4);
    putLE(b, 0, 4);
    WaveBytes units;
    for (std::uint16_t u : name) putLE(units, u, 2);
    // Pads or cuts the name to the stated size. Four units cut to 7 bytes leave three whole units
    // and half of the fourth, which the reader has to drop.
    units.resize(nameBytes, 0);
    putBytes(b, units);
    return b;
}

// Wave64 texts are stored in 16-bit units, but a label becomes wide only when a character needs
// it: the euro sign makes the first label wide, while "ab" stays narrow.
TEST(CWaveFileMetadata, Wave64ListsOfMarkersAndTexts) {
    WaveBytes markers;
    putLE(markers, 5, 4);
    putBytes(markers, w64Marker(1, 100, 50, {0x20AC, 'x'}, 4));
    putBytes(markers, w64Marker(2, 200, -5, {'a', 'b'}, 4));
    putBytes(markers, w64Marker(3, 0, 0, {0xFFFD}, 2));
    putBytes(markers, w64Marker(4, 0, 0, {'p', 'q', 'r', 's'}, 7));
    putBytes(markers, w64Marker(5, 0, 0, {'z', 0, 'y'}, 6));
    // The summary list is a count followed by entries of a four-character id, a length in bytes
    // and the units. "Tit" therefore has the length 6.
    WaveBytes summary;
    putLE(summary, 2, 4);
    putText(summary, "INAM");
    putLE(summary, 6, 4);
    for (std::uint16_t u : {'T', 'i', 't'}) putLE(summary, u, 2);
    putText(summary, "IGNR");
    putLE(summary, 2, 4);
    // 0x100 is the first value that does not fit in one byte, so a narrowed text would lose it.
    putLE(summary, 0x100, 2);

    WaveBytes chunks = test::w64Chunk(CWaveFile::kGuidFmt, fmtBody(1, 1, 8000, 2, 16));
    putBytes(chunks, test::w64Chunk(CWaveFile::kGuidData, WaveBytes(8, 0)));
    putBytes(chunks, test::w64Chunk(CWaveFile::kGuidMarkers, markers));
    putBytes(chunks, test::w64Chunk(CWaveFile::kGuidSummary, summary));
    MemoryWave w;
    ASSERT_EQ(w.open(test::w64File(chunks)), "");
    ASSERT_EQ(w.file.markerCount(), 5);
    const CWaveMarker& euro = w.file.marker(0);
    EXPECT_TRUE(euro.label.isWide());
    EXPECT_EQ(euro.label.length(), 2);
    EXPECT_EQ(euro.label[0], 0x20AC);
    EXPECT_EQ(euro.label[1], 'x');
    EXPECT_EQ(euro.position, 100);
    EXPECT_EQ(euro.length, 50);
    // The entry stores no chunk name, so the reader supplies this one itself. The number is the
    // four letters in little-endian order, with 'd' (0x64) in the lowest byte.
    EXPECT_EQ(euro.chunkId, 0x61746164) << "data";
    EXPECT_FALSE(w.file.marker(1).label.isWide());
    EXPECT_EQ(str(w.file.marker(1).label), "ab");
    EXPECT_EQ(w.file.marker(1).length, 0) << "negative lengths become 0";
    EXPECT_EQ(w.file.marker(2).label[0], 0xFFFD);
    EXPECT_EQ(str(w.file.marker(3).label), "pqr") << "7 bytes hold three whole units";
    EXPECT_EQ(str(w.file.marker(4).label), "z") << "a zero unit ends the name";
    EXPECT_EQ(str(w.file.name()), "Tit");
    EXPECT_EQ(w.file.infoFields().find("IGNR")->value[0], 0x100);

    WaveBytes tooLong;
    putLE(tooLong, 1, 4);
    putBytes(tooLong, w64Marker(1, 0, 0, {}, 0));
    // Byte 28 is the 4-byte count plus 24 bytes into the entry. The bytes 01 00 02 00 give
    // 0x20001, which is 131073. No name follows, yet the length is what gets reported, so the
    // limit is checked before the bytes present.
    tooLong[28] = 0x01;  // name length 131073
    tooLong[30] = 0x02;
    chunks = test::w64Chunk(CWaveFile::kGuidFmt, fmtBody(1, 1, 8000, 2, 16));
    putBytes(chunks, test::w64Chunk(CWaveFile::kGuidData, WaveBytes(8, 0)));
    putBytes(chunks, test::w64Chunk(CWaveFile::kGuidMarkers, tooLong));
    EXPECT_EQ(w.open(test::w64File(chunks)), "Invalid or unsupported textual string detected (l=131073).");
}

// Opening again without closing keeps the earlier markers and appends the new ones. Byte offset
// 400 is frame 100 in the stereo file and frame 200 in the mono one. Converting all markers on the
// second open would turn the first one's 100 into 50.
TEST(CWaveFileMetadata, AnotherOpenAddsAndConvertsOnlyItsOwnMarkers) {
    MemoryWave first;
    ASSERT_EQ(first.open(fileWith({cueChunk({cuePoint(1, 10, "data", 400, 0)})})), "");
    ASSERT_EQ(first.file.marker(0).blockStart, 100);
    // The same object opens a mono file: the earlier marker keeps its frames.
    ASSERT_EQ(first.open(fileWith({cueChunk({cuePoint(2, 10, "data", 400, 0)})}, 1)), "");
    ASSERT_EQ(first.file.markerCount(), 2);
    EXPECT_EQ(first.file.marker(0).blockStart, 100);
    EXPECT_EQ(first.file.marker(1).blockStart, 200);
}

// Positions and lengths are scaled by 48000 / 44100, so 441 becomes 480 and 22050 becomes 24000.
// Both formats have to be set before copying, since the ratio comes from them. Texts and raw
// sampler data pass unchanged.
TEST(CWaveFileMetadata, CopiesRescaleToTheNewRate) {
    CWaveFile source;
    CWaveFormat f;
    f.sampleRate = 44100;
    source.setFormat(f);
    CWaveMarker* m = source.addMarker();
    m->id = 7;
    m->position = 44100;
    m->length = 22050;
    m->label = "verse";
    CWaveSampler& s = source.createSampler();
    s.resizeLoops(1);
    s.loop(0).start = 441;
    s.loop(0).end = 22050;
    s.samplerData.assign("abc", 3);
    CWaveBroadcast& b = source.createBroadcast();
    b.timeReference = 441000;
    b.description = "desc";
    source.setInfoText("INAM", "name");
    source.setInfoText("IGNR", "genre");

    CWaveFile target;
    f.sampleRate = 48000;
    target.setFormat(f);
    // A marker already in the target must disappear: the copy replaces the list and does not add
    // to it.
    target.addMarker()->label = "gone";
    target.copyMarkers(source);
    target.copyInfo(source);
    ASSERT_EQ(target.markerCount(), 1);
    EXPECT_EQ(target.marker(0).position, 48000);
    EXPECT_EQ(target.marker(0).length, 24000);
    EXPECT_EQ(str(target.marker(0).label), "verse");
    EXPECT_EQ(target.sampler()->loop(0).start, 480);
    EXPECT_EQ(target.sampler()->loop(0).end, 24000);
    EXPECT_EQ(target.sampler()->samplerData.size(), 3);
    EXPECT_EQ(target.broadcast()->timeReference, 480000);
    EXPECT_EQ(str(target.broadcast()->description), "desc");
    EXPECT_EQ(str(target.name()), "name");
    EXPECT_EQ(str(target.infoFields().find("IGNR")->value), "genre");

    // Deep copies: the source's records can go.
    source.createSampler();
    EXPECT_EQ(target.sampler()->loopCount(), 1);
}

// The file contains each kind of record checked below, so that closing has something to clear.
TEST(CWaveFileMetadata, CloseClearsAndLeavesAGivenStreamOpen) {
    MemoryWave w;
    ASSERT_EQ(w.open(fileWith({cueChunk({cuePoint(1, 10, "data", 0, 0)}), smplChunk(0, 0, 0, 0), bextChunk("d", ""),
                               listChunk("INFO", {riffChunk("IGNR", {'g', 0})})})),
              "");
    ASSERT_EQ(w.file.closeFile(), nullptr);
    EXPECT_EQ(w.file.markerCount(), 0);
    EXPECT_EQ(w.file.sampler(), nullptr);
    EXPECT_EQ(w.file.broadcast(), nullptr);
    EXPECT_EQ(w.file.infoFields().count(), 0);
    std::int64_t position = -1;
    EXPECT_EQ(w.reader.getPosition(position), nullptr);
    unsigned char byte;
    // Back to the start first, because a read at the end of the data could fail even on a working
    // stream.
    EXPECT_EQ(w.reader.setPosition(0), nullptr);
    EXPECT_EQ(w.reader.read(&byte, 1), nullptr) << "the stream given from outside still works";
}

// The headers in a prefix still state the sizes of the whole file, so wherever the cut falls, the
// reader must notice that bytes are missing.
TEST(CWaveFileMetadata, EveryPrefixOfAFileFailsCleanly) {
    const WaveBytes full = fileWith({cueChunk({cuePoint(1, 10, "data", 0, 0), cuePoint(2, 20, "data", 0, 0)}),
                                     listChunk("adtl", {labl(1, "one"), ltxt(2, 5, "rgn ")}), smplChunk(1, 2, 1, 2),
                                     bextChunk("d", "h"), listChunk("INFO", {riffChunk("INAM", {'n', 0})})});
    {
        MemoryWave w;
        // The whole file has to open, or the failures of its prefixes would prove nothing. The
        // loop stops one byte short of the full length for the same reason.
        ASSERT_EQ(w.open(full), "");
    }
    for (std::size_t n = 0; n < full.size(); ++n) {
        WaveBytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        MemoryWave w;
        EXPECT_NE(w.open(prefix), "") << "prefix of " << n << " bytes";
    }
}

TEST(CWaveFileMetadata, HugeCountsEndAtTheData) {
    // Label sizes and cue counts far beyond the bytes present.
    WaveBytes bigLabel;
    // Written by hand because the size must not match the content: the header promises 0x7FFFFFF0
    // bytes and only four follow. The list around it has its correct size.
    putText(bigLabel, "labl");
    putLE(bigLabel, 0x7FFFFFF0, 4);
    putLE(bigLabel, 1, 4);
    WaveBytes cues;
    putLE(cues, 0xFFFFFFFF, 4);
    putBytes(cues, cuePoint(1, 0, "data", 0, 0));
    struct Case {
        const char* what;
        WaveBytes file;
    };
    const Case cases[] = {
        {"label of 2 GB", fileWith({cueChunk({cuePoint(1, 0, "data", 0, 0)}), listChunk("adtl", {bigLabel})})},
        {"four billion cue points", fileWith({riffChunk("cue ", cues)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryWave w;
        // rfind with position 0 can match only at the start, so this tests the beginning of the
        // message and leaves its byte counts open.
        EXPECT_EQ(w.open(c.file).rfind("The file is damaged or cut short", 0), 0u);
    }
}

}  // namespace
}  // namespace qor
