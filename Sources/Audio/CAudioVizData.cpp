/*
 * Serialises, parses and copies visualisation records. A record travels as a frame of kind, body
 * length and body; each class's write and read first run the base fields and then its own, in one
 * shared order that must change on both sides together. The static readRecord picks the class from
 * the kind and lets it read through a reader bounded to the body, while writeRecord needs the
 * body's length before the body itself. Spectrum and vector-scope records keep small arrays inline
 * and larger ones in separate storage, so their counts, storage and grid pointers have to be
 * changed through the setters here.
 */
#include "Audio/CAudioVizData.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "Audio/CAudioVizValueRecycler.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CPosStream.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {

namespace {

// The body of one frame: reads stop at its end, and a positioned view of it
// lets the kinds check their counts against the bytes the frame has left.
class CFrameReader : public CPosInputStream {
public:
    // The length has to be checked as non-negative before it comes here, which readRecord does.
    // The outer stream is held by reference and must outlive the reader.
    CFrameReader(CInputStream& outer, std::int32_t length) : mOuter(outer), mLength(length) {}

    // The position moves only after the outer read succeeded, so it counts body bytes really
    // consumed and skipRest can rely on it.
    CError* read(void* data, std::int32_t count) override {
        if (CError* err = checkRoom(count)) return err;
        if (CError* err = mOuter.read(data, count)) return CError::add(err, QOR_ERR_LOC);
        mPosition += count;
        return nullptr;
    }
    // A count of zero or less is a successful no-op here, unlike in read, where a negative count
    // is an error.
    CError* skip(std::int32_t count) override {
        if (count <= 0) return nullptr;
        if (CError* err = checkRoom(count)) return err;
        if (CError* err = mOuter.skip(count)) return CError::add(err, QOR_ERR_LOC);
        mPosition += count;
        return nullptr;
    }
    // Moves past what the body left unread.
    CError* skipRest() { return skip(mLength - mPosition); }

    // Position and size are relative to the start of the body, not to the outer stream.
    CError* getPosition(std::int64_t& position) override {
        position = mPosition;
        return nullptr;
    }
    CError* setPosition(std::int64_t /*position*/) override {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioVizData_readRecord_NoSeek A record body cannot be repositioned.");
    }
    CError* getSize(std::int64_t& size) override {
        size = mLength;
        return nullptr;
    }

private:
    // Compares with the room left instead of adding to the position, so a huge count cannot
    // overflow. With length 40 and position 36, a read of 8 is refused because only 4 bytes
    // remain.
    CError* checkRoom(std::int32_t count) {
        if (count >= 0 && count <= mLength - mPosition) return nullptr;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioVizData_readRecord_PastFrame Record body reads %1 bytes at %2 past its length "
                           "%3.",
                           CString::fromInt(count), CString::fromInt(mPosition), CString::fromInt(mLength));
    }

    CInputStream& mOuter;
    std::int32_t mLength;
    std::int32_t mPosition = 0;
};

// A count read from the stream, before anything is sized by it.
CError* checkCount(CInputStream& stream, std::int32_t count, std::int64_t unitBytes, const char* what) {
    if (count < 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioVizData_read_NegativeCount Invalid %1 count %2 in a visualisation record.",
                           what, CString::fromInt(count));
    std::int64_t left = 0;
    // The product is formed in 64 bits, so even the largest count cannot wrap round and pass. A
    // count of 1000 values of 8 bytes needs 8000 bytes and is refused when 500 are left. The test
    // applies only when the stream can tell how much it has left.
    if (stream.bytesLeft(left) && count * unitBytes > left)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioVizData_read_CountPastEnd The %1 count %2 of a visualisation record needs "
                           "more than the %3 bytes left.",
                           what, CString::fromInt(count), CString::fromInt64(left));
    return nullptr;
}

// An empty array succeeds without a stream call, so callers need no test of their own for zero.
CError* writeBytes(COutputStream& stream, const void* data, std::int64_t count) {
    return count > 0 ? stream.write(data, static_cast<std::int32_t>(count)) : nullptr;
}

CError* readBytes(CInputStream& stream, void* data, std::int64_t count) {
    return count > 0 ? stream.read(data, static_cast<std::int32_t>(count)) : nullptr;
}

// channel, group, element, time, export slot.
constexpr std::int32_t kBaseBodyBytes = 4 + 4 + 4 + 8 + 4;

