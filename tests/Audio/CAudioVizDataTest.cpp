/*
 * Pins the byte layout of visualization records and what reading, cloning and recycling do with
 * them. A frame is an int32 kind, an int32 body length and the body, and a body opens with 24
 * bytes of base fields. The round-trip tests build the expected bytes by hand, compare them with
 * what writeRecord produced through framed(), then give bytes to readRecord. The caller deletes
 * the record that readRecord or clone hands back; when a frame is refused, the record passed in is
 * still the caller's. Two tests also count system allocations, where the build can.
 */
#include "Audio/CAudioVizData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioVizValueRecycler.h"
#include "Audio/RecordTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputStream.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {
namespace {

using rectest::Bytes;
using rectest::ByteVec;
using rectest::takeMessage;

// The five base fields as the fixtures write them.
Bytes& base(Bytes& b, std::int32_t channel, std::int32_t group, std::int32_t element, double time,
            std::int32_t exportSlot) {
    // These fields take 24 bytes: three int32 (12), a double (8) and the slot (4). The body
    // lengths in the fixtures are this plus the fields of the kind. Handing the same builder back
    // lets a test chain the rest of the body on.
    return b.i32(channel).i32(group).i32(element).f64(time).i32(exportSlot);
}

// Writes one record, header included, and returns the bytes. A write error is reported with EXPECT
// because gtest's ASSERT macros need a function returning void, so the caller gets the bytes even
// after a failure.
ByteVec framed(const CAudioVizData& record) {
    CWriteSeqBuffer out;
    CError* err = CAudioVizData::writeRecord(out, record);
    EXPECT_EQ(err, nullptr) << takeMessage(err);
    return rectest::written(out);
}

TEST(CAudioVizData, MeterRecordIsAFrameOf8Plus40Bytes) {
    Bytes fixture;
    // Kind 0, then a body of 24 base bytes and two doubles: 24 + 16 = 40.
    fixture.i32(0).i32(40);
    base(fixture, 3, 1, 2, 1.5, -1).f64(0.25).f64(0.75);

    CAudioVizDataMeter meter;
    meter.channel = 3;
    meter.group = 1;
    meter.element = 2;
    meter.time = 1.5;
    meter.level = 0.25;
    meter.peak = 0.75;
    // exportSlot was not set on the meter, so its default has to come out as the -1 of the
    // fixture.
    EXPECT_EQ(framed(meter), fixture.bytes());

    CMemoryReader reader(fixture.bytes().data(), 48);
    CAudioVizData* record = nullptr;
    // takeMessage gives an empty string when there was no error, so the comparison checks for
    // success and prints the text on a failure.
    ASSERT_EQ(takeMessage(CAudioVizData::readRecord(reader, record)), "");
    // The cast proves which class was built; the kind field alone could not.
    auto* back = dynamic_cast<CAudioVizDataMeter*>(record);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind, CAudioVizData::kMeter);
    EXPECT_EQ(back->channel, 3);
    EXPECT_EQ(back->group, 1);
    EXPECT_EQ(back->element, 2);
    EXPECT_EQ(back->time, 1.5);
    EXPECT_EQ(back->exportSlot, -1);
    EXPECT_EQ(back->level, 0.25);
    EXPECT_EQ(back->peak, 0.75);
    EXPECT_EQ(back->refCount, 1);
    // The reader has to end exactly behind the frame, 8 + 40, or a following frame would be read
    // out of step.
    EXPECT_EQ(reader.position(), 48);
    delete record;
}

