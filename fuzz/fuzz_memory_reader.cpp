// Typed reads over outside bytes: the input is both the data and the
// program, each step taking an operation code from the stream itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

using namespace qor;

namespace {

// Checks that a string the writer accepts always reads back.
void checkStringRoundTrip(const CString& text) {
    // A string the writer refuses ends the check quietly; once it is written, a failed read or
    // bytes left over after it abort.
    CWriteSeqBuffer out;
    if (CError* err = out.writeString(text)) {
        CError::destroy(err);
        return;
    }
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    CMemoryReader back(bytes.data(), bytes.size());
    CString again;
    if (CError* err = back.readString(again)) {
        CError::printToStdout(err);
        std::abort();
    }
    if (back.position() != bytes.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    CMemoryReaderStatic reader(data, static_cast<std::int32_t>(size));
    const std::int32_t total = static_cast<std::int32_t>(size);
    // The step limit guarantees an end: case 8 can set the position back, so the same bytes could
    // otherwise be run as operations forever.
    for (int step = 0; step < 256; ++step) {
        std::uint8_t op = 0;
        // Running out of bytes here is the normal end of an input, so the error is dropped and the
        // loop left.
        if (CError* err = reader.readUInt8(op)) {
            CError::destroy(err);
            break;
        }
        CError* err = nullptr;
        switch (op % 16) {
        case 0: {
            std::int32_t v;
            err = reader.readInt32(v);
            break;
        }
        case 1: {
            double v;
            err = reader.readDouble(v);
            break;
        }
        case 2: {
            double v;
            err = reader.readFloat80BE(v);
            break;
        }
        case 3: {
            CString text;
            err = reader.readString(text);
            if (!err) checkStringRoundTrip(text);
            break;
        }
        case 4: {
            // A one-byte length keeps the string between 0 and 255 bytes; case 14 takes a full
            // signed 32-bit length, so negative and huge ones are tried there.
            std::uint8_t n = 0;
            err = reader.readUInt8(n);
            CString text;
            if (!err) err = reader.readFixedString(n, text);
            break;
        }
        case 5: {
            CByteBuffer block;
            err = reader.readDataBlock(block);
            break;
        }
        case 6:
            err = reader.skipDataBlock();
            break;
        case 7: {
            // The distance is signed and unchecked, so negative skips and skips far past the end
            // both reach the reader; the position check after the switch judges the result.
            std::int32_t n = 0;
            err = reader.readInt32(n);
            if (!err) err = reader.skip(n);
            break;
        }
        case 8: {
            std::int64_t position = 0;
            err = reader.readInt64(position);
            if (!err) err = reader.setPosition(position);
            break;
        }
        case 9: {
            std::int16_t n = 0;
            err = reader.readInt16(n);
            // The largest int16 is 32767, so any count the reader may rightly deliver fits. The
            // count goes in by pointer and is checked again afterwards: a negative request must
            // fail or come back as a count from 0 to 32767.
            unsigned char scratch[32768];
            std::int32_t count = n;
            if (!err) err = reader.read(scratch, &count);
            if (!err && (count < 0 || count > 32767)) std::abort();
            break;
        }
        case 10: {
            // A null view is accepted only when the position is at the end. Otherwise the pointer
            // must lie inside the input, and summing touches each byte up to its end. At most
            // 1048576 bytes of 255 add up to 267386880, so the comparison with 0x7FFFFFFF never
            // holds and just keeps the sum in use.
            const unsigned char* unread = reader.getUnreadData();
            if (unread) {
                unsigned sum = 0;
                for (const unsigned char* p = unread; p < data + size; ++p) sum += *p;
                if (unread < data || unread >= data + size || (sum == 0x7FFFFFFF)) std::abort();
            } else if (reader.position() < total) {
                std::abort();
            }
            break;
        }
        case 11: {
            CByteBuffer block;
            err = reader.readCompressedData(block, streamTag("adat"));
            break;
        }
        case 12: {
            std::int32_t position = 0;
            std::int32_t length = 0;
            // The 32-bit getters must agree with position() and with the size given at the start.
            err = reader.getPositionInt(position);
            if (!err) err = reader.getSizeInt(length);
            if (!err && (position != reader.position() || length != total)) std::abort();
            break;
        }
        case 13: {
            std::uint16_t n = 0;
            err = reader.readUInt16(n);
            // One byte more than the largest uint16, 65535, so no length read here can overrun the
            // buffer.
            unsigned char scratch[65536];
            if (!err) err = reader.read(scratch, n);
            break;
        }
        case 14: {
            std::int32_t n = 0;
            err = reader.readInt32(n);
            CString text;
            if (!err) err = reader.readFixedString(n, text);
            break;
        }
        default: {
            std::uint64_t v;
            err = reader.readUInt64(v);
            break;
        }
        }
        if (err) {
            // Build the text too: formatting runs on every failure path.
            CString text = CError::getText(err);
            // The text is taken before the error is destroyed, and an empty one aborts. A failed
            // step does not end the run: the next operation starts from wherever the reader was
            // left.
            CError::destroy(err);
            if (text.isEmpty()) std::abort();
        }
        // Holds after failed steps as well: no operation may leave the position below 0 or beyond
        // the input.
        if (reader.position() < 0 || reader.position() > total) std::abort();
    }
    return 0;
}
