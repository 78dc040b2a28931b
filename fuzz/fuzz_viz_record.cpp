// A "viz-data" body as the editor side reads it: the time, then runs of a
// count, a source name and that many framed records, until a count of 0.
// Readers with and without a known size agree; every record read writes
// a frame that reads back to the same bytes, and so does its clone.
#include <cstddef>
#include <cstdint>

#include "Audio/CAudioVizData.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "RecordFuzzSupport.h"

using namespace qor;

namespace {

CByteBuffer framed(const CAudioVizData& record) {
    CWriteSeqBuffer out;
    if (CError* err = CAudioVizData::writeRecord(out, record)) fuzz::fail(err);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    return bytes;
}

void checkRecord(const CAudioVizData& record) {
    const CByteBuffer first = framed(record);
    CMemoryReader reader(first.data(), first.size());
    CAudioVizData* again = nullptr;
    if (CError* err = CAudioVizData::readRecord(reader, again)) fuzz::fail(err);
    if (!again || reader.position() != first.size()) __builtin_trap();
    if (!fuzz::sameBytes(framed(*again), first)) __builtin_trap();
    CAudioVizData* copy = CAudioVizData::clone(record);
    if (!fuzz::sameBytes(framed(*copy), first)) __builtin_trap();
    delete copy;
    delete again;
}

// Reads the body; counts the records read, -1 on a read error.
std::int64_t readBody(CInputStream& stream, bool check) {
    double time = 0.0;
    CError* err = stream.readDouble(time);
    std::int64_t records = 0;
    while (!err) {
        std::int32_t count = 0;
        err = stream.readInt32(count);
        if (err || count == 0) break;
        CString name;
        err = stream.readString(name);
        for (std::int32_t i = 0; i < count && !err; ++i) {
            CAudioVizData* record = nullptr;
            err = CAudioVizData::readRecord(stream, record);
            if (!err && record && check) checkRecord(*record);
            delete record;
            records += err ? 0 : 1;
        }
    }
    if (!err) return records;
    CError::destroy(err);
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    CMemoryReader sized(data, static_cast<std::int32_t>(size));
    fuzz::CUnsizedReader unsized(data, size);
    if (readBody(sized, true) != readBody(unsized, false)) __builtin_trap();
    return 0;
}