TEST(CAudioVizData, SpectrumOf1025ValuesHasAn8256ByteBodyAndReadsBackEqual) {
    CAudioVizDataSpectrum spectrum;
    spectrum.channel = -1;
    spectrum.group = 4;
    spectrum.time = 12.0;
    spectrum.exportSlot = 46;
    spectrum.setValueCount(1025);
    // The fractions are all different, so a shifted or swapped value shows. The fixture computes
    // them with the same expression, which makes exact equality of the doubles a fair demand.
    for (std::int32_t i = 0; i < 1025; ++i) spectrum.getValues()[i] = 1.0 / (i + 1);
    spectrum.sampleRate = 48000.0;
    spectrum.fftSize = 2048;
    spectrum.mode = 2;
    spectrum.timeSpan = 0.125;
    spectrum.windowType = 3;

    Bytes fixture;
    // The length is 24 base bytes, 4 for the count, 1025 * 8 = 8200 for the values and 28 for the
    // five fields behind them: 8256.
    fixture.i32(3).i32(8256);
    base(fixture, -1, 4, 0, 12.0, 46).i32(1025);
    for (std::int32_t i = 0; i < 1025; ++i) fixture.f64(1.0 / (i + 1));
    fixture.f64(48000.0).i32(2048).i32(2).f64(0.125).i32(3);
    const ByteVec bytes = framed(spectrum);
    ASSERT_EQ(bytes.size(), 8u + 8256u);
    EXPECT_EQ(bytes, fixture.bytes());

    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CAudioVizData* record = nullptr;
    ASSERT_EQ(takeMessage(CAudioVizData::readRecord(reader, record)), "");
    auto* back = dynamic_cast<CAudioVizDataSpectrum*>(record);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->channel, -1);
    EXPECT_EQ(back->group, 4);
    EXPECT_EQ(back->exportSlot, 46);
    ASSERT_EQ(back->getValueCount(), 1025);
    // Copied into vectors because comparing the pointers would compare addresses and not values.
    EXPECT_EQ(std::vector<double>(back->getValues(), back->getValues() + 1025),
              std::vector<double>(spectrum.getValues(), spectrum.getValues() + 1025));
    EXPECT_EQ(back->sampleRate, 48000.0);
    EXPECT_EQ(back->fftSize, 2048);
    EXPECT_EQ(back->mode, 2);
    EXPECT_EQ(back->timeSpan, 0.125);
    EXPECT_EQ(back->windowType, 3);
    delete record;
}

// Frame lengths around the inline storage and a record of a class derived
// from a kind (which may write more than its kind): each frame says the
// length its body has and reads back.
TEST(CAudioVizData, EveryFrameStatesItsBodyLength) {
    for (std::int32_t values : {0, 1, 8, 9, 33}) {
        SCOPED_TRACE(values);
        CAudioVizDataSpectrum spectrum;
        spectrum.setValueCount(values);
        for (std::int32_t i = 0; i < values; ++i) spectrum.getValues()[i] = 0.5 * i;
        const ByteVec bytes = framed(spectrum);
        // An empty spectrum has a body of 24 + 4 + 28 = 56 bytes. With 33 values it is 56 + 264 =
        // 320, so the frame is 328.
        ASSERT_EQ(bytes.size(), 8u + 56u + 8u * static_cast<std::size_t>(values));
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        // The header is read by hand first. A successful readRecord would not prove the length
        // right, since it skips whatever a frame holds beyond its body.
        std::int32_t kind = 0, length = 0;
        ASSERT_EQ(takeMessage(reader.readInt32(kind)), "");
        ASSERT_EQ(takeMessage(reader.readInt32(length)), "");
        EXPECT_EQ(length, 56 + 8 * values);
        // Back to the start, because readRecord expects the header still ahead of it.
        ASSERT_EQ(takeMessage(reader.setPosition(0)), "");
        CAudioVizData* record = nullptr;
        ASSERT_EQ(takeMessage(CAudioVizData::readRecord(reader, record)), "");
        auto* back = dynamic_cast<CAudioVizDataSpectrum*>(record);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->getValueCount(), values);
        EXPECT_EQ(reader.position(), static_cast<std::int32_t>(bytes.size()));
        delete record;
    }
    // A meter whose class adds a field to its body.
    struct CTaggedMeter : CAudioVizDataMeter {
        CError* write(COutputStream& stream) const override {
            // The meter's own body goes first, so the added field lands behind it, and an error
            // there is passed on before anything more is written.
            CError* err = CAudioVizDataMeter::write(stream);
            return err ? err : stream.writeInt32(77);
        }
    };
    CTaggedMeter tagged;
    tagged.level = 0.5;
    Bytes fixture;
    // The kind is still 0, as the class adds a field but sets no kind of its own. The length is 40
    // + 4 = 44, so it has to follow what the override writes and not the kind.
    fixture.i32(0).i32(44);
    base(fixture, 0, 0, 0, 0.0, -1).f64(0.5).f64(0.0).i32(77);
    EXPECT_EQ(framed(tagged), fixture.bytes());
}

