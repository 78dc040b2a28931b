/*
 * Turns message records into stream bytes and back, with one call operator per kind of field. A
 * message's field list calls these operators in order, so the same list drives the writer and the
 * reader and keeps the two layouts equal. Both classes hold the first error and skip the stream
 * work of later fields, which lets the lists run without checks of their own. The caller collects
 * that error at the end with takeError; one left uncollected is destroyed with the writer or
 * reader.
 */
#include "Other/CInterfaceMessages.h"

#include <cstring>

#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace qor {

namespace {

// Pieces in which a tail of unknown length is read.
constexpr std::int32_t kTailChunk = 4096;

}  // namespace

// Constructor and destructor are defined here because the header only declares CAudioParamInfo,
// and the unique_ptr needs the complete type to delete it.
CMsgInfo::CMsgInfo() = default;
CMsgInfo::~CMsgInfo() = default;

// ---------------------------------------------------------------------------
// Writer

CMessageWriter::~CMessageWriter() { CError::destroy(mError); }

// Clearing the member hands the error over; otherwise the destructor would destroy what the caller
// now owns. It also ends the skipping, so fields written afterwards reach the stream again.
CError* CMessageWriter::takeError() {
    CError* error = mError;
    mError = nullptr;
    return error;
}

// Writes the length and then the characters without the closing zero: "stop-viz" gives the number
// 8 and 8 bytes.
void CMessageWriter::eventName(const char* name) {
    if (mError) return;
    const auto length = static_cast<std::uint32_t>(std::strlen(name));
    if (CError* error = mStream.writeUInt32(length)) {
        mError = CError::add(error, QOR_ERR_LOC);
    } else if (CError* error = mStream.write(name, static_cast<std::int32_t>(length))) {
        mError = CError::add(error, QOR_ERR_LOC);
    }
}

void CMessageWriter::operator()(const std::int32_t& value) {
    if (mError) return;
    if (CError* error = mStream.writeInt32(value)) mError = CError::add(error, QOR_ERR_LOC);
}

void CMessageWriter::operator()(const double& value) {
    if (mError) return;
    if (CError* error = mStream.writeDouble(value)) mError = CError::add(error, QOR_ERR_LOC);
}

void CMessageWriter::operator()(const bool& value) { (*this)(static_cast<std::int32_t>(value ? 1 : 0)); }

void CMessageWriter::operator()(const CString& value) {
    if (mError) return;
    if (CError* error = mStream.writeString(value)) mError = CError::add(error, QOR_ERR_LOC);
}

// Needs no error test of its own, since each nested call makes it.
void CMessageWriter::operator()(const CStringList& value) {
    (*this)(value.count());
    for (const CString* text : value) (*this)(*text);
}

void CMessageWriter::operator()(const CMsgChange& value) {
    if (mError) return;
    if (CError* error = CAudioParamStorage::saveChange(value.change, mStream)) mError = CError::add(error, QOR_ERR_LOC);
}

void CMessageWriter::operator()(const CMsgInfo& value) {
    if (mError) return;
    // A description set for writing wins over one that was read, so a record that was just read
    // can be written again as it is.
    const CAudioParamInfo* info = value.info ? value.info : value.loaded.get();
    // Having neither is an error because the layout has no mark for a missing description. A
    // message where it is optional sends a flag before it, as CMsgUpdateParamInfo does.
    if (!info) {
        mError = CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                             "@qorstr_CMessageWriter_info_NoInfo No parameter description to write.");
        return;
    }
    if (CError* error = info->save(mStream)) mError = CError::add(error, QOR_ERR_LOC);
}

void CMessageWriter::operator()(const CMsgSlotNames& value) {
    // Only complete pairs are written, and the count must match them: 3 slots with 2 names give a
    // count of 2.
    const std::int32_t n = value.slots.count < value.names.count() ? value.slots.count : value.names.count();
    (*this)(n);
    for (std::int32_t i = 0; i < n; ++i) {
        (*this)(value.slots[i]);
        (*this)(*value.names[i]);
    }
}

