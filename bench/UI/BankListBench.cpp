// The stored bank list of the preset lists and the preset manager: 100 banks
// of 128 presets stored as the application-data item (encode, compress,
// replace the file) and the refresh that follows in every list and manager
// (the item from the store's cache, parsed into banks), against zlib's own
// deflate (level 5) and inflate of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <zlib.h>

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CSystem.h"
#include "Core/ServicesTestSupport.h"
#include "UI/CPresetBankList.h"

namespace qor {
namespace {

// These sizes set the load for all four benchmarks: 100 banks of 128 presets with 12 entries of 24
// bytes make 3,686,400 bytes of block data, before names and structure. The refresh also checks
// its parsed bank count against kBanks.
constexpr int kBanks = 100;
constexpr int kPresets = 128;

// A preset as a registry captures it: a dozen parameters of one float block.
void fill(CPresetBankList& list) {
    for (int b = 0; b < kBanks; ++b) {
        CAudioPresetBank* bank = list.insertNew(b);
        bank->setName(CString::fromInt(b));
        for (int p = 0; p < kPresets; ++p) {
            CAudioPreset* preset = bank->addPreset();
            preset->setName(CString("Corvel:Preset ", CString::fromInt(p)));
            for (int e = 0; e < 12; ++e) {
                CByteBuffer& block = preset->setEntry(CString("modMain.param", CString::fromInt(e)));
                block.alloc(24);
                // The mask keeps values within 0 to 63, and the pattern is the same on every run.
                // Bank 1, preset 2, entry 3, byte 4 gives 7 + 6 + 3 + 4 = 20. Neighbouring entries
                // hold the same sequence shifted by one, so the data is highly repetitive and
                // compresses accordingly.
                for (int i = 0; i < 24; ++i) block.data()[i] = static_cast<unsigned char>((b * 7 + p * 3 + e + i) & 0x3F);
            }
        }
    }
}

// The scratch folder is declared first, so it exists before the constructor body puts its path in
// the environment, and that happens before the store is made.
struct Fixture {
    Fixture() {
        ::setenv("QOR_PREFERENCES_DIR", scratch.path().c_str(), 1);
        CSystem::setModuleFolder(CString());
        fill(list);
        CError* error = list.save(bytes);
        // No benchmark state is at hand here to report a failure through, so the process stops.
        if (error) std::abort();
        store = new CAppDataLocal("Quorbel", "Audio Plug-Ins", "Bench");
    }
    // The body runs before the members are destroyed, so the store goes while the scratch folder
    // still exists.
    ~Fixture() { delete store; }
    qor::testing::ScratchFolder scratch{"bank-list-bench"};
    CPresetBankList list;
    CByteBuffer bytes;
    CAppData* store = nullptr;
};

// Built on first use and then shared; each caller fetches it before its loop, so filling the list
// is not timed.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_BankListStore(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        CByteBuffer bytes;
        CError* error = f.list.save(bytes);
        if (!error) error = f.store->saveItem("banks", bytes, nullptr, CAppData::kListTag);
        if (error) state.SkipWithError("store failed");
        CError::destroy(error);
    }
    // All four benchmarks count the encoded, uncompressed size, which makes their rates directly
    // comparable.
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
}
BENCHMARK(BM_BankListStore)->Unit(benchmark::kMillisecond);

void BM_BankListRefresh(benchmark::State& state) {
    Fixture& f = fixture();
    // Storing the item here lets this benchmark run alone, without the store benchmark before it.
    CError::destroy(f.store->saveItem("banks", f.bytes, nullptr, CAppData::kListTag));
    for (auto _ : state) {
        CByteBuffer bytes;
        f.store->loadItem("banks", bytes, CAppData::kListTag, false);
        // A new list for each pass means that building and destroying the banks are both part of
        // the time.
        CPresetBankList loaded;
        CError* error = loaded.load(bytes);
        if (error || loaded.count() != kBanks) state.SkipWithError("refresh failed");
        CError::destroy(error);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
}
BENCHMARK(BM_BankListRefresh)->Unit(benchmark::kMillisecond);

void BM_BankListZlibDeflate(benchmark::State& state) {
    Fixture& f = fixture();
    // compressBound gives the worst case, so incompressible data would fit too.
    std::vector<unsigned char> out(compressBound(static_cast<uLong>(f.bytes.size())));
    for (auto _ : state) {
        // The size goes in as capacity and comes back as compressed length, so it is set afresh
        // for each pass.
        uLongf size = static_cast<uLongf>(out.size());
        if (compress2(out.data(), &size, f.bytes.data(), static_cast<uLong>(f.bytes.size()), 5) != Z_OK)
            state.SkipWithError("deflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
}
BENCHMARK(BM_BankListZlibDeflate)->Unit(benchmark::kMillisecond);

void BM_BankListZlibInflate(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<unsigned char> packed(compressBound(static_cast<uLong>(f.bytes.size())));
    // Compression happens once, outside the loop; afterwards packedSize holds the true length that
    // uncompress needs.
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &packedSize, f.bytes.data(), static_cast<uLong>(f.bytes.size()), 5);
    std::vector<unsigned char> out(static_cast<std::size_t>(f.bytes.size()));
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &size, packed.data(), packedSize) != Z_OK) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * f.bytes.size());
}
BENCHMARK(BM_BankListZlibInflate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qor
