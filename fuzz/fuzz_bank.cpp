// The bank reader over outside bytes (a damaged bank file, the embedded
// factory bank, a stored bank list). The first byte picks the form: odd = a
// compressed bank file read through the resource reader, even = a bare bank
// record, also read from a stream that cannot tell its size. A bank that
// loads is saved and loaded again to the same bytes (its canonical form, when
// a name holds characters UTF-8 output drops), and its sorted copy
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
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"
#include "RecordFuzzSupport.h"

using namespace qor;

namespace {

using fuzz::sameBytes;
using fuzz::savedBytes;

bool namesSurviveUTF8(const CAudioPresetBank& bank) {
    if (!fuzz::survivesUTF8(bank.getName())) return false;
    for (std::int32_t i = 0; i < bank.getCount(); ++i)
        if (!fuzz::namesSurviveUTF8(*bank.getPreset(i))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const bool compressed = data[0] & 1;
    ++data;
    --size;

    CAudioPresetBank bank("before");
    bank.addPreset()->setName("old");
    CError* err = fuzz::loadInput(bank, data, size, compressed, "fuzz/input.cbf");
    if (err) {
        CError::destroy(err);
        return 0;
    }

    const CByteBuffer first = savedBytes(bank);
    fuzz::expectStableSave(bank, namesSurviveUTF8(bank));

    CAudioPresetBank sorted;
    bank.copySorted(sorted);
    if (sorted.getCount() != bank.getCount()) std::abort();
    for (std::int32_t i = 1; i < sorted.getCount(); ++i)
        if (sorted.getPreset(i - 1)->getName().toLower().compare(sorted.getPreset(i)->getName().toLower()) > 0)
            std::abort();
    if (!sameBytes(first, savedBytes(bank))) std::abort();
    return 0;
}
