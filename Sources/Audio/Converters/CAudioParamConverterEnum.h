#pragma once
// Converter "audio:cvt-enum": whole-number states shown by name, from its own
// "state-names" or else from the parameter's state names; a value outside the
// named states shows as "Reserve". Its lists change only while its document
// is loaded; after that any thread may convert.
#include <cstdint>

#include "Audio/Converters/CAudioParamConverterRound.h"
#include "Core/CStringList.h"

namespace qor {

class CAttrValue;
class CHandlerTable;

class CAudioParamConverterEnum : public CAudioParamConverterRound {
public:
    CAudioParamConverterEnum() = default;
    ~CAudioParamConverterEnum() override = default;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // An integer (decimal or hexadecimal) or a state name, clamped; names are
    // numbered from the rounded lower bound.
    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // The same, with names numbered from 0 and no clamping.
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // Full name; short name in the short form, its first 3 characters in the
    // compact form; the number when no names exist at all.
    CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t form,
                        double value) const override;

    // Handler of "is-boolean": true/false and 1/0 read as 1 and 0.
    [[nodiscard]] virtual CError* attrIsBoolean(CAttrValue& value);
    // Handler of "state-names": "Name|Short;Name;..." replaces both lists.
    [[nodiscard]] virtual CError* attrStateNames(CAttrValue& value);

    // The state whose name (or, from the first 7 characters of `text`, short
    // name) matches `text`, ignoring case and surrounding blanks: `base` plus
    // its index. The converter's names are tried before the parameter's.
    bool findState(const CAudioParamInfo& info, const CString& text, double base, double& value) const;

    bool getIsBoolean() const { return isBoolean; }
    const CStringList& getStateNames() const { return stateNames; }
    const CStringList& getShortNames() const { return shortNames; }

protected:
    bool isBoolean = false;
    CStringList stateNames;
    CStringList shortNames;  // one per state name, at most 7 characters
};

}  // namespace qor
