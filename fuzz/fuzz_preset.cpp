// The preset reader over outside bytes (a damaged preset file, host state or
// stored default preset). The first byte picks the form: odd = a compressed
// preset file read through the resource reader, even = a bare preset record.
// A record that loads is saved and loaded again to the same bytes (from its
// canonical form when a name holds characters UTF-8 output drops), read alike
// from a stream that cannot tell its size, and every entry is read as a
// parameter block (definition name, then a storage record or a change
// record) whose values must also survive a save and a load. A bare record
// read with deferred entries must end as the ordinary reading does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "RecordFuzzSupport.h"

using namespace qor;

namespace {

using fuzz::fail;
using fuzz::sameBytes;
using fuzz::savedBytes;

CByteBuffer savedStorage(const CAudioParamStorage& storage, std::int32_t group) {
    CWriteSeqBuffer out;
    if (CError* err = storage.save(out, group)) fail(err);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    return bytes;
}

// A parameter block: its storage record in the layout the record names,
// and the same bytes as a change record applied to a storage.
void readParamBlock(const CByteBuffer& block) {
    CMemoryReader reader(block.data(), block.size());
    CString defName;
    if (CError* err = reader.readString(defName)) {
        CError::destroy(err);
        return;
    }
    const std::int32_t bodyAt = reader.position();
    std::int32_t head[3] = {0, 0, 0};
    if (block.size() - bodyAt >= 12) std::memcpy(head, block.data() + bodyAt, sizeof head);

    CAudioParamStorage storage;
    storage.setLayout(head[1], head[2], false, false);
    if (CError* err = storage.load(reader)) {
        CError::destroy(err);
    } else {
        const CByteBuffer first = savedStorage(storage, -1);
        CAudioParamStorage again;
        again.setLayout(head[1], head[2], false, false);
        CMemoryReader firstReader(first.data(), first.size());
        if (CError* err = again.load(firstReader)) fail(err);
        if (!sameBytes(first, savedStorage(again, -1))) std::abort();
        // Every group as a change into a storage of the same layout.
        CAudioParamStorage mirror;
        mirror.setLayoutOf(storage);
        for (std::int32_t g = storage.getGroupCount() - 1; g >= 0; --g) {
            CWriteSeqBuffer out;
            if (CError* err = CAudioParamStorage::saveChange(storage.makeGroupChange(g, nullptr), out)) fail(err);
            CByteBuffer changeBytes;
            out.moveToBuffer(changeBytes);
            CMemoryReader changeReader(changeBytes.data(), changeBytes.size());
            CAudioParamChange::Holder holder;
            CAudioParamChange change;
            if (CError* err = CAudioParamStorage::loadChange(holder, changeReader, change, nullptr)) fail(err);
            mirror.applyChange(change);
        }
        if (!sameBytes(first, savedStorage(mirror, -1))) std::abort();
    }

    CMemoryReader changeReader(block.data() + bodyAt, block.size() - bodyAt);
    CAudioParamChange::Holder holder;
    CAudioParamChange change;
    if (CError* err = CAudioParamStorage::loadChange(holder, changeReader, change, nullptr)) {
        CError::destroy(err);
        return;
    }
    CAudioParamStorage target;
    target.setLayout(change.elementSize, change.dataType, change.singleGroup, change.singleElement);
    target.applyChange(change);
    CByteBuffer bytes = savedStorage(target, -1);
    (void)bytes;
}

// Whether `preset` saves (a name too long as UTF-8 does not), into `bytes`.
bool saves(const CAudioPreset& preset, CByteBuffer& bytes) {
    CWriteSeqBuffer out;
    if (CError* err = preset.save(out)) {
        CError::destroy(err);
        return false;
    }
    out.moveToBuffer(bytes);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool compressed = data[0] & 1;
    ++data;
    --size;

    CAudioPreset preset("before");
    CError* err = fuzz::loadInput(preset, data, size, compressed, "fuzz/input.cpf");
    if (!compressed) {
        // Entries kept undecoded fail, stop and save exactly as decoded ones.
        CAudioPreset deferred("before");
        CMemoryReader reader(data, static_cast<std::int32_t>(size));
        CError* deferredErr = deferred.load(reader, true);
        if ((deferredErr == nullptr) != (err == nullptr)) std::abort();
        CError::destroy(deferredErr);
        if (deferred.getEntryCount() != preset.getEntryCount()) std::abort();
        CByteBuffer bytes[2];
        if (saves(preset, bytes[0]) != saves(deferred, bytes[1]) || !sameBytes(bytes[0], bytes[1])) std::abort();
    }
    if (err) {
        CError::destroy(err);
        return 0;
    }

    fuzz::expectStableSave(preset, fuzz::namesSurviveUTF8(preset));

    for (const auto& entry : preset.getEntries()) readParamBlock(entry.value);
    return 0;
}