TEST(CAudioVizData, InfoAndPlainBodiesMatchTheirFixtures) {
    CAudioVizDataInfo info;
    info.text = "Gain";
    info.value = 7;
    Bytes infoFixture;
    // The string is a 4 byte length and its 4 characters with no terminator, so the body is 24 + 8
    // + 4 = 36.
    infoFixture.i32(1).i32(36);
    base(infoFixture, 0, 0, 0, 0.0, -1).str("Gain").i32(7);
    EXPECT_EQ(framed(info), infoFixture.bytes());

    CMemoryReader reader(infoFixture.bytes().data(), static_cast<std::int32_t>(infoFixture.bytes().size()));
    CAudioVizData* record = nullptr;
    ASSERT_EQ(takeMessage(CAudioVizData::readRecord(reader, record)), "");
    auto* back = dynamic_cast<CAudioVizDataInfo*>(record);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rectest::str(back->text), "Gain");
    EXPECT_EQ(back->value, 7);
    delete record;

    CAudioVizData plain;
    plain.group = 5;
    Bytes plainFixture;
    // A plain record is the base fields alone: kind 2, 24 bytes. It is not read back here, because
    // readRecord skips frames of kind 2, as a test further down shows.
    plainFixture.i32(2).i32(24);
    base(plainFixture, 0, 5, 0, 0.0, -1);
    EXPECT_EQ(framed(plain), plainFixture.bytes());
}

TEST(CAudioVizData, VectorScopeGridsFollowOneAnotherInItsCells) {
    CAudioVizDataVScope scope;
    scope.gridSizes.append(2);
    scope.gridSizes.append(3);
    // Called once both sizes are in, as it derives the layout from them. A grid of size n takes n
    // * n cells, so 2 and 3 give 4 + 9 = 13, with the second grid starting at cell 4.
    scope.rebuildLayout(true);
    ASSERT_EQ(scope.getCellCount(), 13);
    ASSERT_EQ(scope.getGridCount(), 2);
    EXPECT_EQ(scope.getGridOffset(0), 0);
    EXPECT_EQ(scope.getGridOffset(1), 4);
    EXPECT_EQ(scope.getGrid(1), scope.getCells() + 4);
    for (std::int32_t i = 0; i < 13; ++i) {
        // Each cell is checked for zero before it is overwritten. The new values differ from cell
        // to cell and are made of unlike bytes, so a wrong order of cells or bytes would show in
        // the fixture.
        EXPECT_EQ(scope.getCells()[i], 0u);
        scope.getCells()[i] = 0x01020300u + static_cast<std::uint32_t>(i);
    }

    Bytes fixture;
    // The fixed 32 bytes are the base fields and the two counts; 13 cells and 2 grid sizes add 52
    // and 8, which makes 92.
    fixture.i32(4).i32(32 + 4 * 13 + 4 * 2);
    base(fixture, 0, 0, 0, 0.0, -1).i32(13);
    for (std::int32_t i = 0; i < 13; ++i) fixture.u32(0x01020300u + static_cast<std::uint32_t>(i));
    fixture.i32(2).i32(2).i32(3);
    const ByteVec bytes = framed(scope);
    EXPECT_EQ(bytes, fixture.bytes());

    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CAudioVizData* record = nullptr;
    ASSERT_EQ(takeMessage(CAudioVizData::readRecord(reader, record)), "");
    auto* back = dynamic_cast<CAudioVizDataVScope*>(record);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getCellCount(), 13);
    ASSERT_EQ(back->getGridCount(), 2);
    EXPECT_EQ(back->getGrid(1), back->getCells() + 4);
    // Index 8 is the last cell of the 3 by 3 grid, and 4 + 8 = 12 is the last of the 13 cells.
    EXPECT_EQ(back->getGrid(1)[8], 0x01020300u + 12u);
    delete record;
}

