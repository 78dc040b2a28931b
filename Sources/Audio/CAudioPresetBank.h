#pragma once
// A named, ordered list of presets: the factory bank, a registry's session
// bank, bank files and the preset manager's stored banks. Owns its presets;
// no lock of its own (the owning registry's mutex guards it).
#include <cstdint>

#include "Audio/CAudioPreset.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CError;
class CInputStream;
class COutputStream;

class CAudioPresetBank : public CCheckedObject {
public:
    static constexpr std::uint32_t kBlockId = CAudioPreset::kBankBlockId;

    CAudioPresetBank() = default;
    explicit CAudioPresetBank(const CString& name) : mName(name) {}
    // Copies are deep.
    CAudioPresetBank(const CAudioPresetBank& other);
    CAudioPresetBank& operator=(const CAudioPresetBank& other);
    ~CAudioPresetBank();

    const CString& getName() const { return mName; }
    void setName(const CString& name) { mName = name; }

    std::int32_t getCount() const { return mCount; }
    // Preset `index` (0 ≤ index < getCount()), else null.
    CAudioPreset* getPreset(std::int32_t index) const;

    // n presets: new ones are empty, surplus ones at the end are deleted.
    // A negative n counts as 0.
    void resize(std::int32_t n);
    // Appends a deep copy and returns it.
    CAudioPreset* appendCopy(const CAudioPreset& preset);
    // Appends an empty preset and returns it.
    CAudioPreset* addPreset();
    // Appends `preset` and takes it over.
    void append(CAudioPreset* preset);
    // Deletes preset `index`; later ones move up. Nothing for a bad index.
    void removePreset(std::int32_t index);
    // Deletes every preset; the name stays.
    void clear() { resize(0); }
    // Replaces this bank's presets by deep copies of `other`'s (the name stays).
    void copyPresets(const CAudioPresetBank& other);
    // `destination` takes this bank's name and deep copies of its presets,
    // ordered by name without regard to case. This bank is unchanged.
    void copySorted(CAudioPresetBank& destination) const;

    // The bank record: string name, i32 n, then n preset records.
    [[nodiscard]] CError* save(COutputStream& stream) const;
    // Replaces name and presets by a bank record; `deferEntries` as in
    // CAudioPreset::load.
    [[nodiscard]] CError* load(CInputStream& stream, bool deferEntries = false);
    // Reads a compressed bank block from a registered resource of that name,
    // else from the file. The bank is unchanged when the block cannot be read.
    [[nodiscard]] CError* loadResource(const CString& name);

private:
    CString mName;
    CPoolArray<CAudioPreset*> mPresets;  // room for 8 inside
    std::int32_t mCount = 0;
};

}  // namespace qor
