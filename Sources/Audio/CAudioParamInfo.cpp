/*
 * Builds, stores and reads back the static description of an audio parameter. The parse methods
 * turn attribute texts into arrays and report the first problem; parseMinMaxValues relies on
 * elementSize, dataType and the converters, so these come first. save and load mirror each other
 * field by field, and load resolves the converters again because a record carries names, not
 * pointers. The two switch lookups work on the first entry of their lists. State names given as a
 * stored item come from the process-wide stores that setAppDataStores publishes.
 */
#include "Audio/CAudioParamInfo.h"

#include <atomic>
#include <cmath>

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/COutputStream.h"

namespace qor {

namespace {

// The release store in setAppDataStores pairs with the acquire load in parseStateNames, so a
// thread that sees the pointer also sees the store object as it was set up before.
std::atomic<CAppData*> sInfoGlobalStore{nullptr};
std::atomic<CAppData*> sInfoLocalStore{nullptr};

// Smallest stored size of one component (empty name, two doubles), one
// state (two empty strings) and one switch (a double, an empty name): a
// count that cannot fit in the bytes left is refused before anything grows.
constexpr std::int64_t kComponentBytes = 4 + 8 + 8;
constexpr std::int64_t kStateBytes = 4 + 4;
constexpr std::int64_t kSwitchBytes = 8 + 4;

// Appends `name` and its short form: the first piece trimmed as the name,
// the first 7 characters of the trimmed second piece (or of the name) as
// the short name.
void appendStateName(CStringList& names, CStringList& shortNames, const CString& entry) {
    // "Low|Lo" gives "Low" and "Lo"; "Medium" has no second piece, so its short name is cut from
    // the name itself; "Resonance" is shortened to "Resonan". Both lists grow by one on either
    // path, which keeps a state at the same index in both.
    CStringList pieces;
    entry.split(pieces, '|', true, true);
    if (pieces.count() == 0) {
        names.append(entry);
        shortNames.append(CString::empty);
        return;
    }
    const CString name = pieces[0]->trim();
    const CString shortSource = pieces.count() >= 2 ? pieces[1]->trim() : name;
    names.append(name);
    shortNames.append(CString(shortSource, 0, CAudioParamInfo::kShortNameLength));
}

// Guards the loops in load against a damaged count. The product is formed in 64 bits, so a count
// near 2^31 times 20 bytes cannot wrap. Ten states need at least 80 bytes, so with 79 left the
// count is refused. A stream that cannot tell what is left passes here, and the reads themselves
// have to report the end.
bool countFits(CInputStream& stream, std::int32_t count, std::int64_t bytesEach) {
    if (count < 0) return false;
    std::int64_t left = 0;
    if (!CAudioParamData::bytesLeft(stream, left)) return true;
    return static_cast<std::int64_t>(count) * bytesEach <= left;
}

CError* countError(const char* what, std::int32_t count) {
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_CAudioParamInfo_load_CountError Invalid %1 count %2 in parameter information.", what,
                       CString::fromInt(count));
}

}  // namespace

void CAudioParamInfo::setAppDataStores(CAppData* global, CAppData* local) {
    sInfoGlobalStore.store(global, std::memory_order_release);
    sInfoLocalStore.store(local, std::memory_order_release);
}

void CAudioParamInfo::clearLists() {
    converterNames.clear();
    converters.clear();
    maxValues.clear();
    minValues.clear();
    stateNames.clear();
    shortStateNames.clear();
    switchValues.clear();
    switchNames.clear();
}

// A missing root, an empty name, an unknown object and an object of another class all end as null
// after the cast and give the same error. The converters found before it stay in the list.
// converterNames and elementSize must be set before the call.
CError* CAudioParamInfo::parseConverterNames() {
    converters.clear();
    CObject* shared = CObject::getSharedRoot();
    for (const CString* name : converterNames) {
        CObject* found = (shared && !name->isEmpty()) ? shared->findObject(*name) : nullptr;
        auto* converter = dynamic_cast<CAudioParamConverter*>(found);
        if (!converter) {
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter "
                               "converter '%1' not found.",
                               *name);
        }
        converters.append(converter);
    }
    // More converters than components are accepted; with fewer, getConverter would give null for
    // the last components.
    if (converters.count < elementSize) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters "
                           "defined %1 (should be %2).",
                           CString::fromInt(converters.count), CString::fromInt(elementSize));
    }
    return nullptr;
}