TEST(CAudioVizData, FramesOfOtherKindsAreSkippedByTheirLength) {
    // Kind 2 is one that writeRecord produces for plain records, yet it is skipped on reading just
    // like the unknown 7 and -3.
    for (std::int32_t kind : {2, 7, -3}) {
        SCOPED_TRACE(kind);
        Bytes fixture;
        // The filler would make a nonsense header if the skip stopped short, so the meter behind
        // it reads correctly only after a skip of all 100 bytes.
        fixture.i32(kind).i32(100).raw(ByteVec(100, 0xEE));
        fixture.i32(0).i32(40);
        base(fixture, 9, 0, 0, 0.0, -1).f64(1.0).f64(2.0);
        CMemoryReader reader(fixture.bytes().data(), static_cast<std::int32_t>(fixture.bytes().size()));
        CAudioVizData* record = new CAudioVizDataMeter;  // replaced (and deleted) by the skip
        ASSERT_EQ(takeMessage(CAudioVizData::readRecord(reader, record)), "");
        // A skipped frame is a success with a null record. A caller has to test the pointer even
        // when no error came back.
        EXPECT_EQ(record, nullptr);
        EXPECT_EQ(reader.position(), 108);
        ASSERT_EQ(takeMessage(CAudioVizData::readRecord(reader, record)), "");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->channel, 9) << "the next frame reads in step";
        delete record;
    }
}

TEST(CAudioVizData, KnownKindsReadTheirBodyInsideTheFrame) {
    // A frame longer than its body: the rest is skipped.
    Bytes longer;
    // The body says 48 where a meter reads 40, so 8 filler bytes remain to be skipped before the
    // second frame.
    longer.i32(0).i32(48);
    base(longer, 1, 0, 0, 0.0, -1).f64(0.5).f64(0.5).raw(ByteVec(8, 0xAB));
    longer.i32(0).i32(40);
    base(longer, 2, 0, 0, 0.0, -1).f64(0.5).f64(0.5);
    CMemoryReader reader(longer.bytes().data(), static_cast<std::int32_t>(longer.bytes().size()));
    CAudioVizData* record = nullptr;
    ASSERT_EQ(takeMessage(CAudioVizData::readRecord(reader, record)), "");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->channel, 1);
    // The first record is passed in again and gets replaced, which is why a single delete at the
    // end is enough.
    ASSERT_EQ(takeMessage(CAudioVizData::readRecord(reader, record)), "");
    EXPECT_EQ(record->channel, 2);
    EXPECT_EQ(reader.position(), static_cast<std::int32_t>(longer.bytes().size()));
    delete record;
}

