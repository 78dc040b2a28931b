// The data-set loader over outside bytes (a damaged resource or file): a data
// set built from the usual stored parts is loaded through the resource reader
// (bytes registered in place) and from memory. Both must agree, and a set
// that loads is saved and loaded again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CDataSet.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "FuzzCheckSupport.h"

using namespace qor;

namespace {

using qor::fuzz::fail;
using qor::fuzz::sameBytes;

// Stored layout: u32 type code, u32 version, u16 item count, then items led
// by a kind byte. Extended floats and skipped blocks are kept in the form
// the set writes (a double, nothing), so a saved set is already canonical.
class CFuzzDataSet : public CDataSet {
public:
    enum Kind : std::uint8_t { kInt32, kDouble, kString, kBlock, kFloat80, kFixedString, kSkipBlock, kCompressed, kInt64 };

    struct Item {
        std::uint8_t kind = 0;
        std::int64_t number = 0;
        double real = 0;
        CString text;
        CByteBuffer bytes;
    };

    std::uint32_t getTypeId() const override { return streamTag("fzds"); }

    CError* read(CInputStream& stream) override {
        mItems.clear();
        std::uint32_t type = 0;
        if (CError* err = stream.readUInt32(type)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.readUInt32(mVersion)) return CError::add(err, QOR_ERR_LOC);
        std::uint16_t count = 0;
        if (CError* err = stream.readUInt16(count)) return CError::add(err, QOR_ERR_LOC);
        for (std::uint16_t i = 0; i < count; ++i) {
            std::uint8_t kind = 0;
            if (CError* err = stream.readUInt8(kind)) return CError::add(err, QOR_ERR_LOC);
            Item item;
            item.kind = kind;
            CError* err = nullptr;
            switch (kind % 9) {
            case kInt32: {
                std::int32_t v = 0;
                err = stream.readInt32(v);
                item.number = v;
                item.kind = kInt32;
                break;
            }
            case kDouble:
                err = stream.readDouble(item.real);
                item.kind = kDouble;
                break;
            case kString:
                err = stream.readString(item.text);
                item.kind = kString;
                break;
            case kBlock:
                err = stream.readDataBlock(item.bytes);
                item.kind = kBlock;
                break;
            case kFloat80:
                err = stream.readFloat80BE(item.real);
                item.kind = kDouble;
                break;
            case kFixedString: {
                std::uint8_t n = 0;
                err = stream.readUInt8(n);
                if (!err) err = stream.readFixedString(n, item.text);
                item.kind = kString;
                break;
            }
            case kSkipBlock:
                err = stream.skipDataBlock();
                item.kind = kSkipBlock;
                break;
            case kCompressed:
                // A zlib block may read past its own end, so it closes the set.
                err = stream.readCompressedData(item.bytes, streamTag("fzcb"));
                item.kind = kCompressed;
                count = static_cast<std::uint16_t>(i + 1);
                break;
            default: {
                std::int64_t v = 0;
                err = stream.readInt64(v);
                item.number = v;
                item.kind = kInt64;
                break;
            }
            }
            if (err) return CError::add(err, QOR_ERR_LOC);
            if (item.kind != kSkipBlock) mItems.push_back(item);
        }
        return nullptr;
    }

    CError* write(COutputStream& stream) const override {
        if (CError* err = stream.writeUInt32(getTypeId())) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.writeUInt32(mVersion)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.writeUInt16(static_cast<std::uint16_t>(mItems.size())))
            return CError::add(err, QOR_ERR_LOC);
        for (const Item& item : mItems) {
            if (CError* err = stream.writeUInt8(item.kind)) return CError::add(err, QOR_ERR_LOC);
            CError* err = nullptr;
            switch (item.kind) {
            case kInt32: err = stream.writeInt32(static_cast<std::int32_t>(item.number)); break;
            case kDouble: err = stream.writeDouble(item.real); break;
            case kString: err = stream.writeString(item.text); break;
            case kBlock: err = stream.writeDataBlock(item.bytes); break;
            case kCompressed: err = stream.writeCompressedData(item.bytes, streamTag("fzcb")); break;
            default: err = stream.writeInt64(item.number); break;
            }
            if (err) return CError::add(err, QOR_ERR_LOC);
        }
        return nullptr;
    }

private:
    std::uint32_t mVersion = 0;
    std::vector<Item> mItems;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // Registered afresh for each input: the map only keeps the pointer.
    CResourceReader::registerResource("fuzz/input.ds", data, static_cast<std::int32_t>(size));

    CFuzzDataSet byName;
    CError* nameErr = byName.load("fuzz/input.ds");
    CByteBuffer input;
    input.assign(data, static_cast<std::int32_t>(size));
    CFuzzDataSet fromMemory;
    CError* memoryErr = fromMemory.loadFromMemory(input);
    const bool loaded = memoryErr == nullptr;
    if ((nameErr == nullptr) != loaded) std::abort();
    CError::destroy(nameErr);
    CError::destroy(memoryErr);

    if (loaded) {
        CByteBuffer first;
        CByteBuffer second;
        CError* err = fromMemory.saveToBuffer(first);
        // Text that grows past the string limit as UTF-8 cannot be saved.
        if (err) {
            CError::destroy(err);
        } else {
            CByteBuffer fromName;
            if (CError* e = byName.saveToBuffer(fromName)) fail(e);
            if (!sameBytes(first, fromName)) std::abort();
            CFuzzDataSet again;
            if (CError* e = again.loadFromMemory(first)) fail(e);
            if (CError* e = again.saveToBuffer(second)) fail(e);
            if (!sameBytes(first, second)) std::abort();
        }
    }
    CResourceReader::registerResource("fuzz/input.ds", nullptr, 0);
    return 0;
}
