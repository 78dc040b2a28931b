/*
 * Shows a parameter by using its plain value as an index into the data set's strings. Both typed
 * directions ignore their input and report success with 0, so ok tells a caller nothing about the
 * text.
 */
#include "Audio/Converters/CAudioParamConverterText.h"

#include "Audio/CAudioParamData.h"

namespace qor {

CObject* CAudioParamConverterText::create() { return new CAudioParamConverterText; }

double CAudioParamConverterText::textToValue(const CAudioParamInfo&, std::int32_t, const CString&, bool* ok) const {
    if (ok) *ok = true;
    return 0.0;
}

double CAudioParamConverterText::parseValue(const CAudioParamInfo&, std::int32_t, const CString&, bool* ok) const {
    if (ok) *ok = true;
    return 0.0;
}

CString CAudioParamConverterText::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData* data,
                                              std::int32_t, double value) const {
    // The data set is optional for callers; without one there is nothing to index.
    if (!data) return CString();
    return data->getString(CAudioParamData::indexOf(value));
}

}  // namespace qor
