/*
 * Parses rate and latency pairs into a list and looks rates up in it. With 48000=64;96000=128, a
 * rate of 44100 finds the latency 64 and 192000 finds null.
 */
#include "Audio/Processes/CLatencyDef.h"

#include "Core/CString.h"
#include "Core/CStringList.h"

namespace qor {

void CLatencyDef::parseLatencies(const CString& text) {
    mEntries.clear();
    CStringList items;
    text.split(items, ';', true, true);
    for (const CString* item : items) {
        CStringList parts;
        item->split(parts, '=', true, true);
        if (parts.count() < 2) continue;
        const std::int32_t rate = parts[0]->toInt(-1);
        const std::int32_t latency = parts[1]->toInt(-1);
        if (rate > 0 && latency >= 0) mEntries.append(CEntry{rate, latency});
    }
}

const CLatencyDef::CEntry* CLatencyDef::findEntry(std::int32_t rate) const {
    for (const CEntry& entry : mEntries) {
        // The list is not sorted, so this is the nearest rate above only if the text gives its
        // rates in ascending order.
        if (entry.rate >= rate) return &entry;
    }
    return nullptr;
}

}  // namespace qor
