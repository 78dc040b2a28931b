#pragma once
// The target latency per sample rate of a latency definition, read once
// from a "rate=latency;..." text while the document loads; read-only after
// that, so any thread may read it. Owned by its definition.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CString;

class CLatencyDef : public CCheckedObject {
public:
    struct CEntry {
        std::int32_t rate;     // Hz
        std::int32_t latency;  // samples
    };

    CLatencyDef() = default;
    CLatencyDef(const CLatencyDef&) = delete;
    CLatencyDef& operator=(const CLatencyDef&) = delete;
    virtual ~CLatencyDef() = default;

    // Replaces the table by the entries of `text` in their order; an entry
    // without "=", with a rate not above 0 or a latency below 0 is skipped.
    void parseLatencies(const CString& text);
    // The first entry whose rate is at least `rate`, or null.
    const CEntry* findEntry(std::int32_t rate) const;

    std::int32_t getEntryCount() const { return mEntries.count; }
    const CEntry& getEntry(std::int32_t i) const { return mEntries[i]; }

private:
    CPoolList<CEntry> mEntries;
};

}  // namespace qor