// Damaged frames: each is refused with a read error and the caller's
// record stays. Readers with and without a known size behave alike, since
// the frame bounds every count.
TEST(CAudioVizData, DamagedFramesAreRefused) {
    // The name goes into the failure trace; the bytes are one frame, header included, with a
    // single thing wrong in it.
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        Case c{"negative body length", {}};
        c.bytes.i32(0).i32(-1);
        base(c.bytes, 0, 0, 0, 0.0, -1).f64(0).f64(0);
        cases.push_back(c);
    }
    {
        Case c{"body shorter than a meter reads", {}};
        // 30 leaves 6 bytes behind the base fields, so the first double already crosses the end of
        // the frame.
        c.bytes.i32(0).i32(30);
        base(c.bytes, 0, 0, 0, 0.0, -1).f64(0).f64(0);  // more bytes follow, but outside the frame
        cases.push_back(c);
    }
    {
        Case c{"negative value count", {}};
        // 56 is the right length for a spectrum without values, which leaves the count as the only
        // fault.
        c.bytes.i32(3).i32(56);
        base(c.bytes, 0, 0, 0, 0.0, -1).i32(-1).f64(0).i32(0).i32(0).f64(0).i32(0);
        cases.push_back(c);
    }
    {
        Case c{"value count beyond the frame", {}};
        // 64 has room for exactly one value, while the count asks for 800 million bytes of them.
        c.bytes.i32(3).i32(64);
        base(c.bytes, 0, 0, 0, 0.0, -1).i32(100000000).f64(0).f64(0).i32(0).i32(0).f64(0).i32(0);
        c.bytes.raw(ByteVec(4096, 0));  // bytes after the frame do not count
        cases.push_back(c);
    }
    {
        Case c{"negative cell count", {}};
        c.bytes.i32(4).i32(32);
        base(c.bytes, 0, 0, 0, 0.0, -1).i32(-5).i32(0);
        cases.push_back(c);
    }
    {
        Case c{"cell count beyond the frame", {}};
        // Three cells need 12 bytes, but only 8 are left in the frame behind the cell count.
        c.bytes.i32(4).i32(36);
        base(c.bytes, 0, 0, 0, 0.0, -1).i32(3).u32(1).i32(0);
        cases.push_back(c);
    }
    {
        Case c{"negative grid count", {}};
        c.bytes.i32(4).i32(36);
        base(c.bytes, 0, 0, 0, 0.0, -1).i32(1).u32(7).i32(-1);
        cases.push_back(c);
    }
    {
        Case c{"grid count beyond the frame", {}};
        // Three grid sizes need 12 bytes, but the frame ends 4 bytes after the grid count.
        c.bytes.i32(4).i32(40);
        base(c.bytes, 0, 0, 0, 0.0, -1).i32(1).u32(7).i32(3).i32(1);
        cases.push_back(c);
    }
    {
        Case c{"grids beyond the cells", {}};
        // The lengths agree here and only the layout does not: grids of 2 and 1 need 4 + 1 = 5
        // cells, and there are 4.
        c.bytes.i32(4).i32(56);
        base(c.bytes, 0, 0, 0, 0.0, -1).i32(4).u32(1).u32(2).u32(3).u32(4).i32(2).i32(2).i32(1);
        cases.push_back(c);
    }
    {
        Case c{"negative grid size", {}};
        // Squared, -1 gives 1, which would match the single cell. The sign therefore has to be
        // checked on its own and not through the sum of the cells.
        c.bytes.i32(4).i32(40);
        base(c.bytes, 0, 0, 0, 0.0, -1).i32(1).u32(1).i32(1).i32(-1);
        cases.push_back(c);
    }
    {
        Case c{"skipped frame beyond the data", {}};
        // The kind is unknown, but its 100 bytes still have to be there to be skipped, and only 20
        // are.
        c.bytes.i32(7).i32(100).raw(ByteVec(20, 0));
        cases.push_back(c);
    }
    {
        Case c{"string beyond the frame", {}};
        // Behind the base fields 16 bytes are left, 4 of them for the string's length, so 12
        // remain for 21 characters.
        c.bytes.i32(1).i32(40);
        base(c.bytes, 0, 0, 0, 0.0, -1).str("longer than the frame").i32(0);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioVizData* held = new CAudioVizDataMeter;
        // A second pointer to the same meter, so a call that replaced or cleared the record is
        // noticed and the meter can still be deleted once at the end.
        CAudioVizData* record = held;
        CMemoryReader sized(c.bytes.bytes().data(), static_cast<std::int32_t>(c.bytes.bytes().size()));
        EXPECT_NE(takeMessage(CAudioVizData::readRecord(sized, record)), "");
        EXPECT_EQ(record, held);
        rectest::UnsizedReader unsized(c.bytes);
        EXPECT_NE(takeMessage(CAudioVizData::readRecord(unsized, record)), "");
        EXPECT_EQ(record, held);
        delete held;
    }
}

