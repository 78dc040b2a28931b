#pragma once
// Base of the button-row selectors: builds one button child per title of a
// value list, keeps at most one of them active and learns from the buttons'
// view commands which one the user released; subclasses store the choice.
// UI thread only; the view tree owns it and its buttons.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CValueList.h"
#include "UI/CView.h"

namespace qor {

class CSelector : public CView {
public:
    CSelector() = default;
    ~CSelector() override;
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* initChilds() override;

    [[nodiscard]] virtual CError* updateButtons();
    // `fromUser`: the change comes from a click, not from an attribute or a
    // rebuild; subclasses store only those.
    [[nodiscard]] virtual CError* setActiveButton(std::int32_t index, bool fromUser);
    [[nodiscard]] virtual CError* attrActiveButton(CAttrValue& value);
    [[nodiscard]] virtual CError* onButtonEnter(CAttrMap& args);
    [[nodiscard]] virtual CError* onButtonExit(CAttrMap& args);
    [[nodiscard]] virtual CError* onButtonCancelledR(CAttrMap& args);
    [[nodiscard]] virtual CError* onButtonPressedR(CAttrMap& args);
    [[nodiscard]] virtual CError* onButtonReleased(CAttrMap& args);
    [[nodiscard]] virtual CError* onButtonReleasedR(CAttrMap& args);
    [[nodiscard]] virtual CError* onButtonXbutton(CAttrMap& args);
    [[nodiscard]] virtual CError* onRebuildButtons();
    // Makes button 0 active when the active button's key is no longer the
    // one of `previousTitle` (or the row ends before it).
    [[nodiscard]] virtual CError* restoreActiveButton(const CString& previousTitle);

    [[nodiscard]] CError* rebuildButtons();

    std::int32_t getActiveButton() const { return mActiveButton; }
    std::int32_t getButtonCount() const { return mButtons.count; }
    CObject* getButton(std::int32_t index) const { return mButtons[index]; }
    // The text before the last separator, or the whole title.
    CString displayText(const CString& title) const;
    // The text after the last separator, or the whole title.
    CString keyOf(const CString& title) const;

protected:
    [[nodiscard]] CError* located(CError* error);

    // -2 until a choice was made, -1 when the last one named no button.
    std::int32_t mActiveButton = -2;
    CPoolList<CObject*> mButtons;

private:
    [[nodiscard]] CError* makeButton(std::int32_t index, CAttrMap& attrs);

    CTarget<CValueList*> mTitleList;
    CString mSeparator;
};

}  // namespace qor
