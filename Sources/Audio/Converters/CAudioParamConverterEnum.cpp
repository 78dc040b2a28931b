/*
 * Translates between whole-number states and their names. Loading an attribute fills a full-name
 * list and a parallel short-name list; the text readers then try an integer first and search the
 * names through findState only if that fails. Showing a value goes the other way, from the rounded
 * value to an index into the converter's lists or the parameter's. The same index must mean the
 * same state in both lists of a pair, so they have to be rebuilt together.
 */
#include "Audio/Converters/CAudioParamConverterEnum.h"

#include "Audio/CAudioParamInfo.h"
#include "Core/CAttrValue.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"

namespace qor {

namespace {

constexpr std::int32_t kShortLength = 7;
constexpr std::int32_t kCompactLength = 3;

// The index of the first name in `names` whose lower-case text is `lowered`.
std::int32_t findLowered(const CStringList& names, const CString& lowered) {
    for (std::int32_t i = 0; i < names.count(); ++i) {
        if (names[i]->toLower() == lowered) return i;
    }
    return -1;
}

CString shortOf(const CStringList& shortNames, std::int32_t i) {
    // The parameter's short names may be fewer than its full names; a state without one yields an
    // empty text instead of an index past the end.
    return i < shortNames.count() ? *shortNames[i] : CString();
}

}  // namespace

CObject* CAudioParamConverterEnum::create() { return new CAudioParamConverterEnum; }

void CAudioParamConverterEnum::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "is-boolean", CAudioParamConverterEnum, attrIsBoolean);
    QOR_ATTR_HANDLER(table, "state-names", CAudioParamConverterEnum, attrStateNames);
}

CError* CAudioParamConverterEnum::attrIsBoolean(CAttrValue& value) {
    isBoolean = value.getBool(false);
    return nullptr;
}

CError* CAudioParamConverterEnum::attrStateNames(CAttrValue& value) {
    value.getString().split(stateNames, ';', true, true);
    // The loop below only appends, so entries from an earlier value of the attribute must go first
    // or the two lists would no longer line up.
    shortNames.clear();
    CStringList pieces;
    // Each branch adds exactly one short name, which keeps the indexes equal. "Automatic|Auto"
    // leaves "Automatic" as the name and "Auto" as its short name, while a plain "Automatic" gets
    // its first seven characters, "Automat".
    for (CString* item : stateNames) {
        item->split(pieces, '|', true, true);
        if (pieces.count() >= 2) {
            *item = *pieces[0];
            shortNames.append(CString(*pieces[1], 0, kShortLength));
        } else if (pieces.count() == 1) {
            shortNames.append(CString(*item, 0, kShortLength));
        } else {
            // Only separators: the item stays as written, without a short name.
            shortNames.appendNew();
        }
    }
    return nullptr;
}

bool CAudioParamConverterEnum::findState(const CAudioParamInfo& info, const CString& text, double base,
                                         double& value) const {
    const CString t = text.trim().toLower();
    if (isBoolean) {
        // Boolean words are the values themselves, never offset by the base.
        if (t == "false" || t == "0") {
            value = 0.0;
            return true;
        }
        if (t == "true" || t == "1") {
            value = 1.0;
            return true;
        }
    }
    // Full names of both lists come before any short name, so a full name of the parameter wins
    // over an equal short name of the converter. On failure `value` is left untouched.
    std::int32_t i = findLowered(stateNames, t);
    if (i < 0) i = findLowered(info.stateNames, t);
    if (i < 0) {
        // Stored short names are cut to seven characters, so the text must be cut alike to match:
        // "automatic" becomes "automat".
        const CString t7(t, 0, kShortLength);
        i = findLowered(shortNames, t7);
        if (i < 0) i = findLowered(info.shortStateNames, t7);
    }
    if (i < 0) return false;
    value = base + i;
    return true;
}

double CAudioParamConverterEnum::textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                                             bool* ok) const {
    // Only names are offset by the base. With bounds 10 to 12 and the names Off, On and Auto,
    // "auto" gives 10 + 2 = 12, but a typed 2 stays 2 and is clamped to 10.
    const double base = roundHalfAway(lowerBound(info, c));
    bool found = false;
    double value = text.toInt(0, &found);
    if (!found) found = findState(info, text, base, value);
    if (ok) *ok = found;
    return clampToBounds(info, c, found ? value : base);
}

double CAudioParamConverterEnum::parseValue(const CAudioParamInfo& info, std::int32_t, const CString& text,
                                            bool* ok) const {
    bool found = false;
    double value = text.toInt(0, &found);
    if (!found) found = findState(info, text, 0.0, value);
    if (ok) *ok = found;
    return found ? value : 0.0;
}

CString CAudioParamConverterEnum::valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData*,
                                              std::int32_t form, double value) const {
    const double n = roundHalfAway(value);
    if (stateNames.count() == 0 && info.stateNames.count() == 0) return formatInt(n);
    // Kept as a double so that values far outside the states (or not a
    // number at all) cannot overflow the index.
    const double index = n - roundHalfAway(lowerBound(info, c));
    const CStringList* names = nullptr;
    const CStringList* shorts = nullptr;
    std::int32_t i = 0;
    // The converter's names cover the first indexes and the parameter's take over beyond them:
    // with two of the former and four of the latter, index 3 shows the parameter's fourth name.
    // NaN fails both tests and ends as reserved.
    if (index >= 0.0 && index < stateNames.count()) {
        names = &stateNames;
        shorts = &shortNames;
        i = static_cast<std::int32_t>(index);
    } else if (index >= 0.0 && index < info.stateNames.count()) {
        names = &info.stateNames;
        shorts = &info.shortStateNames;
        i = static_cast<std::int32_t>(index);
    }
    if (!names) return form == kTextCompact ? CString("Rsv") : CString("Reserve");
    if (form == kTextShort) return shortOf(*shorts, i);
    if (form == kTextCompact) return CString(shortOf(*shorts, i), 0, kCompactLength);
    return *(*names)[i];
}

}  // namespace qor