// A component without a converter falls back to parseNumber. String and raw types ignore both
// texts and get 0 to 8388608 per component. Surplus values are ignored: with elementSize 2, the
// text "0 1 5" sets the minimums 0 and 1.
CError* CAudioParamInfo::parseMinMaxValues(const CString& minText, const CString& maxText) {
    minValues.clear();
    maxValues.clear();
    if (dataType == kString || dataType == kRaw) {
        for (std::int32_t c = 0; c < elementSize; ++c) {
            minValues.append(0.0);
            maxValues.append(kItemRangeMax);
        }
        return nullptr;
    }

    CStringList pieces;
    minText.split(pieces, ' ', true, true);
    if (pieces.count() < elementSize) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMin Not enough minimum values defined "
                           "%1 (should be %2).",
                           CString::fromInt(pieces.count()), CString::fromInt(elementSize));
    }
    for (std::int32_t c = 0; c < elementSize; ++c) {
        // The converter is handed this half-filled object. While the minimums are parsed,
        // maxValues is empty, so getMaxValue answers 1, and getMinValue(c) still answers 0 for the
        // component being read.
        const CAudioParamConverter* converter = getConverter(c);
        minValues.append(converter ? converter->parseValue(*this, c, *pieces[c], nullptr)
                                   : CAudioParamConverter::parseNumber(*pieces[c], nullptr));
    }

    maxText.split(pieces, ' ', true, true);
    if (pieces.count() < elementSize) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMax Not enough maximum values defined "
                           "%1 (should be %2).",
                           CString::fromInt(pieces.count()), CString::fromInt(elementSize));
    }
    for (std::int32_t c = 0; c < elementSize; ++c) {
        const CAudioParamConverter* converter = getConverter(c);
        maxValues.append(converter ? converter->parseValue(*this, c, *pieces[c], nullptr)
                                   : CAudioParamConverter::parseNumber(*pieces[c], nullptr));
    }

    for (std::int32_t c = 0; c < elementSize; ++c) {
        // Tests for an exact zero: 10 to 10 is refused, while a reversed range from 10 down to 0
        // gives -10 and passes. Code that uses the bounds must not assume that the maximum is the
        // larger one.
        if (maxValues[c] - minValues[c] == 0.0) {
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CAudioParamInfo_parseMinMaxValues_Zero Zero default min-max values difference "
                               "detected in element %1.",
                               CString::fromInt(c));
        }
    }
    return nullptr;
}

// An empty text is valid and leaves both lists empty. A leading '@' switches from an inline list
// to a stored bank whose preset names supply the states.
CError* CAudioParamInfo::parseStateNames(const CString& text) {
    stateNames.clear();
    shortStateNames.clear();
    if (text.isEmpty()) return nullptr;

    if (text[0] == '@') {
        // "@/modes" reads item "modes" from the global store and "@modes" reads it from the local
        // one; the offset 2 or 1 cuts the marker off.
        const bool global = text.length() >= 2 && text[1] == '/';
        const CString itemName(text, global ? 2 : 1, -1);
        CAppData* store = (global ? sInfoGlobalStore : sInfoLocalStore).load(std::memory_order_acquire);
        CByteBuffer bytes;
        // A null store and an item without data both leave bytes empty, so the size test below
        // reports them alike.
        if (store) store->loadItem(itemName, bytes, CAppData::kListTag, false);
        if (bytes.size() == 0) {
            return CError::add(nullptr, QOR_ERR_LOC, fullName,
                               "@qorstr_CAudioParamInfo_parseStateNames_NoData No state names data available in '%1'.",
                               text);
        }
        CMemoryReader reader(bytes.data(), bytes.size());
        std::int32_t count = 0;
        if (CError* error = reader.readInt32(count)) return CError::add(error, QOR_ERR_LOC, fullName);
        // The leading count is tested for zero alone: zero is a valid empty list, with no bank
        // read. Otherwise the bank's own count drives the loop.
        if (count == 0) return nullptr;
        CAudioPresetBank bank;
        if (CError* error = bank.load(reader)) return CError::add(error, QOR_ERR_LOC, fullName);
        for (std::int32_t i = 0; i < bank.getCount(); ++i) {
            CString category;
            CString namePart;
            // The category part of the preset name is dropped. Within the rest, ';' separates the
            // long from the short form, where the inline text uses '|'.
            CAudioPreset::splitName(bank.getPreset(i)->getName(), category, namePart);
            CStringList pieces;
            namePart.split(pieces, ';', true, true);
            // An empty name still takes a place in both lists, so that state i stays preset i of
            // the bank.
            if (pieces.count() == 0) {
                stateNames.append(CString::empty);
                shortStateNames.append(CString::empty);
                continue;
            }
            const CString name = pieces[0]->trim();
            const CString shortSource = pieces.count() >= 2 ? pieces[1]->trim() : name;
            stateNames.append(name);
            shortStateNames.append(CString(shortSource, 0, kShortNameLength));
        }
        return nullptr;
    }

    CStringList entries;
    text.split(entries, ';', true, true);
    for (const CString* entry : entries) appendStateName(stateNames, shortStateNames, *entry);
    return nullptr;
}