TEST(CAudioVizData, CountsAreCheckedBeforeStorageIsSized) {
    if (!test::CAllocationCounter::isAvailable() || test::CAllocationCounter::poolCounts())
        GTEST_SKIP() << "no count of system memory alone in this build";
    // 2^27 values would be a 1 GB block; the frame holds 8 of them.
    Bytes fixture;
    // Behind the count, the frame has 120 - 28 = 92 bytes: 64 for eight values and 28 for the
    // closing fields.
    fixture.i32(3).i32(120);
    base(fixture, 0, 0, 0, 0.0, -1).i32(1 << 27).raw(ByteVec(96, 0));
    // A frame that claims 2 GB, so only the data's end bounds the count.
    Bytes longFrame;
    longFrame.i32(3).i32(0x7FFFFFF0);
    base(longFrame, 0, 0, 0, 0.0, -1).i32(1 << 27).raw(ByteVec(96, 0));
    CAudioVizData* record = nullptr;
    for (const bool sized : {false, true}) {
        SCOPED_TRACE(sized ? "frame longer than the data, sized reader" : "unsized reader");
        // The first pass warms the pool classes the error record uses.
        for (int pass = 0; pass < 2; ++pass) {
            // The unsized reader gets the short frame, where the frame itself is the bound. The
            // sized one gets the frame with the huge length, where only the reader's size can be.
            const Bytes& bytes = sized ? longFrame : fixture;
            rectest::UnsizedReader unsized(bytes);
            CMemoryReader memory(bytes.bytes().data(), static_cast<std::int32_t>(bytes.bytes().size()));
            test::CAllocationCounter counter;
            // The cast brings both branches to the common base class, so the conditional yields a
            // reference to one of the readers.
            CError* err = CAudioVizData::readRecord(sized ? static_cast<CInputStream&>(memory) : unsized, record);
            // Taken before takeMessage runs, so that building the message text cannot add to the
            // count.
            const std::int64_t allocations = counter.count();
            EXPECT_NE(takeMessage(err), "");
            if (pass == 1) {
                EXPECT_EQ(allocations, 0);
            }
        }
    }
    EXPECT_EQ(record, nullptr);
}

TEST(CAudioVizData, ClonesCopyTheirKindOrFallBackToAPlainRecord) {
    CAudioVizDataInfo info;
    info.text = "Threshold";
    info.value = -3;
    info.channel = 2;
    // The count belongs to the original's holders; the copy has to start at 1 whatever it is here.
    info.refCount = 3;
    CAudioVizData* copy = CAudioVizData::clone(info);
    auto* infoCopy = dynamic_cast<CAudioVizDataInfo*>(copy);
    ASSERT_NE(infoCopy, nullptr);
    EXPECT_EQ(rectest::str(infoCopy->text), "Threshold");
    EXPECT_EQ(infoCopy->value, -3);
    EXPECT_EQ(infoCopy->channel, 2);
    EXPECT_EQ(infoCopy->refCount, 1);
    delete copy;

    CAudioVizData odd;
    // 9 is not a kind that clone knows. The copy is then a plain record with the base fields
    // carried over, and its kind becomes kPlain instead of 9.
    odd.kind = 9;
    odd.channel = 1;
    odd.group = 2;
    odd.element = 3;
    odd.time = 4.0;
    odd.exportSlot = 5;
    copy = CAudioVizData::clone(odd);
    EXPECT_EQ(copy->kind, CAudioVizData::kPlain);
    EXPECT_EQ(dynamic_cast<CAudioVizDataMeter*>(copy), nullptr);
    EXPECT_EQ(copy->channel, 1);
    EXPECT_EQ(copy->group, 2);
    EXPECT_EQ(copy->element, 3);
    EXPECT_EQ(copy->time, 4.0);
    EXPECT_EQ(copy->exportSlot, 5);
    delete copy;

    CAudioVizDataVScope scope;
    scope.gridSizes.append(1);
    scope.gridSizes.append(4);
    scope.rebuildLayout(true);
    // Grids of 1 and 4 make 1 + 16 = 17 cells, so cell 16 is the last one, seen as index 15 of the
    // second grid.
    scope.getCells()[16] = 99;
    copy = CAudioVizData::clone(scope);
    auto* scopeCopy = dynamic_cast<CAudioVizDataVScope*>(copy);
    ASSERT_NE(scopeCopy, nullptr);
    ASSERT_EQ(scopeCopy->getCellCount(), 17);
    EXPECT_NE(scopeCopy->getCells(), scope.getCells());
    EXPECT_EQ(scopeCopy->getGrid(1), scopeCopy->getCells() + 1) << "grid pointers lead into the copy's own cells";
    EXPECT_EQ(scopeCopy->getGrid(1)[15], 99u);
    // Equal frames cover the remaining fields without naming each of them.
    EXPECT_EQ(framed(*copy), framed(scope));
    delete copy;

    CAudioVizDataSpectrum spectrum;
    spectrum.setValueCount(600);
    for (std::int32_t i = 0; i < 600; ++i) spectrum.getValues()[i] = i;
    spectrum.fftSize = 1024;
    copy = CAudioVizData::clone(spectrum);
    EXPECT_EQ(framed(*copy), framed(spectrum));
    delete copy;
}

