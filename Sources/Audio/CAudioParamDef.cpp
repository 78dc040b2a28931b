/*
 * Turns the attributes of a parameter declaration into the information object that the rest of the
 * program reads. init() works in a fixed order: element size and data type first, then flags,
 * names, converters, limits and states, then the switches, and the default values last, because
 * their parser is handed the information filled in so far. Most failures end init() with an error
 * carrying the full name of the object, but bad switch values only leave the parameter without
 * switches.
 */
#include "Audio/CAudioParamDef.h"

#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Core/CStringList.h"

namespace qor {

CObject* CAudioParamDef::create() { return new CAudioParamDef; }

CError* CAudioParamDef::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());

    info.elementSize = getAttrInt("element-size");
    if (info.elementSize < 1) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamDef_init_InvalidElementSize Invalid element size %1 specified.",
                           getAttrString("element-size"));
    }

    // A missing or unknown type is not an error: whatever is neither "string" nor "raw" becomes
    // float.
    const CString& dataType = getAttrString("data-type");
    info.dataType = dataType.equals("string") ? CAudioParamInfo::kString
                    : dataType.equals("raw")  ? CAudioParamInfo::kRaw
                                              : CAudioParamInfo::kFloat;
    if (info.dataType != CAudioParamInfo::kFloat && info.elementSize >= 2) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamDef_init_ElementSizeStr Invalid element size %1 for non-float data "
                           "specified.",
                           CString::fromInt(info.elementSize));
    }

    info.isSingleGroup = getAttrBool("is-single-group");
    info.isSingleElement = getAttrBool("is-single-element");
    info.isPersistent = getAttrBool("is-persistent");
    // The flags depend on each other: persistent rules out storable, and either one forces global.
    // With is-persistent set, the other two attributes are not even read and the result is
    // storable false, global true.
    info.isStorable = info.isPersistent ? false : getAttrBool("is-storable");
    info.isGlobal = (info.isPersistent || info.isStorable) ? true : getAttrBool("is-global");

    info.visualName = getAttrString("visual-name");
    info.fullName = getFullName();
    info.registryPath = getAttrString("param-registry");

    info.converterNames.clear();
    info.converterNames.append(getAttrString("converter"));
    for (std::int32_t c = 1; c < info.elementSize; ++c) {
        // The first converter attribute has no number and the rest count from 2, so an element
        // size of 3 reads "converter", "converter2" and "converter3".
        const CString attrName("converter", CString::fromInt(c + 1));
        info.converterNames.append(getAttrString(attrName));
    }
    if (CError* error = info.parseConverterNames()) return CError::add(error, QOR_ERR_LOC, getFullName());

    if (CError* error = info.parseMinMaxValues(getAttrString("min-values"), getAttrString("max-values"))) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = info.parseStateNames(getAttrString("state-names"))) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    parseSwitches();

    if (CError* error = info.defaultValues.parseDefValues(getAttrString("def-values"), info)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // A parameter must have at least one default group, so an empty result is refused even though
    // the parser reported no error.
    if (info.defaultValues.getGroupCount() == 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamDef_init_NoDefValues No default values specified.");
    }
    return nullptr;
}

void CAudioParamDef::parseSwitches() {
    info.switchValues.clear();
    info.switchNames.clear();
    CStringList pieces;
    getAttrString("switch-values").split(pieces, ',', true, true);
    for (const CString* piece : pieces) {
        bool ok = false;
        const double value = CAudioParamConverter::parseNumber(*piece, &ok);
        if (!ok) {
            // One bad value disables every switch, without complaint.
            info.switchValues.clear();
            // The names were cleared at the start and are not read yet, so both lists are left
            // empty together.
            return;
        }
        info.switchValues.append(value);
    }
    if (info.switchValues.count == 0) return;
    // Pads missing names with empty texts so that each value index is also valid for the names:
    // three values with two names give an empty third name. Surplus names are kept.
    getAttrString("switch-names").split(info.switchNames, ',', true, true);
    while (info.switchNames.count() < info.switchValues.count) info.switchNames.append(CString::empty);
}

}  // namespace qor
