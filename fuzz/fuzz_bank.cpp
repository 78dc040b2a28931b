// The bank reader over outside bytes (a damaged bank file, the embedded
// factory bank, a stored bank list). The first byte picks the form: odd = a
// compressed bank file read through the resource reader, even = a bare bank
// record, also read from a stream that cannot tell its size. A bank that
// loads is saved and loaded again to the same bytes, and its sorted copy
// holds the same presets in case-blind name order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

using namespace qor;

namespace {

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

[[noreturn]] void fail(CError* err) {
    CError::printToStdout(err);
    std::abort();
}

bool sameBytes(const CByteBuffer& a, const CByteBuffer& b) {
    return a.size() == b.size() &&
           (a.size() == 0 || std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size())) == 0);
}

template <class Record>
CByteBuffer savedBytes(const Record& record) {
    CWriteSeqBuffer out;
    if (CError* err = record.save(out)) fail(err);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool compressed = data[0] & 1;
    ++data;
    --size;

    CAudioPresetBank bank("before");
    bank.addPreset()->setName("old");
    CError* err = nullptr;
    if (compressed) {
        CResourceReader::registerResource("fuzz/input.cbf", data, static_cast<std::int32_t>(size));
        err = bank.loadResource("fuzz/input.cbf");
        CResourceReader::registerResource("fuzz/input.cbf", nullptr, 0);
    } else {
        CMemoryReader reader(data, static_cast<std::int32_t>(size));
        err = bank.load(reader);
        CUnsizedReader unsized(data, size);
        CAudioPresetBank other;
        CError* otherErr = other.load(unsized);
        if ((err == nullptr) != (otherErr == nullptr)) std::abort();
        if (!err && !sameBytes(savedBytes(bank), savedBytes(other))) std::abort();
        CError::destroy(otherErr);
    }
    if (err) {
        CError::destroy(err);
        return 0;
    }

    const CByteBuffer first = savedBytes(bank);
    CAudioPresetBank again;
    CMemoryReader firstReader(first.data(), first.size());
    if (CError* e = again.load(firstReader)) fail(e);
    if (!sameBytes(first, savedBytes(again))) std::abort();

    CAudioPresetBank sorted;
    bank.copySorted(sorted);
    if (sorted.getCount() != bank.getCount()) std::abort();
    for (std::int32_t i = 1; i < sorted.getCount(); ++i)
        if (sorted.getPreset(i - 1)->getName().toLower().compare(sorted.getPreset(i)->getName().toLower()) > 0)
            std::abort();
    if (!sameBytes(first, savedBytes(bank))) std::abort();
    return 0;
}
