/*
 * Shows one child item per listed audio group, each with the group's name and the value text of
 * one element, and places the frame relative to its owner. setMultiChangeActive switches the
 * display on and off and keeps mShown in step with the controller's flag; update does nothing
 * until it is on. update then takes two parallel lists from collectGroupValues, fits the number of
 * items to them, fills the items and finally computes the position from the resulting width.
 */
#include "UI/Controls/CMultiChangeDisplay.h"

#include <algorithm>

#include "Core/CError.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"

namespace qor {

namespace {

const char* const kChangeItemName = "item";
// Items waiting for their release go by this name, so that no update
// counts or fills them again.
const char* const kReleasedItemName = "released-item";

}  // namespace

CMultiChangeDisplay::CMultiChangeDisplay() = default;

CMultiChangeDisplay::~CMultiChangeDisplay() {
    mOwner.unbind();
    mController.unbind();
}

CObject* CMultiChangeDisplay::create() { return new CMultiChangeDisplay; }

void CMultiChangeDisplay::initHandlerTable(CHandlerTable* table) {
    CFrame::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "element", CMultiChangeDisplay, attrElement);
    QOR_ATTR_HANDLER(table, "offset-y", CMultiChangeDisplay, attrOffsetY);
}

CError* CMultiChangeDisplay::init() {
    if (CError* error = CFrame::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mElement = getAttrInt("element");
    mShown = 0;
    mOffsetY = getAttrDouble("offset-y");
    mOwner.bind(this, CString::empty, CString::empty, nullptr, "owner-path");
    mOwner.setRequired(true);
    mController.bind(this, CString::empty, CString::empty, nullptr, "ui-param-controller-path");
    mController.setRequired(true);
    return nullptr;
}

// Only stored here; the next update scales it and applies it as the top border.
CError* CMultiChangeDisplay::attrOffsetY(CAttrValue& value) {
    mOffsetY = value.getDouble(0.0);
    return nullptr;
}

CError* CMultiChangeDisplay::attrElement(CAttrValue& value) {
    mElement = value.getInt(0);
    return nullptr;
}

// Acts only on a change, so repeated calls with the same value are harmless. The state is switched
// first: if that fails, the controller's flag and mShown keep their old values and the call can be
// repeated.
CError* CMultiChangeDisplay::setMultiChangeActive(bool on) {
    CUIParamController* controller = mController.find();
    if (!controller) return nullptr;
    if (on && !mShown) {
        if (CError* error = setState("show", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
        controller->setMultiChange(true);
        mShown = 1;
    } else if (!on && mShown) {
        if (CError* error = unsetState("show", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
        controller->setMultiChange(false);
        mShown = 0;
    }
    return nullptr;
}

// Both lists are emptied first and grow together, so names[i] and values[i] belong to the same
// group. Without a controller or parameter both stay empty, and update then releases all its
// items.
CError* CMultiChangeDisplay::collectGroupValues(CStringList& names, CStringList& values) {
    names.clear();
    values.clear();
    CUIParamController* controller = mController.find();
    CUIParam* param = controller ? controller->getUIParam() : nullptr;
    if (!param) return nullptr;
    CValueList* list = nullptr;
    if (CError* error = findObjectByAttr("active-audio-groups", list, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    CStringList parts;
    for (const CString* item : list->items) {
        // An entry is a name and a group number counted from 1: "Drums;3" gives the name "Drums"
        // and reads the value of group index 2. Entries that do not split into exactly two parts
        // are skipped.
        item->split(parts, ';', true, true);
        if (parts.count() != 2) continue;
        names.append(*parts[0]);
        CString text;
        param->getValueText(mElement, text, 0, parts[1]->toInt(0) - 1, 0);
        values.append(text);
    }
    return nullptr;
}

CError* CMultiChangeDisplay::update() {
    CView* owner = mShown ? mOwner.find() : nullptr;
    if (!owner) return nullptr;
    CStringList names;
    CStringList values;
    if (CError* error = collectGroupValues(names, values)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CView* items = nullptr;
    if (CError* error = findObjectChecked(".items", items)) return CError::add(error, QOR_ERR_LOC, getFullName());

    // Existing items are reused in child order, whatever their name, unless it begins with the
    // released name.
    CPoolList<CObject*> live;
    for (std::int32_t i = 0; i < items->getChildCount(); ++i) {
        CObject* child = items->getChild(i);
        if (!child->getShortName().startsWith(kReleasedItemName)) live.append(child);
    }
    while (live.count < names.count()) {
        CObject* item = nullptr;
        if (CError* error = items->createChild(item, getAttrString("multichange-item-tag"), kChangeItemName, true))
            return CError::add(error, QOR_ERR_LOC, getFullName());
        live.append(item);
    }
    // With 5 live items and 3 names, items 4 and 3 go and 0 to 2 stay. The list itself keeps its
    // length, so the filling loop below must stop at names.count().
    for (std::int32_t i = live.count - 1; i >= names.count(); --i) {
        // A surplus item that will not hide still goes.
        CError::destroy(live[i]->setAttrInt("is-hidden", 1, true));
        live[i]->rename(kReleasedItemName);
        live[i]->postReleaseChild();
    }
    for (std::int32_t i = 0; i < names.count(); ++i) {
        if (CError* error = live[i]->setAttribute("group-name", *names[i], true))
            return CError::add(error, QOR_ERR_LOC, getFullName());
        if (CError* error = live[i]->setAttribute("value", *values[i], true))
            return CError::add(error, QOR_ERR_LOC, getFullName());
    }

    // Has to follow the filling of the items, since the frame's width read below feeds the
    // centring.
    if (CError* error = updateArea()) return CError::add(error, QOR_ERR_LOC, getFullName());
    CViewArea* area = getArea();
    CViewArea* ownerArea = owner->getArea();
    CView* root = getRootCView();
    CViewArea* rootArea = root ? root->getArea() : nullptr;
    if (!area || !ownerArea || !rootArea) return nullptr;
    // The left border counts from the owner's left edge, so -xo stands for the window's left edge
    // and wr - wd - xo for the last position that fits on the right. With xo 900, wo 100, wd 300
    // and wr 1000, centring gives -100, but the right limit is -200, so the frame spans 700 to
    // 1000.
    const double xo = ownerArea->get(CViewArea::kAreaX);
    const double wo = ownerArea->get(CViewArea::kAreaWidth);
    const double wd = area->get(CViewArea::kAreaWidth);
    const double wr = rootArea->get(CViewArea::kAreaWidth);
    // Centred on the owner, but never past the window's right or left edge.
    const double left = std::min(wr - wd - xo, std::max(-xo, (wo - wd) / 2.0));
    area->setOuterBorderLeft(left);
    area->setOuterBorderTop(mOffsetY * area->windowScaleValue());
    return nullptr;
}

}  // namespace qor
