#pragma once
// Button-row selector of the frame rate: each title is a rate, the active
// button follows "value", and a user's click stores the title text in the
// shared attribute. UI thread only; the view tree owns it.
#include "Core/CSharedAttribute.h"
#include "Core/CTarget.h"
#include "UI/Controls/CSelector.h"

namespace qor {

class CSelectorFPS : public CSelector {
public:
    ~CSelectorFPS() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* setActiveButton(std::int32_t index, bool fromUser) override;
    [[nodiscard]] virtual CError* attrValue(CAttrValue& value);

private:
    // Marks the first button whose title is "value", or none.
    [[nodiscard]] CError* syncActiveButton();

    CTarget<CSharedAttribute*> mSharedAttribute;
};

}  // namespace qor
