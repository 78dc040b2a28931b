// The "export-slot-names" body as the editor side reads it. Names that read
// go into a slot manager of their own and are written back: the list reads
// back with the same slots and the names UTF-8 output keeps, and writing it
// again gives the same bytes.
#include <cstddef>
#include <cstdint>

#include "Audio/CAudioVizSlotManager.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "RecordFuzzSupport.h"

using namespace qor;

namespace {

// The names as a slot manager of their own writes them (owner 1).
CByteBuffer writtenNames(const CAudioVizSlotManager::CNameMap& names) {
    auto* manager = new CAudioVizSlotManager;
    manager->setExportNames(names, 1);
    CWriteSeqBuffer out;
    if (CError* e = manager->writeExportSlotNames(out)) fuzz::fail(e);
    delete manager;
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    CAudioVizSlotManager::CNameMap names;
    CMemoryReader reader(data, static_cast<std::int32_t>(size));
    CError* err = CAudioVizSlotManager::readExportSlotNames(reader, names);
    CAudioVizSlotManager::CNameMap other;
    fuzz::CUnsizedReader unsized(data, size);
    CError* otherErr = CAudioVizSlotManager::readExportSlotNames(unsized, other);
    if ((err == nullptr) != (otherErr == nullptr)) __builtin_trap();
    CError::destroy(otherErr);
    if (err) {
        CError::destroy(err);
        return 0;
    }
    if (names.count() != other.count()) __builtin_trap();

    const CByteBuffer written = writtenNames(names);
    CMemoryReader back(written.data(), written.size());
    CAudioVizSlotManager::CNameMap again;
    if (CError* e = CAudioVizSlotManager::readExportSlotNames(back, again)) fuzz::fail(e);
    if (again.count() != names.count()) __builtin_trap();
    for (const auto& entry : names) {
        const auto* node = again.find(entry.key);
        if (!node) __builtin_trap();
        if (fuzz::survivesUTF8(entry.value) && node->value.compare(entry.value) != 0) __builtin_trap();
    }
    if (!fuzz::sameBytes(writtenNames(again), written)) __builtin_trap();
    return 0;
}
