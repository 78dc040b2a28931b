#pragma once
// A text item of a parameter data set (the value of a string parameter
// element). Owned by its data set.
#include <cstdint>

#include "Audio/CAudioParamDataItem.h"
#include "Core/CString.h"

namespace qor {

class CAudioParamDataItemString : public CAudioParamDataItem {
public:
    CAudioParamDataItemString() = default;
    explicit CAudioParamDataItemString(const CString& text) : mText(text) {}
    ~CAudioParamDataItemString() override;

    CAudioParamDataItem* clone() const override;
    // The text as a stored string (u32 byte count, UTF-8).
    [[nodiscard]] CError* save(COutputStream& stream) const override;
    // A stored text of exactly one blank reads as the empty text.
    [[nodiscard]] CError* load(CInputStream& stream) override;
    std::int32_t getKind() const override { return kString; }

    const CString& getText() const { return mText; }
    void setText(const CString& text) { mText = text; }

private:
    CString mText;
};

}  // namespace qor
