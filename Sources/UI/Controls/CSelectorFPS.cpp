/*
 * Keeps the active button in step with the "value" attribute and stores a new rate when the user
 * picks another button. Both directions meet in setActiveButton, where fromUser decides whether
 * the shared attribute is written, so following "value" does not write it back.
 */
#include "UI/Controls/CSelectorFPS.h"

#include "Core/CError.h"

namespace qor {

CSelectorFPS::~CSelectorFPS() { mSharedAttribute.unbind(); }

CObject* CSelectorFPS::create() { return new CSelectorFPS; }

void CSelectorFPS::initHandlerTable(CHandlerTable* table) {
    CSelector::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "value", CSelectorFPS, attrValue);
}

CError* CSelectorFPS::initChilds() {
    if (CError* error = CSelector::initChilds()) return located(error);
    mSharedAttribute.bind(this, CString::empty, CString::empty, nullptr, "shared-attribute");
    if (CError* error = syncActiveButton()) return located(error);
    return nullptr;
}

CError* CSelectorFPS::attrValue(CAttrValue& /*value*/) {
    if (CError* error = syncActiveButton()) return located(error);
    return nullptr;
}

CError* CSelectorFPS::syncActiveButton() {
    const std::int32_t rate = getAttrInt("value");
    std::int32_t match = -1;
    // The first match ends the loop: for titles 30, 60 and 120, a value of 60 gives 1 and a value
    // of 50 leaves -1, so no button is active.
    for (std::int32_t i = 0; i < mButtons.count && match < 0; ++i) {
        // A title that is no plain whole number counts as 0.
        if (mButtons[i]->getAttrString("title").toInt(0) == rate) match = i;
    }
    if (CError* error = setAttrInt("active-button", match, true)) return located(error);
    return nullptr;
}

CError* CSelectorFPS::setActiveButton(std::int32_t index, bool fromUser) {
    const std::int32_t before = mActiveButton;
    if (CError* error = CSelector::setActiveButton(index, fromUser)) return located(error);
    // Releasing the button that is already active stores nothing, and the range check guards the
    // mButtons access below.
    if (mActiveButton == before || !fromUser || index < 0 || index >= mButtons.count) return nullptr;
    CSharedAttribute* shared = mSharedAttribute.find();
    if (!shared) return nullptr;
    if (CError* error = shared->storeValue(mButtons[index]->getAttrString("title"))) return located(error);
    return nullptr;
}

}  // namespace qor
