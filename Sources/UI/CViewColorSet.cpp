/*
 * Turns colour names into palette colour pointers and keeps them in two flat tables, one row per
 * state. Changes to names, states, raw colours, phase or palette only raise `dirty`; `resolve`
 * rebuilds both tables when that flag is up or the root set holds another palette. `getColor` and
 * `getLayerSlotColor` resolve first, while the lookups that take an explicit state read the tables
 * as they stand, so a `resolve` has to come before them.
 */
#include "UI/CViewColorSet.h"

#include "Core/CConsole.h"
#include "Other/CColor.h"
#include "Platform/MonotonicClock.h"
#include "UI/CDynamicPalette.h"
#include "UI/LayoutMath.h"

namespace qor {

CViewColorSet::CViewColorSet(const CString& owner)
    : disabledName("Disabled"), disabledTextName("DisabledText"), ownerName(owner) {
    // One entry in each list gives state 0 and slot 0 a place from the start, matching the initial
    // `stateIndex` of 0.
    stateNames.appendNew();
    slotNames.appendNew();
    layerSlotNames.appendNew();
}

CViewColorSet::~CViewColorSet() = default;

CColor* CViewColorSet::fallback() const { return palette ? &palette->fallbackColor : nullptr; }

// A leading slash makes the rest the whole base name; otherwise `colorName` goes in front. With
// `colorName` "Btn" and state "Over", "Text" gives "BtnText_Over" and "/Text" gives "Text_Over".
CString CViewColorSet::fullName(const CString& name, const CString& state) const {
    CString full;
    if (name.startsWith("/")) {
        full = CString(name, 1, name.length() - 1);
    } else {
        full = colorName;
        full += name;
    }
    if (!state.isEmpty()) {
        full += "_";
        full += state;
    }
    return full;
}

void CViewColorSet::resolve() {
    // `dirty` is left as it was, so a pending rebuild still happens once a root is assigned.
    if (!rootColors) {
        CConsole::printLineAbout(ownerName, "RootColors IS NULL");
        return;
    }
    if (dirty) resolveTime = static_cast<double>(platform::monotonicNanos()) * 1e-9;
    if (!dirty && palette == rootColors->palette) return;
    // Cleared before the null check, so without a palette later calls return early, and log
    // nothing, until the set is dirtied or the root's palette differs.
    dirty = false;
    palette = rootColors->palette;
    if (!palette) {
        CConsole::printLineAbout(ownerName, "PALETTE IS NULL");
        return;
    }
    const std::int32_t states = stateNames.count();
    const std::int32_t slots = slotNames.count();
    slotColors.ensure(slotColorCount, states * slots);
    slotColorCount = states * slots;
    const std::int32_t layerSlots = layerSlotNames.count();
    layerSlotColors.ensure(layerSlotColorCount, states * layerSlots);
    layerSlotColorCount = states * layerSlots;
    for (std::int32_t s = 0; s < states; ++s) {
        const CString& state = *stateNames[s];
        for (std::int32_t i = 0; i < slots; ++i) {
            const CString& name = *slotNames[i];
            // Rows are states: with 3 slots, slot 1 of state 2 lands at 2 * 3 + 1 = 7. The name
            // "RAW" bypasses the palette and takes the pointer given to `setRawColor`, the same in
            // each state, or the fallback when there is none.
            slotColors.data[s * slots + i] =
                name == "RAW" ? (i < rawColorCount && rawColors.data[i] ? rawColors.data[i] : &palette->fallbackColor)
                              : palette->findColor(fullName(name, state), gradientPhase);
        }
        for (std::int32_t j = 0; j < layerSlots; ++j) {
            layerSlotColors.data[s * layerSlots + j] =
                palette->findColor(fullName(*layerSlotNames[j], state), gradientPhase);
        }
    }
    // Looked up by bare name at phase 0, so `colorName`, the state and `gradientPhase` do not
    // affect them.
    disabledColor = palette->findColor(disabledName, 0.0);
    disabledTextColor = palette->findColor(disabledTextName, 0.0);
}

CColor* CViewColorSet::colorInState(std::int32_t index, std::int32_t state) const {
    // Widened to 64 bits so the product cannot overflow. The row width is the current name count,
    // so the table must have been resolved since a slot was last added.
    const std::int64_t k = static_cast<std::int64_t>(index) + static_cast<std::int64_t>(slotNames.count()) * state;
    if (index >= 0 && k >= 0 && k < slotColorCount) return slotColors.data[k];
    CConsole::printLineAbout(ownerName, "WRONG COLOR INDEX %i", index);
    return fallback();
}

CColor* CViewColorSet::layerSlotColorInState(std::int32_t index, std::int32_t state) const {
    const std::int64_t k = static_cast<std::int64_t>(index) + static_cast<std::int64_t>(state) * layerSlotNames.count();
    if (index >= 0 && k >= 0 && k < layerSlotColorCount) return layerSlotColors.data[k];
    CConsole::printLineAbout(ownerName, "WRONG SLOT INDEX %i (state %i) // %p", index, state,
                             static_cast<const void*>(this));
    return fallback();
}

CColor* CViewColorSet::getColor(std::int32_t index) {
    resolve();
    return colorInState(index, stateIndex);
}

CColor* CViewColorSet::getLayerSlotColor(std::int32_t index) {
    resolve();
    return layerSlotColorInState(index, stateIndex);
}

// New states go at the end, which keeps indices handed out earlier valid.
std::int32_t CViewColorSet::addColorState(const CString& state) {
    for (std::int32_t i = 0; i < stateNames.count(); ++i) {
        if (*stateNames[i] == state) return i;
    }
    stateNames.append(state);
    dirty = true;
    return stateNames.count() - 1;
}

std::int32_t CViewColorSet::setColorState(const CString& state) {
    stateIndex = addColorState(state);
    return stateIndex;
}

void CViewColorSet::setColorName(const CString& name) {
    if (colorName == name) return;
    colorName = name;
    dirty = true;
}

namespace {

// Grows the list with new entries up to `index`: writing entry 3 of a one-entry list appends
// three. A negative index is ignored.
void setListEntry(CStringList& list, std::int32_t index, const CString& name, bool& dirty) {
    if (index < 0) return;
    if (index >= list.count()) {
        while (list.count() <= index) list.appendNew();
        dirty = true;
    }
    if (*list[index] == name) return;
    *list[index] = name;
    dirty = true;
}

}  // namespace

void CViewColorSet::setSlotName(std::int32_t index, const CString& name) {
    setListEntry(slotNames, index, name, dirty);
}

void CViewColorSet::setLayerSlotName(std::int32_t index, const CString& name) {
    setListEntry(layerSlotNames, index, name, dirty);
}

void CViewColorSet::setRawColor(std::int32_t index, CColor* color) {
    if (index < 0) return;
    if (index >= rawColorCount) {
        rawColors.ensure(rawColorCount, index + 1);
        // Skipped indices must be null because `resolve` tests them to choose the fallback.
        for (std::int32_t i = rawColorCount; i <= index; ++i) rawColors.data[i] = nullptr;
        rawColorCount = index + 1;
    }
    if (rawColors.data[index] == color) return;
    rawColors.data[index] = color;
    dirty = true;
}

void CViewColorSet::setDisabledNames(const CString& name) {
    if (disabledName == name && disabledTextName == name) return;
    disabledName = name;
    disabledTextName = name;
    dirty = true;
}

void CViewColorSet::setGradientPhase(double phase) {
    if (!layout::differs(gradientPhase, phase)) return;
    gradientPhase = phase;
    dirty = true;
}

// Other sets pick up a palette given to their root at their next `resolve`, which compares the two
// pointers.
void CViewColorSet::setPalette(CDynamicPalette* newPalette) {
    if (palette == newPalette) return;
    palette = newPalette;
    dirty = true;
}

}  // namespace qor
