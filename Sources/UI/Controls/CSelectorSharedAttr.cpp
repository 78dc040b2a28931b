/*
 * Turns a stored number into a button index and back by a fixed offset. A new "value" moves the
 * active button through attrValue, while a user's choice passes through setActiveButton into the
 * shared attribute. init must read the offset before initChilds sets the first button with it.
 */
#include "UI/Controls/CSelectorSharedAttr.h"

#include "Core/CError.h"

namespace qor {

CSelectorSharedAttr::~CSelectorSharedAttr() { mSharedAttribute.unbind(); }

CObject* CSelectorSharedAttr::create() { return new CSelectorSharedAttr; }

void CSelectorSharedAttr::initHandlerTable(CHandlerTable* table) {
    CSelector::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "value", CSelectorSharedAttr, attrValue);
}

CError* CSelectorSharedAttr::init() {
    if (CError* error = CSelector::init()) return located(error);
    mValueIncr = getAttrInt("value-incr");
    return nullptr;
}

CError* CSelectorSharedAttr::initChilds() {
    if (CError* error = CSelector::initChilds()) return located(error);
    mSharedAttribute.bind(this, CString::empty, CString::empty, nullptr, "shared-attribute");
    if (CError* error = setAttrInt("active-button", getAttrInt("value") - mValueIncr, true)) return located(error);
    return nullptr;
}

CError* CSelectorSharedAttr::attrValue(CAttrValue& value) {
    if (CError* error = setAttrInt("active-button", value.getInt(0) - mValueIncr, true)) return located(error);
    return nullptr;
}

CError* CSelectorSharedAttr::setActiveButton(std::int32_t index, bool fromUser) {
    const std::int32_t before = mActiveButton;
    if (CError* error = CSelector::setActiveButton(index, fromUser)) return located(error);
    // Only a user's change of the active button is stored, so showing a value does not write it
    // back.
    if (mActiveButton == before || !fromUser) return nullptr;
    CSharedAttribute* shared = mSharedAttribute.find();
    if (!shared) return nullptr;
    // With an offset of 1, index 2 is stored as 3, which attrValue turns back into 2.
    if (CError* error = shared->storeValue(CString::fromInt(index + mValueIncr))) return located(error);
    return nullptr;
}

}  // namespace qor
