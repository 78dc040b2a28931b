#pragma once
// Button-row selector of a numbered choice: the active button is "value"
// minus "value-incr", and a user's click stores its index plus that offset
// in the shared attribute. UI thread only; the view tree owns it.
#include <cstdint>

#include "Core/CSharedAttribute.h"
#include "Core/CTarget.h"
#include "UI/Controls/CSelector.h"

namespace qor {

class CSelectorSharedAttr : public CSelector {
public:
    ~CSelectorSharedAttr() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* setActiveButton(std::int32_t index, bool fromUser) override;
    [[nodiscard]] virtual CError* attrValue(CAttrValue& value);

private:
    CTarget<CSharedAttribute*> mSharedAttribute;
    // Stored value minus button index.
    std::int32_t mValueIncr = 0;
};

}  // namespace qor
