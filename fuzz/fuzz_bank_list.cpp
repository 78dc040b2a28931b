// The stored bank list ("alst") over outside bytes, as the preset lists and
// the preset manager read it from a damaged or foreign application-data
// item. A list that fails to load keeps every bank it held; one that loads
// saves the same bytes before and after its entries are decoded, and they
// load again to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "FuzzCheckSupport.h"
#include "UI/CPresetBankList.h"

using namespace qor;

namespace {

CByteBuffer saved(const CPresetBankList& list) {
    CByteBuffer bytes;
    if (CError* err = list.save(bytes)) fuzz::fail(err);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    CPresetBankList list;
    CAudioPresetBank* kept = list.insertNew(0);
    kept->setName("kept");
    kept->addPreset()->setName("Corvel:old");
    const CByteBuffer before = saved(list);

    CByteBuffer input;
    input.alloc(static_cast<std::int32_t>(size));
    for (std::size_t i = 0; i < size; ++i) input.data()[i] = data[i];
    if (CError* err = list.load(input)) {
        CError::destroy(err);
        if (!fuzz::sameBytes(before, saved(list))) std::abort();
        return 0;
    }
    const CByteBuffer first = saved(list);
    // Entries kept undecoded must save exactly as decoded ones do.
    for (std::int32_t i = 0; i < list.count(); ++i)
        for (std::int32_t p = 0; p < list.get(i)->getCount(); ++p) (void)list.get(i)->getPreset(p)->getEntries();
    if (!fuzz::sameBytes(first, saved(list))) std::abort();
    CPresetBankList again;
    if (CError* err = again.load(first)) fuzz::fail(err);
    if (again.count() != list.count()) std::abort();
    for (std::int32_t i = 0; i < list.count(); ++i)
        if (again.get(i)->getCount() != list.get(i)->getCount()) std::abort();
    return 0;
}
