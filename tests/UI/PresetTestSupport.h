#pragma once
// Presets, banks and stored bank lists for the preset-interface tests:
// presets that do or do not use the sidechain, the "alst" item written by
// hand, the names of a list's item texts and a desktop that keeps the
// file dialogs it is asked for.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CObjectTestSupport.h"
#include "Core/CStringList.h"
#include "Core/CMutexGuard.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CDynList.h"
#include "UI/CFileDialog.h"
#include "UI/CFileDialogState.h"

namespace qor::test {

// A preset entry as a registry saves it: the definition's name, then one
// float value.
inline CByteBuffer floatEntry(const char* defName, double value) {
    CAudioParamStorage values;
    values.setLayout(1, CAudioParamChange::kFloat, false, false);
    CAudioParamChange change;
    change.count = 1;
    change.truncate = true;
    change.values = &value;
    values.applyChange(change);
    CWriteSeqBuffer out;
    CError* error = out.writeString(defName);
    if (!error) error = values.save(out, -1);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    return bytes;
}

// A preset with a gain entry; with `sidechain` it routes the sidechain.
inline CAudioPreset makePreset(const char* name, bool sidechain = false) {
    CAudioPreset preset(name);
    preset.setEntry("modMain.gain") = floatEntry("audio.modMain.gain", 2.0);
    if (sidechain) preset.setEntry("sidechain") = floatEntry("audio.sidechain", 1.0);
    return preset;
}

struct BankSpec {
    const char* name;
    std::vector<const char*> presets;  // a name ending in "!" uses the sidechain
};

inline CAudioPresetBank makeBank(const BankSpec& spec) {
    CAudioPresetBank bank(spec.name);
    for (const char* p : spec.presets) {
        std::string name(p);
        const bool sidechain = !name.empty() && name.back() == '!';
        if (sidechain) name.pop_back();
        bank.appendCopy(makePreset(name.c_str(), sidechain));
    }
    return bank;
}

// The "alst" content: i32 n, then n bank records.
inline CByteBuffer bankListBytes(const std::vector<BankSpec>& banks) {
    CWriteSeqBuffer out;
    CError* error = out.writeInt32(static_cast<std::int32_t>(banks.size()));
    for (const BankSpec& spec : banks)
        if (!error) error = makeBank(spec).save(out);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    return bytes;
}

// The bank as an embedded bank file; its resource name.
inline std::string embedBankFile(const CAudioPresetBank& bank) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<CByteBuffer>> kept;
    static int serial = 0;
    CWriteSeqBuffer record;
    CError* error = bank.save(record);
    CByteBuffer recordBytes;
    record.moveToBuffer(recordBytes);
    CWriteSeqBuffer block;
    if (!error) error = block.writeCompressedData(recordBytes, CAudioPresetBank::kBlockId);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    std::lock_guard<std::mutex> guard(lock);
    kept.push_back(std::make_unique<CByteBuffer>());
    block.moveToBuffer(*kept.back());
    const std::string name = "PresetTest/bank" + std::to_string(++serial);
    CResourceReader::registerResource(CString(name.c_str()), kept.back()->data(), kept.back()->size());
    return name;
}

// A desktop that files the dialogs it is asked for and shows none.
class CQuietDesktop : public platform::HeadlessWindowSystem {
public:
    void runFileDialog(const platform::FileDialogRequest&, platform::FileDialogDone, void*) override {}
    std::string fileDialogsUnavailable() override { return {}; }
};

// The last file dialog asked for, taken out of the pending requests:
// "mode|folder|file name|type=description ...|result event|folder item",
// "" when none is pending.
inline std::string takeLastDialog() {
    CFileDialogState& state = CFileDialog::state();
    CMutexGuard guard(&state.mutex);
    auto* last = state.requests.last();
    if (!last) return "";
    const CFileDialogSettings& s = last->value.settings;
    std::string out = std::to_string(s.mode) + "|" + str(s.folder) + "|" + str(s.fileName) + "|";
    for (const auto& type : s.fileTypes) out += str(type.key) + "=" + str(type.value) + " ";
    out += "|" + str(s.eventName) + "|" + str(s.folderItemName);
    state.requests.erase(last);
    return out;
}

inline void storeBankList(CAppData* store, const char* item, const CByteBuffer& bytes) {
    CError* error = store->saveItem(item, bytes, nullptr, CAppData::kListTag);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
}

inline void storeBanks(CAppData* store, const char* item, const std::vector<BankSpec>& banks) {
    storeBankList(store, item, bankListBytes(banks));
}

// The bank names and preset names of a stored list, "Bank: a b | Other: c".
inline std::string describeStoredBanks(CAppData* store, const char* item) {
    CByteBuffer bytes;
    store->loadItem(item, bytes, CAppData::kListTag, true);
    CMemoryReader reader(bytes.data(), bytes.size());
    std::int32_t n = 0;
    CError* error = reader.readInt32(n);
    std::string out;
    for (std::int32_t i = 0; !error && i < n; ++i) {
        CAudioPresetBank bank;
        error = bank.load(reader);
        if (i > 0) out += " | ";
        out += str(bank.getName()) + ":";
        for (std::int32_t k = 0; k < bank.getCount(); ++k) out += " " + str(bank.getPreset(k)->getName());
    }
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    return out;
}

inline std::vector<std::string> itemTexts(CDynList& list, std::int32_t listId) {
    CStringList texts;
    list.getItemTexts(listId, texts);
    std::vector<std::string> out;
    for (const CString* t : texts) out.push_back(str(*t));
    return out;
}

}  // namespace qor::test