// No length goes in front, so a tail has to be the last field of its message.
void CMessageWriter::operator()(const CMsgTail& value) {
    if (mError || value.bytes.size() == 0) return;
    if (CError* error = mStream.write(value.bytes.data(), value.bytes.size())) mError = CError::add(error, QOR_ERR_LOC);
}

// ---------------------------------------------------------------------------
// Reader

CMessageReader::~CMessageReader() { CError::destroy(mError); }

CError* CMessageReader::takeError() {
    CError* error = mError;
    mError = nullptr;
    return error;
}

void CMessageReader::operator()(std::int32_t& value) {
    if (mError) return;
    if (CError* error = mStream.readInt32(value)) mError = CError::add(error, QOR_ERR_LOC);
}

void CMessageReader::operator()(double& value) {
    if (mError) return;
    if (CError* error = mStream.readDouble(value)) mError = CError::add(error, QOR_ERR_LOC);
}

void CMessageReader::operator()(bool& value) {
    std::int32_t flag = 0;
    (*this)(flag);
    // After a failure the local flag is still 0 and says nothing about the stream, so the caller's
    // value is kept.
    if (!mError) value = flag != 0;
}

void CMessageReader::operator()(CString& value) {
    if (mError) return;
    if (CError* error = mStream.readString(value)) mError = CError::add(error, QOR_ERR_LOC);
}

// Returns false for an earlier error, a failed read or a negative count, and the count is then not
// to be used.
bool CMessageReader::readCount(std::int32_t& count) {
    count = 0;
    (*this)(count);
    if (mError) return false;
    if (count >= 0) return true;
    mError = CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                         "@qorstr_CMessageReader_readCount_Negative Negative item count %1 in a message.",
                         CString::fromInt(count));
    count = 0;
    return false;
}

// The loop stops at the first failure, so a huge count in a short message ends at the first
// missing string. The entry being read at that moment stays in the list.
void CMessageReader::operator()(CStringList& value) {
    value.clear();
    std::int32_t n = 0;
    if (!readCount(n)) return;
    // No room is reserved from the count: only strings that arrive take any.
    for (std::int32_t i = 0; i < n && !mError; ++i) (*this)(*value.appendNew());
}

void CMessageReader::operator()(CMsgChange& value) {
    if (mError) return;
    if (CError* error = CAudioParamStorage::loadChange(value.holder, mStream, value.change, mSource))
        mError = CError::add(error, QOR_ERR_LOC);
}

void CMessageReader::operator()(CMsgInfo& value) {
    if (mError) return;
    // The pointer is released for the call and taken back before the error is looked at, so the
    // object has an owner on failure too.
    CAudioParamInfo* info = value.loaded.release();
    CError* error = CAudioParamInfo::loadNew(info, mStream);
    value.loaded.reset(info);
    if (error) mError = CError::add(error, QOR_ERR_LOC);
}

void CMessageReader::operator()(CMsgSlotNames& value) {
    value.slots.clear();
    value.names.clear();
    std::int32_t n = 0;
    if (!readCount(n)) return;
    for (std::int32_t i = 0; i < n && !mError; ++i) {
        std::int32_t slot = 0;
        (*this)(slot);
        // Leaving before the append keeps slots and names equally long, even when a read fails
        // midway.
        if (mError) break;
        value.slots.append(slot);
        (*this)(*value.names.appendNew());
    }
}

void CMessageReader::operator()(CMsgTail& value) {
    value.bytes.alloc(0);
    if (mError) return;
    for (;;) {
        const std::int32_t have = value.bytes.size();
        value.bytes.resize(have + kTailChunk);
        // Passed in as the room available, and holds the bytes received afterwards. A tail of 5000
        // bytes arrives as 4096 and then 904, and the short piece ends the loop; one of exactly
        // 4096 takes a second round that gets 0.
        std::int32_t got = kTailChunk;
        if (CError* error = mStream.read(value.bytes.data() + have, &got)) {
            // Drops the piece that was added but not filled, leaving only bytes that earlier
            // rounds received.
            value.bytes.resize(have);
            mError = CError::add(error, QOR_ERR_LOC);
            return;
        }
        value.bytes.resize(have + got);
        if (got < kTailChunk) return;
    }
}

}  // namespace qor