TEST(CAudioVizData, LargeSpectrumArraysGoRoundTheirRecycler) {
    CAudioVizValueRecycler* recycler = CAudioVizValueRecycler::create();
    auto* first = new CAudioVizDataSpectrum(recycler);
    first->setValueCount(1025);
    // Remembered only to compare addresses later; it is not read through after the delete.
    double* array = first->getValues();
    delete first;
    EXPECT_EQ(recycler->countWaiting(), 1);

    // Small arrays stay with the pool; a recycled one serves any count of
    // its 4 KB class.
    auto* small = new CAudioVizDataSpectrum(recycler);
    // 500 values are 4000 bytes. The array waiting in the recycler has to stay there.
    small->setValueCount(500);
    EXPECT_EQ(recycler->countWaiting(), 1);
    auto* second = new CAudioVizDataSpectrum(recycler);
    // 1025 values are 8200 bytes and 1100 are 8800. Both lie between 8192 and 12288, so the
    // waiting array fits the new count.
    second->setValueCount(1100);
    EXPECT_EQ(second->getValues(), array);
    EXPECT_EQ(recycler->countWaiting(), 0);
    CAudioVizData* copy = CAudioVizData::clone(*second);

    if (test::CAllocationCounter::isAvailable() && !test::CAllocationCounter::poolCounts()) {
        // Deleted before the counter starts, so that its array is waiting when the next clone asks
        // for one.
        delete copy;
        test::CAllocationCounter counter;
        copy = CAudioVizData::clone(*second);
        delete copy;
        copy = CAudioVizData::clone(*second);
        EXPECT_EQ(counter.count(), 0) << "a warm recycler takes nothing from the system";
    }

    // The owner lets go first; the records still hold the recycler.
    recycler->release();
    delete second;
    // Whichever way the block above went, copy is a live clone at this point.
    delete copy;
    delete small;
}

// An output stream that fails once `room` bytes are written.
class CShortWriter : public COutputStream {
public:
    explicit CShortWriter(std::int32_t room) : mRoom(room) {}
    CError* write(const void*, std::int32_t count) override {
        // A write is taken whole or not at all: one that is too long fails and leaves the
        // remaining room as it was.
        if (count > mRoom)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@test_CShortWriter_write_Full Full.");
        mRoom -= count;
        return nullptr;
    }

private:
    std::int32_t mRoom;
};

TEST(CAudioVizData, WriteErrorsAreReturnedWithTheirLocations) {
    CAudioVizDataSpectrum spectrum;
    spectrum.setValueCount(20);
    // The frame is 8 + 56 + 160 = 224 bytes, so none of these rooms can hold it. The small ones
    // run out in or just behind the header, 200 only in the body.
    for (std::int32_t room : {0, 4, 8, 12, 200}) {
        SCOPED_TRACE(room);
        CShortWriter out(room);
        CError* err = CAudioVizData::writeRecord(out, spectrum);
        ASSERT_NE(err, nullptr);
        // The stream adds one line to the error. A second means that a caller on the way up added
        // its own.
        EXPECT_GE(err->lineCount(), 2);
        CError::destroy(err);
    }
}

}  // namespace
}  // namespace qor