// A record of a kind that has a body of its own; null for the others.
CAudioVizData* makeOfKind(std::int32_t kind) {
    // A new kind needs a case here and in clone; without the one here readRecord skips its frames,
    // without the other clone keeps just the base fields.
    switch (kind) {
        case CAudioVizData::kMeter:
            return new CAudioVizDataMeter;
        case CAudioVizData::kInfo:
            return new CAudioVizDataInfo;
        case CAudioVizData::kSpectrum:
            return new CAudioVizDataSpectrum;
        case CAudioVizData::kVScope:
            return new CAudioVizDataVScope;
        default:
            return nullptr;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Base

void CAudioVizData::copyBaseFrom(const CAudioVizData& other) {
    // The kind is deliberately not copied: it stays as the target's own constructor set it, so
    // clone's fallback does not take over a kind its class does not match.
    channel = other.channel;
    group = other.group;
    element = other.element;
    time = other.time;
    exportSlot = other.exportSlot;
}

// These five fields take the 24 bytes that kBaseBodyBytes states; writeRecord announces lengths
// from that constant, so a field added here must be counted there too.
CError* CAudioVizData::write(COutputStream& stream) const {
    CError* err = stream.writeInt32(channel);
    if (!err) err = stream.writeInt32(group);
    if (!err) err = stream.writeInt32(element);
    if (!err) err = stream.writeDouble(time);
    if (!err) err = stream.writeInt32(exportSlot);
    return err ? CError::add(err, QOR_ERR_LOC) : nullptr;
}

CError* CAudioVizData::read(CInputStream& stream) {
    CError* err = stream.readInt32(channel);
    if (!err) err = stream.readInt32(group);
    if (!err) err = stream.readInt32(element);
    if (!err) err = stream.readDouble(time);
    if (!err) err = stream.readInt32(exportSlot);
    return err ? CError::add(err, QOR_ERR_LOC) : nullptr;
}

// On success the caller's old record is deleted and replaced, so `record` must be null or owned on
// the heap. On an error it is left as it was. A successful return can still give null, for a
// skipped kind, and callers must test for that.
CError* CAudioVizData::readRecord(CInputStream& stream, CAudioVizData*& record) {
    std::int32_t kind = 0;
    std::int32_t length = 0;
    if (CError* err = stream.readInt32(kind)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.readInt32(length)) return CError::add(err, QOR_ERR_LOC);
    // A body longer than the stream holds would let its counts size storage
    // past the data.
    std::int64_t left = 0;
    if (length < 0 || (stream.bytesLeft(left) && length > left))
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioVizData_readRecord_InvalidLength Invalid record length %1 (kind %2).",
                           CString::fromInt(length), CString::fromInt(kind));
    CAudioVizData* made = makeOfKind(kind);
    if (!made) {
        // A kind this reader does not know: skipped, so readers stay in step.
        if (CError* err = stream.skip(length)) return CError::add(err, QOR_ERR_LOC);
        // The old record goes here as well, so the caller cannot mistake it for the one just
        // skipped.
        delete record;
        record = nullptr;
        return nullptr;
    }
    CFrameReader frame(stream, length);
    CError* err = made->read(frame);
    // A body longer than the fields read here is accepted and its tail dropped: a meter frame of
    // 48 bytes yields its 40 known ones and skips 8. The outer stream then stands at the next
    // frame. A body that is too short has already failed inside read.
    if (!err) err = frame.skipRest();
    if (err) {
        delete made;
        return CError::add(err, QOR_ERR_LOC);
    }
    // Replaced only once the whole frame was consumed, so a failure half way never costs the
    // caller the old record.
    delete record;
    record = made;
    return nullptr;
}

CError* CAudioVizData::writeRecord(COutputStream& stream, const CAudioVizData& record) {
    // The two kinds an editor gets every frame have bodies of a length known
    // in advance: written straight into the stream, not through a body
    // buffer and a second copy. A class derived from them may write more,
    // so the exact classes only.
    std::int32_t known = -1;
    if (typeid(record) == typeid(CAudioVizDataMeter)) {
        // The two doubles of a meter, level and peak, making 40 bytes in all. This must match what
        // CAudioVizDataMeter::write puts out, or readers take the wrong number of bytes for the
        // body.
        known = kBaseBodyBytes + 16;
    } else if (typeid(record) == typeid(CAudioVizDataSpectrum)) {
        const std::int64_t values = static_cast<const CAudioVizDataSpectrum&>(record).getValueCount();
        // The 32 bytes are the value count (4), sample rate (8), FFT size (4), mode (4), time span
        // (8) and window type (4). With 1024 values the body is 24 + 32 + 8192 = 8248 bytes. The
        // division keeps the length within 32 bits; a larger count leaves `known` at -1.
        if (values <= (INT32_MAX - kBaseBodyBytes - 32) / 8)
            known = static_cast<std::int32_t>(kBaseBodyBytes + 32 + 8 * values);
    }
    if (known >= 0) {
        CError* err = stream.writeInt32(record.kind);
        if (!err) err = stream.writeInt32(known);
        if (!err) err = record.write(stream);
        return err ? CError::add(err, QOR_ERR_LOC) : nullptr;
    }
    // Other classes have their body written to memory first, because the length goes out ahead of
    // it. An error while building the body therefore leaves the outer stream untouched, with no
    // half-written frame.
    CWriteSeqBuffer body;
    CError* err = record.write(body);
    if (!err) err = stream.writeInt32(record.kind);
    if (!err) err = stream.writeInt32(body.getSize());
    if (!err) err = body.writeTo(stream);
    return err ? CError::add(err, QOR_ERR_LOC) : nullptr;
}

// The caller owns the returned copy. An object of a class derived from one of the kinds is copied
// as that kind, without its additional members.
CAudioVizData* CAudioVizData::clone(const CAudioVizData& record) {
    CAudioVizData* copy = nullptr;
    // The kind field decides, the class must agree: a record that claims a
    // kind it is not made as is copied as a plain one.
    switch (record.kind) {
        case kMeter:
            if (const auto* meter = dynamic_cast<const CAudioVizDataMeter*>(&record)) {
                auto* c = new CAudioVizDataMeter;
                c->level = meter->level;
                c->peak = meter->peak;
                copy = c;
            }
            break;
        case kInfo:
            if (const auto* info = dynamic_cast<const CAudioVizDataInfo*>(&record)) {
                auto* c = new CAudioVizDataInfo;
                c->text = info->text;
                c->value = info->value;
                copy = c;
            }
            break;
        case kSpectrum:
            if (const auto* spectrum = dynamic_cast<const CAudioVizDataSpectrum*>(&record)) {
                // The copy shares the source's recycler and holds its own reference to it, so
                // either record can be deleted first.
                auto* c = new CAudioVizDataSpectrum(spectrum->getRecycler());
                c->setValueCount(spectrum->getValueCount());
                if (spectrum->getValueCount() > 0)
                    std::memcpy(c->getValues(), spectrum->getValues(),
                                static_cast<std::size_t>(spectrum->getValueCount()) * sizeof(double));
                c->sampleRate = spectrum->sampleRate;
                c->fftSize = spectrum->fftSize;
                c->mode = spectrum->mode;
                c->timeSpan = spectrum->timeSpan;
                c->windowType = spectrum->windowType;
                copy = c;
            }
            break;
        case kVScope:
            if (const auto* scope = dynamic_cast<const CAudioVizDataVScope*>(&record)) {
                auto* c = new CAudioVizDataVScope;
                c->setCellCount(scope->getCellCount());
                if (scope->getCellCount() > 0)
                    std::memcpy(c->getCells(), scope->getCells(),
                                static_cast<std::size_t>(scope->getCellCount()) * sizeof(std::uint32_t));
                for (std::int32_t k : scope->gridSizes) c->gridSizes.append(k);
                // The layout is rebuilt because the grid pointers must lead into the copy's own
                // cells, not the source's. Passing true would replace and zero the cells just
                // copied.
                c->rebuildLayout(false);
                copy = c;
            }
            break;
        default:
            break;
    }
    if (!copy) copy = new CAudioVizData;
    copy->copyBaseFrom(record);
    return copy;
}

// ---------------------------------------------------------------------------
// Meter and info

CError* CAudioVizDataMeter::write(COutputStream& stream) const {
    CError* err = CAudioVizData::write(stream);
    if (!err) err = stream.writeDouble(level);
    if (!err) err = stream.writeDouble(peak);
    return err ? CError::add(err, QOR_ERR_LOC) : nullptr;
}

CError* CAudioVizDataMeter::read(CInputStream& stream) {
    CError* err = CAudioVizData::read(stream);
    if (!err) err = stream.readDouble(level);
    if (!err) err = stream.readDouble(peak);
    return err ? CError::add(err, QOR_ERR_LOC) : nullptr;
}

// The text makes the length of this body vary, so writeRecord sends it through the buffer.
CError* CAudioVizDataInfo::write(COutputStream& stream) const {
    CError* err = CAudioVizData::write(stream);
    if (!err) err = stream.writeString(text);
    if (!err) err = stream.writeInt32(value);
    return err ? CError::add(err, QOR_ERR_LOC) : nullptr;
}

CError* CAudioVizDataInfo::read(CInputStream& stream) {
    CError* err = CAudioVizData::read(stream);
    if (!err) err = stream.readString(text);
    if (!err) err = stream.readInt32(value);
    return err ? CError::add(err, QOR_ERR_LOC) : nullptr;
}

// ---------------------------------------------------------------------------
// Spectrum

CAudioVizDataSpectrum::CAudioVizDataSpectrum(CAudioVizValueRecycler* recycler)
    : CAudioVizData(kSpectrum), mRecycler(recycler) {
    // The reference is held for the record's whole life, since a value array may have to go back
    // to the recycler as late as the destructor.
    if (mRecycler) mRecycler->retain();
}

CAudioVizDataSpectrum::~CAudioVizDataSpectrum() {
    // The values go back before the reference is dropped, as freeValues still uses the recycler.
    freeValues();
    if (mRecycler) mRecycler->release();
}

void CAudioVizDataSpectrum::freeValues() {
    // Depends on mValueCount still being the count the array was allocated with: the byte size
    // decides whether it returns to the recycler or to the allocator, and must give the same
    // answer as in setValueCount. Changing the count first would send the memory to the wrong
    // place.
    if (mValues != mInlineValues) {
        const std::size_t bytes = static_cast<std::size_t>(mValueCount) * sizeof(double);
        if (mRecycler && CAudioVizValueRecycler::recycles(bytes))
            mRecycler->give(mValues, bytes);
        else
            CQorMemAllocator::free(mValues);
    }
    // Back to the inline array with no values, so a second call has nothing to free.
    mValues = mInlineValues;
    mValueCount = 0;
}

// Old values are not carried over and the new ones are not initialised; the caller fills them. A
// count of zero or less leaves the record empty.
void CAudioVizDataSpectrum::setValueCount(std::int32_t count) {
    freeValues();
    if (count <= 0) return;
    if (count > kInlineValues) {
        const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(double);
        mValues = static_cast<double*>(mRecycler && CAudioVizValueRecycler::recycles(bytes)
                                           ? mRecycler->take(bytes)
                                           : CQorMemAllocator::alloc(bytes));
    }
    mValueCount = count;
}

CError* CAudioVizDataSpectrum::write(COutputStream& stream) const {
    CError* err = CAudioVizData::write(stream);
    if (!err) err = stream.writeInt32(mValueCount);
    if (!err) err = writeBytes(stream, mValues, std::int64_t{mValueCount} * 8);
    if (!err) err = stream.writeDouble(sampleRate);
    if (!err) err = stream.writeInt32(fftSize);
    if (!err) err = stream.writeInt32(mode);
    if (!err) err = stream.writeDouble(timeSpan);
    if (!err) err = stream.writeInt32(windowType);
    return err ? CError::add(err, QOR_ERR_LOC) : nullptr;
}

CError* CAudioVizDataSpectrum::read(CInputStream& stream) {
    std::int32_t count = 0;
    CError* err = CAudioVizData::read(stream);
    if (!err) err = stream.readInt32(count);
    // Checked before setValueCount, so a damaged count gives an error and not a huge allocation.
    if (!err) err = checkCount(stream, count, 8, "value");
    if (!err) {
        setValueCount(count);
        err = readBytes(stream, mValues, std::int64_t{count} * 8);
    }
    if (!err) err = stream.readDouble(sampleRate);
    if (!err) err = stream.readInt32(fftSize);
    if (!err) err = stream.readInt32(mode);
    if (!err) err = stream.readDouble(timeSpan);
    if (!err) err = stream.readInt32(windowType);
    return err ? CError::add(err, QOR_ERR_LOC) : nullptr;
}

// ---------------------------------------------------------------------------
// Vector scope

CAudioVizDataVScope::~CAudioVizDataVScope() {
    if (mCells != mInlineCells) CQorMemAllocator::free(mCells);
}

// Discards the old cells and leaves the new ones unset. The grid pointers still refer to the old
// storage afterwards, so rebuildLayout has to follow before the grids are used.
void CAudioVizDataVScope::setCellCount(std::int32_t count) {
    if (mCells != mInlineCells) CQorMemAllocator::free(mCells);
    mCells = mInlineCells;
    mCellCount = count > 0 ? count : 0;
    if (mCellCount > kInlineCells)
        mCells = static_cast<std::uint32_t*>(CQorMemAllocator::alloc(static_cast<std::size_t>(mCellCount) * 4));
}

// Places the square grids one after another: sides 4 and 2 get offsets 0 and 16 and need 20 cells
// in total. With `reallocate` false the present cells are kept and must already hold that total;
// with true they are replaced by zeroed ones.
void CAudioVizDataVScope::rebuildLayout(bool reallocate) {
    mGridOffsets.clear();
    std::int64_t total = 0;
    for (std::int32_t k : gridSizes) {
        mGridOffsets.append(static_cast<std::int32_t>(total));
        // A side of zero or less takes no cells but still gets an entry, so the offsets keep the
        // same indexes as gridSizes.
        if (k > 0) total += std::int64_t{k} * k;
    }
    if (reallocate) {
        setCellCount(static_cast<std::int32_t>(total));
        std::memset(mCells, 0, static_cast<std::size_t>(mCellCount) * 4);
    }
    mGridCells.clear();
    // Comes after the possible reallocation, since the pointers are taken from the current cell
    // storage.
    for (std::int32_t offset : mGridOffsets) mGridCells.append(mCells + offset);
}

CError* CAudioVizDataVScope::write(COutputStream& stream) const {
    CError* err = CAudioVizData::write(stream);
    if (!err) err = stream.writeInt32(mCellCount);
    if (!err) err = writeBytes(stream, mCells, std::int64_t{mCellCount} * 4);
    if (!err) err = stream.writeInt32(gridSizes.count);
    if (!err) err = writeBytes(stream, gridSizes.begin(), std::int64_t{gridSizes.count} * 4);
    return err ? CError::add(err, QOR_ERR_LOC) : nullptr;
}

CError* CAudioVizDataVScope::read(CInputStream& stream) {
    std::int32_t cells = 0;
    std::int32_t grids = 0;
    CError* err = CAudioVizData::read(stream);
    if (!err) err = stream.readInt32(cells);
    if (!err) err = checkCount(stream, cells, 4, "cell");
    if (!err) {
        setCellCount(cells);
        err = readBytes(stream, mCells, std::int64_t{cells} * 4);
    }
    if (!err) err = stream.readInt32(grids);
    if (!err) err = checkCount(stream, grids, 4, "grid");
    if (!err) {
        gridSizes.clear();
        // The storage is sized first and the count set by hand, so the sides can be read straight
        // into the list in one call.
        gridSizes.array.ensure(0, grids);
        gridSizes.count = grids;
        err = readBytes(stream, gridSizes.begin(), std::int64_t{grids} * 4);
        // A failed read may have filled only some of the sides, so none are kept.
        if (err) gridSizes.clear();
    }
    if (!err) {
        // Grid pointers beyond the cells would send every user of the
        // grids out of bounds.
        std::int64_t total = 0;
        for (std::int32_t k : gridSizes) {
            // The running total is compared after every grid, so it cannot grow far enough to
            // overflow. With 20 cells, sides 4 and 2 just fit, while 4 and 3 reach 25 and are
            // refused. A negative side is rejected before it is squared, as its square would look
            // valid.
            if (k < 0 || (total += std::int64_t{k} * k) > mCellCount)
                err = CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                  "@qorstr_CAudioVizDataVScope_read_GridsPastCells Vector-scope grids of side %1 "
                                  "do not fit its %2 cells.",
                                  CString::fromInt(k), CString::fromInt(mCellCount));
            if (err) break;
        }
    }
    // The cells may already have been replaced, which leaves old grid pointers leading into freed
    // storage. Rebuilding from an empty size list removes them, so a failed read ends with no
    // grids.
    if (err) {
        gridSizes.clear();
        rebuildLayout(false);
        return CError::add(err, QOR_ERR_LOC);
    }
    rebuildLayout(false);
    return nullptr;
}

}  // namespace qor