// The value is written on a match alone, so what the caller put there survives a miss.
bool CAudioParamInfo::findSwitchValue(const CString& text, double& value) const {
    if (switchValues.count < 1 || switchNames.count() < 1) return false;
    if (!text.equals(*switchNames[0])) return false;
    value = switchValues[0];
    return true;
}

bool CAudioParamInfo::findSwitchName(double value, CString& text) const {
    if (switchValues.count < 1) return false;
    const double s = switchValues[0];
    const double d = std::fabs(value - s);
    // Either tolerance is enough: for s = 200 the relative one is 1, so 199.5 matches; for s = 0.5
    // it is 0.0025 and the fixed 0.005 is the wider. The negated form makes a NaN difference count
    // as no match.
    if (!(d < 0.005 * s || d < 0.005)) return false;
    text = switchNames.count() >= 1 ? *switchNames[0] : CString::empty;
    return true;
}

// The order of the writes is the record format, so a change here needs the same change in load and
// a new kRecordVersion. A chain of || stops at the first write that fails.
CError* CAudioParamInfo::save(COutputStream& stream) const {
    CError* error = nullptr;
    auto flag = [](bool b) { return static_cast<std::int32_t>(b ? 1 : 0); };
    if ((error = stream.writeInt32(kRecordVersion)) || (error = stream.writeInt32(flag(isGlobal))) ||
        (error = stream.writeInt32(flag(isStorable))) || (error = stream.writeInt32(flag(isPersistent))) ||
        (error = stream.writeString(visualName)) || (error = stream.writeString(fullName)) ||
        (error = stream.writeString(registryPath)) || (error = stream.writeInt32(elementSize)) ||
        (error = stream.writeInt32(dataType)) || (error = stream.writeInt32(flag(isSingleGroup))) ||
        (error = stream.writeInt32(flag(isSingleElement)))) {
        return CError::add(error, QOR_ERR_LOC);
    }
    for (std::int32_t c = 0; c < elementSize; ++c) {
        // Gaps are filled so that the record holds elementSize full components: a missing name is
        // written as empty, missing bounds as 0 and 1 through the getters.
        const CString& name = c < converterNames.count() ? *converterNames[c] : CString::empty;
        if ((error = stream.writeString(name)) || (error = stream.writeDouble(getMinValue(c))) ||
            (error = stream.writeDouble(getMaxValue(c)))) {
            return CError::add(error, QOR_ERR_LOC);
        }
    }
    // Every state has a short name (parsing keeps the lists in step).
    const std::int32_t states = stateNames.count() < shortStateNames.count() ? stateNames.count()
                                                                              : shortStateNames.count();
    if ((error = stream.writeInt32(states))) return CError::add(error, QOR_ERR_LOC);
    for (std::int32_t i = 0; i < states; ++i) {
        if ((error = stream.writeString(*stateNames[i])) || (error = stream.writeString(*shortStateNames[i]))) {
            return CError::add(error, QOR_ERR_LOC);
        }
    }
    if ((error = stream.writeInt32(switchValues.count))) return CError::add(error, QOR_ERR_LOC);
    for (std::int32_t i = 0; i < switchValues.count; ++i) {
        // The count comes from the values; a value without a name is written with an empty one,
        // which keeps the pairs whole for load.
        const CString& name = i < switchNames.count() ? *switchNames[i] : CString::empty;
        if ((error = stream.writeDouble(switchValues[i])) || (error = stream.writeString(name))) {
            return CError::add(error, QOR_ERR_LOC);
        }
    }
    if ((error = defaultValues.save(stream, -1))) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

// Counts are checked before the loops that depend on them, and the lists are cleared before they
// are refilled, so loading into a used record does not append to old entries.
CError* CAudioParamInfo::load(CInputStream& stream) {
    CError* error = nullptr;
    std::int32_t version = 0;
    if ((error = stream.readInt32(version))) return CError::add(error, QOR_ERR_LOC);
    // Another version is refused outright, since the record holds no field lengths by which
    // unknown fields could be skipped.
    if (version != kRecordVersion) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.",
                           CString::fromInt(version));
    }
    std::int32_t global = 0;
    std::int32_t storable = 0;
    std::int32_t persistent = 0;
    std::int32_t singleGroup = 0;
    std::int32_t singleElement = 0;
    if ((error = stream.readInt32(global)) || (error = stream.readInt32(storable)) ||
        (error = stream.readInt32(persistent)) || (error = stream.readString(visualName)) ||
        (error = stream.readString(fullName)) || (error = stream.readString(registryPath)) ||
        (error = stream.readInt32(elementSize)) || (error = stream.readInt32(dataType)) ||
        (error = stream.readInt32(singleGroup)) || (error = stream.readInt32(singleElement))) {
        return CError::add(error, QOR_ERR_LOC);
    }
    isGlobal = global != 0;
    isStorable = storable != 0;
    isPersistent = persistent != 0;
    isSingleGroup = singleGroup != 0;
    isSingleElement = singleElement != 0;

    // A layout the writer can never produce would leave the default values
    // without a usable layout: refuse it before anything is sized by it.
    const bool itemData = dataType == kString || dataType == kRaw;
    if (elementSize < 1 || (dataType != kFloat && !itemData) || (itemData && elementSize != 1) ||
        !countFits(stream, elementSize, kComponentBytes)) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamInfo_load_FormatError Unsupported parameter layout (esize=%1, "
                           "dtype=%2).",
                           CString::fromInt(elementSize), CString::fromInt(dataType));
    }

    converterNames.clear();
    minValues.clear();
    maxValues.clear();
    for (std::int32_t c = 0; c < elementSize; ++c) {
        CString* name = converterNames.appendNew();
        double lo = 0.0;
        double hi = 0.0;
        if ((error = stream.readString(*name)) || (error = stream.readDouble(lo)) || (error = stream.readDouble(hi))) {
            return CError::add(error, QOR_ERR_LOC);
        }
        minValues.append(lo);
        maxValues.append(hi);
    }
    // Has to wait until the loop above has filled converterNames. An empty name fails here too, so
    // the record loads only where a converter is found for each component.
    if ((error = parseConverterNames())) return CError::add(error, QOR_ERR_LOC);

    stateNames.clear();
    shortStateNames.clear();
    std::int32_t states = 0;
    if ((error = stream.readInt32(states))) return CError::add(error, QOR_ERR_LOC);
    if (!countFits(stream, states, kStateBytes)) return CError::add(countError("state", states), QOR_ERR_LOC);
    for (std::int32_t i = 0; i < states; ++i) {
        if ((error = stream.readString(*stateNames.appendNew())) ||
            (error = stream.readString(*shortStateNames.appendNew()))) {
            return CError::add(error, QOR_ERR_LOC);
        }
    }

    switchValues.clear();
    switchNames.clear();
    std::int32_t switches = 0;
    if ((error = stream.readInt32(switches))) return CError::add(error, QOR_ERR_LOC);
    if (!countFits(stream, switches, kSwitchBytes)) return CError::add(countError("switch", switches), QOR_ERR_LOC);
    for (std::int32_t i = 0; i < switches; ++i) {
        double value = 0.0;
        if ((error = stream.readDouble(value))) return CError::add(error, QOR_ERR_LOC);
        switchValues.append(value);
        if ((error = stream.readString(*switchNames.appendNew()))) return CError::add(error, QOR_ERR_LOC);
    }

    // The storage needs its layout before it reads values, and the layout is built from the fields
    // read and checked above.
    defaultValues.setLayout(elementSize, dataType, isSingleGroup, isSingleElement);
    if ((error = defaultValues.load(stream))) return CError::add(error, QOR_ERR_LOC);
    // The storage's defaults are taken from its own group 0: with 3 elements of size 2, the count
    // passed is 6 values.
    defaultValues.setDefaults(defaultValues.getGroupValues(0),
                              defaultValues.getElementCount(0) * defaultValues.getElementSize(),
                              &defaultValues.getData());
    return nullptr;
}

// A record passed in by the caller is destroyed on failure as well, since load may have
// overwritten part of it; other pointers to it then dangle.
CError* CAudioParamInfo::loadNew(CAudioParamInfo*& holder, CInputStream& stream) {
    if (!holder) holder = new CAudioParamInfo;
    if (CError* error = holder->load(stream)) {
        delete holder;
        holder = nullptr;
        return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

}  // namespace qor
