#pragma once
// The static information of one audio parameter, parsed from its definition:
// layout, flags, names, converter and range per component, state names,
// switch values and defaults. Held by its definition (or by the editor side,
// which reads its record); never changed after parsing, so read without lock.
#include <cstdint>

#include "Audio/CAudioParamStorage.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"

namespace qor {

class CAppData;
class CAudioParamConverter;
class CError;
class CInputStream;
class COutputStream;

class CAudioParamInfo : public CCheckedObject {
public:
    static constexpr std::int32_t kRecordVersion = 1;
    static constexpr std::int32_t kFloat = CAudioParamStorage::kFloat;
    static constexpr std::int32_t kString = CAudioParamStorage::kString;
    static constexpr std::int32_t kRaw = CAudioParamStorage::kRaw;
    // Range of every component of string and raw parameters (item indices).
    static constexpr double kItemRangeMax = 8388608.0;
    // Longest short state name, in characters.
    static constexpr std::int32_t kShortNameLength = 7;

    CAudioParamInfo() = default;
    CAudioParamInfo(const CAudioParamInfo&) = delete;
    CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;
    ~CAudioParamInfo() = default;

    // Resolves `converterNames` from the shared root into `converters`.
    [[nodiscard]] CError* parseConverterNames();
    // Fills `minValues` and `maxValues` (blank-separated texts, one value per
    // component, read by each component's converter).
    [[nodiscard]] CError* parseMinMaxValues(const CString& minText, const CString& maxText);
    // "Low|Lo;Medium;High|H", or "@item" / "@/item" naming a stored list of
    // names in the local or global application data.
    [[nodiscard]] CError* parseStateNames(const CString& text);

    // The information record.
    [[nodiscard]] CError* save(COutputStream& stream) const;
    // Reads a record into this one; converters resolve against this side's
    // shared root. A failure leaves the record partly filled.
    [[nodiscard]] CError* load(CInputStream& stream);
    // Loads into `holder`, creating the record when it is null; on failure
    // the record is destroyed and `holder` becomes null.
    [[nodiscard]] static CError* loadNew(CAudioParamInfo*& holder, CInputStream& stream);

    // The first switch value, when `text` is exactly the first switch name.
    bool findSwitchValue(const CString& text, double& value) const;
    // The first switch name, when `value` is within 0.5 % (or 0.005) of the
    // first switch value.
    bool findSwitchName(double value, CString& text) const;

    // Component c's converter (null beyond the array) and bounds; components
    // beyond the arrays read as the range 0..1.
    CAudioParamConverter* getConverter(std::int32_t c) const {
        return c >= 0 && c < converters.count ? converters[c] : nullptr;
    }
    double getMinValue(std::int32_t c) const { return c >= 0 && c < minValues.count ? minValues[c] : 0.0; }
    double getMaxValue(std::int32_t c) const { return c >= 0 && c < maxValues.count ? maxValues[c] : 1.0; }

    // Empties every list and array (not the default values).
    void clearLists();

    // The global and local application-data stores that "@/item" and "@item"
    // state names are read from; set by the start-up once the process-wide
    // stores exist (null: such names find no data).
    static void setAppDataStores(CAppData* global, CAppData* local);

    std::int32_t elementSize = 0;  // components per element, at least 1 once parsed
    std::int32_t dataType = kFloat;
    bool isSingleGroup = false;    // one group stands for every group index
    bool isSingleElement = false;  // one element stands for every element index
    bool isGlobal = false;         // a live, shared parameter exists for it
    bool isStorable = false;       // carried by presets
    bool isPersistent = false;     // carried by the saved state, never by presets
    CString visualName;
    CString fullName;      // full object name of the definition
    CString registryPath;  // registry whose presets the parameter selects
    CStringList converterNames;
    CPoolList<CAudioParamConverter*> converters;  // not owned: objects of the shared root
    CPoolList<double> maxValues;
    CPoolList<double> minValues;
    CStringList stateNames;
    CStringList shortStateNames;  // one per state name
    CPoolList<double> switchValues;
    CStringList switchNames;  // at least one per switch value
    CAudioParamStorage defaultValues;
};

}  // namespace qor
