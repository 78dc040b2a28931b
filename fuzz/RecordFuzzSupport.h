#pragma once
// Shared by the preset and bank fuzz targets: a stream that cannot tell its
// size, byte comparison, saving a record, and the round-trip check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Audio/CAudioPreset.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "FuzzCheckSupport.h"

namespace qor::fuzz {

// Bytes without a known size, as a host stream or a zlib stream would be.
class CUnsizedReader : public CInputStream {
public:
    CUnsizedReader(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    CError* read(void* out, std::int32_t count) override {
        if (count < 0 || static_cast<std::size_t>(count) > mSize - mPos)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@fuzz_read_EOF End of data.");
        if (count > 0) std::memcpy(out, mData + mPos, static_cast<std::size_t>(count));
        mPos += static_cast<std::size_t>(count);
        return nullptr;
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPos = 0;
};

template <class Record>
CByteBuffer savedBytes(const Record& record) {
    CWriteSeqBuffer out;
    if (CError* err = record.save(out)) fail(err);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    return bytes;
}

// Loads `record` from the input: a compressed file through the resource
// reader (registered afresh each time, since the map only keeps the pointer)
// or a bare record, which a stream that cannot tell its size must read alike.
template <class Record>
CError* loadInput(Record& record, const std::uint8_t* data, std::size_t size, bool compressed,
                  const char* resourceName) {
    if (compressed) {
        CResourceReader::registerResource(resourceName, data, static_cast<std::int32_t>(size));
        CError* err = record.loadResource(resourceName);
        CResourceReader::registerResource(resourceName, nullptr, 0);
        return err;
    }
    CMemoryReader reader(data, static_cast<std::int32_t>(size));
    CError* err = record.load(reader);
    CUnsizedReader unsized(data, size);
    Record other;
    CError* otherErr = other.load(unsized);
    if ((err == nullptr) != (otherErr == nullptr)) std::abort();
    if (!err && !sameBytes(savedBytes(record), savedBytes(other))) std::abort();
    CError::destroy(otherErr);
    return err;
}

// UTF-8 input decodes sequences (surrogates, values above U+10FFFF) that
// UTF-8 output drops, so such a name does not survive a save unchanged.
inline bool survivesUTF8(const CString& text) {
    CByteBuffer bytes;
    text.toUTF8(bytes);
    CString back;
    back.assignUTF8(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 1);
    return back.compare(text) == 0;
}

inline bool namesSurviveUTF8(const CAudioPreset& preset) {
    if (!survivesUTF8(preset.getName())) return false;
    for (const auto& entry : preset.getEntries())
        if (!survivesUTF8(entry.key)) return false;
    return true;
}

// A loaded record saved, loaded and saved again gives the same bytes; when
// some name holds characters UTF-8 output drops, the first save is the
// canonical form and must be stable from there on.
template <class Record>
void expectStableSave(const Record& record, bool namesSurvive) {
    CByteBuffer first = savedBytes(record);
    for (int round = 0; round < 2; ++round) {
        Record again;
        CMemoryReader reader(first.data(), first.size());
        if (CError* e = again.load(reader)) fail(e);
        CByteBuffer next = savedBytes(again);
        if (sameBytes(first, next)) return;
        if (namesSurvive || round == 1) std::abort();
        first = static_cast<CByteBuffer&&>(next);
    }
}

}  // namespace qor::fuzz
